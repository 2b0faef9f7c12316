// The simulator's main dialog on the offscreen platform, with its real engine and servers on
// free ports: its controls, the button states per engine state, Add and Remove, the state label
// following a control client, and "&Exit".
#include "CMorletDlg.h"

#include "CAddChannelDlg.h"
#include "MorletDlgTestSupport.h"
#include "SimEngine.h"
#include "TestSupport.h"
#include "WireProtocol.h"
#include "kInfoLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>
#include <gtest/gtest.h>

using namespace morlet_test;

namespace {

const char* const kMorletXml = R"(<Morlet><Version>1</Version><Loop>1</Loop><ManualPlayback>0</ManualPlayback>
<ResumeRestarts>1</ResumeRestarts><OutputMode>2</OutputMode><StorageDir>storage</StorageDir><IsQuorvel>0</IsQuorvel>
<Modes><Mode><Name>Free</Name></Mode></Modes>
<Nodes><Node isServer="1"><Id>1000</Id><Type>Station</Type><Model>Simulator</Model></Node></Nodes></Morlet>)";

// Runs `action` on the modal window of type T as soon as one is shown (by a modal loop that the
// caller is about to start); gives up after a while so a missing window fails the test instead
// of hanging it. The wait goes with `context` (the window the test drives), so it never reaches
// into a later test.
template <class T> void WhenModal(QObject* context, std::function<void(T*)> action)
{
    auto* timer = new QTimer(context);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    QObject::connect(timer, &QTimer::timeout, [timer, action, deadline] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal && std::chrono::steady_clock::now() < deadline)
            return;
        timer->stop();
        timer->deleteLater();
        if (modal)
            action(modal);
        else
            ADD_FAILURE() << "no modal window appeared";
    });
    timer->start(10);
}

void AnswerQuestion(QObject* context, QMessageBox::StandardButton answer)
{
    WhenModal<QMessageBox>(context, [answer](QMessageBox* box) {
        EXPECT_EQ("Confirmation", box->windowTitle());
        box->button(answer)->click();
    });
}

class MorletDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(folder_.File("Morlet.xml")) << kMorletXml;
        dialog_ = std::make_unique<CMorletDlg>(DialogOptionsIn(folder_.Path()));
        dialog_->show();
        ASSERT_EQ(kOK,
            CommandServer_WaitReady(
                ServerManager_CommandServer(dialog_->ControlServer()), 5000000, &controlPort_));
        state_ = Find<QLabel>("stateLabel");
        list_ = Find<QTreeWidget>("channelList");
    }
    void TearDown() override { dialog_.reset(); }

    template <class T> T* Find(const char* name)
    {
        T* widget = dialog_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(nullptr, widget) << name;
        return widget;
    }
    bool WaitState(const char* text)
    {
        return WaitFor([&] {
            QCoreApplication::processEvents();
            return state_->text() == QString::fromLatin1(text);
        });
    }
    // Adds a channel through "&Add" and the channel dialog, as the operator does.
    void AddThroughDialog(int channel, const std::string& path)
    {
        WhenModal<CAddChannelDlg>(dialog_.get(), [channel, path](CAddChannelDlg* add) {
            add->findChild<QComboBox*>("channelList")->setCurrentIndex(channel);
            add->findChild<QLineEdit*>("dataFileEdit")->setText(QString::fromStdString(path));
            add->findChild<QPushButton*>("okButton")->click();
        });
        Find<QPushButton>("addButton")->click();
    }
    std::vector<k64u> EngineChannels()
    {
        std::vector<k64u> channels;
        dialog_->Engine()->GetChannels(channels);
        return channels;
    }
    QString Cell(int row, int column) { return list_->topLevelItem(row)->text(column); }

    TempDir folder_;
    std::unique_ptr<CMorletDlg> dialog_;
    k32u controlPort_ = 0;
    QLabel* state_ = nullptr;
    QTreeWidget* list_ = nullptr;
};

