#include "CachedScrollBar.h"

#include <QGuiApplication>
#include <QPainter>
#include <QStyleOptionSlider>

CachedScrollBar::CachedScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

bool CachedScrollBar::event(QEvent* event)
{
    if (event->type() != QEvent::Paint)
        stale_ = true;
    return QScrollBar::event(event);
}

void CachedScrollBar::sliderChange(SliderChange change)
{
    stale_ = true;
    QScrollBar::sliderChange(change);
}

void CachedScrollBar::paintEvent(QPaintEvent* event)
{
    // Under the mouse or while a button is held the bar shows hover and pressed parts, which only
    // the bar itself knows: it draws itself then.
    if (underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton) {
        stale_ = true;
        QScrollBar::paintEvent(event);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    if (stale_ || look_.size() != size() * ratio || look_.devicePixelRatio() != ratio) {
        look_ = QPixmap(size() * ratio);
        look_.setDevicePixelRatio(ratio);
        look_.fill(Qt::transparent);
        QPainter painter(&look_);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        painter.setBrush(palette().brush(backgroundRole()));
        // As the bar draws itself with nothing hovered or pressed.
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        option.activeSubControls = QStyle::SC_None;
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        stale_ = false;
    }
    QPainter(this).drawPixmap(0, 0, look_);
}
