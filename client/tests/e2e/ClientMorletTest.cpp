// The operator's console against the simulator: connect, the system item and its page,
// events, a run with data reaching the mode, backup and restore, disconnect.
#include "ClientEngine.h"
#include "E2eSupport.h"

#include <QLabel>
#include <QTabBar>
#include <QTreeWidget>

using namespace e2e;

namespace {

// Looks for the plug-in's path in the kernel's list of this process's mappings, so the answer does
// not depend on what the client reports about its own module.
bool PluginInMaps()
{
    std::ifstream maps("/proc/self/maps");
    // The kernel lists paths without "." or ".." parts, so a build path such as "a/../b/x.so" has
    // to be normalised or the search below would never match.
    const std::string module = std::filesystem::path(TAVIN_TEST_PLUGIN_PATH).lexically_normal().string();
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(module) != std::string::npos)
            return true;
    }
    return false;
}

TEST_F(ClientMorletTest, ConnectShowsTheSystemAndItsPageWithoutAnUpgradeLink)
{
    Connect();
    // The failed upgrade link is logged, yet Connect() has succeeded: that link is optional for a
    // connection.
    EXPECT_TRUE(Logged("Upgrade connection failed"));
    ASSERT_EQ(frame_->Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(frame_->Tree()->topLevelItem(0)->text(0), QStringLiteral("System (Server 1000)"));
    ASSERT_EQ(frame_->ConfigManager()->TabBar()->count(), 1);
    EXPECT_EQ(frame_->ConfigManager()->TabBar()->tabText(0), QStringLiteral("Test Page"));
    EXPECT_TRUE(PluginInMaps());
    EXPECT_FALSE(
        frame_->Action(CMainFrame::kCmdUpgrade)->isEnabled() && frame_->Application()->UpgradeLink());

    Trigger(CMainFrame::kCmdDisconnect);
    EXPECT_FALSE(frame_->Application()->IsConnected());
    // Together with the same check before the disconnect this proves a real unload; alone it would
    // also pass if the module had never been mapped.
    EXPECT_FALSE(PluginInMaps()) << "the module is unmapped on disconnect";
}

TEST_F(ClientMorletTest, EventsShowTheRisingEncoderAndTheInputs)
{
    Connect();
    Trigger(CMainFrame::kCmdEvents);
    ASSERT_TRUE(frame_->Application()->EventsStarted());
    EXPECT_TRUE(frame_->Action(CMainFrame::kCmdEvents)->isChecked());
    ASSERT_TRUE(WaitUntil([&] { return TableValue("Events", "Connection Status") == "Connected"; }));
    // TableValue() gives texts such as "<no row>" while there is nothing to read, and std::stol
    // throws on those, so the wait for "Connected" has to come first.
    const long first = std::stol(TableValue("Events", "Encoder Value"));
    EXPECT_EQ(TableValue("Events", "Digital Inputs"), "0000");
    EXPECT_TRUE(WaitUntil([&] { return std::stol(TableValue("Events", "Encoder Value")) > first; }));

    Trigger(CMainFrame::kCmdEvents);
    EXPECT_FALSE(frame_->Application()->EventsStarted());
    EXPECT_TRUE(WaitUntil([&] { return TableValue("Events", "Connection Status") == "Not Connected"; }));
}

TEST_F(ClientMorletTest, EveryRecordedMessageOfARunReachesTheMode)
{
    Connect();
    Trigger(CMainFrame::kCmdStart);
    ASSERT_EQ(frame_->Application()->Engine()->GetState(), CClientEngine::kStateRunning);
    EXPECT_EQ(PluginCalls("OnStart"), 1);
    EXPECT_TRUE(WaitUntil([&] { return frame_->RatePane()->text() != QStringLiteral("0.0 KB/s"); }))
        << "the throughput pane shows the data";
    // The wait accepts 50 calls or more; the exact comparison after the stop is what catches a
    // message delivered twice.
    ASSERT_TRUE(WaitUntil([&] { return PluginCalls("Process") >= int(kMessages); }));
    Trigger(CMainFrame::kCmdStop);
    EXPECT_EQ(PluginCalls("Process"), int(kMessages)) << "each message once";
    EXPECT_EQ(PluginCalls("OnStop"), 1);
    EXPECT_EQ(frame_->Application()->Engine()->GetState(), CClientEngine::kStateStopped);
    EXPECT_TRUE(frame_->Action(CMainFrame::kCmdDisconnect)->isEnabled());
}

TEST_F(ClientMorletTest, StandbyHoldsTheDataAndStartResumesWithoutStartingThePageAgain)
{
    Connect();
    Trigger(CMainFrame::kCmdStart);
    // Five of the 50 messages show that data flows and leave enough of the recording for the
    // resume below.
    ASSERT_TRUE(WaitUntil([&] { return PluginCalls("Process") >= 5; }));
    Trigger(CMainFrame::kCmdStandby);
    EXPECT_EQ(frame_->Application()->Engine()->GetState(), CClientEngine::kStatePaused);
    // What was on its way when the pause came is dropped; then nothing arrives.
    int held = PluginCalls("Process");
    // The condition never holds, so this is a plain delay of 200 ms in which messages already
    // under way can settle.
    WaitUntil([] { return false; }, 200ms);
    // The count is read again after the delay, so late arrivals are not held against the standby.
    // In the second delay a stream with 20 ms spacing would add about ten calls if it were not
    // held.
    held = PluginCalls("Process");
    WaitUntil([] { return false; }, 200ms);
    EXPECT_EQ(PluginCalls("Process"), held);
    // Rules out that the count stood still merely because the recording had ended.
    EXPECT_LT(held, int(kMessages));

    Trigger(CMainFrame::kCmdStart);
    EXPECT_EQ(frame_->Application()->Engine()->GetState(), CClientEngine::kStateRunning);
    EXPECT_EQ(PluginCalls("OnStart"), 1) << "a resume does not start the page";
    EXPECT_TRUE(WaitUntil([&] { return PluginCalls("Process") > held; }));
    Trigger(CMainFrame::kCmdStop);
    EXPECT_EQ(PluginCalls("OnStop"), 1);
}

TEST_F(ClientMorletTest, RestoreBringsBackWhatTheBackupHeld)
{
    Connect();
    const std::string package = tavin_.File("backup.dat");
    // The file name is queued before the command runs, since the scripted chooser has to have its
    // answer ready when the command asks for it.
    chooser_->files.push_back(QString::fromStdString(package));
    Trigger(CMainFrame::kCmdBackup);
    ASSERT_TRUE(std::filesystem::exists(package));
    EXPECT_GT(std::filesystem::file_size(package), 0u);

    // With the file gone, only the restore can bring it back; otherwise the comparison below would
    // pass on the untouched original.
    std::filesystem::remove(sim_.File("storage/Settings.xml"));
    chooser_->files.push_back(QString::fromStdString(package));
    Trigger(CMainFrame::kCmdRestore);
    ASSERT_TRUE(std::filesystem::exists(sim_.File("storage/Settings.xml")));
    std::ifstream restored(sim_.File("storage/Settings.xml"));
    // The comparison is byte for byte, so a restore that merely rewrites equivalent XML would
    // fail.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(restored), {}), kSettingsXml);
    EXPECT_FALSE(Logged("Could not perform backup"));
    EXPECT_FALSE(Logged("Could not perform restoration"));
}

} // namespace
