// The main window against a scripted control port and the test plug-in: connecting
// through the dialog, the system item and its page, the commands' failures.
#include "CConfigManager.h"
#include "CMainFrame.h"
#include "CTabCtrlEx.h"
#include "ClientEngine.h"
#include "ConfigDoc.h"
#include "FileDialogDriver.h"
#include "FrameTestSupport.h"
#include "VisualizerManager.h"
#include "core/CoreTestSupport.h"
#include "link/LinkTestSupport.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace core_test;

namespace {

// Fixture for the main window tests: a fake control server, a temporary directory and a frame that
// is built on first use. A test scripts server_ and changes options_ first, then calls ConnectTo
// or Frame(), triggers commands through their actions, and checks the widgets, the engine, the log
// and the plug-in's call counts. The frame is declared after the server and the directory, so it
// is destroyed while both still exist.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kInfoLog::EnableItemFading(false);
        server_.SetDevices({ { 1000, 3, "Simulator", 1 }, { 1001, 1, "Sim Sensor", 0 } });
        // These commands are answered with 1, which accepts them. Start is left out on purpose: a
        // test that starts the system scripts it itself, with 1 to accept or 0 to refuse.
        for (std::uint64_t id : { kCmdStop, kCmdEnableData, kCmdDisableData })
            server_.On(id, [](const fake::Request& request) { return fake::Reply(request.id, 1); });
        options_.pluginPath = TAVIN_TEST_PLUGIN_PATH;
        options_.configPath = dir_.File("Tavin.xml");
        options_.control = LinkOptions(server_);
    }

    // Builds the frame on the first call, so a test can still change options_ before it. Later
    // changes to options_ have no effect on the frame, which received its own copy. The call also
    // sets chooser_.
    CMainFrame& Frame()
    {
        if (!frame_)
            frame_ = MakeScriptedFrame(0, options_, &chooser_);
        return *frame_;
    }

    void ConnectTo(const std::string& address)
    {
        // chooser_ is null until the frame exists, so the frame has to be made before the next
        // line uses the pointer.
        Frame();
        chooser_->connectAnswer = TypeAddress(address);
        // The connect dialog is answered inside trigger(), so callers can check the connection as
        // soon as this returns.
        Frame().Action(CMainFrame::kCmdConnect)->trigger();
    }

    // What a backup showed of the UI thread while its job waited for the server.
    struct JobProbe {
        bool servedWhileRunning = false; // a timer of the UI thread ran before the reply
        bool boxStayed = false; // the "Working..." box was still shown then
    };

    // Runs Backup against a server that replies only once the UI thread has run a timer
    // while the job waits (or after 5 s). `during` acts on the shown wait box first.
    JobProbe BackupProbingTheUi(std::function<void(QDialog*)> during)
    {
        // The server keeps the handler after this method has returned, so the flags are shared by
        // value. References to locals would dangle there. Each call makes new flags, so one probe
        // can't release the next.
        auto arrived = std::make_shared<std::atomic<bool>>(false);
        auto released = std::make_shared<std::atomic<bool>>(false);
        auto servedInTime = std::make_shared<std::atomic<bool>>(false);
        server_.On(kCmdBackup, [arrived, released, servedInTime](const fake::Request& request) {
            *arrived = true;
            // The limit turns a blocked UI thread into a failed expectation. Without it, a job
            // waiting for the UI thread and a UI thread waiting for the job would hang the test.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!*released && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            *servedInTime = released->load();
            return fake::Reply(request.id, 0);
        });
        JobProbe probe;
        // This captures locals by reference, so it is valid only during this call. Every call
        // installs its own handler before it triggers the backup.
        chooser_->execAnswer = [&](QDialog* dialog) {
            // The job holds the control link from here until the reply. No events are
            // served before the box's own loop runs.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // Sleeping without serving events keeps queued work, such as a tree refresh, from
            // running before the job has taken the control link.
            while (!*arrived && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            EXPECT_TRUE(*arrived);
            // The box isn't shown before exec(), so the action is queued and runs as soon as the
            // box's loop starts. With the dialog as context, both timers die with it; the reply
            // then comes only at the time limit and servedWhileRunning stays false.
            QTimer::singleShot(0, dialog, [&, dialog] {
                during(dialog);
                // The 20 ms let the effects of `during`, such as a close, take place. Visibility
                // is read before the release, while the server is still holding back its reply, so
                // a box that closes after the job's end isn't counted as gone too early.
                QTimer::singleShot(20, dialog, [&, dialog] {
                    probe.boxStayed = dialog->isVisible();
                    *released = true;
                });
            });
            return dialog->exec();
        };
        // Backup asks for a file first. With an empty queue the chooser would return an empty
        // name, as for a cancelled dialog.
        chooser_->files.push_back(QString::fromStdString(dir_.File("backup.dat")));
        Frame().Action(CMainFrame::kCmdBackup)->trigger();
        // The handler stores this flag before it replies, so the value is final once the job has
        // ended.
        probe.servedWhileRunning = *servedInTime;
        return probe;
    }

    TempDir dir_;
    fake::FakeServer server_;
    CApplication::Options options_;
    std::unique_ptr<CMainFrame> frame_;
    // Owned by frame_ and null until Frame() has run.
    ScriptedChooser* chooser_ = nullptr;
};

