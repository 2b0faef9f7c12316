/*
 * The image display's rubber-band selection. Armed by kDisplay::BeginSelection; the next
 * left-button drag on the display draws a frame (painted by the display) and its release ends
 * the selection and sends the completion message. Escape during the drag cancels it and keeps
 * the tracker armed. It sees every event of the display first and never consumes one.
 */
#ifndef VEXAL_DISPLAYSELECTIONTRACKER_H
#define VEXAL_DISPLAYSELECTIONTRACKER_H

#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;

class DisplaySelectionTracker : public QObject {
public:
    /** Watches `display`; `completionMessage` 0 sends nothing. */
    DisplaySelectionTracker(QWidget* display, int completionMessage);

    void Arm() { armed_ = true; }
    bool IsArmed() const { return armed_; }
    bool IsTracking() const { return tracking_; }
    /** The selection's anchor and second corner (client coordinates). */
    QPoint Anchor() const { return anchor_; }
    QPoint Current() const { return current_; }
    QRect SelectionRect() const { return QRect(anchor_, current_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* display_;
    int completionMessage_;
    QPoint anchor_, current_;
    bool armed_ = false;
    bool tracking_ = false;
};

#endif
