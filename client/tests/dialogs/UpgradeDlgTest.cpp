// The upgrade dialog through the real upgrade link against a scripted fake server.
#include "CUpgradeDlg.h"
#include "DialogTestSupport.h"
#include "frame/FileDialogDriver.h"
#include "kInfoLog.h"
#include "link/FakeServer.h"
#include "link/LinkTestSupport.h"
#include "upgrade/SlowReader.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <chrono>
#include <corra/values.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Takes the upgrade dialog from upload to its final state, mostly through a real link to a
// scripted server on loopback. The server answers command 0 with its verdict on the package, 1
// with an error value and a percentage, and 2 with the log. A typical test scripts the progress,
// calls Connect, writes a Package and calls Open, in that order, then runs the event loop until
// the dialog reaches the expected state. Counters in the fixture record polls, log requests and
// the dialog's two notifications. Other tests use a slow reader as the server or call the dialog's
// handlers directly.
struct Package {
    // The name depends on the process id alone, so two packages alive at once would share one file
    // and the first to go would delete it for both. The temporary stream closes at the end of its
    // statement, so the file is complete when the constructor returns.
    explicit Package(size_t size)
        : path(testing::TempDir() + "upgrade_dialog_" + std::to_string(::getpid()) + ".dat")
    {
        std::ofstream(path, std::ios::binary) << std::string(size, 'p');
    }
    ~Package() { std::remove(path.c_str()); }
    std::string path;
};

// The dialog gets a plain pointer to link, so a dialog must be gone before link is replaced or
// destroyed. Tests keep theirs as a local, which ends before the fixture's members do.
class UpgradeDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A result of 1 accepts the package; a test that wants a refusal or silence registers its
        // own handler for command 0. Command 1 has no default answer, so a test that reaches
        // polling must script it.
        server.On(0, [](const fake::Request&) { return fake::Reply(0, 1); });
        server.On(2, [this](const fake::Request&) {
            ++logRequests;
            // The log travels as a 64-bit length followed by its bytes.
            return fake::Reply(2, 1, Cat({ U64(log.size()), fake::Bytes(log.begin(), log.end()) }));
        });
    }
    void Connect()
    {
        CUpgradeServer::Options options;
        options.port = server.Port();
        // Short time-outs keep the tests with a silent or vanished server quick.
        options.commandTimeout_us = 300'000;
        options.stallTimeout_us = 500'000;
        link = std::make_unique<CUpgradeServer>(kIpAddress_Ipv4(kLoopback), options);
    }
    // Each poll gets the next step and the last one repeats: with three steps, polls 0, 1, 2 and 3
    // answer with steps 0, 1, 2 and 2. The list must not be empty, because size() - 1 would wrap
    // around. In a step, the first number is 0 or the error value ~0 and the second is the
    // percentage.
    void ScriptProgress(std::vector<std::pair<std::uint64_t, std::uint64_t>> steps)
    {
        server.On(1, [this, steps](const fake::Request&) {
            const auto& step = steps[std::min(polls++, steps.size() - 1)];
            return fake::Reply(1, 1, Cat({ U64(step.first), U64(step.second) }));
        });
    }
    // Connect must have run, or the dialog is given a null link. The notifications are set before
    // the dialog is shown, so they are in place when events start to run.
    std::unique_ptr<CUpgradeDlg> Open(const std::string& path)
    {
        auto dialog = std::make_unique<CUpgradeDlg>(nullptr, QString::fromStdString(path), link.get());
        dialog->SetPollPeriod(20);
        dialog->SetNotifyMessages([this] { ++finished; }, [this] { ++reconnected; });
        dialog->show();
        return dialog;
    }
    QString Status(CUpgradeDlg& dialog) { return dialog.findChild<QLabel*>("1061")->text(); }
    QPushButton* Close(CUpgradeDlg& dialog) { return dialog.findChild<QPushButton*>("1"); }

    fake::FakeServer server;
    std::unique_ptr<CUpgradeServer> link;
    // Has a carriage return and something that looks like a tag: the dialog must show and save the
    // tag as plain text and turn the line ending into a single newline.
    std::string log = "Unpacking\nFlashing <sensor>\r\nDone\n";
    size_t polls = 0;
    std::atomic<int> logRequests { 0 };
    int finished = 0;
    int reconnected = 0;
};

} // namespace

