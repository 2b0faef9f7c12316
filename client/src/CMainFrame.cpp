/*
 * Wires the window's actions to handlers that call the core object, its engine, the configuration
 * tabs and the views. The children are made before the core object, which receives the views and
 * the tabs, and the destructor joins the jobs before it takes these apart. Connect, backup and
 * restore pass a record to a worker through jobs_ while a CIoWaitDlg runs a nested event loop on
 * the UI thread; the worker calls Finish as its last use of the box. Because that loop can deliver
 * other events, connecting_, jobRunning_ and refreshPending_ carry state from one handler to the
 * next.
 */
#include "CMainFrame.h"

#include "CConnectSingleDlg.h"
#include "CIoWaitDlg.h"
#include "CManagementServer.h"
#include "CheckStatus.h"
#include "ClientArt.h"
#include "ClientEngine.h"
#include "ConfigDoc.h"
#include "DebugLog.h"
#include "LogMessages.h"
#include "Utils.h"
#include "VisualizerManager.h"
#include "kInfoLog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <corra/values.h>

namespace {

// Indexed by Command, so the order must be that of the enum: a name inserted at another place
// would give the wrong object name to every action after it.
const char* const kCommandNames[CMainFrame::kCommandCount] = { "ID_SERVER_START", "ID_SERVER_RECORD",
    "ID_SERVER_STANDBY", "ID_SERVER_STOP", "ID_SERVER_EVENTS", "ID_FILE_OPEN", "ID_FILE_SAVE", "ID_APP_EXIT",
    "ID_SERVER_CONNECT", "ID_SERVER_DISCONNECT", "ID_SERVER_ADDRESS_SETTINGS", "ID_SERVER_BACKUP",
    "ID_SERVER_RESTORE", "ID_SERVER_UPGRADE", "ID_SAVE_DEBUG_DATA" };

const char* const kViewFileFilter = "Sorvane Client Archive (*.kdat);;All Files (*)";
const char* const kBackupFilter = "Backup package file (*.dat);;All Files (*)";

} // namespace

// Delegates with default core options; all the set-up is in the other constructor.
CMainFrame::CMainFrame(int advanced, QWidget* parent)
    : CMainFrame(advanced, CApplication::Options(), parent)
{
}

// The chooser and the resolver get working defaults here, so both can be used at once; SetChooser
// and SetHostResolver replace them later.
CMainFrame::CMainFrame(int advanced, CApplication::Options options, QWidget* parent)
    : QMainWindow(parent)
    , advanced_(advanced)
    , options_(std::move(options))
    , chooser_(std::make_unique<CDialogChooser>())
    , resolver_(&MainFrameLogic::ResolveHostName)
{
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(QStringLiteral("Sorvane Client"));
    // Commands come first, then the children: CreateApplication below takes views_ and configs_,
    // which CreateChildren makes.
    CreateCommands();
    CreateChildren();

    // The core object reaches back into the frame only through these two callbacks. They capture
    // this, so the core object must not outlive the frame; the destructor destroys it explicitly.
    CApplication::FrameServices services;
    services.refreshTree = [this] { RequestTreeRefresh(); };
    services.setTreeItemModified = [this](int modified) { SetNodeModified(modified); };
    app_ = CreateApplication(std::move(services), views_, configs_, options_);
    app_->SetAdvanced(advanced_);

    throughputTimer_ = new QTimer(this);
    throughputTimer_->setInterval(kThroughputPeriod_ms);
    connect(throughputTimer_, &QTimer::timeout, this, &CMainFrame::OnThroughputTimer);
    throughputTimer_->start();
    // Called once by hand, so the panes and the command states are right at once and not only
    // after the first period of 1000 ms.
    OnThroughputTimer();
    resize(1280, 800);
}

