#include "CIoWaitDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CIoWaitDlg::CIoWaitDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("150"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(1);
    auto* inner = new QVBoxLayout(frame);
    auto* text = new QLabel(QStringLiteral("Working..."), frame);
    text->setAlignment(Qt::AlignCenter);
    inner->addWidget(text);
    layout->addWidget(frame);
    setFixedSize(200, 64);
}

CIoWaitDlg::~CIoWaitDlg()
{
    // After this no Finish() posts to the dialog any more.
    std::lock_guard<std::mutex> guard(mutex_);
    alive_ = false;
}

void CIoWaitDlg::PostClose()
{
    if (alive_)
        QMetaObject::invokeMethod(
            this, [this] { done(0); }, Qt::QueuedConnection);
}

void CIoWaitDlg::Finish()
{
    std::lock_guard<std::mutex> guard(mutex_);
    finished_ = true;
    PostClose();
}

bool CIoWaitDlg::IsFinished() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return finished_;
}

void CIoWaitDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A close posted before the modal loop may have been taken by another loop while
    // the dialog was still hidden: post it again now that the dialog is shown.
    std::lock_guard<std::mutex> guard(mutex_);
    if (finished_)
        PostClose();
}

void CIoWaitDlg::WaitUntilFinished()
{
    if (IsFinished())
        return;
    // Once the application quits, no nested event loop runs any more (they return at once),
    // so the events are served here directly. The box stays modal: the main window's
    // commands must not reach the links the job is using.
    setWindowModality(Qt::ApplicationModal);
    show();
    while (!IsFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    hide();
}

void CIoWaitDlg::SetCancelAction(std::function<void()> cancel)
{
    cancel_ = std::move(cancel);
    if (!cancel_ || cancelButton_)
        return;
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("2"));
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, &CIoWaitDlg::RequestCancel);
    if (auto* frame = findChild<QFrame*>())
        frame->layout()->addWidget(cancelButton_);
    setFixedSize(200, 96);
}

void CIoWaitDlg::RequestCancel()
{
    if (!cancel_)
        return;
    // Once: the job ends soon after and closes the box itself.
    auto cancel = std::move(cancel_);
    cancel_ = nullptr;
    if (cancelButton_)
        cancelButton_->setEnabled(false);
    cancel();
}

void CIoWaitDlg::reject()
{
    // Escape: the box goes only when its job ends; a job that can be cancelled is.
    if (IsFinished())
        QDialog::reject();
    else
        RequestCancel();
}

void CIoWaitDlg::closeEvent(QCloseEvent* event)
{
    if (!IsFinished()) {
        RequestCancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