TEST_F(MorletDlgTest, ShowsItsControlsWithTheSettingsAndStartsReadyStopped)
{
    EXPECT_EQ("Sorvane Server Simulator", dialog_->windowTitle());
    // The label reads the template's text until the engine's first posted state arrives.
    EXPECT_EQ("Ready", state_->text());
    EXPECT_TRUE(WaitState("Ready (Stopped)"));

    const struct {
        const char* name;
        const char* text;
    } buttons[] = { { "exitButton", "&Exit" }, { "addButton", "&Add" }, { "removeButton", "&Remove" },
        { "browseButton", "&Browse..." } };
    for (const auto& b : buttons)
        EXPECT_EQ(b.text, Find<QPushButton>(b.name)->text());
    EXPECT_EQ("&Loop", Find<QCheckBox>("loopCheck")->text());
    EXPECT_EQ("Manual Control", Find<QCheckBox>("manualCheck")->text());
    EXPECT_EQ("Restart on Resume Command", Find<QCheckBox>("restartCheck")->text());
    // From "Morlet.xml": Loop 1, ManualPlayback 0, ResumeRestarts 1, OutputMode 2, StorageDir storage.
    EXPECT_TRUE(Find<QCheckBox>("loopCheck")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("manualCheck")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("restartCheck")->isChecked());
    EXPECT_EQ("storage", Find<QLabel>("storageLabel")->text());

    const struct {
        const char* name;
        const char* tip;
    } playback[] = { { "runButton", "Run" }, { "pauseButton", "Pause" }, { "stopButton", "Stop" },
        { "stepButton", "Step Forward" } };
    for (const auto& p : playback) {
        auto* button = Find<QToolButton>(p.name);
        EXPECT_EQ(p.tip, button->toolTip());
        EXPECT_FALSE(button->icon().isNull()) << p.name;
    }

    ASSERT_EQ(4, list_->columnCount());
    const char* titles[] = { "Channel", "Size", "Position", "File" };
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(titles[column], list_->headerItem()->text(column));
    EXPECT_EQ(QAbstractItemView::ExtendedSelection, list_->selectionMode());

    auto* style = Find<QComboBox>("outputStyleList");
    EXPECT_FALSE(style->isVisible());
    ASSERT_EQ(4, style->count());
    const char* styles[] = { "Automatic", "Result", "Raw", "Managed" };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(styles[i], style->itemText(i));
        EXPECT_EQ(i, style->itemData(i).toInt());
    }
    EXPECT_EQ(2, style->currentIndex());
    auto* log = Find<kInfoLog>("infoLog");
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(log, kInfoLog::GetInfoLogCtrl());
    // The first column shows its whole header, "Event Type", not a cut "Ever".
    QHeaderView* header = log->List()->header();
    EXPECT_GT(header->sectionSize(0), header->fontMetrics().horizontalAdvance(QStringLiteral("Event Type")));
}

