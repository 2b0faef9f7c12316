// The client's top-level window: the system tree, the configuration tab dialog, the log
// window and the visualizer tabs, laid out around the dialog's fixed size; the menus and
// the toolbar, whose commands drive the core object, the processing engine and the
// links; the throughput panes of the status bar. Backup and restore run as jobs on a
// worker thread behind the modal "Working..." box, and so do the connect's name lookup and
// control link, which the box can cancel.
//
// The commands' availability is MainFrameLogic::ComputeCommandStates of the current
// facts, rerun after every command and every second.
#ifndef TAVIN_CLIENT_CMAINFRAME_H
#define TAVIN_CLIENT_CMAINFRAME_H

#include "CApplication.h"
#include "CConfigManager.h"
#include "CancelToken.h"
#include "DialogChooser.h"
#include "MainFrameLogic.h"
#include "async_operation.h"

#include <QIcon>
#include <QMainWindow>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CDialogChooser;
class CManagementServer;
class CIoWaitDlg;
class CVisualizerManager;
class QAction;
class QLabel;
class QMenu;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class kInfoLog;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // The row limit of the log window, so that a long run cannot grow it without bound.
    static constexpr int kMaxLogRows = 10000;
    static constexpr int kThroughputPeriod_ms = 1000;

    // The commands, by the names their actions carry.
    enum Command {
        kCmdStart, // 32800
        kCmdRecord, // 32845
        kCmdStandby, // 32801
        kCmdStop, // 32802
        kCmdEvents, // 32847
        kCmdOpen, // 57601
        kCmdSave, // 57603
        kCmdExit, // 32825
        kCmdConnect, // 32826
        kCmdDisconnect, // 32827
        kCmdAddressSettings, // 32853
        kCmdBackup, // 32848
        kCmdRestore, // 32849
        kCmdUpgrade, // 32833
        kCmdSaveDebugData, // 32858
        kCommandCount
    };

    // The item data of every tree item; the item's nodes are [0] built-in, [1] plug-in.
    struct TreeNodeData {
        virtual ~TreeNodeData() = default;
        int kind = 0; // 0 system, 1 group, 2 station, 3 sensor
        NodePair nodes { nullptr, nullptr };
    };
    struct ServerNodeData : TreeNodeData {
        k32u serial = 0;
    };
    struct GroupNodeData : TreeNodeData {
        std::vector<std::string> groupPath;
    };
    struct DeviceNodeData : TreeNodeData {
        k32u serial = 0xFFFFFFFFu;
        // The names of the group that lists the device, from "System" down.
        std::vector<std::string> groupPath;
        std::string name;
        int state = 0; // 0 present, 1 unassigned, 2 missing
        int enabled = 1;
        // The device has an element in "Settings.xml" that edits change.
        bool inDocument = false;
    };

    // The context menu's commands.
    static constexpr int kCmdSetSerialFirst = 1000;
    static constexpr int kCmdSetSerialLast = 1100;

    explicit CMainFrame(int advanced, QWidget* parent = nullptr);
    // With the core object's options (plug-in path, link ports and time-outs, links).
    CMainFrame(int advanced, CApplication::Options options, QWidget* parent = nullptr);
    ~CMainFrame() override;

    int Advanced() const { return advanced_; }
    kInfoLog* InfoLog() const { return infoLog_; }
    QAction* AboutAction() const { return aboutAction_; }
    QAction* Action(Command command) const { return actions_[command]; }
    CApplication* Application() const { return app_; }
    CConfigManager* ConfigManager() const { return configs_; }
    CVisualizerManager* Visualizers() const { return views_; }
    QTreeWidget* Tree() const { return tree_; }
    QLabel* RatePane() const { return ratePane_; }
    QLabel* TotalPane() const { return totalPane_; }
    k32u ServerAddress() const { return serverAddress_; }

    // Tests answer the file, dialog and message questions; the frame owns the chooser.
    void SetChooser(std::unique_ptr<CDialogChooser> chooser);
    CDialogChooser* Chooser() const { return chooser_.get(); }
    void SetHostResolver(MainFrameLogic::HostResolver resolver) { resolver_ = std::move(resolver); }

    // The facts the command states follow, and the states' refresh.
    MainFrameLogic::CommandFacts CurrentFacts() const;
    void UpdateCommandStates();

    // The system tree.
    void BuildTree();
    void RebuildTree();
    void ClearTree();
    // Posts a rebuild of the tree (a page may ask from inside its own handlers).
    void RequestTreeRefresh();
    // Marks the shown item as holding unapplied changes (bold, "*") or not.
    void SetNodeModified(int modified);
    void UpdateTreeEnable();

    // The context menu of `item` (a station or sensor while "Settings.xml" is loaded),
    // null for any other item; the item becomes the context-menu item.
    std::unique_ptr<QMenu> BuildContextMenu(QTreeWidgetItem* item);
    QTreeWidgetItem* ContextItem() const { return contextItem_; }
    const std::vector<k32u>& FreeSerials() const { return freeSerials_; }
    // The menu's commands on the context-menu item: the serial of free-list entry
    // `index`, no serial ("None"), enable flipped.
    void OnSetSerial(int index);
    void OnSetSerialNone();
    void OnSetDeviceEnable();

