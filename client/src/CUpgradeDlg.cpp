/*
 * Leads the user through a system upgrade: upload of the package, the server's own work, and the
 * closing state with the log. The first show starts the upload, and the transfer thread's reports
 * are posted to the dialog's thread, where OnUploadResult decides what follows. After an accepted
 * package a timer polls the server until it finishes, fails or stalls. FinishUpgrade then frees
 * the Close button and tells the window, which may delete the link, so the server's log has to be
 * fetched before that. Until then the dialog refuses to be closed by the user.
 */
#include "CUpgradeDlg.h"

#include "DebugLog.h"
#include "DialogChooser.h"
#include "LogMessages.h"
#include "QueuedCall.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

namespace {

const char* const kWarningText = "Do not power down the system or sensor during upgrade!";
const char* const kSafeText = "It is now safe to power down the system or sensor.";
const char* const kAbortedText
    = "Upload aborted by the user: the connection to the server's upgrade port was "
      "closed before the package was accepted.\nReconnect to the server before "
      "trying the upgrade again.";

// "10 min", "90 s", "0.5 s".
QString DurationText(int duration_ms)
{
    // From two minutes up only whole minutes are shown: 150'000 ms gives "2 min", while 119'000 ms
    // still gives "119 s".
    if (duration_ms >= 120'000)
        return QStringLiteral("%1 min").arg(duration_ms / 60'000);
    return QStringLiteral("%1 s").arg(duration_ms / 1000.0);
}

} // namespace

CUpgradeDlg::CUpgradeDlg(QWidget* parent, const QString& packagePath, CUpgradeServer* link)
    : QDialog(parent)
    , link_(link)
    , packagePath_(packagePath)
    , clock_([] {
        // A steady clock, because a change of the system time must neither fake a stall nor hide
        // one.
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    })
{
    setObjectName(QStringLiteral("134"));
    setWindowTitle(QStringLiteral("System Upgrade"));
    // The title bar gets no close button, since the dialog must stay up while the upgrade runs.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    auto* statusGroup = new QGroupBox(QStringLiteral("Upgrade Status"), this);
    statusGroup->setObjectName(QStringLiteral("1070"));
    status_ = new QLabel(QStringLiteral("Updating firmware..."), statusGroup);
    status_->setObjectName(QStringLiteral("1061"));
    status_->setTextFormat(Qt::PlainText);
    progress_ = new QProgressBar(statusGroup);
    progress_->setObjectName(QStringLiteral("1059"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    auto* statusLayout = new QVBoxLayout(statusGroup);
    statusLayout->addWidget(status_);
    statusLayout->addWidget(progress_);

    warning_ = new QLabel(QString::fromLatin1(kWarningText), this);
    warning_->setObjectName(QStringLiteral("1088"));
    warning_->setTextFormat(Qt::PlainText);

    abort_ = new QPushButton(QStringLiteral("&Abort"), this);
    abort_->setObjectName(QStringLiteral("1064"));
    close_ = new QPushButton(QStringLiteral("&Close"), this);
    close_->setObjectName(QStringLiteral("1"));
    close_->setAutoDefault(false);
    abort_->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close_);
    buttons->addWidget(abort_);

    logGroup_ = new QGroupBox(QStringLiteral("Upgrade Log"), this);
    logGroup_->setObjectName(QStringLiteral("1071"));
    log_ = new QPlainTextEdit(logGroup_);
    log_->setObjectName(QStringLiteral("1058"));
    log_->setReadOnly(true);
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    saveLog_ = new QPushButton(QStringLiteral("&Save Log..."), logGroup_);
    saveLog_->setObjectName(QStringLiteral("1087"));
    saveLog_->setAutoDefault(false);
    auto* logLayout = new QVBoxLayout(logGroup_);
    logLayout->addWidget(log_, 1);
    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    saveRow->addWidget(saveLog_);
    logLayout->addLayout(saveRow);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(statusGroup);
    layout->addWidget(warning_);
    layout->addLayout(buttons);
    layout->addWidget(logGroup_, 1);
    setMinimumWidth(420);

    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(kPollPeriod_ms);
    connect(pollTimer_, &QTimer::timeout, this, &CUpgradeDlg::OnPollTimer);
    countdownTimer_ = new QTimer(this);
    countdownTimer_->setInterval(kCountdownPeriod_ms);
    connect(countdownTimer_, &QTimer::timeout, this, &CUpgradeDlg::OnCountdownTimer);
    powerCycleTimer_ = new QTimer(this);
    connect(powerCycleTimer_, &QTimer::timeout, this, &CUpgradeDlg::OnPowerCycleTimer);

    connect(close_, &QPushButton::clicked, this, [this] { accept(); });
    connect(abort_, &QPushButton::clicked, this, &CUpgradeDlg::OnAbort);
    connect(saveLog_, &QPushButton::clicked, this, &CUpgradeDlg::OnSaveLog);
}

CUpgradeDlg::~CUpgradeDlg()
{
    // The transfer thread reports to this dialog: it must have ended before the dialog goes.
    if (link_)
        link_->WaitForTransfer();
}

void CUpgradeDlg::SetNotifyMessages(std::function<void()> finished, std::function<void()> reconnected)
{
    finished_ = std::move(finished);
    reconnected_ = std::move(reconnected);
}

void CUpgradeDlg::SetPollPeriod(int period_ms)
{
    pollTimer_->setInterval(period_ms);
}

void CUpgradeDlg::SetStallTime(int stall_ms)
{
    stall_ms_ = stall_ms;
}

// Only differences between readings are used, so the zero point is free, but the unit must be
// milliseconds. Set it before polling starts: readings of two different clocks cannot be compared.
void CUpgradeDlg::SetClock(std::function<qint64()> now_ms)
{
    clock_ = std::move(now_ms);
}

void CUpgradeDlg::SetChooser(CDialogChooser* chooser)
{
    chooser_ = chooser;
}

void CUpgradeDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can receive more than one show event, and the upload must start only once.
    if (started_)
        return;
    started_ = true;
    ShowLog(0);
    abort_->hide();
    // Stays disabled until FinishUpgrade; reject() and closeEvent() also go by this state.
    close_->setEnabled(false);
    progress_->setRange(0, 100);
    StartUpload();
}

void CUpgradeDlg::StartUpload()
{
    // Without a link or a package file there is nothing to send, so the dialog goes straight to
    // its closing state.
    if (!link_ || !QFileInfo(packagePath_).isFile()) {
        SetStatus(QStringLiteral("Package file not found."));
        FinishUpgrade(0);
        return;
    }
    SetStatus(QStringLiteral("Uploading upgrade package..."));
    try {
        uploading_ = true;
        // The reports are queued to this thread, so even a transfer that ends at once is handled
        // after this function has returned. The button shown below therefore cannot reappear after
        // OnUploadResult has hidden it.
        link_->Upgrade(packagePath_.toStdString(), this);
        // The upload may take long on a slow link; the user may end it.
        abort_->show();
        abort_->setEnabled(true);
    } catch (const std::exception& e) {
        // The transfer did not start, so no report will come to clear the flag, and a set flag
        // would keep the dialog from closing.
        uploading_ = false;
        ReportError(e.what(), "Upgrade start failed");
        SetStatus(QStringLiteral("Upgrade package upload error."));
        FinishUpgrade(0);
    }
}

// ---- Reports of the transfer thread -----------------------------------------------------------

void CUpgradeDlg::UploadSucceeded()
{
    // This and the next two functions are called on the transfer thread. They must not touch
    // widgets or members, and only post the work to the dialog's thread.
    PostToWindow(this, [](CUpgradeDlg* dialog) { dialog->OnUploadResult(1); });
}

void CUpgradeDlg::UploadFailed()
{
    PostToWindow(this, [](CUpgradeDlg* dialog) { dialog->OnUploadResult(0); });
}

void CUpgradeDlg::UploadProgress(int percent)
{
    PostToWindow(this, [percent](CUpgradeDlg* dialog) { dialog->OnUploadProgress(percent); });
}

void CUpgradeDlg::OnUploadProgress(int percent)
{
    progress_->setValue(std::clamp(percent, 0, 100));
}

// A success outranks an abort request: if the server took the package, the upgrade goes on and has
// to be followed. Only an abort together with a failure is shown as aborted.
void CUpgradeDlg::OnUploadResult(int succeeded)
{
    uploading_ = false;
    abort_->hide();
    if (abortRequested_ && !succeeded) {
        SetStatus(QStringLiteral("Upgrade package upload aborted."));
        // FinishUpgrade(0) puts up the text that powering down is safe, so the warning can be
        // restored only after it.
        const bool wholeSent = progress_->value() >= 100;
        FinishUpgrade(0);
        // Sent whole, the package may be in the server's hands although no answer came.
        if (wholeSent)
            warning_->setText(QString::fromLatin1(kWarningText));
        // The connection is closed: there is no server log to fetch, the dialog's says why.
        log_->setPlainText(QString::fromLatin1(kAbortedText));
        // Marks the log as already filled, so ShowLog keeps the text above instead of asking the
        // link for one.
        logShown_ = true;
        ShowLog(1);
        return;
    }
    if (succeeded) {
        serverTookPackage_ = true;
        SetStatus(QStringLiteral("Upgrade package sent. Performing upgrade..."));
        // No percentage is ever -1 after clamping, so the first poll, even one of 0 %, counts as
        // progress and restarts the stall time.
        lastPercent_ = -1;
        progressSince_ms_ = clock_();
        pollTimer_->start();
        return;
    }
    SetStatus(QStringLiteral("Upgrade package upload error."));
    // Kind 0 leaves the link in place, so here the log can still be fetched afterwards.
    FinishUpgrade(0);
    ShowLog(1);
}

// Success starts the countdown that closes the dialog by itself. After a failure it stays open, so
// that the advice can be read.
void CUpgradeDlg::OnReconnectResult(int reconnected)
{
    if (reconnected) {
        SetStatus(QStringLiteral("Upgrade completed. Reconnecting..."));
        progress_->setValue(100);
        FinishUpgrade(2);
    } else {
        SetStatus(QStringLiteral("Could not reconnect. Try power cycling the system."));
        FinishUpgrade(0);
    }
}

// ---- Timers ---------------------------------------------------------------------------------

void CUpgradeDlg::OnPollTimer()
{
    int percent = 0;
    int succeeded = 0;
    if (!link_)
        return;
    try {
        link_->GetUpgradeProgress(&percent, &succeeded);
    } catch (const std::exception& e) {
        // The timer stops first, so that no further poll follows the failed one. done(-1) ends the
        // dialog directly: FinishUpgrade is not run and the finished callback is not called.
        pollTimer_->stop();
        ReportError(e.what(), "Could not get upgrade progress");
        done(-1);
        return;
    }
    UpdateProgress(percent, succeeded);
}

void CUpgradeDlg::OnCountdownTimer()
{
    // FinishUpgrade sets the counter to 5, so the ticks show 5, 4, 3, 2, 1 and 0, and the sixth
    // one closes the dialog.
    close_->setText(QStringLiteral("Close (%1)").arg(countdown_));
    if (countdown_ == 0) {
        countdownTimer_->stop();
        done(QDialog::Accepted);
    }
    --countdown_;
}

void CUpgradeDlg::OnPowerCycleTimer()
{
    // Stopped before the box opens, because exec() keeps handling events and a repeating timer
    // would open one box over another.
    powerCycleTimer_->stop();
    QMessageBox box(QMessageBox::NoIcon, QString(),
        QStringLiteral("Please power cycle the system and reconnect."), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    close_->setEnabled(true);
}

void CUpgradeDlg::UpdateProgress(int percent, int succeeded)
{
    // The poll ends at 100 % or more, and also at a failure the server reports earlier.
    percent = std::clamp(percent, 0, 100);
    progress_->setValue(percent);
    // Both values count: 40 % without failure keeps polling, 40 % with failure ends as failed, and
    // 100 % ends as completed or failed by the flag.
    if (percent < 100 && succeeded) {
        // Any change counts as progress; the same percentage for too long ends the wait.
        if (percent != lastPercent_) {
            lastPercent_ = percent;
            // The stall time runs from the last change. With a limit of 600'000 ms and a change at
            // 1'000, a poll at 601'000 still waits and one at 601'001 gives up.
            progressSince_ms_ = clock_();
        } else if (clock_() - progressSince_ms_ > stall_ms_) {
            StopWaitingForProgress(percent);
        }
        return;
    }
    pollTimer_->stop();
    // The log must be fetched before FinishUpgrade(1), which drops the link.
    ShowLog(1);
    SetStatus(succeeded ? QStringLiteral("Upgrade completed.") : QStringLiteral("Upgrade failed."));
    FinishUpgrade(1);
}

// Gives up on a server that still answers but no longer advances. The log is fetched first here
// too, as kind 3 also drops the link.
void CUpgradeDlg::StopWaitingForProgress(int percent)
{
    pollTimer_->stop();
    const QString duration = DurationText(stall_ms_);
    LogErrorMessage("Upgrade stalled: the server's progress stayed at %d %% for %s", percent,
        duration.toUtf8().constData());
    ShowLog(1);
    SetStatus(QStringLiteral("Upgrade stalled: no progress from %1 % for %2.").arg(percent).arg(duration));
    FinishUpgrade(3);
}

// The kinds are 0 for an end that keeps the link and notifies nobody, 1 for an upgrade the server
// has ended, well or badly, 2 for a successful reconnection, and 3 for a stall.
void CUpgradeDlg::FinishUpgrade(int kind)
{
    abort_->hide();
    close_->setEnabled(true);
    // A stalled upgrade may still be writing: the warning not to power down stays.
    if (kind != 3)
        warning_->setText(QString::fromLatin1(kSafeText));
    if (kind == 1 || kind == 3) {
        // The window disconnects now, which deletes the link: the upgrade is over for it.
        // After a stall the server's state is unknown, so the client leaves it as well.
        link_ = nullptr;
        // The pointer is already null at this point, so the destructor, the polls and ShowLog
        // cannot reach a link that the callback has deleted.
        if (finished_)
            finished_();
    } else if (kind == 2) {
        if (reconnected_)
            reconnected_();
        // Sets the first number shown; the button text changes only at the first tick.
        countdown_ = 5;
        countdownTimer_->start();
    }
}

void CUpgradeDlg::BeginServerDetection()
{
    // No work to do here: the server's return is reported through OnReconnectResult.
    SetStatus(QStringLiteral("Waiting for server connection..."));
    abort_->show();
}

void CUpgradeDlg::OnAbort()
{
    if (!uploading_ || !link_)
        return;
    // Prevents a second click while the first request is under way. It is not enabled again if the
    // link refuses, because the upload is then over.
    abort_->setEnabled(false);
    // The transfer thread may wait in a write for as long as its bound lets a slow server read
    // (a minute and more); shutting the connection down ends it at once, and its failure report
    // then ends the upload here. Once the server has accepted the package the link refuses: the
    // upgrade goes on, and the acceptance on its way here starts the progress polls.
    if (!link_->AbortTransfer())
        return;
    // Set only when the link has accepted the abort. The failure report is queued and cannot be
    // handled before this function returns, so OnUploadResult will find the flag set.
    abortRequested_ = true;
    DebugMessage("Upgrade: upload aborted by the user");
    SetStatus(QStringLiteral("Aborting upload..."));
}

// The server's log is fetched at most once, on the first show, and kept after that. A failed fetch
// is kept too: its placeholder text stays and is not tried again.
void CUpgradeDlg::ShowLog(int show)
{
    if (!show) {
        logGroup_->hide();
    } else {
        if (!logShown_) {
            std::string text;
            try {
                // Thrown only to send a missing link down the same path as a failed fetch.
                if (!link_)
                    throw std::runtime_error("no upgrade link");
                link_->GetLog(text);
            } catch (const std::exception& e) {
                DebugMessage("Upgrade log: %s", e.what());
                text = "<Failed to get log>";
            }
            // The length is passed along, so a zero byte in the log does not cut it short.
            QString log = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
            log.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            log_->setPlainText(log);
            logShown_ = true;
        }
        logGroup_->show();
        setMinimumHeight(360);
    }
    // Fits the window to its contents after the log group has appeared or gone.
    adjustSize();
}

void CUpgradeDlg::SetStatus(const QString& text)
{
    status_->setText(text);
}

QString CUpgradeDlg::StatusText() const
{
    return status_->text();
}

// ---- Closing ---------------------------------------------------------------------------------

void CUpgradeDlg::reject()
{
    // Escape and the window's close: never while the transfer thread can still report.
    if (uploading_ || !close_->isEnabled())
        return;
    QDialog::reject();
}

// Uses the same test as reject(), which the base class calls in turn, so each way of closing
// follows one rule.
void CUpgradeDlg::closeEvent(QCloseEvent* event)
{
    if (uploading_ || !close_->isEnabled()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// ---- Saving the log --------------------------------------------------------------------------

QString CUpgradeDlg::ProposedLogName(const std::tm& local)
{
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. Numbers are not padded: 5
    // March 2024 at 14:07 gives "UpgradeLog_2024_3_5_14_7.txt".
    return QString::asprintf("UpgradeLog_%u_%u_%u_%u_%u.txt", static_cast<unsigned>(local.tm_year + 1900),
        static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
        static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min));
}

// Returns the text of the error, or an empty string on success. An existing file is emptied on
// opening, so its old content is gone even if the write then fails.
QString CUpgradeDlg::SaveLogTo(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return QStringLiteral("Could not open output file");
    const QByteArray bytes = log_->toPlainText().toUtf8();
    // Written bytes may still sit in the file's buffer, so a full disk can show up only at the
    // flush.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return QStringLiteral("Could not write to output file");
    return {};
}

void CUpgradeDlg::OnSaveLog()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    CDialogChooser::FileRequest request;
    request.save = true;
    request.confirmOverwrite = true;
    request.defaultSuffix = QStringLiteral(".txt");
    request.filter = QStringLiteral("Text files(*.txt);;All files(*.*)");
    request.proposedName = ProposedLogName(local);
    // Used when no chooser was set; it must live until ChooseFile has returned.
    CDialogChooser fallback;
    const QString path = (chooser_ ? chooser_ : &fallback)->ChooseFile(this, request);
    // An empty path means that no file was chosen, which is not an error and gets no message.
    if (path.isEmpty())
        return;
    const QString failure = SaveLogTo(path);
    if (!failure.isEmpty())
        QMessageBox::critical(this, QStringLiteral("Error"), failure);
}