TEST_F(MainFrameTest, BeforeAConnectionOnlyOpenConnectExitAndAddressSettingsAreOffered)
{
    Frame().UpdateCommandStates();
    for (int command = 0; command < CMainFrame::kCommandCount; ++command) {
        // Five commands are expected to be enabled, Upgrade among them; every other command must
        // be disabled.
        const bool expected = command == CMainFrame::kCmdOpen || command == CMainFrame::kCmdConnect
            || command == CMainFrame::kCmdExit || command == CMainFrame::kCmdAddressSettings
            || command == CMainFrame::kCmdUpgrade;
        EXPECT_EQ(Frame().Action(CMainFrame::Command(command))->isEnabled(), expected)
            << Frame().Action(CMainFrame::Command(command))->objectName().toStdString();
    }
    EXPECT_EQ(Frame().RatePane()->text(), QStringLiteral("0.0 KB/s"));
    EXPECT_EQ(Frame().TotalPane()->text(), QStringLiteral("0 KB"));
}

TEST_F(MainFrameTest, ConnectShowsTheSystemItemAndItsPage)
{
    ConnectTo("127.0.0.1");
    ASSERT_TRUE(Frame().Application()->IsConnected());
    // The address is held with its first part in the highest byte: 127 is 0x7F and the last 1 is
    // 0x01, which gives 0x7F000001.
    EXPECT_EQ(Frame().ServerAddress(), 0x7F000001u);
    ASSERT_EQ(Frame().Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(Frame().Tree()->topLevelItem(0)->text(0), QStringLiteral("System (Server 1000)"));
    EXPECT_EQ(Frame().Tree()->currentItem(), Frame().Tree()->topLevelItem(0));
    // The same tab bar is checked again after the disconnect: its tabs go, the bar itself stays.
    QTabBar* tabs = Frame().ConfigManager()->TabBar();
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Test Page"));
    EXPECT_NE(Frame().ConfigManager()->ShownPage(), nullptr);
    EXPECT_TRUE(Frame().Action(CMainFrame::kCmdStart)->isEnabled()) << "the shown page enabled running";
    EXPECT_TRUE(Frame().Action(CMainFrame::kCmdDisconnect)->isEnabled());
    EXPECT_FALSE(Frame().Action(CMainFrame::kCmdConnect)->isEnabled());
    EXPECT_EQ(Frame().Application()->Document()->GetAddress(), "127.0.0.1");

    Frame().Action(CMainFrame::kCmdDisconnect)->trigger();
    EXPECT_FALSE(Frame().Application()->IsConnected());
    EXPECT_EQ(Frame().Tree()->topLevelItemCount(), 0);
    EXPECT_EQ(tabs->count(), 0);
    // A count of -1 means that the plug-in can't be asked any more, while 0 would mean that it is
    // loaded but wasn't called.
    EXPECT_EQ(PluginCalls("OnStart"), -1) << "the plug-in is unloaded";
}

TEST_F(MainFrameTest, CancelAndAdvancedKeepTheStoredAddress)
{
    // The stored address differs from the one typed below, so a wrongly saved entry would show.
    Frame().Application()->Document()->SetAddress("10.1.2.3");
    for (int result : { int(QDialog::Rejected), CConnectSingleDlg::kAdvancedResult }) {
        // The text is changed and the result returned without accept(), so only the result code
        // tells the frame what to do with the typed address.
        chooser_->connectAnswer = [result](CConnectSingleDlg* dialog) {
            dialog->AddressEdit()->setText(QStringLiteral("127.0.0.1"));
            return result;
        };
        Frame().Action(CMainFrame::kCmdConnect)->trigger();
        EXPECT_EQ(Frame().Application()->Document()->GetAddress(), "10.1.2.3");
        EXPECT_FALSE(Frame().Application()->IsConnected());
    }
}

TEST_F(MainFrameTest, AnUnresolvableNameWithABlankIsReportedTwice)
{
    // The replaced resolver fails for every name, so the outcome doesn't depend on the name
    // service of the machine. It must be set before ConnectTo, which uses the same frame.
    Frame().SetHostResolver([](const std::string&, k32u*) { return false; });
    ConnectTo("no such host");
    EXPECT_TRUE(Logged("Could not locate server no such host"));
    EXPECT_TRUE(Logged("no such host contains space. Make sure it is valid"));
    EXPECT_FALSE(Frame().Application()->IsConnected());
    // The failed lookup must end the attempt before anything is sent to the server.
    EXPECT_EQ(server_.Requests().size(), 0u) << "no connection attempted";
}

TEST_F(MainFrameTest, AReadOnlySettingsFileConnectsWithAnAlert)
{
    // A plain file stands where the settings directory should be, so "blocked/Tavin.xml" can't be
    // created whatever rights the test runs with. The temporary stream closes the file at the end
    // of the statement.
    std::ofstream(dir_.File("blocked")) << "a file";
    // This has to come before ConnectTo, which builds the frame from options_.
    options_.configPath = dir_.File("blocked") + "/Tavin.xml";
    ConnectTo("127.0.0.1");
    EXPECT_TRUE(Frame().Application()->IsConnected());
    EXPECT_TRUE(Logged("Could not save configuration file \"Tavin.xml\""));
    EXPECT_FALSE(Logged("Could not connect"));
}

TEST_F(MainFrameTest, ARefusedStartStopsThePageAgainAndLeavesTheTabsUnlocked)
{
    // The server refuses the start, but only after the page has been told to start, so the frame
    // has to undo that step.
    server_.On(kCmdStart, [](const fake::Request& request) { return fake::Reply(request.id, 0); });
    ConnectTo("127.0.0.1");
    ASSERT_TRUE(Frame().Action(CMainFrame::kCmdStart)->isEnabled());
    // Counting starts afresh here, so the counts below belong to this one attempt.
    PluginCalls("OnStart", true);
    Frame().Action(CMainFrame::kCmdStart)->trigger();
    // One OnStart matched by one OnStop shows that the page was started before the refusal and
    // stopped again after it.
    EXPECT_EQ(PluginCalls("OnStart"), 1);
    EXPECT_EQ(PluginCalls("OnStop"), 1);
    EXPECT_EQ(Frame().Application()->Engine()->GetState(), CClientEngine::kStateStopped);
    EXPECT_TRUE(Frame().ConfigManager()->TabBar()->isEnabled());
    EXPECT_FALSE(Frame().ConfigManager()->IsRunning());
    EXPECT_TRUE(Frame().Tree()->isEnabled());
    EXPECT_TRUE(Logged("Could not start or resume system"));
    EXPECT_TRUE(Frame().Action(CMainFrame::kCmdDisconnect)->isEnabled());
}

TEST_F(MainFrameTest, StartAndRecordLockTheTabsAndTheTreeUntilStop)
{
    server_.On(kCmdStart, [](const fake::Request& request) { return fake::Reply(request.id, 1); });
    ConnectTo("127.0.0.1");
    // Start and Record both bring the engine to the running state and lock the same controls; only
    // IsRecording() tells them apart. The second pass also shows that the system can run again
    // after a stop.
    for (CMainFrame::Command command : { CMainFrame::kCmdStart, CMainFrame::kCmdRecord }) {
        Frame().Action(command)->trigger();
        // This is fatal because the lock checks below mean nothing unless the engine runs.
        ASSERT_EQ(Frame().Application()->Engine()->GetState(), CClientEngine::kStateRunning);
        EXPECT_EQ(Frame().Application()->Engine()->IsRecording(), command == CMainFrame::kCmdRecord);
        EXPECT_FALSE(Frame().ConfigManager()->TabBar()->isEnabled());
        EXPECT_FALSE(Frame().Tree()->isEnabled());
        EXPECT_FALSE(Frame().Action(CMainFrame::kCmdDisconnect)->isEnabled());
        EXPECT_TRUE(Frame().Action(CMainFrame::kCmdStop)->isEnabled());
        Frame().Action(CMainFrame::kCmdStop)->trigger();
        EXPECT_EQ(Frame().Application()->Engine()->GetState(), CClientEngine::kStateStopped);
        EXPECT_TRUE(Frame().ConfigManager()->TabBar()->isEnabled());
        EXPECT_TRUE(Frame().Tree()->isEnabled());
    }
}

TEST_F(MainFrameTest, ARefreshWhileRunningWaitsForStop)
{
    server_.On(kCmdStart, [](const fake::Request& request) { return fake::Reply(request.id, 1); });
    ConnectTo("127.0.0.1");
    Frame().Action(CMainFrame::kCmdStart)->trigger();
    TavinPage* page = Frame().ConfigManager()->ShownPage();
    // Counting afresh leaves out calls made while connecting, so the 0 expected below covers only
    // the time of the refresh request.
    PluginCalls("Deactivate", true);
    Frame().RequestTreeRefresh();
    // Gives the queued refresh its chance to run. If it didn't wait for the stop, it would replace
    // the page here.
    QCoreApplication::processEvents();
    EXPECT_EQ(Frame().ConfigManager()->ShownPage(), page);
    EXPECT_EQ(PluginCalls("Deactivate"), 0) << "the running page stays";
    Frame().Action(CMainFrame::kCmdStop)->trigger();
    EXPECT_EQ(PluginCalls("OnStop"), 1);
    // Only a lower bound is checked, since the rebuild may deactivate the page more than once.
    EXPECT_GE(PluginCalls("Deactivate"), 1) << "the rebuild came after the stop";
    EXPECT_EQ(Frame().ConfigManager()->TabBar()->count(), 1);
}

TEST_F(MainFrameTest, ClosingTheMainWindowWithATornOffViewEndsTheEventLoop)
{
    server_.On(kCmdStart, [](const fake::Request& request) { return fake::Reply(request.id, 1); });
    ConnectTo("127.0.0.1");
    Frame().Action(CMainFrame::kCmdStart)->trigger();
    ASSERT_EQ(Frame().Application()->Engine()->GetState(), CClientEngine::kStateRunning);
    CVisualizerManager* views = Frame().Visualizers();
    ASSERT_TRUE(views->AddVisualizer("Torn", kVISUALIZER_TEXT_VIEW, 0));
    Frame().show();
    for (int tab = 0; tab < views->TabBar()->count(); ++tab) {
        if (views->TabBar()->tabText(tab) == QStringLiteral("Torn"))
            views->TearOff(tab);
    }
    // The QPointer becomes null if the frame is deleted, so the check after the loop can accept
    // either a deleted or a hidden window.
    QPointer<CVisualizerFrame> torn = views->FrameAt(views->FindVisualizer("Torn", 0));
    ASSERT_TRUE(torn && torn->isVisible());

    // The window manager's close of the main window, with the loop running.
    bool stalled = false;
    QObject scope; // ends the stall timer with the test, fired or not
    // The close is queued so that it happens inside exec(). The loop must then end because of the
    // close.
    QTimer::singleShot(0, &Frame(), [this] { Frame().close(); });
    // If the loop doesn't end by itself, this ends it after 5 s with exit code 1, so the test
    // fails on the 0 expected below and doesn't hang.
    QTimer::singleShot(5000, &scope, [&stalled] {
        stalled = true;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(stalled) << "the event loop went on after the main window closed";
    EXPECT_EQ(Frame().Application()->Engine()->GetState(), CClientEngine::kStateStopped);
    EXPECT_TRUE(!torn || !torn->isVisible());
    EXPECT_FALSE(views->IsFloating(views->FindVisualizer("Torn", 0))) << "the view is back in its tab";
}

TEST_F(MainFrameTest, TheMainWindowGoesOnlyOnceItsJobHasEnded)
{
    std::atomic<bool> answered { false };
    server_.On(kCmdStart, [](const fake::Request& request) { return fake::Reply(request.id, 1); });
    server_.On(kCmdBackup, [&answered](const fake::Request& request) {
        // The delay keeps the job waiting long after the wait box has returned, which happens at
        // once below.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        answered = true;
        return fake::Reply(request.id, 0);
    });
    ConnectTo("127.0.0.1");
    Frame().Action(CMainFrame::kCmdStart)->trigger();
    // Views must exist here, or the teardown at the end wouldn't exercise the order between the
    // engine and its views.
    ASSERT_GT(Frame().Visualizers()->Count(), 0) << "the engine shows its mode's views";
    // The wait box's modal loop ends before the job, as when the program quits.
    chooser_->execAnswer = [](QDialog*) { return int(QDialog::Rejected); };
    chooser_->files.push_back(QString::fromStdString(dir_.File("backup.dat")));
    Frame().Action(CMainFrame::kCmdBackup)->trigger();
    // The flag is set just before the reply, so finding it set means that trigger() waited for the
    // job although the box had already gone.
    EXPECT_TRUE(answered) << "the wait box went while its job still waited for the server";
    // Torn down connected and running: the engine goes before the views it shows.
    frame_.reset();
}

TEST_F(MainFrameTest, TheWaitBoxStaysAndTheWindowIsServedUntilTheJobEnds)
{
    ConnectTo("127.0.0.1");
    struct Case {
        const char* name;
        std::function<void(QDialog*)> during;
    } cases[] = {
        { "left alone", [](QDialog*) {} },
        { "Escape",
            [](QDialog* dialog) {
                // The key goes straight to the dialog, whatever window has the focus, and is
                // handled before sendEvent returns.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(dialog, &press);
            } },
        { "closed", [](QDialog* dialog) { dialog->close(); } },
    };
    for (const Case& c : cases) {
        const JobProbe probe = BackupProbingTheUi(c.during);
        EXPECT_TRUE(probe.servedWhileRunning) << c.name << ": the UI thread waited for the job";
        EXPECT_TRUE(probe.boxStayed) << c.name << ": the box went while its job ran";
    }
    // One request for each of the three cases: neither Escape nor closing made the job repeat or
    // drop its request.
    EXPECT_EQ(server_.Count(kCmdBackup), 3u);
}

TEST_F(MainFrameTest, ATreeRefreshQueuedBeforeAJobWaitsForItsEnd)
{
    ConnectTo("127.0.0.1");
    // The refresh reads the system's settings over the control link.
    const auto otherRequests = [this] {
        // Counts every request but the backup's own; the comparison adds 1 for a match and 0
        // otherwise.
        size_t count = 0;
        for (const fake::Request& request : server_.Requests())
            count += request.id != kCmdBackup;
        return count;
    };
    // The baseline is taken after connecting, so a larger count later can come only from the
    // refresh.
    const size_t before = otherRequests();
    // Queued before the backup starts, it comes due inside the wait box's loop.
    Frame().RequestTreeRefresh();
    const JobProbe probe = BackupProbingTheUi([](QDialog*) {});
    // A refresh inside the box's loop would wait for the link that the job holds. The timers that
    // release the server could then not run, and the flag would stay false.
    EXPECT_TRUE(probe.servedWhileRunning) << "the refresh blocked the UI thread on the control link";
    EXPECT_EQ(otherRequests(), before) << "no refresh while the job ran";
    // The postponed refresh runs on the UI thread, so events must be served while waiting for it.
    EXPECT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return otherRequests() > before;
    })) << "the refresh came after the job";
    EXPECT_EQ(Frame().Tree()->topLevelItemCount(), 1);
}

