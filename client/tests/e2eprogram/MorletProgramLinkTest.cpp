// The client against the Morlet program on its own ports (3190, 3191): a server killed or
// frozen under a connection never keeps the client from disconnecting, a restarted server
// takes a new connection, and the program's about box names the processing application
// while connected.
#include "CAboutDlg.h"
#include "CMainFrame.h"
#include "CTavinApp.h"
#include "WireProtocol.h"
#include "core/CoreTestSupport.h"
#include "frame/FrameTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

using namespace core_test;
namespace fs = std::filesystem;

namespace {

const char* const kMorletXml = R"(<Morlet><Version>1</Version><Loop>1</Loop><ManualPlayback>0</ManualPlayback>
<ResumeRestarts>0</ResumeRestarts><OutputMode>0</OutputMode><StorageDir>storage</StorageDir><IsQuorvel>0</IsQuorvel>
<Modes><Mode><Name>Free</Name></Mode></Modes>
<Nodes><Node isServer="1"><Id>1000</Id><Type>Station</Type><Model>Simulator</Model></Node>
<Node><Id>1001</Id><Type>Sensor</Type><Model>Sim Sensor</Model></Node>
<Node><Id>1002</Id><Type>Sensor</Type><Model>Sim Sensor</Model></Node></Nodes></Morlet>)";

// Tries a real connection to the loopback address and closes it at once, so true means that
// something is listening there. A failure at any step counts as no answer.
bool PortAnswers(std::uint32_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answers;
}

// Help -> About on `frame`: the cells of the about box's plug-in table, row by row, read
// while the box is shown; the box is then closed.
std::vector<std::string> AboutBoxCells(CMainFrame& frame)
{
    std::vector<std::string> cells;
    // Triggering the action blocks until the modal box closes, so the box can only be read from
    // inside its event loop. The timer does that, and has to be started before the trigger.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        // The cast gives null both when no modal window is up yet and when another kind is, and
        // the next tick 20 ms later tries again.
        auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (!about)
            return;
        // Stopped before the cells are read, so that a further tick cannot append them a second
        // time.
        poll.stop();
        QTableWidget* list = about->PluginList();
        for (int row = 0; row < list->rowCount(); ++row)
            for (int column = 0; column < list->columnCount(); ++column)
                cells.push_back(list->item(row, column) ? list->item(row, column)->text().toStdString() : "");
        // Ends the modal loop, which lets the trigger below return.
        about->accept();
    });
    poll.start();
    frame.AboutAction()->trigger(); // returns when the modal box is closed
    return cells;
}

// Runs the simulator as a child process, which can be killed or frozen by a signal without
// touching the test. A test calls Launch() before it connects; TearDown() ends whatever still
// runs.
class MorletProgramLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program uses fixed ports, so with another server on the control port the tests would
        // talk to the wrong one. The skip leaves pid_ at -1, which makes the Kill() in TearDown()
        // do nothing.
        if (PortAnswers(wire::kControlPort))
            GTEST_SKIP() << "something else serves port 3190";
        kInfoLog::EnableItemFading(false);
        // The program runs from a copy in the scratch folder, next to the settings written for it.
        const fs::path program = fs::path(folder_.Path()) / "Morlet";
        fs::copy_file(MORLET_PROGRAM, program);
        fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
        std::ofstream(folder_.File("Morlet.xml")) << kMorletXml;
        fs::create_directories(folder_.File("storage"));
        std::ofstream(folder_.File("storage/Settings.xml")) << "<SensorGroup><Members/></SensorGroup>";
    }
    void TearDown() override
    {
        // The window is destroyed before the child is killed, so a server still running is there
        // while the client closes.
        frame_.reset();
        Kill(SIGKILL);
    }

    void Launch()
    {
        // The paths are made before the fork, so the child only has to use them.
        const std::string path = (fs::path(folder_.Path()) / "Morlet").string();
        const std::string folder = folder_.Path();
        // The copy no longer lies beside its shared libraries, so the loader is pointed at the
        // folder of the original program.
        const std::string libraries = fs::path(MORLET_PROGRAM).parent_path().string();
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
            // Starts the program in the folder that holds its "Morlet.xml". If either call fails,
            // the child leaves through _exit(127), which keeps it from running on as a second copy
            // of the test program.
            if (::chdir(folder.c_str()) == 0)
                ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // A sanitized build starts slowly.
        ASSERT_TRUE(WaitUntil(
            [] { return PortAnswers(wire::kControlPort) && PortAnswers(wire::kHealthPort); }, 60000ms));
    }

    // SIGKILL also waits for the child's end, so on return the process is gone and reaped. SIGSTOP
    // only freezes it and leaves pid_ valid for a later kill.
    void Kill(int signal)
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, signal);
        if (signal == SIGKILL) {
            if (stopped_)
                ::kill(pid_, SIGCONT);
            ::waitpid(pid_, nullptr, 0);
            // Forgetting the id makes further calls harmless; the number could by then belong to
            // another process.
            pid_ = -1;
            stopped_ = false;
        } else if (signal == SIGSTOP) {
            stopped_ = true;
        }
    }

    // A main window of the test plug-in that connects to 127.0.0.1 when asked.
    std::unique_ptr<CMainFrame> MakeFrame()
    {
        CApplication::Options options;
        options.pluginPath = TAVIN_TEST_PLUGIN_PATH;
        options.configPath = folder_.File("Tavin.xml");
        // One second for a command and two for a connection keep the test with the frozen server
        // short.
        options.control.commandTimeout_us = 1'000'000;
        options.control.connectTimeout_us = 2'000'000;
        auto frame = std::make_unique<CMainFrame>(0, options);
        auto chooser = std::make_unique<ScriptedChooser>();
        chooser->connectAnswer = TypeAddress("127.0.0.1");
        // The frame takes over the chooser, so the answer has to be set before the move.
        frame->SetChooser(std::move(chooser));
        return frame;
    }

    // Made on first use and kept, so a test that builds its own window through MakeFrame() never
    // creates this one.
    CMainFrame& Frame()
    {
        if (!frame_)
            frame_ = MakeFrame();
        return *frame_;
    }

    // Events are started as well, so that a later disconnect has an event channel to stop, which
    // takes an exchange with the server.
    void ConnectWithEvents()
    {
        Frame().Action(CMainFrame::kCmdConnect)->trigger();
        ASSERT_TRUE(Frame().Application()->IsConnected());
        Frame().Action(CMainFrame::kCmdEvents)->trigger();
        ASSERT_TRUE(Frame().Application()->EventsStarted());
    }

    TempDir folder_;
    pid_t pid_ = -1;
    bool stopped_ = false;
    std::unique_ptr<CMainFrame> frame_;
};