TEST_F(MorletDlgTest, ButtonsFollowManualControlTheUiRequestAndTheClient)
{
    ASSERT_TRUE(WaitState("Ready (Stopped)"));
    auto* run = Find<QToolButton>("runButton");
    auto* pause = Find<QToolButton>("pauseButton");
    auto* stop = Find<QToolButton>("stopButton");
    auto* step = Find<QToolButton>("stepButton");
    auto* add = Find<QPushButton>("addButton");
    auto* style = Find<QComboBox>("outputStyleList");
    auto enabled = [&] {
        return std::vector<bool> { run->isEnabled(), pause->isEnabled(), stop->isEnabled(),
            step->isEnabled() };
    };
    auto pressed = [&] {
        return std::vector<bool> { run->isChecked(), pause->isChecked(), stop->isChecked() };
    };

    EXPECT_EQ((std::vector<bool> { false, false, false, false }), enabled());
    EXPECT_EQ((std::vector<bool> { true, false, false }), pressed());
    Find<QCheckBox>("manualCheck")->click();
    EXPECT_TRUE(dialog_->Engine()->GetManualPlayback());
    EXPECT_EQ((std::vector<bool> { true, true, true, false }), enabled());

    pause->click();
    EXPECT_EQ(CSimEngine::kUiPause, dialog_->Engine()->GetUiRequest());
    EXPECT_EQ((std::vector<bool> { false, true, false }), pressed());
    EXPECT_FALSE(step->isEnabled()); // the client does not run the simulator yet

    RawClient client(controlPort_);
    ASSERT_EQ(1, client.Exchange(Request(kCmdStart, Bytes().U64(0))).status); // Start
    ASSERT_TRUE(WaitState("Running"));
    EXPECT_TRUE(dialog_->IsRunning());
    EXPECT_TRUE(step->isEnabled());
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(style->isEnabled());

    run->click(); // from pause: resume
    EXPECT_EQ(CSimEngine::kUiRun, dialog_->Engine()->GetUiRequest());
    EXPECT_EQ((std::vector<bool> { true, false, false }), pressed());
    EXPECT_FALSE(step->isEnabled());

    ASSERT_EQ(1, client.Exchange(Request(kCmdPause)).status); // Pause
    ASSERT_TRUE(WaitState("Paused"));
    EXPECT_FALSE(dialog_->IsRunning());
    EXPECT_TRUE(add->isEnabled());

    ASSERT_EQ(1, client.Exchange(Request(kCmdResume)).status); // Resume
    ASSERT_TRUE(WaitState("Running"));
    stop->click();
    EXPECT_EQ(CSimEngine::kUiStop, dialog_->Engine()->GetUiRequest());
    EXPECT_EQ((std::vector<bool> { false, false, true }), pressed());

    ASSERT_EQ(1, client.Exchange(Request(kCmdStop)).status); // Stop
    ASSERT_TRUE(WaitState("Ready (Stopped)"));
    EXPECT_TRUE(add->isEnabled());
    EXPECT_TRUE(style->isEnabled());

    Find<QCheckBox>("manualCheck")->click();
    EXPECT_EQ((std::vector<bool> { false, false, false, false }), enabled());
}

TEST_F(MorletDlgTest, EngineStateChangesArriveAsPostedEvents)
{
    ASSERT_TRUE(WaitState("Ready (Stopped)"));
    // The control connection's threads change the state; the dialog learns of it on its own thread.
    std::thread connection([&] { EXPECT_EQ(kOK, dialog_->Engine()->StartServer()); });
    connection.join();
    EXPECT_EQ("Ready (Stopped)", state_->text());
    EXPECT_TRUE(WaitState("Running"));
    std::thread stopper([&] { EXPECT_EQ(kOK, dialog_->Engine()->StopServer()); });
    stopper.join();
    EXPECT_TRUE(WaitState("Ready (Stopped)"));
}

TEST_F(MorletDlgTest, AddReplaceAndRemoveChannels)
{
    const std::string first = TestData("loop3.kdat");
    const std::string second = TestData("paced.kdat");
    AddThroughDialog(5, first);
    ASSERT_EQ(1, list_->topLevelItemCount());
    EXPECT_EQ("5", Cell(0, 0));
    EXPECT_EQ("loop3.kdat", Cell(0, 3));
    EXPECT_EQ(std::vector<k64u> { 5 }, EngineChannels());

    dialog_->RefreshChannels();
    const auto size = std::filesystem::file_size(first);
    ASSERT_LT(size, 1024u);
    EXPECT_EQ(QString("%1 B").arg(size), Cell(0, 1));
    k64u engineSize = 0, position = 0;
    dialog_->Engine()->GetChannelProgress(5, engineSize, position);
    EXPECT_EQ(size, engineSize);
    EXPECT_EQ(QString("%1%").arg(position * 100 / engineSize), Cell(0, 2));

    // The same channel again: "No" keeps the file, "Yes" replaces it in the same row.
    AnswerQuestion(dialog_.get(), QMessageBox::No);
    AddThroughDialog(5, second);
    EXPECT_EQ("loop3.kdat", Cell(0, 3));
    AnswerQuestion(dialog_.get(), QMessageBox::Yes);
    AddThroughDialog(5, second);
    ASSERT_EQ(1, list_->topLevelItemCount());
    EXPECT_EQ("paced.kdat", Cell(0, 3));

    dialog_->AddOrReplaceChannel(1, QString::fromStdString(first));
    dialog_->AddOrReplaceChannel(3, QString::fromStdString(first));
    ASSERT_EQ(3, list_->topLevelItemCount());
    auto* remove = Find<QPushButton>("removeButton");
    EXPECT_FALSE(remove->isEnabled());
    list_->topLevelItem(0)->setSelected(true);
    list_->topLevelItem(2)->setSelected(true);
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    ASSERT_EQ(1, list_->topLevelItemCount());
    EXPECT_EQ("1", Cell(0, 0));
    EXPECT_EQ(std::vector<k64u> { 1 }, EngineChannels());
    EXPECT_FALSE(remove->isEnabled());
}

