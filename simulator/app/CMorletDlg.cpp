/*
 * Builds the operator's dialog around the playback engine and ties both to the health and control
 * servers. Clicks go straight to the engine, and the buttons are then redrawn from what the engine
 * reports. State changes come the other way: the engine's callback posts a StateEvent, which
 * event() handles on the UI thread. A timer separately polls the engine for channel progress.
 * Shutdown, reached from done() and the destructor, takes everything down in a fixed order and
 * leaves engine_ null, which is why the slots test it first.
 */
#include "CMorletDlg.h"

#include "CAboutDlg.h"
#include "CAddChannelDlg.h"
#include "CheckStatus.h"
#include "DialogUnits.h"
#include "LogMessages.h"
#include "MorletArt.h"
#include "MorletDlgLogic.h"
#include "SimEngine.h"
#include "kInfoLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <corra/io.h>
#include <cstdio>
#include <exception>

namespace {

// Carries the state by value, because the event is handled after the notifying call has returned.
// Qt deletes a posted event once it is delivered.
class StateEvent : public QEvent {
public:
    explicit StateEvent(k32u state)
        : QEvent(CMorletDlg::WM_SIM_STATE)
        , state_(state)
    {
    }
    k32u State() const { return state_; }

private:
    k32u state_;
};

enum Column { kColumnChannel = 0, kColumnSize, kColumnPosition, kColumnFile, kColumnCount };

// How long the dialog waits at start-up to learn whether a server could listen on its port.
constexpr k64s kServerReadyWait_us = 2000000;

// Plain text stops Qt from reading a folder name that contains tags as rich text, and shows
// "<Default>" literally.
QLabel* PlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

CMorletDlg::CMorletDlg(Options options, QWidget* parent)
    : QDialog(parent)
    , options_(std::move(options))
{
    setObjectName(QStringLiteral("morletDialog"));
    setWindowTitle(QStringLiteral("Sorvane Server Simulator"));
    setWindowIcon(MorletAppIcon());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);

    // The log window comes first, so the lines the engine logs while it starts are shown.
    log_ = new kInfoLog(this);
    log_->setObjectName(QStringLiteral("infoLog"));
    log_->FitIconColumnToHeader();
    kInfoLog::SetMaxItemCount(kMaxLogRows);

    SimEngineOptions engineOptions;
    engineOptions.programFolder = options_.programFolder;
    engineOptions.consumerPort = options_.consumerPort;
    engine_ = std::make_unique<CSimEngine>(engineOptions);
    kStatus status = HealthServerManager_Construct(&health_, options_.healthPort);
    if (!kSUCCESS(status))
        LogErrorMessage("Could not create the health server (%s).", StatusText(status));
    // The callback keeps its own copy of the handle, which does not turn null when health_ does.
    // The health server therefore has to outlive the control server, and Shutdown destroys them in
    // that order.
    HealthServerManager health = health_;
    status = ServerManager_Construct(
        &control_, engine_.get(),
        [health](k32u state) {
            if (health)
                HealthServerManager_SetState(health, state);
        },
        options_.controlPort);
    if (!kSUCCESS(status))
        LogErrorMessage("Could not create the control server (%s).", StatusText(status));

    // Needs log_ and engine_ in place: it positions the log window and reads the engine's settings
    // without testing either pointer.
    CreateControls();
    CheckServer(HealthServerManager_CommandServer(health_), "health");
    CheckServer(ServerManager_CommandServer(control_), "control");

    refresh_.setInterval(kRefreshPeriod_ms);
    connect(&refresh_, &QTimer::timeout, this, &CMorletDlg::RefreshChannels);
    refresh_.start();

    // The engine calls from the control connection's threads; the dialog hears of it on its own
    // thread through a posted event. The engine posts its current state at once.
    engine_->SetNotify([this](k32u state) { QCoreApplication::postEvent(this, new StateEvent(state)); });
}

CMorletDlg::~CMorletDlg()
{
    // After done() has run, this second call finds null handles and no engine, and does nothing
    // more to them.
    Shutdown();
}