// Tears down in dependency order: worker, timer, tree items, core object, then the two children
// the core object was given. Leaving those children to Qt's parent ownership would delete them
// only after this body.
CMainFrame::~CMainFrame()
{
    // A job still running uses the core object's links: it ends before anything goes.
    try {
        jobs_.clean();
    } catch (const std::exception& e) {
        // An exception must not leave a destructor, as that would terminate the program, so it is
        // only logged and the teardown goes on.
        DebugMessage("CMainFrame::~CMainFrame: %s", e.what());
    }
    // No further tick may come, as the handler reads the engine through app_.
    throughputTimer_->stop();
    // The items' data refer to configuration nodes, so they are released while the core object and
    // the tab dialog still exist.
    ReleaseTreeItems();
    // The core object's engine removes its views as it goes: it goes before the visualizer
    // manager, which therefore is deleted here and not with the other children.
    DestroyApplication();
    // The null is what CurrentFacts and OnThroughputTimer test before they use the core object.
    app_ = nullptr;
    delete configs_;
    // RepositionChildren returns early on a null configs_ or views_, so a late layout request does
    // not touch a deleted child.
    configs_ = nullptr;
    delete views_;
    views_ = nullptr;
}

void CMainFrame::SetChooser(std::unique_ptr<CDialogChooser> chooser)
{
    // The handlers use chooser_ without a null test, so passing null restores a default chooser
    // instead of leaving none.
    chooser_ = chooser ? std::move(chooser) : std::make_unique<CDialogChooser>();
}

// ---- Windows -------------------------------------------------------------------------------

