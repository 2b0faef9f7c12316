// The simulator's main dialog: owns the playback engine and the control and health servers,
// lets the operator assign recorded files to data channels and drive playback by hand, and shows
// the state the client drives it into, every channel's progress and the log window.
#ifndef MORLET_CMORLETDLG_H
#define MORLET_CMORLETDLG_H

#include "HealthServerManager.h"
#include "ServerManager.h"

#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <corra/types.h>
#include <memory>
#include <string>

class CSimEngine;
class kInfoLog;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

struct MorletDlgOptions {
    // Where "Morlet.xml" lives; empty: the program's own folder.
    std::string programFolder;
    // 0 takes a free port (tests).
    k32u controlPort = wire::kControlPort;
    k32u healthPort = wire::kHealthPort;
    k32u consumerPort = 3195;
};

class CMorletDlg : public QDialog {
    Q_OBJECT
public:
    using Options = MorletDlgOptions;

    // The engine's state changes, posted from the thread that changed it (first parameter: the
    // state, 0 stopped, 1 running, 2 paused).
    static constexpr QEvent::Type WM_SIM_STATE = QEvent::Type(QEvent::User + 1);
    static constexpr int kRefreshPeriod_ms = 500;
    // The row limit of the log window, the client's: every request a peer makes adds a row.
    static constexpr int kMaxLogRows = 10000;

    // Creates the engine, then the health server, then the control server, and the controls.
    // Throws corra_exception when the engine cannot be created.
    explicit CMorletDlg(Options options = Options(), QWidget* parent = nullptr);
    ~CMorletDlg() override;

    CSimEngine* Engine() const { return engine_.get(); }
    ServerManager ControlServer() const { return control_; }
    HealthServerManager HealthServer() const { return health_; }
    bool IsRunning() const { return running_; }

    // Add's work after the channel dialog: asks before replacing a channel's file.
    void AddOrReplaceChannel(int channel, const QString& path);
    // Shows and stores a chosen storage folder (without one trailing separator).
    void SetStorageFolder(const QString& chosen);
    // The 500 ms refresh of the channel rows.
    void RefreshChannels();

public slots:
    // "&Exit": ends the dialog, and with it the program.
    void OnExit();
    void OnAbout();

protected:
    bool event(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

public slots:
    // Ending the dialog, by "&Exit" or otherwise, takes the servers and the engine down with it.
    void done(int result) override;

private slots:
    void OnRun();
    void OnPause();
    void OnStop();
    void OnStep();
    void OnLoop();
    void OnRestartOnResume();
    void OnManualControl();
    void OnOutputStyle(int index);
    void OnBrowse();
    void OnAdd();
    void OnRemove();

private:
    void CreateControls();
    void SetUpChannelList();
    QToolButton* CreatePlaybackButton(
        const char* name, const QString& text, int x, int y, const QString& tip);
    void OnStateChanged(k32u state);
    void UpdateButtons();
    QTreeWidgetItem* RowOf(k64u channel) const;
    void CheckServer(CommandServer server, const char* what);
    void Shutdown();

    Options options_;
    std::unique_ptr<CSimEngine> engine_;
    HealthServerManager health_ = nullptr;
    ServerManager control_ = nullptr;
    bool running_ = false;
    QTimer refresh_;

    QLabel* stateLabel_ = nullptr;
    QLabel* storageLabel_ = nullptr;
    QTreeWidget* channelList_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QCheckBox* loopCheck_ = nullptr;
    QCheckBox* restartCheck_ = nullptr;
    QCheckBox* manualCheck_ = nullptr;
    QToolButton* runButton_ = nullptr;
    QToolButton* pauseButton_ = nullptr;
    QToolButton* stopButton_ = nullptr;
    QToolButton* stepButton_ = nullptr;
    QComboBox* outputStyle_ = nullptr;
    kInfoLog* log_ = nullptr;
};

#endif
