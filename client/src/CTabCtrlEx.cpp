/*
 * Adds tearing off to the normal mouse handling of a tab bar. A left press on a label records the
 * tab and the point, moves are measured against that point, and past the threshold the query
 * decides. EndPress clears this state on release or after a yes. While a press is recorded, moves
 * are not passed on to QTabBar.
 */
#include "CTabCtrlEx.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionTab>

CTabCtrlEx::CTabCtrlEx(QWidget* parent)
    : QTabBar(parent)
{
    setObjectName(QStringLiteral("tabCtrlEx"));
}

int CTabCtrlEx::LabelAt(const QPoint& pos) const
{
    const int tab = tabAt(pos);
    if (tab < 0)
        return -1;
    if (!tabIcon(tab).isNull()) {
        // The icon sits at the leading edge of the tab; a press there is not on the label.
        const QRect rect = tabRect(tab);
        // With the tab's left edge at 100, a style spacing of 24 and a 16 pixel icon, the label
        // starts at 100 + 12 + 16 = 128.
        const int iconEnd = rect.left() + style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, this) / 2
            + iconSize().width();
        if (pos.x() < iconEnd)
            return -1;
    }
    return tab;
}

void CTabCtrlEx::mousePressEvent(QMouseEvent* event)
{
    QTabBar::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const int tab = LabelAt(event->position().toPoint());
    if (tab < 0)
        return;
    pressed_ = true;
    pressedTab_ = tab;
    dragStarted_ = false;
    pressPos_ = event->position().toPoint();
}

void CTabCtrlEx::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_) {
        QTabBar::mouseMoveEvent(event);
        return;
    }
    if (dragStarted_)
        return;
    const QPoint pos = event->position().toPoint();
    const QPoint delta = pos - pressPos_;
    // Comparing squares avoids a root: a move of (3, 4) gives 25 and is still a click, (4, 4)
    // gives 32 and is a drag.
    if (delta.x() * delta.x() + delta.y() * delta.y() <= kDragThreshold * kDragThreshold)
        return;
    const QPoint screenPos = event->globalPosition().toPoint();
    const int tab = pressedTab_;
    if (query_ && query_(tab, screenPos)) {
        // The press is cleared before the signal, so a slot that removes the tab finds no stale
        // index here.
        EndPress();
        emit tearOff(tab, screenPos);
        return;
    }
    dragStarted_ = true;
    // Kept so that EndPress can put back the cursor that was in use before the refusal.
    replacedCursor_ = cursor();
    setCursor(Qt::ForbiddenCursor);
}

void CTabCtrlEx::mouseReleaseEvent(QMouseEvent* event)
{
    if (pressed_)
        EndPress();
    QTabBar::mouseReleaseEvent(event);
}

void CTabCtrlEx::EndPress()
{
    pressed_ = false;
    pressedTab_ = -1;
    dragStarted_ = false;
    if (replacedCursor_) {
        setCursor(*replacedCursor_);
        replacedCursor_.reset();
    }
}