void CMorletDlg::CheckServer(CommandServer server, const char* what)
{
    if (!server)
        return;
    k32u port = 0;
    // The wait of 2,000,000 microseconds, or 2 seconds, is per server and blocks the constructor.
    // A failure is just logged, so the dialog still opens and playback by hand stays available.
    kStatus status = CommandServer_WaitReady(server, kServerReadyWait_us, &port);
    if (!kSUCCESS(status))
        LogErrorMessage("The %s server could not listen on its port (%s).", what, StatusText(status));
}

void CMorletDlg::CreateControls()
{
    const DialogUnits units(this);
    setFixedSize(units.Size(289, 259));

    auto* playback = new QGroupBox(QStringLiteral("Playback"), this);
    playback->setGeometry(units.Rect(7, 124, 275, 47));
    auto* channels = new QGroupBox(QStringLiteral("Channels and Data Files"), this);
    channels->setGeometry(units.Rect(7, 41, 275, 78));
    // The boxes are siblings of the controls drawn inside their frames, not their parents, so they
    // are kept at the bottom of the stacking order to avoid covering them.
    playback->lower();
    channels->lower();

    loopCheck_ = new QCheckBox(QStringLiteral("&Loop"), this);
    loopCheck_->setObjectName(QStringLiteral("loopCheck"));
    units.Place(loopCheck_, 20, 138, 39, 8);

    auto* exit = new QPushButton(QStringLiteral("&Exit"), this);
    exit->setObjectName(QStringLiteral("exitButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // this one and end the program. The other push buttons here are treated alike.
    exit->setAutoDefault(false);
    units.Place(exit, 232, 238, 50, 14);

    units.Place(PlainLabel(QStringLiteral("Simulator State:"), this), 7, 7, 60, 8);
    // Stands until the first state event arrives; from then on the text comes from StateLabelText.
    stateLabel_ = PlainLabel(QStringLiteral("Ready"), this);
    stateLabel_->setObjectName(QStringLiteral("stateLabel"));
    units.Place(stateLabel_, 72, 7, 92, 8);

    channelList_ = new QTreeWidget(this);
    channelList_->setObjectName(QStringLiteral("channelList"));
    channelList_->setGeometry(units.Rect(13, 53, 259, 40));

    addButton_ = new QPushButton(QStringLiteral("&Add"), this);
    addButton_->setObjectName(QStringLiteral("addButton"));
    addButton_->setAutoDefault(false);
    units.Place(addButton_, 13, 97, 50, 14);
    removeButton_ = new QPushButton(QStringLiteral("&Remove"), this);
    removeButton_->setObjectName(QStringLiteral("removeButton"));
    removeButton_->setAutoDefault(false);
    units.Place(removeButton_, 69, 97, 50, 14);

    stepButton_ = CreatePlaybackButton(
        "stepButton", QStringLiteral("&Step"), 180, 150, QStringLiteral("Step Forward"));
    runButton_ = CreatePlaybackButton("runButton", QStringLiteral(">"), 108, 150, QStringLiteral("Run"));
    pauseButton_
        = CreatePlaybackButton("pauseButton", QStringLiteral("||"), 130, 150, QStringLiteral("Pause"));
    stopButton_ = CreatePlaybackButton("stopButton", QStringLiteral("O"), 150, 150, QStringLiteral("Stop"));
    stepButton_->setIcon(MorletPlaybackIcon(PlaybackIcon::StepForward));
    runButton_->setIcon(MorletPlaybackIcon(PlaybackIcon::Run));
    pauseButton_->setIcon(MorletPlaybackIcon(PlaybackIcon::Pause));
    stopButton_->setIcon(MorletPlaybackIcon(PlaybackIcon::Stop));
    // Checked means "this is the engine's current request", not "this was clicked". Qt toggles a
    // checkable button before it emits clicked, so each of the three handlers ends in
    // UpdateButtons to put the right look back.
    for (QToolButton* button : { runButton_, pauseButton_, stopButton_ })
        button->setCheckable(true);

    manualCheck_ = new QCheckBox(QStringLiteral("Manual Control"), this);
    manualCheck_->setObjectName(QStringLiteral("manualCheck"));
    units.Place(manualCheck_, 19, 154, 80, 10);

    // Kept, filled and connected, but never shown.
    auto* styleLabel = PlainLabel(QStringLiteral("Output Style:"), this);
    units.Place(styleLabel, 147, 100, 44, 8);
    styleLabel->hide();
    outputStyle_ = new QComboBox(this);
    outputStyle_->setObjectName(QStringLiteral("outputStyleList"));
    units.Place(outputStyle_, 197, 98, 75, 12);
    outputStyle_->hide();

    units.Place(PlainLabel(QStringLiteral("Storage Directory:"), this), 7, 22, 64, 8);
    storageLabel_ = PlainLabel(QStringLiteral("<Default>"), this);
    storageLabel_->setObjectName(QStringLiteral("storageLabel"));
    units.Place(storageLabel_, 72, 23, 150, 8);
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
    browse->setObjectName(QStringLiteral("browseButton"));
    browse->setAutoDefault(false);
    units.Place(browse, 226, 20, 50, 14);

    restartCheck_ = new QCheckBox(QStringLiteral("Restart on Resume Command"), this);
    restartCheck_->setObjectName(QStringLiteral("restartCheck"));
    units.Place(restartCheck_, 107, 138, 129, 8);

    log_->setGeometry(units.Rect(7, 174, 275, 58));

    SetUpChannelList();

    // The engine's mode number travels as item data, so entries can be reordered without changing
    // what OnOutputStyle sends.
    const struct {
        const char* text;
        k32u mode;
    } styles[] = { { "Automatic", 0 }, { "Result", 1 }, { "Raw", 2 }, { "Managed", 3 } };
    for (const auto& style : styles)
        outputStyle_->addItem(QString::fromLatin1(style.text), style.mode);
    // findData gives -1 for a mode that is not listed; max turns that into row 0, "Automatic".
    outputStyle_->setCurrentIndex(std::max(0, outputStyle_->findData(engine_->GetOutputMode())));

    loopCheck_->setChecked(engine_->GetLoop());
    manualCheck_->setChecked(engine_->GetManualPlayback());
    restartCheck_->setChecked(engine_->GetResumeRestarts());
    const std::string storage = engine_->GetStorageDir();
    if (!storage.empty())
        storageLabel_->setText(QString::fromStdString(storage));

    // Connected after the initial values are set. Adding the first item to an empty combo box
    // moves its index from -1 to 0, which would call OnOutputStyle and overwrite the engine's mode
    // with 0. The check boxes use clicked, which setChecked does not emit.
    connect(exit, &QPushButton::clicked, this, &CMorletDlg::OnExit);
    connect(runButton_, &QToolButton::clicked, this, &CMorletDlg::OnRun);
    connect(pauseButton_, &QToolButton::clicked, this, &CMorletDlg::OnPause);
    connect(stopButton_, &QToolButton::clicked, this, &CMorletDlg::OnStop);
    connect(stepButton_, &QToolButton::clicked, this, &CMorletDlg::OnStep);
    connect(loopCheck_, &QCheckBox::clicked, this, &CMorletDlg::OnLoop);
    connect(restartCheck_, &QCheckBox::clicked, this, &CMorletDlg::OnRestartOnResume);
    connect(manualCheck_, &QCheckBox::clicked, this, &CMorletDlg::OnManualControl);
    connect(outputStyle_, &QComboBox::currentIndexChanged, this, &CMorletDlg::OnOutputStyle);
    connect(browse, &QPushButton::clicked, this, &CMorletDlg::OnBrowse);
    connect(addButton_, &QPushButton::clicked, this, &CMorletDlg::OnAdd);
    connect(removeButton_, &QPushButton::clicked, this, &CMorletDlg::OnRemove);
    connect(channelList_, &QTreeWidget::itemSelectionChanged, this, &CMorletDlg::UpdateButtons);

    setTabOrder(browse, channelList_);
    setTabOrder(channelList_, addButton_);
    setTabOrder(addButton_, removeButton_);
    setTabOrder(removeButton_, loopCheck_);
    setTabOrder(loopCheck_, restartCheck_);
    setTabOrder(restartCheck_, manualCheck_);
    setTabOrder(manualCheck_, runButton_);
    setTabOrder(runButton_, pauseButton_);
    setTabOrder(pauseButton_, stopButton_);
    setTabOrder(stopButton_, stepButton_);
    setTabOrder(stepButton_, exit);
    UpdateButtons();
}

// Takes x and y in dialog units and makes a 16 by 16 unit button. With an icon-only style the text
// is not drawn, but an "&" in it still gives a keyboard shortcut. The tip doubles as the
// accessible name, since a text such as "||" tells a screen reader nothing.
QToolButton* CMorletDlg::CreatePlaybackButton(
    const char* name, const QString& text, int x, int y, const QString& tip)
{
    const DialogUnits units(this);
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(11, 11));
    button->setGeometry(units.Rect(x, y, 16, 16));
    return button;
}

void CMorletDlg::SetUpChannelList()
{
    const QStringList titles = { QStringLiteral("Channel"), QStringLiteral("Size"),
        QStringLiteral("Position"), QStringLiteral("File") };
    // Typical wide cell texts, one per column: a column gets the width of its title or its sample,
    // whichever is wider, plus the margin. File has an empty sample, so its title sets the
    // minimum.
    const QStringList samples
        = { QStringLiteral("63"), QStringLiteral("1000 KB"), QStringLiteral("100%"), QString() };
    channelList_->setColumnCount(kColumnCount);
    channelList_->setHeaderLabels(titles);
    channelList_->setRootIsDecorated(false);
    channelList_->setUniformRowHeights(true);
    channelList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    channelList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    channelList_->setAllColumnsShowFocus(true);
    QHeaderView* header = channelList_->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    const QFontMetrics metrics(header->font());
    // The header draws a margin on both sides of a title.
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
    int used = 0;
    for (int column = 0; column < kColumnCount; ++column) {
        const int width
            = std::max(metrics.horizontalAdvance(titles[column]), metrics.horizontalAdvance(samples[column]))
            + margin;
        header->resizeSection(column, width);
        used += width;
    }
    // The list is not shown yet, so its viewport has no size; its own rectangle has.
    const int client = channelList_->width() - 2 * channelList_->frameWidth();
    header->resizeSection(kColumnFile, std::max(header->sectionSize(kColumnFile), client - used));
    for (int column = 0; column < kColumnCount; ++column)
        channelList_->headerItem()->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
}

bool CMorletDlg::event(QEvent* e)
{
    // The cast relies on each event with this type number being a StateEvent; posting another
    // class under it would read foreign memory.
    if (e->type() == WM_SIM_STATE) {
        OnStateChanged(static_cast<StateEvent*>(e)->State());
        return true;
    }
    return QDialog::event(e);
}

void CMorletDlg::OnStateChanged(k32u state)
{
    // An unknown state gives no text and leaves both label and running_ as they were. State 2
    // shows "Paused" and clears running_, so Add becomes available again, as it is when stopped.
    if (const char* text = StateLabelText(state)) {
        stateLabel_->setText(QString::fromLatin1(text));
        running_ = state == CSimEngine::kServerRunning;
    }
    UpdateButtons();
}

// The one place that sets the enabled and pressed look of the buttons, computed afresh from the
// engine's request, running_, the manual check box and the selection. Call it after changing any
// of these. Setting a button checked here does not emit clicked, so no handler runs in return.
void CMorletDlg::UpdateButtons()
{
    if (!engine_)
        return;
    const bool selected = !channelList_->selectedItems().isEmpty();
    const MorletButtonStates states
        = ComputeButtonStates(manualCheck_->isChecked(), engine_->GetUiRequest(), running_, selected);
    runButton_->setEnabled(states.run);
    pauseButton_->setEnabled(states.pause);
    stopButton_->setEnabled(states.stop);
    runButton_->setChecked(states.runPressed);
    pauseButton_->setChecked(states.pausePressed);
    stopButton_->setChecked(states.stopPressed);
    stepButton_->setEnabled(states.step);
    addButton_->setEnabled(states.add);
    outputStyle_->setEnabled(states.outputStyle);
    removeButton_->setEnabled(states.remove);
}

void CMorletDlg::OnRun()
{
    if (!engine_)
        return;
    // What the button does depends on the last request: from stop it starts, from pause it
    // resumes, and when already running it leaves the engine alone and just restores the pressed
    // look.
    const k32u request = engine_->GetUiRequest();
    if (request == CSimEngine::kUiStop)
        engine_->Run();
    else if (request == CSimEngine::kUiPause)
        engine_->Resume();
    UpdateButtons();
}

void CMorletDlg::OnPause()
{
    if (!engine_)
        return;
    // Pause is accepted from stop as well as from run; just a repeated pause is dropped.
    if (engine_->GetUiRequest() != CSimEngine::kUiPause)
        engine_->Pause();
    UpdateButtons();
}

void CMorletDlg::OnStop()
{
    if (!engine_)
        return;
    const k32u request = engine_->GetUiRequest();
    if (request == CSimEngine::kUiRun || request == CSimEngine::kUiPause)
        engine_->Stop();
    UpdateButtons();
}

void CMorletDlg::OnStep()
{
    // Asks the engine rather than running_, which lags behind until the posted state event has
    // been handled.
    if (engine_ && engine_->GetServerState() == CSimEngine::kServerRunning)
        engine_->Step();
}

void CMorletDlg::OnLoop()
{
    if (engine_)
        engine_->SetLoop(loopCheck_->isChecked());
}

void CMorletDlg::OnRestartOnResume()
{
    if (engine_)
        engine_->SetResumeRestarts(restartCheck_->isChecked());
}

void CMorletDlg::OnManualControl()
{
    if (!engine_)
        return;
    engine_->SetManualPlayback(manualCheck_->isChecked());
    // Run, Pause and Stop are enabled just under manual control, so the switch has to show on them
    // at once.
    UpdateButtons();
}

void CMorletDlg::OnOutputStyle(int index)
{
    // Qt reports index -1 when the box has no current item, and there is no mode to send then.
    if (engine_ && index >= 0)
        engine_->SetOutputMode(outputStyle_->itemData(index).toUInt());
}

void CMorletDlg::OnBrowse()
{
    const QString chosen
        = QFileDialog::getExistingDirectory(this, QStringLiteral("Select storage directory"));
    if (!chosen.isEmpty())
        SetStorageFolder(chosen);
}

void CMorletDlg::SetStorageFolder(const QString& chosen)
{
    QString folder = chosen;
    // Cuts one separator at most: "/data/rec/" becomes "/data/rec". The length test keeps the root
    // "/" from becoming an empty path.
    if (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    storageLabel_->setText(folder);
    if (engine_)
        engine_->SetStorageDirectory(folder.toStdString());
}

void CMorletDlg::OnAdd()
{
    CAddChannelDlg dialog;
    if (dialog.exec() != QDialog::Accepted)
        return;
    AddOrReplaceChannel(dialog.Channel(), dialog.Path());
}

// Compares the number stored under Qt::UserRole, not the visible text. Gives null when the channel
// has no row.
QTreeWidgetItem* CMorletDlg::RowOf(k64u channel) const
{
    for (int i = 0; i < channelList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = channelList_->topLevelItem(i);
        if (row->data(kColumnChannel, Qt::UserRole).toULongLong() == channel)
            return row;
    }
    return nullptr;
}

void CMorletDlg::AddOrReplaceChannel(int channel, const QString& path)
{
    // A negative number is refused before the casts below, where -1 would become
    // 18446744073709551615.
    if (!engine_ || channel < 0)
        return;
    std::vector<k64u> existing;
    // The engine decides whether a channel exists, not the list, so the question is also asked for
    // a channel that has no row.
    engine_->GetChannels(existing);
    if (std::find(existing.begin(), existing.end(), k64u(channel)) != existing.end()) {
        QMessageBox ask(QMessageBox::Question, QStringLiteral("Confirmation"),
            QStringLiteral("Channel %1 already exists. Do you wish to replace the data file?").arg(channel),
            QMessageBox::Yes | QMessageBox::No, this);
        ask.setObjectName(QStringLiteral("replaceQuestion"));
        if (ask.exec() != QMessageBox::Yes)
            return;
    }
    const std::string file = path.toStdString();
    try {
        // Comes before any change to the list: when it throws, the method returns with the rows
        // untouched.
        engine_->AddChannel(k64u(channel), file);
    } catch (const std::exception& e) {
        // The list keeps showing what the engine plays.
        LogErrorMessage("Could not open data file %s", file.c_str());
        std::fprintf(stderr, "Could not open data file %s - %s\n", file.c_str(), e.what());
        return;
    }
    char name[260] = {};
    // If no file name can be taken from the path, the File cell is left empty; the channel itself
    // is already added.
    if (!kSUCCESS(kPath_FileName(file.c_str(), name, sizeof(name))))
        name[0] = '\0';
    // Reusing the row keeps one row per channel. Size and Position are not set here, so a new row
    // shows them blank, and a replaced one shows the old figures, until the next refresh.
    QTreeWidgetItem* row = RowOf(k64u(channel));
    if (!row) {
        row = new QTreeWidgetItem(channelList_);
        row->setText(kColumnChannel, QString::number(channel));
        row->setData(kColumnChannel, Qt::UserRole, qulonglong(channel));
    }
    row->setText(kColumnFile, QString::fromLocal8Bit(name));
    UpdateButtons();
}

void CMorletDlg::OnRemove()
{
    if (!engine_)
        return;
    std::vector<int> rows;
    for (QTreeWidgetItem* item : channelList_->selectedItems())
        rows.push_back(channelList_->indexOfTopLevelItem(item));
    // Sorting through reverse iterators gives descending order, so rows 1, 4 and 2 go as 4, 2, 1.
    // Each deletion shifts just the rows below it, which are already done; going upwards, removing
    // row 1 first would make index 2 point at the former row 3.
    std::sort(rows.rbegin(), rows.rend());
    for (int index : rows) {
        QTreeWidgetItem* row = channelList_->topLevelItem(index);
        // The channel number is read before the row is deleted, as it is stored in the row.
        // Deleting a QTreeWidgetItem also takes it out of the list.
        engine_->RemovePlayer(row->data(kColumnChannel, Qt::UserRole).toULongLong());
        delete row;
    }
    UpdateButtons();
}

void CMorletDlg::RefreshChannels()
{
    if (!engine_)
        return;
    std::vector<k64u> channels;
    engine_->GetChannels(channels);
    for (k64u channel : channels) {
        QTreeWidgetItem* row = RowOf(channel);
        // A channel the engine knows but the list does not is skipped; rows are created just in
        // AddOrReplaceChannel.
        if (!row)
            continue;
        // If both stay 0, the row reads "0 B" and "-".
        k64u size = 0, position = 0;
        engine_->GetChannelProgress(channel, size, position);
        row->setText(kColumnSize, QString::fromStdString(FormatChannelSize(size)));
        row->setText(kColumnPosition, QString::fromStdString(FormatChannelPosition(position, size)));
    }
}

void CMorletDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CMorletDlg::contextMenuEvent(QContextMenuEvent* e)
{
    // Stands in for the window menu's about item, which a dialog cannot extend here.
    QMenu menu(this);
    QAction* about = menu.addAction(QStringLiteral("&About Morlet..."));
    // exec gives null when the menu is dismissed, which never equals the action.
    if (menu.exec(e->globalPos()) == about)
        OnAbout();
}

void CMorletDlg::OnExit()
{
    // Goes through done() like the other ways out, so the "&Exit" button and a termination signal
    // get the same shutdown.
    done(QDialog::Accepted);
}

// QDialog sends Escape and the window's close button here too, by way of reject. The servers and
// the engine are gone before the base class ends exec, so the caller can terminate the platform
// right after it.
void CMorletDlg::done(int result)
{
    Shutdown();
    QDialog::done(result);
}

// May run twice, since each handle is cleared once destroyed. A state event still queued
// afterwards does no harm: it sets the label, and UpdateButtons returns on the null engine.
void CMorletDlg::Shutdown()
{
    refresh_.stop();
    // A start still connecting to the client's data channels holds the control connection's
    // thread, which destroying the control server waits for: abandon those connects first.
    if (engine_)
        engine_->AbandonStarts();
    // The control server goes first because it was given a raw pointer to the engine and a
    // callback that holds the health handle. Destroying either of those earlier would leave its
    // threads using freed objects.
    if (control_) {
        ServerManager_Destroy(control_);
        control_ = nullptr;
    }
    if (health_) {
        HealthServerManager_Destroy(health_);
        health_ = nullptr;
    }
    // Last, when no server is left that could call into it.
    engine_.reset();
}