TEST_F(MorletProgramLinkTest, AKilledServerStillLetsTheClientDisconnectAndARestartedOneReconnects)
{
    Launch();
    ConnectWithEvents();
    Kill(SIGKILL);
    Frame().Action(CMainFrame::kCmdDisconnect)->trigger();
    EXPECT_FALSE(Frame().Application()->IsConnected());
    EXPECT_FALSE(Frame().Application()->EventsStarted());
    EXPECT_TRUE(Frame().Action(CMainFrame::kCmdConnect)->isEnabled());

    // Returns only when both ports answer again, so the connection below does not race the
    // program's start.
    Launch();
    Frame().Action(CMainFrame::kCmdConnect)->trigger();
    EXPECT_TRUE(Frame().Application()->IsConnected());
    EXPECT_EQ(Frame().Tree()->topLevelItemCount(), 1);
}

TEST_F(MorletProgramLinkTest, AFrozenServerTimesOutAndTheDisconnectCompletes)
{
    Launch();
    ConnectWithEvents();
    // A stopped process keeps its sockets open, so the client sees no error, just silence; only
    // its own time-outs can end the exchange. A killed server closes its connections instead.
    Kill(SIGSTOP);
    const auto begun = std::chrono::steady_clock::now();
    Frame().Action(CMainFrame::kCmdDisconnect)->trigger();
    EXPECT_FALSE(Frame().Application()->IsConnected());
    EXPECT_TRUE(Logged("Could not stop event channel."));
    // The 20 s bound leaves wide room for several one-second time-outs in a row, yet still fails
    // on a wait without end.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 20s) << "each exchange waits at most its time-out";
}

// The program's application object with the test's main window; the platform and the
// debug log stay the test's own.
class ProgramApp : public CTavinApp {
public:
    explicit ProgramApp(std::unique_ptr<CMainFrame> frame)
        : frame_(std::move(frame))
    {
    }

protected:
    void InitializePlatform() override { }
    void OpenLog() override { }
    // Gives the prepared window away, so it can serve one call only; a second would get null.
    std::unique_ptr<CMainFrame> CreateMainFrame(int) override { return std::move(frame_); }
    void TerminatePlatform() override { }
    void CloseLog() override { }

private:
    std::unique_ptr<CMainFrame> frame_;
};

TEST_F(MorletProgramLinkTest, HelpAboutNamesTheProcessingApplicationWhileConnected)
{
    Launch();
    ProgramApp app(MakeFrame());
    ASSERT_TRUE(app.InitInstance({ QStringLiteral("Tavin") }));
    CMainFrame& frame = *app.MainWindow();
    // Before a connection the table has a single cell, as no processing application is loaded.
    EXPECT_EQ(AboutBoxCells(frame), std::vector<std::string> { "Not loaded" });

    frame.Action(CMainFrame::kCmdConnect)->trigger();
    ASSERT_TRUE(frame.Application()->IsConnected());
    // The cells come row by row, each label before its value.
    EXPECT_EQ(AboutBoxCells(frame), (std::vector<std::string> { "Name:", "TestApp", "Version:", "1.2.0.0" }));

    frame.Action(CMainFrame::kCmdDisconnect)->trigger();
    ASSERT_FALSE(frame.Application()->IsConnected());
    EXPECT_EQ(AboutBoxCells(frame), std::vector<std::string> { "Not loaded" });
    // Called while the application object still exists, to match InitInstance() above.
    app.ExitInstance();
}

} // namespace
