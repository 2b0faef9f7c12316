// The main window's upgrade, debug-data and station-address commands, against scripted
// control and upgrade ports.
#include "BuiltInNodes.h"
#include "CMainFrame.h"
#include "CPropertyCtrl.h"
#include "CStationAddressDlg.h"
#include "CUpgradeDlg.h"
#include "CUpgradeServer.h"
#include "ConfigHostImpl.h"
#include "FrameTestSupport.h"
#include "core/CoreTestSupport.h"
#include "link/LinkTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

using namespace core_test;

namespace {

// Runs the upgrade dialog with a quick poll and closes it once it can be closed.
class UpgradeChooser : public ScriptedChooser {
public:
    // Takes over two kinds of dialog and leaves the others to ScriptedChooser. The upgrade dialog
    // runs its real modal loop, so its polling of the fake upgrade server really happens.
    int Exec(QDialog* dialog) override
    {
        if (auto* upgrade = qobject_cast<CUpgradeDlg*>(dialog)) {
            upgrade->SetPollPeriod(20);
            // Zero keeps the dialog's own stall time.
            if (stall_ms > 0)
                upgrade->SetStallTime(stall_ms);
            QTimer closer;
            // Checks every 20 ms whether the close button is enabled, which is the sign that the
            // upgrade has ended one way or another. The status is read before the click, while the
            // dialog still shows its final text.
            QObject::connect(&closer, &QTimer::timeout, upgrade, [this, upgrade] {
                auto* close = upgrade->findChild<QPushButton*>("1");
                if (close && close->isEnabled()) {
                    status = upgrade->StatusText();
                    close->click();
                }
            });
            closer.start(20);
            return upgrade->exec();
        }
        // The station dialog is only counted, not run, so no modal loop waits for an answer.
        if (qobject_cast<CStationAddressDlg*>(dialog)) {
            ++stationDialogs;
            return QDialog::Rejected;
        }
        return ScriptedChooser::Exec(dialog);
    }
    QString status;
    int stationDialogs = 0;
    int stall_ms = 0;
};

// Two fake servers stand in for the device: server_ answers the control commands and upgrade_ the
// upgrade port. A test changes a reply with On, then calls Connect and triggers the window's
// commands, and checks the requests counted by the servers and the starts and stops counted in
// health_.
class FrameLinksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kInfoLog::EnableItemFading(false);
        server_.SetDevices({ { 1000, 3, "Simulator", 1 }, { 1001, 1, "Sim Sensor", 0 } });
        // These commands need no data in return, so one handler acknowledges them all with status
        // 1, echoing the request's id.
        for (std::uint64_t id : { kCmdStop, kCmdEnableData, kCmdDisableData, kCmdStartEvent, kCmdStopEvent })
            server_.On(id, [](const fake::Request& request) { return fake::Reply(request.id, 1); });
        // The default upgrade succeeds at once: request 0, the upload, is accepted with status 1,
        // request 1 reports progress of 100, and request 2 returns a text preceded by its length,
        // 4 for "done". Tests replace single replies to make it fail or stall.
        upgrade_.On(0, [](const fake::Request&) { return fake::Reply(0, 1); });
        upgrade_.On(1, [](const fake::Request&) { return fake::Reply(1, 1, Cat({ U64(0), U64(100) })); });
        upgrade_.On(2, [](const fake::Request&) {
            return fake::Reply(2, 1, Cat({ U64(4), Text("done", 4) }));
        });
        options_.pluginPath = TAVIN_TEST_PLUGIN_PATH;
        options_.configPath = dir_.File("Tavin.xml");
        options_.control = LinkOptions(server_);
        options_.health = FakeHealthFactory(health_);
        CUpgradeServer::Options upgrade;
        upgrade.port = upgrade_.Port();
        options_.upgrade = CUpgradeServer::Factory(upgrade);
        package_ = dir_.File("package.dat");
        // The temporary stream closes at the end of the statement, so the 100,000 bytes are on
        // file before a test uploads them.
        std::ofstream(package_) << std::string(100'000, 'u');
    }

