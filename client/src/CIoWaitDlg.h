// The borderless "Working..." box shown modally while a job runs on a worker thread. The
// job ends it with Finish() from its own thread, before or after the dialog is shown:
// either way exactly the modal loop of this dialog ends. Until then Escape and closing the
// window do nothing: the job still uses the links, and the box's modal loop is what keeps
// the main window painting.
#ifndef TAVIN_CLIENT_CIOWAITDLG_H
#define TAVIN_CLIENT_CIOWAITDLG_H

#include <QDialog>
#include <functional>
#include <mutex>

class QPushButton;

class CIoWaitDlg : public QDialog {
    Q_OBJECT
public:
    explicit CIoWaitDlg(QWidget* parent = nullptr);
    ~CIoWaitDlg() override;

    // Any thread: closes the dialog (result 0), now or as soon as it is shown.
    void Finish();
    bool IsFinished() const;
    // When the modal loop ended before the job (the program is quitting): keeps the box up
    // and modal and serves the events until the job has finished. Returns at once otherwise.
    void WaitUntilFinished();
    // Before it is shown: a job that can be cancelled gets a "Cancel" button, which, like Escape
    // and closing the box, runs `cancel` once; the box still goes only when the job ends.
    void SetCancelAction(std::function<void()> cancel);
    QPushButton* CancelButton() const { return cancelButton_; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Queued to the dialog's thread; the caller holds mutex_.
    void PostClose();
    void RequestCancel();

    mutable std::mutex mutex_; // between Finish() and the dialog's own thread
    bool finished_ = false;
    bool alive_ = true;
    std::function<void()> cancel_;
    QPushButton* cancelButton_ = nullptr;
};

#endif