TEST_F(MorletDlgTest, TheChannelDialogRefusesAMissingFile)
{
    bool sawError = false;
    WhenModal<CAddChannelDlg>(dialog_.get(), [&](CAddChannelDlg* add) {
        auto* channels = add->findChild<QComboBox*>("channelList");
        EXPECT_EQ(64, channels->count());
        EXPECT_EQ("Default (0)", channels->itemText(0));
        EXPECT_EQ("63", channels->itemText(63));
        EXPECT_EQ(0, channels->currentIndex());
        add->findChild<QLineEdit*>("dataFileEdit")->setText("/nonexistent/data.kdat");
        WhenModal<QMessageBox>(add, [&, add](QMessageBox* box) {
            sawError = true;
            EXPECT_EQ("Error", box->windowTitle());
            EXPECT_EQ("Cannot find the file /nonexistent/data.kdat", box->text());
            box->accept();
            // The channel dialog stays open for another try.
            QTimer::singleShot(0, add, [add] {
                EXPECT_TRUE(add->isVisible());
                add->findChild<QPushButton*>("cancelButton")->click();
            });
        });
        add->findChild<QPushButton*>("okButton")->click();
    });
    Find<QPushButton>("addButton")->click();
    EXPECT_TRUE(sawError);
    EXPECT_EQ(0, list_->topLevelItemCount());
    EXPECT_TRUE(EngineChannels().empty());
}

TEST_F(MorletDlgTest, AFileTheEngineCannotOpenIsLoggedAndAddsNoRow)
{
    dialog_->AddOrReplaceChannel(2, QString::fromStdString(folder_.Path()));
    EXPECT_EQ(0, list_->topLevelItemCount());
    EXPECT_TRUE(EngineChannels().empty());
    QTreeWidget* log = Find<kInfoLog>("infoLog")->List();
    const QString expected = QString::fromStdString("Could not open data file " + folder_.Path());
    EXPECT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return !log->findItems(expected, Qt::MatchContains, 2).isEmpty();
    }));
}

// A "Morlet.xml" that does not load is moved aside before the defaults run, and the log window
// says where it went.
TEST(MorletDlgSettings, SettingsThatDoNotLoadAreKeptAndTheLogSaysWhere)
{
    TempDir folder;
    std::ofstream(folder.File("Morlet.xml")) << "<Morlet><Loop>1</Loop>";
    auto dialog = std::make_unique<CMorletDlg>(DialogOptionsIn(folder.Path()));
    dialog->show();
    const std::string kept = folder.File("Morlet.xml.rejected");
    EXPECT_TRUE(std::filesystem::exists(kept));
    auto* log = dialog->findChild<kInfoLog*>(QStringLiteral("infoLog"));
    ASSERT_NE(nullptr, log);
    EXPECT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return !log->List()->findItems(QString::fromStdString(kept), Qt::MatchContains, 2).isEmpty();
    }));
}

TEST_F(MorletDlgTest, AChosenStorageFolderLosesOneTrailingSeparator)
{
    const std::string chosen = folder_.File("store");
    dialog_->SetStorageFolder(QString::fromStdString(chosen + "/"));
    EXPECT_EQ(QString::fromStdString(chosen), Find<QLabel>("storageLabel")->text());
    EXPECT_EQ(chosen, dialog_->Engine()->GetStorageDir());
}

