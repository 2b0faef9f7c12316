/*
 * Checks the client's start-up and exit order, its command-line switch, the main window, the debug
 * log and the about box. RecordingApp overrides the steps of CTavinApp and notes each one as it
 * runs, so a test can compare the whole sequence. The debug log is shared by the process and
 * reached through free functions, so the tests that open it also have it closed again. Those that
 * check its content read the file back from a temporary folder after closing it.
 */
#include "CAboutDlg.h"
#include "CCmdParser.h"
#include "CMainFrame.h"
#include "CTavinApp.h"
#include "DebugLog.h"
#include "kInfoLog.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Runs the event loop between checks, so work queued for this thread can make the condition true.
// The condition is tested before the time, so one that already holds succeeds without any event
// being processed.
bool WaitFor(const std::function<bool()>& condition, int timeout_ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/tavin-shell-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// A file that cannot be opened gives an empty list, and the newline that ends the last line adds
// no empty entry, so the size is the number of lines written.
std::vector<std::string> Lines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(CmdParser, AdvancedSwitchNeedsASlashOrDashInAnyCase)
{
    // One slash or dash is taken off and the rest must be the whole word. "--advanced" fails
    // because a dash remains, and "/adv" because abbreviations do not count.
    const std::pair<const char*, int> cases[] = {
        { "/ADVANCED", 1 },
        { "-advanced", 1 },
        { "/AdVaNcEd", 1 },
        { "-Advanced", 1 },
        { "advanced", 0 },
        { "/adv", 0 },
        { "--advanced", 0 },
        { "/advancedx", 0 },
        { "-", 0 },
    };
    for (const auto& [argument, expected] : cases) {
        // A fresh parser for each case keeps a switch found earlier from leaking into the next
        // result.
        CCmdParser parser;
        parser.ParseCommandLine({ QStringLiteral("Tavin"), QString::fromLatin1(argument) });
        EXPECT_EQ(parser.Advanced(), expected) << argument;
    }
    CCmdParser parser;
    parser.ParseCommandLine({ QStringLiteral("/advanced") });
    EXPECT_EQ(parser.Advanced(), 0) << "the program's own name is not a parameter";
}

// Records the order of the start-up and exit steps; the debug log goes to a temporary folder.
class RecordingApp : public CTavinApp {
public:
    explicit RecordingApp(fs::path log, bool failFrame = false)
        : log_(std::move(log))
        , failFrame_(failFrame)
    {
    }
    std::vector<std::string> steps;
    // Stays at -1 until the frame step runs, which tells "never asked for" apart from the values 0
    // and 1.
    int frameAdvanced = -1;

protected:
    void InitializePlatform() override
    {
        steps.push_back("platform");
        CTavinApp::InitializePlatform();
    }
    void OpenLog() override
    {
        steps.push_back("log");
        // The base step is not called, so the log is opened only at the path the test gave.
        OpenDebugLogAt(log_.string());
    }
    void ParseCommandLine(const QStringList& arguments) override
    {
        steps.push_back("parse");
        CTavinApp::ParseCommandLine(arguments);
    }
    std::unique_ptr<CMainFrame> CreateMainFrame(int advanced) override
    {
        steps.push_back("frame");
        frameAdvanced = advanced;
        // A null frame plays the part of a main window that could not be created.
        return failFrame_ ? nullptr : CTavinApp::CreateMainFrame(advanced);
    }
    void DestroyMainFrame() override
    {
        // The window has to be looked up before the base step, which destroys it.
        steps.push_back(MainWindow() ? "destroy frame" : "no frame");
        CTavinApp::DestroyMainFrame();
    }
    void TerminatePlatform() override
    {
        // Records the log's state as well as the step, to show that the log outlives the platform
        // shutdown.
        steps.push_back(IsDebugLogOpen() ? "terminate (log open)" : "terminate");
        CTavinApp::TerminatePlatform();
    }
    void CloseLog() override
    {
        steps.push_back("close log");
        CTavinApp::CloseLog();
    }

private:
    fs::path log_;
    bool failFrame_;
};

TEST(TavinApp, StartsAndExitsInOrder)
{
    // Declared before the app, so the folder is removed only after the app is gone.
    TempDir dir;
    RecordingApp app(dir.path / "Tavin.debug.log");
    ASSERT_TRUE(app.InitInstance({ QStringLiteral("Tavin"), QStringLiteral("-ADVANCED") }));
    EXPECT_EQ(app.steps, (std::vector<std::string> { "platform", "log", "parse", "frame" }));
    EXPECT_EQ(app.frameAdvanced, 1);
    ASSERT_NE(app.MainWindow(), nullptr);
    EXPECT_TRUE(app.MainWindow()->isVisible());
    EXPECT_EQ(app.MainWindow()->Advanced(), 1);
    EXPECT_TRUE(IsDebugLogOpen());

    app.steps.clear();
    app.ExitInstance();
    // Exit undoes the start-up from the window down, with the log last so that the earlier steps
    // can still write to it.
    EXPECT_EQ(app.steps, (std::vector<std::string> { "destroy frame", "terminate (log open)", "close log" }));
    EXPECT_EQ(app.MainWindow(), nullptr);
    EXPECT_FALSE(IsDebugLogOpen());
    EXPECT_EQ(kInfoLog::GetInfoLogCtrl(), nullptr) << "the log window went with the main window";

    app.steps.clear();
    // Not even "no frame" may be recorded: the second call has to return before its first step.
    app.ExitInstance();
    EXPECT_TRUE(app.steps.empty()) << "a second exit does nothing";
}

TEST(TavinApp, MissingMainWindowEndsTheStartUp)
{
    TempDir dir;
    RecordingApp app(dir.path / "Tavin.debug.log", true);
    EXPECT_FALSE(app.InitInstance({ QStringLiteral("Tavin") }));
    EXPECT_EQ(app.frameAdvanced, 0);
    // The log was opened before the frame step failed, so it must be closed once exit has been
    // called, even though start-up never finished.
    app.ExitInstance();
    EXPECT_FALSE(IsDebugLogOpen());
}

TEST(MainFrame, HoldsTheLogWindowAndTheAboutCommand)
{
    CMainFrame frame(0);
    ASSERT_NE(frame.InfoLog(), nullptr);
    EXPECT_TRUE(frame.centralWidget()->isAncestorOf(frame.InfoLog()));
    // The static accessor has to lead to the log window this frame owns.
    EXPECT_EQ(kInfoLog::GetInfoLogCtrl(), frame.InfoLog());
    EXPECT_EQ(frame.AboutAction()->text(), QStringLiteral("&About Tavin..."));
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Sorvane Client"));
    int requests = 0;
    QObject::connect(&frame, &CMainFrame::aboutRequested, [&] { ++requests; });
    frame.AboutAction()->trigger();
    // The slot runs inside trigger(), so the count is final without running the event loop.
    EXPECT_EQ(requests, 1);
}

TEST(DebugLog, AppendsToTheLinesOfEarlierRuns)
{
    TempDir dir;
    const fs::path file = dir.path / "Tavin.debug.log";
    // The temporary stream is destroyed at the end of the statement, so the line is on disk before
    // the log opens the file.
    std::ofstream(file) << "earlier run\n";

    ASSERT_TRUE(OpenDebugLogAt(file.string()));
    DebugMessage("started %d", 1);
    // The detail comes first in the call but last in the file: the formatted message, a dash, then
    // the detail.
    ReportError("Exception: CServer::Stop:12(Error in stream)", "Could not stop %s", "server");
    CloseDebugLog();
    ASSERT_TRUE(OpenDebugLogAt(file.string()));
    DebugMessage("second run");
    CloseDebugLog();
    DebugMessage("after close goes nowhere");

    const auto lines = Lines(file);
    // One earlier line, two from the first run and one from the second; a truncating open or a
    // write after closing would change the count.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "earlier run");
    const std::string stamp = R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\] )";
    EXPECT_TRUE(QRegularExpression(QString::fromStdString("^" + stamp + "started 1$"))
                    .match(QString::fromStdString(lines[1]))
                    .hasMatch())
        << lines[1];
    EXPECT_TRUE(
        QRegularExpression(QString::fromStdString("^" + stamp
                               + R"(Could not stop server-Exception: CServer::Stop:12\(Error in stream\)$)"))
            .match(QString::fromStdString(lines[2]))
            .hasMatch())
        << lines[2];
    EXPECT_TRUE(lines[3].ends_with("] second run"));
}