void CMainFrame::CreateCommands()
{
    // One row for each command. A null handler means that the action is not connected in the loop;
    // only Exit has one, and it is connected separately below.
    struct Spec {
        Command command;
        const char* text;
        void (CMainFrame::*handler)();
    };
    // The rows may stand in any order, as each is stored by its command value, but a command
    // without a row would leave a null in actions_, which UpdateCommandStates dereferences.
    const Spec specs[] = {
        { kCmdStart, "Start", &CMainFrame::OnServerStart },
        { kCmdRecord, "Record", &CMainFrame::OnServerRecord },
        { kCmdStandby, "Standby", &CMainFrame::OnServerStandby },
        { kCmdStop, "Stop", &CMainFrame::OnServerStop },
        { kCmdEvents, "Events", &CMainFrame::OnServerEvents },
        { kCmdOpen, "&Open...", &CMainFrame::OnFileOpen },
        { kCmdSave, "&Save...", &CMainFrame::OnFileSave },
        { kCmdExit, "&Exit", nullptr },
        { kCmdConnect, "&Connect...", &CMainFrame::OnServerConnect },
        { kCmdDisconnect, "&Disconnect", &CMainFrame::OnServerDisconnect },
        { kCmdAddressSettings, "&Address Settings...", &CMainFrame::OnAddressSettings },
        { kCmdBackup, "&Backup...", &CMainFrame::OnServerBackup },
        { kCmdRestore, "Res&tore...", &CMainFrame::OnServerRestore },
        { kCmdUpgrade, "&Upgrade...", &CMainFrame::OnServerUpgrade },
        { kCmdSaveDebugData, "&Save Debug Data...", &CMainFrame::OnSaveDebugData },
    };
    for (const Spec& spec : specs) {
        auto* action = new QAction(QString::fromUtf8(spec.text), this);
        action->setObjectName(QString::fromUtf8(kCommandNames[spec.command]));
        if (spec.handler) {
            // Every command ends with the states refreshed at once.
            connect(action, &QAction::triggered, this, [this, handler = spec.handler] {
                (this->*handler)();
                // Runs after the handler has returned, including any modal loop inside it, so it
                // sees the outcome of the command. The handler is captured by value because specs
                // is local to this method.
                UpdateCommandStates();
            });
        }
        actions_[spec.command] = action;
    }
    // Exit goes through close(), and so through closeEvent, which stops the engine first, just as
    // closing the window does.
    connect(actions_[kCmdExit], &QAction::triggered, this, &QWidget::close);
    // Qt flips the check mark on a click before the handler runs. UpdateCommandStates then sets it
    // from the real state, so a failed start does not leave the button checked.
    actions_[kCmdEvents]->setCheckable(true);
    actions_[kCmdConnect]->setIcon(ClientToolbarIcon(ToolbarImage::Connect));
    actions_[kCmdDisconnect]->setIcon(ClientToolbarIcon(ToolbarImage::Disconnect));
    actions_[kCmdRecord]->setIcon(ClientToolbarIcon(ToolbarImage::Record));
    actions_[kCmdStart]->setIcon(ClientToolbarIcon(ToolbarImage::Start));
    actions_[kCmdStandby]->setIcon(ClientToolbarIcon(ToolbarImage::Standby));
    actions_[kCmdStop]->setIcon(ClientToolbarIcon(ToolbarImage::Stop));
    actions_[kCmdEvents]->setIcon(ClientToolbarIcon(ToolbarImage::Events));

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(actions_[kCmdOpen]);
    file->addAction(actions_[kCmdSave]);
    file->addSeparator();
    file->addAction(actions_[kCmdExit]);
    QMenu* server = menuBar()->addMenu(QStringLiteral("&Server"));
    server->addAction(actions_[kCmdConnect]);
    server->addAction(actions_[kCmdDisconnect]);
    server->addAction(actions_[kCmdAddressSettings]);
    server->addSeparator();
    server->addAction(actions_[kCmdBackup]);
    server->addAction(actions_[kCmdRestore]);
    server->addSeparator();
    server->addAction(actions_[kCmdUpgrade]);
    server->addSeparator();
    server->addAction(actions_[kCmdSaveDebugData]);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    aboutAction_ = help->addAction(QStringLiteral("&About Tavin..."));
    aboutAction_->setObjectName(QStringLiteral("ID_APP_ABOUT"));
    connect(aboutAction_, &QAction::triggered, this, &CMainFrame::aboutRequested);

    QToolBar* toolbar = addToolBar(QStringLiteral("Toolbar"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setIconSize(QSize(16, 15));
    toolbar->setMovable(false);
    toolbar->addAction(actions_[kCmdConnect]);
    toolbar->addAction(actions_[kCmdDisconnect]);
    toolbar->addSeparator();
    toolbar->addAction(actions_[kCmdRecord]);
    toolbar->addAction(actions_[kCmdStart]);
    toolbar->addAction(actions_[kCmdStandby]);
    toolbar->addAction(actions_[kCmdStop]);
    toolbar->addSeparator();
    toolbar->addAction(actions_[kCmdEvents]);
}

// Makes the images, the status panes, the tree, the log, the tabs and the views, then lays them
// out. The four panels are children of area_, so their positions are relative to the central
// widget and exclude menus and toolbar.
void CMainFrame::CreateChildren()
{
    systemImage_ = ClientTreeIcon(TreeImage::System);
    groupImage_ = ClientTreeIcon(TreeImage::Group);
    sensorImage_ = ClientTreeIcon(TreeImage::Sensor);
    sensorGreyImage_ = Utils::GreyIcon(sensorImage_);
    stationImage_ = ClientTreeIcon(TreeImage::Station);
    stationGreyImage_ = Utils::GreyIcon(stationImage_);

    // The sample text only measures the pane: its size hint becomes the minimum width, so the pane
    // does not shrink and shift its neighbours when the figures get shorter. The constructor's
    // first OnThroughputTimer replaces the text.
    ratePane_ = new QLabel(QStringLiteral("000000.0 KB/s"), this);
    ratePane_->setObjectName(QStringLiteral("ratePane"));
    ratePane_->setMinimumWidth(ratePane_->sizeHint().width());
    totalPane_ = new QLabel(QStringLiteral("000000 KB"), this);
    totalPane_->setObjectName(QStringLiteral("totalPane"));
    totalPane_->setMinimumWidth(totalPane_->sizeHint().width());
    infoPane_ = new QLabel(QStringLiteral(" "), this);
    infoPane_->setMinimumWidth(250);
    statusBar()->addPermanentWidget(ratePane_);
    statusBar()->addPermanentWidget(totalPane_);
    statusBar()->addPermanentWidget(infoPane_);

    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(area_);

    tree_ = new QTreeWidget(area_);
    tree_->setObjectName(QStringLiteral("110"));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setIconSize(QSize(16, 16));
    // Long item texts scroll sideways instead of being cut.
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The tree's single column is also its last; stretching would fit it to the view and override
    // the content-based width.
    tree_->header()->setStretchLastSection(false);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, &CMainFrame::OnTreeContextMenu);
    // The lambda drops the previous item; the handler needs only the new one, which is null when
    // nothing is current.
    connect(tree_, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnTreeSelectionChanged(current); });

    infoLog_ = new kInfoLog(area_);
    infoLog_->setObjectName(QStringLiteral("104"));
    // A static setting: the limit belongs to the log class and not to this one instance.
    kInfoLog::SetMaxItemCount(kMaxLogRows);

    configs_ = new CConfigManager(area_);
    views_ = new CVisualizerManager(area_);
    views_->setObjectName(QStringLiteral("103"));
    RepositionChildren();
}