TEST_F(UpgradeDlgTest, CompletedUpgradeShowsTheLogOnceAndTellsTheWindow)
{
    ScriptProgress({ { 0, 40 }, { 0, 99 }, { 0, 100 } });
    Connect();
    Package package(150'000);
    auto dialog = Open(package.path);
    // Checked before the event loop runs, so the upload can't yet have been reported as finished.
    EXPECT_FALSE(Close(*dialog)->isEnabled());
    ASSERT_TRUE(Until([&] { return finished == 1; }));
    EXPECT_EQ(Status(*dialog), "Upgrade completed.");
    EXPECT_EQ(dialog->findChild<QProgressBar*>("1059")->value(), 100);
    EXPECT_TRUE(Close(*dialog)->isEnabled());
    EXPECT_EQ(
        dialog->findChild<QLabel*>("1088")->text(), "It is now safe to power down the system or sensor.");
    EXPECT_EQ(
        dialog->findChild<QPlainTextEdit*>("1058")->toPlainText(), "Unpacking\nFlashing <sensor>\nDone\n");
    EXPECT_EQ(logRequests.load(), 1);
    // 40, 99 and 100 take one poll each; 100 ends the polling.
    EXPECT_EQ(polls, 3u);
    Screenshot(dialog.get(), "upgrade_dialog_completed");
    Close(*dialog)->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // Closing the finished dialog must not notify the window a second time.
    EXPECT_EQ(finished, 1);
}

TEST_F(UpgradeDlgTest, FailureBeforeTheEndFinishesTheUpgrade)
{
    // An error ends the upgrade at 40 % and also at 100 %, so it outranks the percentage. A value
    // beyond 100, here 250, counts as completed.
    for (auto steps : { std::vector<std::pair<std::uint64_t, std::uint64_t>> { { 0, 10 }, { ~0ull, 40 } },
             { { ~0ull, 100 } }, { { 0, 250 } } }) {
        // Starts the script again at its first step. Without resetting finished as well, the wait
        // below would succeed at once on the previous round's count.
        polls = 0;
        finished = 0;
        ScriptProgress(steps);
        Connect();
        Package package(1000);
        auto dialog = Open(package.path);
        ASSERT_TRUE(Until([&] { return finished == 1; }));
        EXPECT_EQ(Status(*dialog), steps.back().first == ~0ull ? "Upgrade failed." : "Upgrade completed.");
        EXPECT_TRUE(dialog->IsLogShown());
        dialog->accept();
    }
}

TEST_F(UpgradeDlgTest, ProgressThatStaysPutEndsTheWaitAndLetsTheUserOut)
{
    kInfoLog::EnableItemFading(false);
    // Hides the fixture's log text within this test; the server's handler still sends the
    // fixture's.
    kInfoLog log;
    // The server answers 42 % for ever once it got there.
    ScriptProgress({ { 0, 10 }, { 0, 42 } });
    Connect();
    Package package(1000);
    // Built by hand and not through Open, so that the stall time is set before the dialog is
    // shown.
    auto dialog = std::make_unique<CUpgradeDlg>(nullptr, QString::fromStdString(package.path), link.get());
    dialog->SetPollPeriod(20);
    dialog->SetStallTime(400);
    dialog->SetNotifyMessages([this] { ++finished; }, [this] { ++reconnected; });
    dialog->show();
    ASSERT_TRUE(Until([&] { return Close(*dialog)->isEnabled(); })) << polls << " polls, no way out";
    EXPECT_EQ(Status(*dialog), "Upgrade stalled: no progress from 42 % for 0.4 s.");
    EXPECT_EQ(dialog->findChild<QProgressBar*>("1059")->value(), 42);
    EXPECT_TRUE(dialog->IsLogShown());
    EXPECT_EQ(logRequests.load(), 1);
    EXPECT_EQ(
        dialog->findChild<QLabel*>("1088")->text(), "Do not power down the system or sensor during upgrade!")
        << "the server may still be writing";
    EXPECT_EQ(finished, 1) << "the window leaves a server in an unknown state";
    // The entry reaches the list through the event loop, so it may not be there as soon as the
    // dialog has stopped.
    ASSERT_TRUE(Until([&] { return log.List()->topLevelItemCount() > 0; }));
    EXPECT_EQ(log.List()->topLevelItem(0)->text(2),
        "Upgrade stalled: the server's progress stayed at 42 % for 0.4 s");
    // No more polls once the wait has ended.
    const size_t pollsAtEnd = polls;
    // Until is used the other way round: it runs events for 200 ms, about ten poll periods, and
    // must time out because no further poll arrives.
    EXPECT_FALSE(Until([&] { return polls > pollsAtEnd; }, 200));
    Screenshot(dialog.get(), "upgrade_dialog_stalled");
    dialog->reject(); // Escape works now
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(UpgradeDlgTest, ProgressThatMovesKeepsWaiting)
{
    // Each percentage twice, so the same value is seen again but never for long: on the dialog's
    // clock, each poll takes 600 ms, a percentage is held 600 ms against a stall time of 1.5 s, and the
    // whole upgrade takes 36 s.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
    for (std::uint64_t percent = 1; percent <= 30; ++percent)
        steps.insert(steps.end(), 2, { 0, percent });
    steps.push_back({ 0, 100 });
    ScriptProgress(steps);
    Connect();
    Package package(1000);
    auto dialog = std::make_unique<CUpgradeDlg>(nullptr, QString::fromStdString(package.path), link.get());
    dialog->SetPollPeriod(20);
    dialog->SetStallTime(1500);
    // The clock advances with the polls and not with real time, so a slow machine can't make the
    // dialog see a stall.
    dialog->SetClock([this] { return qint64(polls) * 600; });
    dialog->SetNotifyMessages([this] { ++finished; }, [this] { ++reconnected; });
    dialog->show();
    ASSERT_TRUE(Until([&] { return finished == 1; }, 60000));
    EXPECT_EQ(Status(*dialog), "Upgrade completed.");
    // 61 polls mean that each step was served once and that polling stopped at 100.
    EXPECT_EQ(polls, steps.size());
}

TEST_F(UpgradeDlgTest, MissingPackageEndsAtOnceWithoutTellingTheWindow)
{
    Connect();
    auto dialog = Open(testing::TempDir() + "no_such_upgrade.dat");
    // The outcome is already there when Open returns, without any events being run.
    EXPECT_EQ(Status(*dialog), "Package file not found.");
    EXPECT_TRUE(Close(*dialog)->isEnabled());
    EXPECT_FALSE(dialog->IsLogShown());
    // Gives a notification queued by mistake the chance to arrive before the count is checked.
    QApplication::processEvents();
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(UpgradeDlgTest, VanishedServerGivesTheUploadErrorAndTheFailedLog)
{
    // Takes the place of the accepting handler from SetUp: the connection drops when the package
    // arrives and the empty result sends no reply. The log can't be fetched either, so the dialog
    // shows a placeholder for it.
    server.On(0, [this](const fake::Request&) {
        server.Disconnect();
        return fake::Bytes {};
    });
    Connect();
    Package package(100'000);
    auto dialog = Open(package.path);
    ASSERT_TRUE(Until([&] { return Status(*dialog) == "Upgrade package upload error."; }));
    EXPECT_TRUE(Close(*dialog)->isEnabled());
    EXPECT_EQ(dialog->findChild<QPlainTextEdit*>("1058")->toPlainText(), "<Failed to get log>");
    EXPECT_EQ(finished, 0);
}

TEST_F(UpgradeDlgTest, SilentPollClosesTheDialog)
{
    server.On(1, [](const fake::Request&) { return fake::Bytes {}; });
    Connect();
    Package package(1000);
    auto dialog = Open(package.path);
    ASSERT_TRUE(Until([&] { return !dialog->isVisible(); }));
    // -1 differs from both Accepted and Rejected, so the caller can tell a lost server from a user
    // who closed the dialog.
    EXPECT_EQ(dialog->result(), -1);
    EXPECT_EQ(finished, 0);
}

TEST_F(UpgradeDlgTest, CannotCloseWhileUploading)
{
    server.On(0, [](const fake::Request&) {
        // Holds back the verdict, so the dialog is still uploading when both ways of closing it
        // are tried.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return fake::Reply(0, 0);
    });
    Connect();
    Package package(1000);
    auto dialog = Open(package.path);
    ASSERT_TRUE(dialog->IsUploading());
    dialog->reject();
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(Until([&] { return !dialog->IsUploading(); }));
    EXPECT_EQ(Status(*dialog), "Upgrade package upload error.");
    // The same call that was ignored during the upload now closes the dialog.
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
}

// A server that takes the package slowly but steadily: the transfer's bound would hold the
// dialog for many minutes. "Abort" is offered while the package goes out and ends the upload
// within seconds; the dialog's log says why, and the window is not told to disconnect.
TEST_F(UpgradeDlgTest, AbortEndsASlowUploadAtOnceAndSaysSoInTheLog)
{
    std::unique_ptr<CUpgradeDlg> dialog;
    // Goes before the dialog, whose end waits for the transfer: a failing test still ends soon.
    SlowReader reader(4096, 50); // at most 80 KiB/s: the package takes over six minutes
    CUpgradeServer::Options options;
    options.port = reader.Port();
    link = std::make_unique<CUpgradeServer>(kIpAddress_Ipv4(kLoopback), options);
    Package package(32u << 20);
    dialog = Open(package.path);
    ASSERT_TRUE(dialog->IsUploading());
    // Waits until 256 KiB have arrived, at least 3.2 s at this rate, so that the abort hits a
    // transfer well under way.
    ASSERT_TRUE(Until([&] { return reader.Received() > (256u << 10); }, 20000));
    auto* abort = dialog->findChild<QPushButton*>("1064");
    EXPECT_TRUE(abort->isVisible());
    EXPECT_TRUE(abort->isEnabled());

    QElapsedTimer took;
    took.start();
    abort->click();
    EXPECT_TRUE(Until([&] { return !dialog->IsUploading(); }, 20000));
    EXPECT_LT(took.elapsed(), 20000);
    EXPECT_EQ(Status(*dialog), "Upgrade package upload aborted.");
    EXPECT_TRUE(
        dialog->findChild<QPlainTextEdit*>("1058")->toPlainText().startsWith("Upload aborted by the user"));
    EXPECT_TRUE(dialog->IsLogShown());
    EXPECT_TRUE(Close(*dialog)->isEnabled());
    EXPECT_FALSE(abort->isVisible());
    // An aborted upload never became an upgrade, so the window gets no notification.
    EXPECT_FALSE(dialog->ServerTookPackage());
    EXPECT_EQ(finished, 0);
    // Ending the upload in the dialog isn't enough; the connection must be closed for the server
    // too.
    EXPECT_TRUE(Until([&] { return reader.Ended(); }, 10000)) << "the server still sees the connection";
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
}

// "Abort" clicked after the transfer thread has read the server's acceptance, but before its
// report has reached the dialog: the server is upgrading, so the upgrade goes on, its progress is
// polled and the window is told at its end.
TEST_F(UpgradeDlgTest, AbortAfterTheServerAcceptedThePackageLeavesTheUpgradeGoing)
{
    ScriptProgress({ { 0, 60 }, { 0, 100 } });
    Connect();
    Package package(1000);
    auto dialog = Open(package.path);
    ASSERT_TRUE(dialog->IsUploading());
    // No events are served meanwhile, so the report waits in the dialog's queue.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Until would not do here: it processes events and would deliver the report before the click.
    while (link->IsTransferring() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(link->IsTransferring());
    link->WaitForTransfer(); // the report has been posted
    auto* abort = dialog->findChild<QPushButton*>("1064");
    ASSERT_TRUE(abort->isVisible());
    ASSERT_TRUE(abort->isEnabled());
    abort->click();

    // Also stops when the dialog hides, so a wrong close fails at once with its result and not
    // after the full 10 s.
    ASSERT_TRUE(Until([&] { return finished == 1 || !dialog->isVisible(); }));
    EXPECT_TRUE(dialog->isVisible()) << "closed with " << dialog->result();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(Status(*dialog), "Upgrade completed.");
    EXPECT_TRUE(dialog->ServerTookPackage());
    EXPECT_EQ(polls, 2u);
    EXPECT_TRUE(link->InStep());
}

// The missing package brings the dialog to rest without a transfer, and the reconnect steps are
// then called by hand. No timer is waited for: five ticks label the button "Close (5)" down to
// "Close (1)", and the sixth closes the dialog as accepted.
TEST_F(UpgradeDlgTest, ReconnectCountdownClosesTheDialog)
{
    Connect();
    auto dialog = Open(testing::TempDir() + "no_such_upgrade.dat");
    dialog->BeginServerDetection();
    EXPECT_EQ(Status(*dialog), "Waiting for server connection...");
    dialog->OnReconnectResult(1);
    EXPECT_EQ(Status(*dialog), "Upgrade completed. Reconnecting...");
    EXPECT_EQ(reconnected, 1);
    for (int shown = 5; shown >= 1; --shown) {
        dialog->OnCountdownTimer();
        EXPECT_EQ(Close(*dialog)->text(), QStringLiteral("Close (%1)").arg(shown));
        EXPECT_TRUE(dialog->isVisible());
    }
    dialog->OnCountdownTimer();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    auto failed = Open(testing::TempDir() + "no_such_upgrade.dat");
    // A result of 0 reports the failed reconnect, even without a detection phase before it.
    failed->OnReconnectResult(0);
    EXPECT_EQ(Status(*failed), "Could not reconnect. Try power cycling the system.");
}

TEST_F(UpgradeDlgTest, SavingTheLog)
{
    std::tm when {};
    when.tm_year = 2026 - 1900;
    // Months count from 0 and years from 1900 in std::tm, so 1 is February and the name gets a 2.
    // The numbers aren't padded: 09:05 becomes 9_5.
    when.tm_mon = 1;
    when.tm_mday = 7;
    when.tm_hour = 9;
    when.tm_min = 5;
    EXPECT_EQ(CUpgradeDlg::ProposedLogName(when), "UpgradeLog_2026_2_7_9_5.txt");

    ScriptProgress({ { 0, 100 } });
    Connect();
    Package package(10);
    auto dialog = Open(package.path);
    ASSERT_TRUE(Until([&] { return finished == 1; }));
    const std::string folder = testing::TempDir() + "upgrade_log_" + std::to_string(::getpid());
    ::mkdir(folder.c_str(), 0755);
    const QString path = QString::fromStdString(folder + "/log.txt");
    // An empty text means the log was saved; otherwise the result is the reason to show.
    EXPECT_EQ(dialog->SaveLogTo(path), "");
    std::ifstream in(path.toStdString());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Unpacking\nFlashing <sensor>\nDone\n");
    ::chmod(folder.c_str(), 0555);
    if (::geteuid() != 0) { // root writes anywhere
        EXPECT_EQ(
            dialog->SaveLogTo(QString::fromStdString(folder + "/other.txt")), "Could not open output file");
    }
    // Saving doesn't create a missing folder.
    EXPECT_EQ(
        dialog->SaveLogTo(QString::fromStdString(folder + "/missing/log.txt")), "Could not open output file");
    ::chmod(folder.c_str(), 0755);
    // The file has to go first, because rmdir removes only an empty folder.
    std::remove(path.toStdString().c_str());
    ::rmdir(folder.c_str());
}

TEST_F(UpgradeDlgTest, SaveLogAddsTheTextExtensionToATypedName)
{
    ScriptProgress({ { 0, 100 } });
    Connect();
    Package package(10);
    auto dialog = Open(package.path);
    ASSERT_TRUE(Until([&] { return finished == 1; }));
    const std::string folder = testing::TempDir() + "upgrade_log_typed_" + std::to_string(::getpid());
    ::mkdir(folder.c_str(), 0755);
    // The first round finds no file and needs no question. The second passes false for replace,
    // and the file must still hold the whole log afterwards.
    for (bool replace : { true, false }) {
        FileDialogDriver driver(QString::fromStdString(folder), QStringLiteral("log"), replace);
        dialog->SetChooser(&driver);
        // The driver has done its part by the time click() returns, so its records can be checked
        // straight away.
        dialog->findChild<QPushButton*>("1087")->click();
        EXPECT_EQ(driver.abandoned, 0);
        EXPECT_EQ(driver.defaultSuffix, "txt");
        EXPECT_TRUE(driver.proposedName.startsWith("UpgradeLog_")) << driver.proposedName.toStdString();
        // The second save finds "log.txt" there and asks.
        EXPECT_EQ(driver.questions.size(), replace ? 0u : 1u);
        std::ifstream in(folder + "/log.txt");
        EXPECT_EQ(
            std::string(std::istreambuf_iterator<char>(in), {}), "Unpacking\nFlashing <sensor>\nDone\n");
        // The driver ends with this round while the dialog lives on, so the dialog must let go of
        // it first.
        dialog->SetChooser(nullptr);
    }
    // The typed name without its extension must not have produced a file of its own.
    EXPECT_FALSE(std::filesystem::exists(folder + "/log"));
    std::filesystem::remove_all(folder);
}
