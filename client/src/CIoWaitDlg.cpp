#include "CIoWaitDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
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

void CIoWaitDlg::reject()
{
    // Escape: the box goes only when its job ends.
    if (IsFinished())
        QDialog::reject();
}

void CIoWaitDlg::closeEvent(QCloseEvent* event)
{
    if (!IsFinished()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