// Everything is placed around the current size of configs_, which is only moved here and never
// resized. The tree takes its height, the log goes below both, and the views get what remains on
// the right.
void CMainFrame::RepositionChildren()
{
    // Resize events can arrive before CreateChildren has made these widgets.
    if (!area_ || !configs_ || !views_)
        return;
    const int width = configs_->width();
    const int height = configs_->height();
    const int right = area_->width();
    const int bottom = area_->height();
    // With a 600 x 400 tab dialog in a 1280 x 760 area, the tree is 200 x 400 at (5, 5) and the
    // dialog is at (210, 5). The log starts at y 410, is 805 wide, so that it ends at x 810 like
    // the dialog, and 345 high. The views start at x 815 and are 460 x 750. The max calls turn
    // negative sizes into 0 when the window is small.
    tree_->setGeometry(5, 5, 200, height);
    configs_->move(210, 5);
    infoLog_->setGeometry(5, 5 + height + 5, 210 + width - 5, std::max(0, bottom - 5 - (5 + height + 5)));
    views_->setGeometry(
        210 + width + 5, 5, std::max(0, right - 5 - (210 + width + 5)), std::max(0, bottom - 10));
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    RepositionChildren();
}

// A failed stop is reported but does not keep the window open: the views are closed and the
// application quits in either case.
void CMainFrame::closeEvent(QCloseEvent* event)
{
    try {
        if (app_ && app_->Engine()->GetState() != CClientEngine::kStateStopped)
            app_->Engine()->Stop();
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not stop system");
    }
    views_->CloseFrames();
    // Quitting is explicit, so the event loop ends even if another top-level window is still open.
    QCoreApplication::quit();
    event->accept();
}

// ---- Command states ------------------------------------------------------------------------

MainFrameLogic::CommandFacts CMainFrame::CurrentFacts() const
{
    MainFrameLogic::CommandFacts facts;
    // Without a core object the default facts are returned, so the command states can still be
    // computed.
    if (!app_)
        return facts;
    CClientEngine* engine = app_->Engine();
    facts.connected = app_->IsConnected();
    facts.state = engine->GetState();
    facts.runEnabled = engine->GetRunEnable() != 0;
    facts.recordEnabled = engine->GetRecordEnable() != 0;
    facts.eventsAvailable = app_->EventsAvailable();
    facts.eventsStarted = app_->EventsStarted();
    facts.healthLink = app_->HealthLink() != nullptr;
    facts.viewCount = views_ ? views_->Count() : 0;
    return facts;
}

void CMainFrame::UpdateCommandStates()
{
    // The rules are in ComputeCommandStates; this method only gathers the facts and applies the
    // result to the actions.
    const MainFrameLogic::CommandStates s = MainFrameLogic::ComputeCommandStates(CurrentFacts());
    // Filled by position in the order of the Command enum, since the loop below uses the same
    // index for actions_.
    const bool enabled[kCommandCount] = { s.start, s.record, s.standby, s.stop, s.events, s.open, s.save,
        s.exit, s.connect, s.disconnect, s.addressSettings, s.backup, s.restore, s.upgrade, s.saveDebugData };
    for (int i = 0; i < kCommandCount; ++i)
        actions_[i]->setEnabled(enabled[i]);
    actions_[kCmdEvents]->setChecked(s.eventsChecked);
}

