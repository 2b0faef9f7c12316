/*
 * Divides an area of its parent between two panes and lets the user move the division by dragging.
 * The Splitter functions of vexal compute every rectangle from the area and the bar's current
 * position; the widget applies the results. While dragging, only a rubber band moves; the bar and
 * the panes follow at release. A new pane, area or bar position ends in RecalcLayout(), which also
 * notifies the parent. Create() comes first, since it stores the area, thickness and direction
 * that the other methods use.
 */
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <vexal/CSplitterBar.h>
#include <vexal/kVisualizerMessages.h>

using vexal::SplitRect;

namespace {

QRect toQRect(const SplitRect& r)
{
    // Right and bottom are exclusive: left 10 and right 15 give a width of 5.
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

} // namespace

CSplitterBar::CSplitterBar() = default;

CSplitterBar::~CSplitterBar() = default;

int CSplitterBar::Create(
    unsigned style, const SplitRect& area, int barWidth, QWidget* parent, unsigned id, int horizontal)
{
    if (!parent || barWidth <= 0)
        return 0;
    horizontal_ = horizontal != 0;
    area_ = area;
    barWidth_ = barWidth;
    setParent(parent);
    setProperty("controlId", id);
    setGeometry(toQRect(vexal::SplitterInitialBar(area, barWidth, horizontal_)));
    setCursor(horizontal_ ? Qt::SplitVCursor : Qt::SplitHCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setVisible((style & vexal::kWS_VISIBLE) != 0);
    raise();
    tracker_ = new QRubberBand(QRubberBand::Rectangle, parent);
    tracker_->hide();
    return 1;
}

SplitRect CSplitterBar::BarRect() const
{
    const QRect g = geometry();
    // Adds the width itself because QRect::right() is left + width - 1, one short of the exclusive
    // edge SplitRect needs.
    return { g.left(), g.top(), g.left() + g.width(), g.top() + g.height() };
}

void CSplitterBar::SetPane(int index, QWidget* window)
{
    if (index == 0)
        pane0_ = window;
    else if (index == 1)
        pane1_ = window;
    // From here on the bar shows only while both panes are set, whatever the style given to
    // Create() said.
    setVisible(pane0_ && pane1_);
    RecalcLayout();
}

void CSplitterBar::Resize(const SplitRect& area)
{
    // The new bar position is worked out from the old area and the new one together, so area_ may
    // be replaced only after this call.
    setGeometry(toQRect(vexal::SplitterResizeBar(area_, area, BarRect(), barWidth_, horizontal_)));
    update();
    area_ = area;
    RecalcLayout();
}

void CSplitterBar::RecalcLayout()
{
    const vexal::SplitLayout layout
        = vexal::SplitterLayoutPanes(area_, BarRect(), horizontal_, pane0_ != nullptr, pane1_ != nullptr);
    if (layout.movePane0)
        pane0_->setGeometry(toQRect(layout.pane0));
    if (layout.movePane1)
        pane1_->setGeometry(toQRect(layout.pane1));
    if (QWidget* parent = parentWidget()) {
        parent->update();
        // sendEvent() runs the parent's handler before it returns, so the event can live on the
        // stack and the handler finds the panes already moved.
        vexal::kMessageEvent notify(vexal::SPLITTER_LAYOUT_NOTIFY);
        QCoreApplication::sendEvent(parent, &notify);
    }
}

QPoint CSplitterBar::toParent(const QPointF& local) const
{
    return mapToParent(local.toPoint());
}

void CSplitterBar::MoveTracker(const QPoint& p)
{
    if (!tracker_)
        return;
    tracker_->setGeometry(
        toQRect(vexal::SplitterTrackerRect(BarRect(), barWidth_, horizontal_, p.x(), p.y())));
    tracker_->show();
    tracker_->raise();
}

void CSplitterBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
}

void CSplitterBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Qt keeps the mouse with this widget while the button is held.
    dragging_ = true;
    // The event position is local to the bar, while the tracker and area_ are in the parent's
    // coordinates.
    MoveTracker(toParent(event->position()));
}

void CSplitterBar::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        MoveTracker(toParent(event->position()));
    else
        QWidget::mouseMoveEvent(event);
}

void CSplitterBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragging_ && event->button() == Qt::LeftButton) {
        if (tracker_)
            tracker_->hide();
        dragging_ = false;
        const QPoint p = toParent(event->position());
        // A release outside the area drops the drag: the tracker is gone and the bar stays where
        // it was.
        if (area_.Contains(p.x(), p.y())) {
            setGeometry(toQRect(vexal::SplitterTrackerRect(BarRect(), barWidth_, horizontal_, p.x(), p.y())));
            update();
            RecalcLayout();
        }
    }
    QWidget::mouseReleaseEvent(event);
}
