// The main window against a control port that sends each reply a byte at a time, every pause far
// below the time-out. A connected client's exchanges run on the UI thread, so what keeps the window
// alive is the bound on each whole reply: a command gives the event loop back within the time-out
// plus a little, reports the failure and closes the link. A connect ends within its bound too.
#include "CMainFrame.h"
#include "ClientEngine.h"
#include "FrameTestSupport.h"
#include "core/CoreTestSupport.h"
#include "link/LinkTestSupport.h"

#include <QAction>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

using namespace core_test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr k64s kTimeout_us = 1'000'000;
// One byte every 300 ms: the device list alone would take some 17 s, a device query 96 s.
constexpr int kTricklePause_ms = 300;
// Generous for a loaded machine; the bound itself gives the window back about 1 s in.
constexpr auto kLongestFreeze = 5s;

class TricklingServerFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kInfoLog::EnableItemFading(false);
        server_.SetDevices(
            { { 1000, 3, "Simulator", 1 }, { 1001, 1, "Sensor A", 0 }, { 1002, 1, "Sensor B", 0 } });
        for (std::uint64_t id : { kCmdStart, kCmdStop, kCmdEnableData, kCmdDisableData, kCmdStopEvent })
            server_.On(id, [](const fake::Request& request) { return fake::Reply(request.id, 1); });
        options_.pluginPath = TAVIN_TEST_PLUGIN_PATH;
        options_.configPath = dir_.File("Tavin.xml");
        options_.control = LinkOptions(server_);
        options_.control.commandTimeout_us = kTimeout_us;
        options_.control.transferTimeout_us = kTimeout_us;
        options_.health = FakeHealthFactory(health_);
        options_.upgrade = FakeUpgradeFactory(upgrade_);
        frame_ = MakeScriptedFrame(0, options_, &chooser_);
        chooser_->connectAnswer = TypeAddress("127.0.0.1");
    }

    // Triggers `command` from the event loop while the UI thread's timer ticks: how long the
    // window went unserved.
    Clock::duration LongestFreezeDuring(CMainFrame::Command command)
    {
        const TickedRun run = RunWhileTicking(frame_.get(), [&] { frame_->Action(command)->trigger(); });
        EXPECT_TRUE(run.done);
        return run.longestFreeze;
    }

    TempDir dir_;
    fake::FakeServer server_;
    std::shared_ptr<FakeLinkState> health_ = std::make_shared<FakeLinkState>();
    std::shared_ptr<FakeLinkState> upgrade_ = std::make_shared<FakeLinkState>();
    CApplication::Options options_;
    std::unique_ptr<CMainFrame> frame_;
    ScriptedChooser* chooser_ = nullptr;
};

} // namespace

TEST_F(TricklingServerFrameTest, ConnectGivesTheWindowBackWithinTheTimeOutAndClosesTheConnection)
{
    server_.SetTrickle(1, kTricklePause_ms);
    EXPECT_LT(LongestFreezeDuring(CMainFrame::kCmdConnect), kLongestFreeze);
    EXPECT_FALSE(frame_->Application()->IsConnected());
    EXPECT_TRUE(Logged("Connection failed"));
    EXPECT_TRUE(server_.WaitForClosedConnections(1)) << "the client closed the connection";
    frame_->UpdateCommandStates();
    EXPECT_TRUE(frame_->Action(CMainFrame::kCmdConnect)->isEnabled()) << "a new connect is offered";
}

TEST_F(TricklingServerFrameTest, StartOfAConnectedClientGivesTheWindowBackWithinTheTimeOut)
{
    frame_->Action(CMainFrame::kCmdConnect)->trigger();
    ASSERT_TRUE(frame_->Application()->IsConnected());
    frame_->UpdateCommandStates();
    ASSERT_TRUE(frame_->Action(CMainFrame::kCmdStart)->isEnabled());

    server_.SetTrickle(1, kTricklePause_ms);
    EXPECT_LT(LongestFreezeDuring(CMainFrame::kCmdStart), kLongestFreeze);
    EXPECT_TRUE(Logged("Could not start or resume system"));
    EXPECT_EQ(frame_->Application()->Engine()->GetState(), CClientEngine::kStateStopped);
    EXPECT_TRUE(server_.WaitForClosedConnections(1)) << "the link was closed as out of step";

    // The dead link cannot hold the disconnect either.
    EXPECT_LT(LongestFreezeDuring(CMainFrame::kCmdDisconnect), kLongestFreeze);
    EXPECT_FALSE(frame_->Application()->IsConnected());
}