// Besides the throughput figures, the tick refreshes the command states, which catches changes
// that no command caused, such as a link that went down.
void CMainFrame::OnThroughputTimer()
{
    // Both stay 0, and are shown so, when there is no core object to ask.
    k64u rate = 0;
    k64u total = 0;
    if (app_)
        app_->Engine()->GetRate(&rate, &total);
    ratePane_->setText(QString::fromStdString(MainFrameLogic::RateText(rate)));
    totalPane_->setText(QString::fromStdString(MainFrameLogic::TotalText(total)));
    UpdateCommandStates();
}

// ---- Start, record, standby, stop, events --------------------------------------------------

void CMainFrame::StartOrRecord(int recording, const char* where)
{
    // A stopped engine is started with the given recording mode, and a paused one is resumed. In
    // any other state only the tree's enabling is refreshed.
    try {
        CClientEngine* engine = app_->Engine();
        if (engine->GetState() == CClientEngine::kStateStopped) {
            // The page is told before the engine starts, so a page that refuses ends the attempt
            // here with nothing running.
            CheckStatus(configs_->StartCurrentPage(), where, __LINE__);
            // Must precede Start, so that the run begins with the right mode.
            engine->SetRecording(recording);
            try {
                engine->Start();
            } catch (...) {
                // The page heard of a start that did not happen: it hears of the stop too.
                kStatus status = configs_->StopCurrentPage();
                // A status of 0 or below counts as a failure. It is only logged, because throwing
                // here would replace the engine's own exception, which is the one the user should
                // see.
                if (status <= 0)
                    DebugMessage("%s: the page's stop failed (%d)", where, status);
                // Goes to the outer catch, which reports it. SetRunning(1) is skipped, so the tabs
                // are not locked for a run that never began.
                throw;
            }
            // Recording locks the tabs as a run does: a page must not change under a capture.
            configs_->SetRunning(1);
        } else if (engine->GetState() == CClientEngine::kStatePaused) {
            // The recording argument is not applied here: Record on a paused system resumes it
            // without calling SetRecording.
            engine->Resume();
        }
        UpdateTreeEnable();
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not start or resume system");
    }
}

void CMainFrame::OnServerStart()
{
    StartOrRecord(0, "CMainFrame::OnServerStart");
}

void CMainFrame::OnServerRecord()
{
    StartOrRecord(1, "CMainFrame::OnServerRecord");
}

void CMainFrame::OnServerStandby()
{
    try {
        app_->Engine()->Pause();
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not pause system");
    }
}

// Stops the engine before the page and unlocks the tabs in between; an exception at one step skips
// the remaining ones inside the try.
void CMainFrame::OnServerStop()
{
    try {
        app_->Engine()->Stop();
        UpdateTreeEnable();
        configs_->SetRunning(0);
        CheckStatus(configs_->StopCurrentPage(), "CMainFrame::OnServerStop", __LINE__);
        // The tree's current item may have moved away from the one the tabs show. The tabs catch
        // up here, with a pair of nulls if the item has no data, and shownItem_ records what they
        // now show.
        QTreeWidgetItem* selected = tree_->currentItem();
        if (selected != shownItem_) {
            TreeNodeData* data = DataOf(selected);
            configs_->SetNodePair(data ? data->nodes : NodePair { nullptr, nullptr });
            shownItem_ = selected;
        }
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not stop system");
    }
    // Outside the try, so it also runs when stopping failed part-way.
    UpdateTreeEnable();
    if (refreshPending_) {
        // Cleared before the call, so that a request OnRefreshTree has to put off again is not
        // lost.
        refreshPending_ = false;
        OnRefreshTree();
    }
}

void CMainFrame::OnServerEvents()
{
    try {
        // The choice follows the core object's state and not the action's check mark, which the
        // click has already flipped.
        if (app_->EventsStarted())
            app_->StopEvents();
        else
            app_->StartEvents();
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not stop event channel.");
    }
}

// ---- Views ---------------------------------------------------------------------------------

void CMainFrame::OnFileOpen()
{
    try {
        CDialogChooser::FileRequest request;
        request.defaultSuffix = QStringLiteral(".kdat");
        request.filter = QString::fromUtf8(kViewFileFilter);
        const QString path = chooser_->ChooseFile(this, request);
        // An empty path means that no file was chosen; nothing is loaded and nothing is reported.
        if (!path.isEmpty())
            views_->LoadView(path.toStdString());
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not load file");
    }
}