signals:
    // ID_APP_ABOUT: the application shows the about box.
    void aboutRequested();

public slots:
    void OnServerStart();
    void OnServerRecord();
    void OnServerStandby();
    void OnServerStop();
    void OnServerEvents();
    void OnFileOpen();
    void OnFileSave();
    void OnServerConnect();
    void OnServerDisconnect();
    void OnServerBackup();
    void OnServerRestore();
    // The upgrade, debug-data and station-address commands (CMainFrameLinks.cpp).
    void OnServerUpgrade();
    void OnSaveDebugData();
    void OnAddressSettings();
    // The rebuild that RequestTreeRefresh posts; kept until Stop while the system runs.
    void OnRefreshTree();
    // The upgrade has come to its end: disconnect as the Disconnect command.
    void OnUpgradeFinished();
    void OnUpgradeReconnected();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct JobRecord {
        std::string path;
        CIoWaitDlg* dialog = nullptr;
        CServer* control = nullptr;
        CManagementServer* health = nullptr; // the debug-data job's link
    };
    using JobFunction = void (CMainFrame::*)(void*);
    // The connect's job: the name lookup and the control link, made off the UI thread within one
    // bound; the UI thread takes the results once the job has ended.
    struct ConnectRecord {
        std::string address;
        MainFrameLogic::HostResolver resolver;
        CServer::Options options;
        CIoWaitDlg* dialog = nullptr;
        CancelToken cancel;
        MainFrameLogic::ConnectOutcome outcome;
    };

    void CreateChildren();
    void CreateCommands();
    void RepositionChildren();
    void OnThroughputTimer();
    void StartOrRecord(int recording, const char* where);
    void RunJob(const CDialogChooser::FileRequest& request, JobFunction function);
    void AsyncBackup(void* record);
    void AsyncRestore(void* record);
    void AsyncDownloadDebug(void* record);
    // Runs the connect's job behind the "Working..." box, which can cancel it; returns once the
    // job has ended.
    void RunConnect(ConnectRecord& record);
    void AsyncConnect(void* record);

    // Tree helpers (CMainFrameTree.cpp).
    static TreeNodeData* DataOf(QTreeWidgetItem* item);
    void OnTreeContextMenu(const QPoint& position);
    // Changes the device's serial and enabled flag in "Settings.xml" and on the server;
    // the item follows only once both are written, the nodes are made again in any case.
    void EditDevice(QTreeWidgetItem* item, k32u serial, int enabled, const char* failure);
    void ReleaseNodes(QTreeWidgetItem* item);
    void RecreateNodes(QTreeWidgetItem* item);
    void UpdateDeviceItem(QTreeWidgetItem* item);
    const QIcon& ImageOf(int image) const;
    void SelectTreeItem(QTreeWidgetItem* item);
    void OnTreeSelectionChanged(QTreeWidgetItem* current);
    void ReleaseTreeItems();

    int advanced_;
    CApplication::Options options_;
    std::unique_ptr<CDialogChooser> chooser_;
    MainFrameLogic::HostResolver resolver_;

    QLabel* ratePane_ = nullptr;
    QLabel* totalPane_ = nullptr;
    QLabel* infoPane_ = nullptr;
    QWidget* area_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    kInfoLog* infoLog_ = nullptr;
    QAction* aboutAction_ = nullptr;
    std::array<QAction*, kCommandCount> actions_ {};
    QTimer* throughputTimer_ = nullptr;

    // Cleaned first in the destructor (see async_operation).
    async_operation<CMainFrame> jobs_;
    std::vector<k32u> freeSerials_;
    CApplication* app_ = nullptr;
    CVisualizerManager* views_ = nullptr;
    CConfigManager* configs_ = nullptr;

    QIcon systemImage_;
    QIcon groupImage_;
    QIcon sensorImage_;
    QIcon sensorGreyImage_;
    QIcon stationImage_;
    QIcon stationGreyImage_;

    QTreeWidgetItem* contextItem_ = nullptr;
    QTreeWidgetItem* shownItem_ = nullptr;
    bool selectionHold_ = false;
    bool settingsLoaded_ = false;
    // A refresh asked for while the system ran (carried out at Stop), or while a job held
    // the control link (carried out when the job ends).
    bool refreshPending_ = false;
    // A backup, restore or debug-data job runs behind the "Working..." box.
    bool jobRunning_ = false;
    bool refreshPosted_ = false;
    bool connecting_ = false;

    k32u serverAddress_ = 0;
};

#endif
