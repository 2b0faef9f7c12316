// The connect command against servers and name servers that make it long: the lookup and the
// control link's exchanges run off the UI thread behind the "Working..." box, within one bound for
// the whole connect, so the window is served meanwhile; Cancel, Escape and a quitting program end
// the connect at once and leave the client as it was.
#include "CIoWaitDlg.h"
#include "CMainFrame.h"
#include "FrameTestSupport.h"
#include "core/CoreTestSupport.h"
#include "link/LinkTestSupport.h"

#include <QAction>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

using namespace core_test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Generous for a busy machine under the sanitizers; a connect on the UI thread froze the window
// for every device (16 x 0.7 s) or for the whole lookup.
constexpr auto kLongestFreeze = 3s;

// A name server that never answers: a lookup waits until the test ends, or 30 s at most.
class SilentNameServer {
public:
    ~SilentNameServer()
    {
        std::lock_guard<std::mutex> guard(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }
    MainFrameLogic::HostResolver Resolver() const
    {
        return [state = state_](const std::string&, k32u*) {
            std::unique_lock<std::mutex> lock(state->mutex);
            ++state->asked;
            state->changed.notify_all();
            state->changed.wait_for(lock, std::chrono::seconds(30), [&] { return state->released; });
            return false;
        };
    }
    bool Asked() const
    {
        std::lock_guard<std::mutex> guard(state_->mutex);
        return state_->asked > 0;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int asked = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class ConnectFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kInfoLog::EnableItemFading(false);
        std::vector<fake::Device> devices;
        for (std::uint64_t i = 0; i < 16; ++i)
            devices.push_back({ 1000 + i, i == 0 ? 3u : 1u, "Device", i == 0 ? 1u : 0u });
        server_.SetDevices(devices);
        options_.pluginPath = TAVIN_TEST_PLUGIN_PATH;
        options_.configPath = dir_.File("Tavin.xml");
        options_.control = LinkOptions(server_);
        options_.health = FakeHealthFactory(health_);
    }

    CMainFrame& Frame()
    {
        if (!frame_)
            frame_ = MakeScriptedFrame(0, options_, &chooser_);
        return *frame_;
    }

    // Connects to `address` from the event loop while the UI thread's timer ticks.
    TickedRun ConnectTo(const std::string& address)
    {
        Frame();
        chooser_->connectAnswer = TypeAddress(address);
        const TickedRun run
            = RunWhileTicking(frame_.get(), [&] { frame_->Action(CMainFrame::kCmdConnect)->trigger(); });
        EXPECT_TRUE(run.done);
        return run;
    }

    // Once `ready` holds (polled while the box serves events), `act` is done to the wait box.
    void WhenReadyActOnTheBox(std::function<bool()> ready, std::function<void(CIoWaitDlg*)> act)
    {
        chooser_->execAnswer = [ready, act](QDialog* dialog) {
            auto* box = qobject_cast<CIoWaitDlg*>(dialog);
            EXPECT_NE(box, nullptr);
            auto* poll = new QTimer(dialog);
            const Clock::time_point until = Clock::now() + 20s;
            QObject::connect(poll, &QTimer::timeout, dialog, [=] {
                if (!ready() && Clock::now() < until)
                    return;
                poll->stop();
                act(box);
            });
            poll->start(10);
            return dialog->exec();
        };
    }

    void ExpectNotConnectedAndConnectOffered()
    {
        EXPECT_FALSE(Frame().Application()->IsConnected());
        Frame().UpdateCommandStates();
        EXPECT_TRUE(Frame().Action(CMainFrame::kCmdConnect)->isEnabled()) << "a new connect is offered";
        EXPECT_EQ(Frame().Tree()->topLevelItemCount(), 0);
    }

    TempDir dir_;
    fake::FakeServer server_;
    std::shared_ptr<FakeLinkState> health_ = std::make_shared<FakeLinkState>();
    CApplication::Options options_;
    std::unique_ptr<CMainFrame> frame_;
    ScriptedChooser* chooser_ = nullptr;
};

} // namespace

TEST_F(ConnectFrameTest, DevicesEachAnsweringInsideTheTimeOutEndTheConnectAtTheTimeOutWhileTheWindowIsServed)
{
    server_.SetReplyDelay(kCmdGetDeviceInfo, 700);
    options_.control.commandTimeout_us = 1'000'000;
    const TickedRun run = ConnectTo("127.0.0.1");
    EXPECT_LT(run.longestFreeze, kLongestFreeze);
    EXPECT_LT(run.duration, 1s + 5s) << "the time-out plus 5 s";
    EXPECT_TRUE(Logged("Connection failed"));
    EXPECT_TRUE(Logged("Could not connect"));
    EXPECT_LE(server_.Count(kCmdGetDeviceInfo), 3u);
    EXPECT_TRUE(server_.WaitForClosedConnections(1)) << "the client closed the connection";
    EXPECT_EQ(health_->made.load(), 0);
    ExpectNotConnectedAndConnectOffered();
}

