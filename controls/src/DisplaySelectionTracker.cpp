/*
 * Follows a left-button drag on a widget by filtering the widget's events. Once armed, a press
 * fixes the anchor, moves shift the second corner, and the release ends the drag, disarms the
 * tracker and sends the completion message. Changes to the drag request a repaint.
 */
#include "DisplaySelectionTracker.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <vexal/kVisualizerMessages.h>

DisplaySelectionTracker::DisplaySelectionTracker(QWidget* display, int completionMessage)
    : QObject(display)
    , display_(display)
    , completionMessage_(completionMessage)
{
    // The display is also the QObject parent, so the tracker is deleted along with it.
    display->installEventFilter(this);
}

bool DisplaySelectionTracker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != display_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (armed_ && mouse->button() == Qt::LeftButton) {
            tracking_ = true;
            anchor_ = current_ = mouse->position().toPoint();
            display_->update();
        }
        break;
    }
    case QEvent::MouseMove:
        if (tracking_) {
            current_ = static_cast<QMouseEvent*>(event)->position().toPoint();
            display_->update();
        }
        break;
    case QEvent::MouseButtonRelease:
        if (tracking_ && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            current_ = static_cast<QMouseEvent*>(event)->position().toPoint();
            // Both flags are cleared before the message, since sendEvent runs its handler at once:
            // a handler that arms the tracker again keeps that setting.
            tracking_ = false;
            armed_ = false;
            display_->update();
            if (completionMessage_) {
                vexal::kMessageEvent done(completionMessage_);
                QCoreApplication::sendEvent(display_, &done);
            }
        }
        break;
    case QEvent::KeyRelease:
        if (tracking_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            tracking_ = false;
            display_->update();
        }
        break;
    default:
        break;
    }
    return false;
}