void CMainFrame::OnFileSave()
{
    try {
        CDialogChooser::FileRequest request;
        request.save = true;
        // An existing archive is replaced only after the user has agreed in the file dialog.
        request.confirmOverwrite = true;
        request.defaultSuffix = QStringLiteral(".kdat");
        request.filter = QString::fromUtf8(kViewFileFilter);
        const QString path = chooser_->ChooseFile(this, request);
        if (!path.isEmpty())
            views_->SaveView(path.toStdString());
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not save file");
    }
}

// ---- Connect and disconnect ----------------------------------------------------------------

void CMainFrame::OnServerConnect()
{
    // The job's modal loop still delivers events, so the command could arrive again during a
    // connect; a second one is dropped.
    if (connecting_)
        return;
    try {
        CConnectSingleDlg dialog(this);
        dialog.SetAddress(app_->Document()->GetAddress());
        if (chooser_->Exec(&dialog) != QDialog::Accepted)
            return;
        const std::string address = dialog.GetAddress();
        // The document takes the address before the attempt, so the next dialog offers it again
        // even after a failure. This handler saves it to disk only once the name has been found.
        app_->Document()->SetAddress(address);
        app_->Document()->SetConnectionMode(0);

        // The worker reads its input from this record and leaves its outcome in it. No lock is
        // needed for the outcome, since RunConnect returns only after the job has been joined.
        ConnectRecord record;
        record.address = address;
        record.resolver = resolver_;
        record.options = options_.control;
        RunConnect(record);
        // Tested before the outcome, so a cancelled attempt is only noted in the debug log and its
        // result, even a finished link, is not used.
        if (record.cancel.IsCancelled()) {
            DebugMessage("Connect to %s cancelled", address.c_str());
            return;
        }
        if (record.outcome.lookup != MainFrameLogic::Lookup::kFound) {
            LogErrorMessage("Could not locate server %s", address.c_str());
            // A space is a likely typing slip that is hard to see in the message above, so it gets
            // its own alert.
            if (address.find(' ') != std::string::npos)
                LogAlertMessage("%s contains space. Make sure it is valid", address.c_str());
            return;
        }
        serverAddress_ = record.outcome.address;
        // A settings file that cannot be written is an alert, never a reason not to connect.
        app_->SaveDocument();
        if (!record.outcome.control) {
            ReportError(record.outcome.failure.c_str(), "Connection failed");
            ReportError(record.outcome.failure.c_str(), "Could not connect");
            return;
        }
        try {
            // The move hands the finished control link to the core object; the record no longer
            // holds it afterwards.
            app_->Connect(std::move(record.outcome.control));
        } catch (const std::exception& e) {
            ReportError(e.what(), "Could not connect");
            return;
        }
        // Called directly, so the tree is dealt with before the command's final state refresh.
        OnRefreshTree();
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not connect");
    }
}

void CMainFrame::RunConnect(ConnectRecord& record)
{
    CIoWaitDlg dialog(this);
    record.dialog = &dialog;
    // Captures the record by reference; that holds because the caller owns the record and this
    // dialog ends first. It is set before the box is shown, as the Cancel button is made here.
    dialog.SetCancelAction([&record] { record.cancel.Cancel(); });
    jobs_.run(this, &CMainFrame::AsyncConnect, &record);
    // Set only after the job has started: if run throws, the flag stays false and Connect remains
    // usable.
    connecting_ = true;
    // The record and the box must outlive the job, whatever ends the modal loop: the loop ends
    // before the job only when the program quits, and the connect is then of no use.
    const auto endJob = [&] {
        // Only an unfinished job is cancelled. Setting the token after a normal end would make
        // OnServerConnect discard a good link.
        if (!dialog.IsFinished())
            record.cancel.Cancel();
        dialog.WaitUntilFinished();
        // The worker may still be on its way out of Finish when the wait ends; joining it here
        // keeps the dialog alive until it has left.
        jobs_.clean();
        connecting_ = false;
    };
    try {
        chooser_->Exec(&dialog);
    } catch (...) {
        // The exception would otherwise destroy the dialog while the worker still points to it.
        endJob();
        throw;
    }
    endJob();
}

