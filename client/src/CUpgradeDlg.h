// The modal "System Upgrade" dialog: uploads the chosen package through the upgrade link,
// shows the upload's progress, then polls the server's own progress every two seconds
// until it ends, shows the server's upgrade log and tells the main window that the upgrade
// has come to its end. Progress that stays at one percentage for kProgressStall_ms ends the
// wait too, with a message, so the user is never held by a server that stopped. The log can
// be saved to a text file.
//
// The link's transfer thread reports through IServerUpgradeHandler; those calls only post
// queued calls to the dialog, guarded so that a dialog already gone is never touched. The
// dialog does not close while the upload runs, since the thread still reports to it; "Abort"
// ends the upload within moments by shutting the link's connection down, until the server has
// answered the package: an accepted one goes on to the progress polls.
#ifndef TAVIN_CLIENT_CUPGRADEDLG_H
#define TAVIN_CLIENT_CUPGRADEDLG_H

#include "CUpgradeServer.h"

#include <QDialog>
#include <QString>
#include <ctime>
#include <functional>

class CDialogChooser;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class CUpgradeDlg : public QDialog, public IServerUpgradeHandler {
    Q_OBJECT

public:
    static constexpr int kPollPeriod_ms = 2000;
    static constexpr int kCountdownPeriod_ms = 1000;
    // How long the server's progress may stay at one percentage before the dialog stops
    // waiting. The slowest step of a real upgrade (writing a sensor's firmware image, or a
    // node rebooting into it) can hold the percentage for several minutes; ten minutes
    // leaves room above that, while a server that stopped for good still lets the user out.
    static constexpr int kProgressStall_ms = 10 * 60 * 1000;

    CUpgradeDlg(QWidget* parent, const QString& packagePath, CUpgradeServer* link);
    ~CUpgradeDlg() override;

    // What to tell the main window when the upgrade has ended, and when the server came back.
    void SetNotifyMessages(std::function<void()> finished, std::function<void()> reconnected);
    void SetPollPeriod(int period_ms);
    void SetStallTime(int stall_ms);
    // The monotonic clock the stall is measured with, in ms (tests drive their own).
    void SetClock(std::function<qint64()> now_ms);
    // Where the log's file name is asked for (the main window's chooser); unset: a plain one.
    void SetChooser(CDialogChooser* chooser);

    // IServerUpgradeHandler, on the transfer thread.
    void UploadSucceeded() override;
    void UploadFailed() override;
    void UploadProgress(int percent) override;

    // The handlers of the posted reports and of the timers, on the UI thread.
    void OnUploadProgress(int percent);
    void OnUploadResult(int succeeded);
    void OnReconnectResult(int reconnected);
    void OnPollTimer();
    void OnCountdownTimer();
    void OnPowerCycleTimer();

    // Starts waiting for the server to come back after a reboot.
    void BeginServerDetection();
    // Writes the log to `path`; the message box text on failure, empty on success.
    QString SaveLogTo(const QString& path) const;
    // "UpgradeLog_<year>_<month>_<day>_<hour>_<minute>.txt", numbers without leading zeros.
    static QString ProposedLogName(const std::tm& local);

    QString StatusText() const;
    bool IsUploading() const { return uploading_; }
    bool IsLogShown() const { return logShown_; }
    // The server accepted the package: from then on the system may have changed.
    bool ServerTookPackage() const { return serverTookPackage_; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void StartUpload();
    void UpdateProgress(int percent, int succeeded);
    void StopWaitingForProgress(int percent);
    // 0 failed, 1 ended (the window is told), 2 the server came back, 3 stalled (the window
    // is told; the warning stays).
    void FinishUpgrade(int kind);
    void ShowLog(int show);
    void SetStatus(const QString& text);
    void OnSaveLog();
    void OnAbort();

    CUpgradeServer* link_;
    QString packagePath_;
    std::function<void()> finished_;
    std::function<void()> reconnected_;
    int countdown_ = 0;
    bool started_ = false;
    bool uploading_ = false;
    bool logShown_ = false;
    bool abortRequested_ = false;
    bool serverTookPackage_ = false;
    int stall_ms_ = kProgressStall_ms;
    // The last percentage the server reported, and since when (on clock_).
    int lastPercent_ = -1;
    qint64 progressSince_ms_ = 0;
    std::function<qint64()> clock_;
    CDialogChooser* chooser_ = nullptr;

    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QPushButton* abort_ = nullptr;
    QPushButton* close_ = nullptr;
    QGroupBox* logGroup_ = nullptr;
    QPushButton* saveLog_ = nullptr;
    QLabel* warning_ = nullptr;
    QTimer* pollTimer_ = nullptr;
    QTimer* countdownTimer_ = nullptr;
    QTimer* powerCycleTimer_ = nullptr;
};

#endif