TEST(DebugLog, ReportErrorShowsTheMessageWithoutTheDetailInTheLogWindow)
{
    kInfoLog log;
    kInfoLog::EnableItemFading(false);
    ReportError("the detail", "Connection failed");
    // The row is waited for, so the test also holds if the window adds it from the event loop.
    ASSERT_TRUE(WaitFor([&] { return log.List()->topLevelItemCount() == 1; }));
    QTreeWidgetItem* row = log.List()->topLevelItem(0);
    EXPECT_EQ(row->text(2), QStringLiteral("Connection failed"));
    EXPECT_EQ(row->data(0, kInfoLog::kImageRole).toInt(), kInfoLog::kLevelError);
}

TEST(DebugLog, LinesOfSeveralThreadsStayWhole)
{
    TempDir dir;
    const fs::path file = dir.path / "Tavin.debug.log";
    ASSERT_TRUE(OpenDebugLogAt(file.string()));
    // Four threads write 300 lines each, 1200 in total. The hundred x characters make the lines
    // long enough for mixed output to show.
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> writers;
    // The thread number is copied into the lambda; by reference, it would change while the thread
    // runs.
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                DebugMessage("thread %d line %d %s", t, i, std::string(100, 'x').c_str());
        });
    // All writers must be done before the log is closed, because lines written after that are
    // dropped.
    for (auto& writer : writers)
        writer.join();
    CloseDebugLog();
    const auto lines = Lines(file);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    // The count finds lost or split lines, and this pattern, anchored at both ends, finds mixed
    // ones.
    const QRegularExpression whole(QStringLiteral(R"(^\[[^\]]+\] thread \d line \d+ x{100}$)"));
    for (const auto& line : lines)
        ASSERT_TRUE(whole.match(QString::fromStdString(line)).hasMatch()) << line;
}

TEST(AboutBox, WithoutAProcessingApplicationShowsNotLoaded)
{
    CAboutDlg dialog(std::nullopt);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Sorvane Client"));
    EXPECT_EQ(dialog.VersionLabel()->text(), QStringLiteral("Version 5.0.0.0"));
    QTableWidget* list = dialog.PluginList();
    ASSERT_EQ(list->columnCount(), 1);
    // Without application data the list shrinks to one cell with a notice, instead of the two by
    // two table of names and values.
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("Not loaded"));
}

TEST(AboutBox, ShowsTheProcessingApplicationsNameAndVersion)
{
    CAboutDlg dialog(CAboutDlg::PipeAppInfo { "<b>TavinApp</b>", "1.2.0.0" });
    QTableWidget* list = dialog.PluginList();
    ASSERT_EQ(list->columnCount(), 2);
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("Name:"));
    // Markup in the name must be kept as plain characters.
    EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("<b>TavinApp</b>"));
    EXPECT_EQ(list->item(1, 0)->text(), QStringLiteral("Version:"));
    EXPECT_EQ(list->item(1, 1)->text(), QStringLiteral("1.2.0.0"));
}

} // namespace