TEST_F(MainFrameTest, SaveAsksBeforeReplacingAViewFileTypedWithOrWithoutItsExtension)
{
    server_.On(kCmdStart, [](const fake::Request& request) { return fake::Reply(request.id, 1); });
    ConnectTo("127.0.0.1");
    Frame().Action(CMainFrame::kCmdStart)->trigger();
    ASSERT_GT(Frame().Visualizers()->Count(), 0) << "the engine shows its mode's views";
    const std::string file = dir_.File("v1.kdat");
    // Reads the whole file anew at each call, to tell whether the marker was overwritten.
    const auto content = [&file] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        const char* typed;
        bool replace;
    } cases[] = { { "v1", false }, { "v1.kdat", false }, { "v1", true } };
    for (const Case& c : cases) {
        // The marker is written again for each case, so a file replaced in one pass can't affect
        // the next.
        std::ofstream(file) << "MARKER";
        auto owned
            = std::make_unique<FileDialogDriver>(QString::fromStdString(dir_.Path()), c.typed, c.replace);
        // The pointer is taken before ownership moves to the frame, and is used only until the
        // next pass sets another chooser.
        FileDialogDriver* driver = owned.get();
        Frame().SetChooser(std::move(owned));
        Frame().Action(CMainFrame::kCmdSave)->trigger();
        EXPECT_EQ(driver->abandoned, 0) << c.typed;
        // This is fatal because the next line reads the first question.
        ASSERT_EQ(driver->questions.size(), 1u) << c.typed << ": replaced without asking";
        EXPECT_TRUE(driver->questions[0].contains(QStringLiteral("v1.kdat"))) << c.typed;
        // The marker must survive exactly when the answer was no: for "v1" with replace false both
        // sides are true, with replace true both are false.
        EXPECT_EQ(content() == "MARKER", !c.replace) << c.typed;
    }
    // Typing "v1" must lead to "v1.kdat", so no file without the extension may appear.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("v1")));
}

} // namespace