TEST_F(MorletDlgTest, ExitEndsTheModalLoopAndTakesTheServersDown)
{
    k32u healthPort = 0;
    ASSERT_EQ(kOK,
        CommandServer_WaitReady(
            HealthServerManager_CommandServer(dialog_->HealthServer()), 5000000, &healthPort));
    QTimer::singleShot(0, dialog_.get(), [this] { Find<QPushButton>("exitButton")->click(); });
    EXPECT_EQ(QDialog::Accepted, dialog_->exec());
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(nullptr, dialog_->Engine());
    EXPECT_EQ(nullptr, dialog_->ControlServer());
    EXPECT_FALSE(RawClient(controlPort_).Connected());
    EXPECT_FALSE(RawClient(healthPort).Connected());
    // The engine saved its settings on the way out.
    EXPECT_TRUE(std::filesystem::exists(folder_.File("Morlet.xml")));
}

// Every request a peer makes adds a line to the log window ("Stopping server..." also for a Stop
// that is refused); the window keeps the newest rows up to its limit, as the client's does, and
// while its thread is busy, no more lines wait for it than that.
TEST_F(MorletDlgTest, TheLogWindowKeepsAtMostItsRowLimit)
{
    auto* rows = Find<kInfoLog>("infoLog")->List();
    CSimEngine* engine = dialog_->Engine();
    constexpr int kDrainEvery = 5 * CMorletDlg::kMaxLogRows;
    for (int i = 1; i <= 300000; ++i) {
        EXPECT_EQ(kERROR_STATE, engine->StopServer());
        if (i % kDrainEvery == 0) {
            ASSERT_EQ(size_t(CMorletDlg::kMaxLogRows), kInfoLog::PendingLines());
            QCoreApplication::processEvents();
        }
    }
    kInfoLog::LogInfo("last line");
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return rows->topLevelItemCount() > 0
            && rows->topLevelItem(rows->topLevelItemCount() - 1)->text(2) == QStringLiteral("last line");
    }));
    EXPECT_EQ(CMorletDlg::kMaxLogRows, rows->topLevelItemCount());
    EXPECT_EQ(QStringLiteral("Stopping server..."), rows->topLevelItem(0)->text(2));
}

// A client starts the system and one of its data channels does not answer, and the operator
// closes the window while the start is still connecting to it: the connect is abandoned and the
// window closes at once, instead of when the connect times out.
TEST_F(MorletDlgTest, ExitAbandonsAStartStillConnectingItsDataChannels)
{
    Receiver first;
    SlowListener silent(false);
    // Far beyond what a busy machine takes to close the window.
    dialog_->Engine()->SetConnectTimeout(60000000);
    RawClient control(controlPort_);
    ASSERT_TRUE(control.Connected());
    const uint64_t kChannels = 20;
    for (uint64_t channel = 0; channel < kChannels; ++channel) {
        Bytes enable;
        const uint32_t port = channel == 0 ? first.Port() : silent.Port();
        enable.U32(0).U32(htonl(INADDR_LOOPBACK)).U64(port).U64(channel);
        ASSERT_EQ(1, control.Exchange(Request(kCmdEnableData, enable)).status);
    }
    Bytes start;
    start.U64(0);
    const std::vector<uint8_t> request = Request(kCmdStart, start);
    ASSERT_TRUE(control.Send(request.data(), request.size()));
    // The start has made its first connection and waits for the next.
    ASSERT_TRUE(WaitFor([&] { return ConnectsUnderWay(silent.Port()) == 1; }, 10000ms));

    const auto begin = std::chrono::steady_clock::now();
    Find<QPushButton>("exitButton")->click();
    const auto closing = std::chrono::steady_clock::now() - begin;
    // Unless the connect under way is woken, this takes its whole time-out.
    EXPECT_LT(closing, 10s);
    EXPECT_EQ(nullptr, dialog_->Engine());
    EXPECT_EQ(nullptr, dialog_->ControlServer());
}

} // namespace