TEST_F(ConnectFrameTest, ASilentNameServerEndsTheConnectAtTheTimeOutWhileTheWindowIsServed)
{
    SilentNameServer names;
    options_.control.commandTimeout_us = 1'000'000;
    Frame().SetHostResolver(names.Resolver());
    const TickedRun run = ConnectTo("silent-host");
    EXPECT_TRUE(names.Asked());
    EXPECT_LT(run.longestFreeze, kLongestFreeze);
    EXPECT_LT(run.duration, 1s + 5s);
    EXPECT_TRUE(Logged("Could not locate server silent-host"));
    EXPECT_EQ(server_.Requests().size(), 0u);
    ExpectNotConnectedAndConnectOffered();
}

TEST_F(ConnectFrameTest, CancelEndsTheConnectAtOnceWhereverItWaits)
{
    SilentNameServer names;
    struct Case {
        const char* name;
        const char* address;
        bool byEscape;
    } cases[] = {
        { "Cancel while a device is queried", "127.0.0.1", false },
        { "Escape while a device is queried", "127.0.0.1", true },
        { "Cancel while the name is looked up", "silent-host", false },
        { "Escape while the name is looked up", "silent-host", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of its own: the one before still holds its unanswered query.
        fake::FakeServer server;
        server.SetDevices({ { 1000, 3, "Device", 1 } });
        server.SetReplyDelay(kCmdGetDeviceInfo, 60'000);
        frame_.reset();
        // Bounds far beyond the test's limits: only the cancel can end these connects in time.
        options_.control = LinkOptions(server);
        options_.control.commandTimeout_us = 120'000'000;
        Frame().SetHostResolver(names.Resolver());
        const bool lookup = std::string(c.address) != "127.0.0.1";
        WhenReadyActOnTheBox([&] { return lookup ? names.Asked() : server.Count(kCmdGetDeviceInfo) > 0; },
            [&](CIoWaitDlg* box) {
                if (c.byEscape) {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QCoreApplication::sendEvent(box, &press);
                } else {
                    ASSERT_NE(box->CancelButton(), nullptr);
                    EXPECT_EQ(box->CancelButton()->text(), QStringLiteral("Cancel"));
                    box->CancelButton()->click();
                }
            });
        const TickedRun run = ConnectTo(c.address);
        EXPECT_LT(run.duration, 20s + 10s) << "ended by the cancel, not the bound";
        EXPECT_LT(run.longestFreeze, kLongestFreeze);
        EXPECT_FALSE(Logged("Could not connect"));
        EXPECT_FALSE(Logged("Could not locate server silent-host"));
        ExpectNotConnectedAndConnectOffered();
        frame_.reset();
    }
}

TEST_F(ConnectFrameTest, AProgramQuittingDuringTheConnectEndsItAndTearsDownSafely)
{
    options_.control.commandTimeout_us = 120'000'000;
    server_.SetReplyDelay(kCmdGetDeviceInfo, 60'000);
    Frame();
    // The box's modal loop ends before the job, as when the program quits.
    chooser_->execAnswer = [this](QDialog*) {
        EXPECT_TRUE(server_.WaitFor(kCmdGetDeviceInfo, 1, 20'000));
        return int(QDialog::Rejected);
    };
    const TickedRun run = ConnectTo("127.0.0.1");
    EXPECT_LT(run.duration, 20s + 10s);
    ExpectNotConnectedAndConnectOffered();
    frame_.reset();
}

TEST_F(ConnectFrameTest, AConnectThatTheServerAnswersStillConnectsBehindTheBox)
{
    options_.control.commandTimeout_us = 20'000'000;
    bool boxShown = false;
    Frame();
    chooser_->execAnswer = [&](QDialog* dialog) {
        boxShown = qobject_cast<CIoWaitDlg*>(dialog) != nullptr;
        return dialog->exec();
    };
    ConnectTo("127.0.0.1");
    EXPECT_TRUE(boxShown);
    EXPECT_TRUE(Frame().Application()->IsConnected());
    EXPECT_EQ(Frame().ServerAddress(), 0x7F000001u);
    EXPECT_EQ(server_.Count(kCmdGetDeviceInfo), 16u);
    EXPECT_EQ(health_->made.load(), 1);
    EXPECT_GT(Frame().Tree()->topLevelItemCount(), 0);
    EXPECT_FALSE(Logged("Could not connect"));
}