// Runs on the worker thread and touches only the record, not the frame's widgets.
void CMainFrame::AsyncConnect(void* argument)
{
    auto* record = static_cast<ConnectRecord*>(argument);
    record->outcome
        = MainFrameLogic::ConnectWithin(record->address, record->resolver, record->options, &record->cancel);
    // Must come last: the outcome has to be complete before the box is allowed to close.
    record->dialog->Finish();
}

void CMainFrame::OnServerDisconnect()
{
    // The tree is emptied while the links still exist, and only then are they dropped.
    ClearTree();
    app_->DisconnectAll();
    UpdateTreeEnable();
}

void CMainFrame::OnUpgradeFinished()
{
    OnServerDisconnect();
    // This slot is not run through a command's action, so the refresh that follows each command
    // has to be made here.
    UpdateCommandStates();
}

void CMainFrame::OnUpgradeReconnected()
{
    UpdateCommandStates();
}

// ---- Backup and restore --------------------------------------------------------------------

void CMainFrame::RunJob(const CDialogChooser::FileRequest& request, JobFunction function)
{
    // Without a control link the command ends before the user is asked for a file.
    CServer* control = app_->ControlLink();
    if (!control)
        return;
    const QString path = chooser_->ChooseFile(this, request);
    if (path.isEmpty())
        return;
    CIoWaitDlg dialog(this);
    // On the heap because the job function owns and deletes it; after a successful run this method
    // must not touch it. The health link is null if there is none or if it is of another class.
    auto* record = new JobRecord { path.toStdString(), &dialog, control,
        dynamic_cast<CManagementServer*>(app_->HealthLink()) };
    try {
        jobs_.run(this, function, record);
    } catch (...) {
        // The job never started, so nobody else will delete the record.
        delete record;
        throw;
    }
    // The job closes the dialog when it ends, whatever happened; Escape and closing the box
    // do nothing meanwhile. The modal loop may still end first (the program is quitting):
    // the dialog and the links must outlive the job, so the box stays up, serving events,
    // until the job has finished. Only then is the worker joined, which is at once.
    jobRunning_ = true;
    chooser_->Exec(&dialog);
    dialog.WaitUntilFinished();
    jobs_.clean();
    jobRunning_ = false;
    // A refresh put off during the job is carried out now that the control link is free. The flag
    // is cleared first, so that a new request can set it again.
    if (refreshPending_) {
        refreshPending_ = false;
        RequestTreeRefresh();
    }
}

void CMainFrame::OnServerBackup()
{
    try {
        CDialogChooser::FileRequest request;
        request.save = true;
        request.defaultSuffix = QStringLiteral(".dat");
        request.filter = QString::fromUtf8(kBackupFilter);
        RunJob(request, &CMainFrame::AsyncBackup);
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not perform backup");
    }
}

void CMainFrame::OnServerRestore()
{
    try {
        CDialogChooser::FileRequest request;
        request.defaultSuffix = QStringLiteral(".dat");
        request.filter = QString::fromUtf8(kBackupFilter);
        RunJob(request, &CMainFrame::AsyncRestore);
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not perform restoration");
    }
}

// Runs on the worker thread and takes ownership of the record.
void CMainFrame::AsyncBackup(void* argument)
{
    auto* record = static_cast<JobRecord*>(argument);
    // The exception is caught here so that Finish is still reached after a failed backup; without
    // it the UI thread would wait in WaitUntilFinished for good.
    try {
        record->control->Backup(record->path);
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not perform backup");
    }
    record->dialog->Finish();
    // Deletes the record only; the dialog and the link it points to belong to others.
    delete record;
}

// The counterpart of AsyncBackup, with the same ownership of the record and the same need to reach
// Finish after a failure.
void CMainFrame::AsyncRestore(void* argument)
{
    auto* record = static_cast<JobRecord*>(argument);
    try {
        record->control->Restore(record->path);
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not perform restoration");
    }
    // Read through the record, so this has to come before the delete.
    record->dialog->Finish();
    delete record;
}