    // Builds a new window and with it a new chooser, so `files` and `stall_ms` must be set after
    // this call. A failed assertion leaves only this helper, not the calling test.
    void Connect(int advanced = 0)
    {
        frame_ = MakeScriptedFrame(advanced, options_, &chooser_);
        chooser_->connectAnswer = TypeAddress("127.0.0.1");
        frame_->Action(CMainFrame::kCmdConnect)->trigger();
        ASSERT_TRUE(frame_->Application()->IsConnected());
    }

    TempDir dir_;
    fake::FakeServer server_;
    fake::FakeServer upgrade_;
    std::shared_ptr<FakeLinkState> health_ = std::make_shared<FakeLinkState>();
    CApplication::Options options_;
    std::string package_;
    // Declared after the servers, health_ and options_, so it is destroyed before them and the
    // window can shut down while its servers still exist.
    std::unique_ptr<CMainFrame> frame_;
    UpgradeChooser* chooser_ = nullptr;
};

} // namespace

TEST_F(FrameLinksTest, UpgradeStopsEventsAndHealthFirstAndTheFinishedUpgradeDisconnects)
{
    Connect();
    frame_->Action(CMainFrame::kCmdEvents)->trigger();
    ASSERT_TRUE(frame_->Application()->EventsStarted());
    ASSERT_TRUE(frame_->Action(CMainFrame::kCmdUpgrade)->isEnabled());
    // Taken after the events have started, so the check below counts only stops caused by the
    // upgrade.
    const int stopsBefore = health_->stops;

    chooser_->files.push_back(QString::fromStdString(package_));
    frame_->Action(CMainFrame::kCmdUpgrade)->trigger();

    EXPECT_EQ(chooser_->status, "Upgrade completed.");
    EXPECT_EQ(server_.Count(kCmdStopEvent), 1u);
    EXPECT_GT(health_->stops, stopsBefore);
    ASSERT_EQ(upgrade_.Count(0), 1u);
    // The request is 24 bytes larger than the package: 100,000 + 24.
    EXPECT_EQ(upgrade_.Requests()[0].size, 100'024u);
    EXPECT_FALSE(frame_->Application()->IsConnected()); // the finished upgrade disconnected
    EXPECT_EQ(frame_->Application()->UpgradeLink(), nullptr);
    EXPECT_TRUE(frame_->Action(CMainFrame::kCmdConnect)->isEnabled());
}

// In both cases the upgrade fails before the server has accepted a package, so the client stays
// connected and must restore what it stopped: one more health start and one more start-event
// command than before.
TEST_F(FrameLinksTest, AnUpgradeTheServerNeverTookStartsHealthAndEventsAgain)
{
    struct Case {
        const char* name;
        bool packageExists;
        std::int64_t uploadStatus;
        QString status;
    } cases[] = {
        { "missing package", false, 1, "Package file not found." },
        { "refused upload", true, 0, "Upgrade package upload error." },
    };
    for (const Case& c : cases) {
        Connect();
        frame_->Action(CMainFrame::kCmdEvents)->trigger();
        ASSERT_TRUE(frame_->Application()->EventsStarted()) << c.name;
        // health_ and server_ outlive each case's window and keep counting, so the checks compare
        // with values taken in this round, not with fixed numbers.
        const int startsBefore = health_->starts;
        const size_t eventStartsBefore = server_.Count(kCmdStartEvent);
        // Replaces the accepting reply from SetUp. Status 0 refuses the upload; the missing
        // package fails with its own message although its reply would be 1.
        upgrade_.On(0, [&c](const fake::Request&) { return fake::Reply(0, c.uploadStatus); });
        chooser_->files.push_back(QString::fromStdString(c.packageExists ? package_ : package_ + ".missing"));
        frame_->Action(CMainFrame::kCmdUpgrade)->trigger();
        EXPECT_EQ(chooser_->status, c.status) << c.name;
        EXPECT_TRUE(frame_->Application()->IsConnected()) << c.name;
        EXPECT_EQ(health_->starts, startsBefore + 1) << c.name << ": the health channel runs again";
        EXPECT_TRUE(frame_->Application()->EventsStarted()) << c.name;
        EXPECT_EQ(server_.Count(kCmdStartEvent), eventStartsBefore + 1) << c.name;
        // Closes this case's client before the next Connect builds another on the same servers.
        frame_.reset();
    }
}

TEST_F(FrameLinksTest, AStalledUpgradeCanBeClosedAndDisconnects)
{
    // Every poll reports the same 42, so the upload is accepted but never advances.
    upgrade_.On(1, [](const fake::Request&) { return fake::Reply(1, 1, Cat({ U64(0), U64(42) })); });
    Connect();
    // 300 ms without progress is what the message below gives as 0.3 s. At a 20 ms poll period
    // that leaves room for about 15 unchanged answers.
    chooser_->stall_ms = 300;
    const int startsBefore = health_->starts;
    chooser_->files.push_back(QString::fromStdString(package_));
    frame_->Action(CMainFrame::kCmdUpgrade)->trigger();
    EXPECT_EQ(chooser_->status, "Upgrade stalled: no progress from 42 % for 0.3 s.");
    EXPECT_FALSE(frame_->Application()->IsConnected());
    EXPECT_EQ(health_->starts, startsBefore) << "no health channel for a server in an unknown state";
    EXPECT_TRUE(frame_->Action(CMainFrame::kCmdConnect)->isEnabled());
}

// No file was queued, so the chooser returns none. The connection and the health channel must be
// untouched, which means nothing may be stopped before a package is chosen.
TEST_F(FrameLinksTest, UpgradeCancelledInTheFileDialogSendsNothing)
{
    Connect();
    frame_->Action(CMainFrame::kCmdUpgrade)->trigger();
    EXPECT_EQ(chooser_->requests.size(), 1u);
    EXPECT_EQ(chooser_->requests[0].defaultSuffix, ".dat");
    EXPECT_TRUE(upgrade_.Requests().empty());
    EXPECT_EQ(health_->stops, 0);
    EXPECT_TRUE(frame_->Application()->IsConnected());
}

TEST_F(FrameLinksTest, AddressSettingsShowsTheStationDialog)
{
    Connect();
    frame_->Action(CMainFrame::kCmdAddressSettings)->trigger();
    EXPECT_EQ(chooser_->stationDialogs, 1);
}

TEST_F(FrameLinksTest, ClientPageHoldsThePropertyGrid)
{
    Connect();
    frame_->resize(1100, 700);
    frame_->show();
    TavinPage* page = nullptr;
    // The page is created through the application's host, and its widget is then looked up in the
    // window under the object name "136".
    ASSERT_EQ(CreateBuiltInPage(CClientPipePage::kPageId, frame_->Application()->Host(), &page), kOK);
    auto* widget = frame_->findChild<QWidget*>("136");
    ASSERT_NE(widget, nullptr);
    auto* grid = widget->findChild<CPropertyCtrl*>("1029");
    ASSERT_NE(grid, nullptr);
    // Shown where the configuration dialog shows its pages.
    widget->setGeometry(widget->parentWidget()->rect());
    // A child widget does not paint its own background by default, so the window's contents would
    // show through; raise() then puts it above its siblings.
    widget->setAutoFillBackground(true);
    widget->show();
    widget->raise();
    // Rows are addressed by position in this list: 3 is Threshold and 4 is Spacing.
    std::vector<CPropertyCtrl::Item> items = {
        { 0, "Exposure", "250", nullptr },
        { 1, "Minimum", "10", nullptr },
        { 1, "Maximum", "4000", nullptr },
        { 0, "Threshold", "48", nullptr },
        { 0, "Spacing", "0.25", nullptr },
    };
    grid->SetItems(items.data(), static_cast<int>(items.size()));
    grid->GetValueWindow(3, 0)->setFocus();
    // Lets the pending show and focus events be handled before the selection is checked; focusing
    // row 3's editor is what selects row 3.
    QApplication::processEvents();
    EXPECT_EQ(grid->GetSelectedItem(), 3);
    // The picture is saved only when the variable names a folder; no check depends on it.
    if (const char* folder = std::getenv("TAVIN_SCREENSHOTS")) {
        frame_->grab().save(QString::fromLocal8Bit(folder) + "/client_page_grid.png");
    }

    // A value whose editor lets go marks the page modified.
    auto* edit = grid->GetValueWindow(3, 0);
    edit->setText("50");
    // Setting the text alone is not the trigger under test: moving the focus to row 4 makes row
    // 3's editor let go, and that must mark the page.
    grid->GetValueWindow(4, 0)->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(static_cast<CClientPipePage*>(page)->IsModified());
    // The page is released through its own Destroy rather than by delete.
    page->Destroy();
}
