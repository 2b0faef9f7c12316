/*
 * Paints the chart state held by ChartModel and turns mouse gestures into new axis ranges. A paint
 * works out the layout and both ranges once, as a Frame, and hands that frame to the painting
 * steps, so grid, lines, labels and cursor share one mapping. The mouse handlers go the other way:
 * they turn pixels into data values through a fresh frame, pass these to ZoomTo or PanBy and ask
 * for a repaint. The drag and cursor fields they set are what the rubber band and the crosshair
 * are drawn from.
 */
#include "ChartWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace vexal {

namespace {

constexpr double kMargin = 8;
constexpr double kTickLength = 4;
constexpr double kLabelGap = 2; /* tick labels closer than this are skipped */
constexpr double kPixelLimit = 1e6; /* far-off points are drawn at the limit */
constexpr double kMinBand = 3; /* smaller rubber bands do not zoom */
// One step in shows 1 / 1.25 = 0.8 of the range and one step out 1.25 of it, so a step each way at
// the same spot gives the old range back, but for rounding.
constexpr double kWheelFactor = 1.25;

// A point beyond the limit, infinitely far included, stays on its own side of the plot, so a line
// to it leaves the plot the way it should; only a point with no place at all goes to 0.
double clampPixel(double v)
{
    // NaN is tested first because it compares false with both limits, so clamp would pass it
    // through.
    return std::isnan(v) ? 0 : std::clamp(v, -kPixelLimit, kPixelLimit);
}

// Where `v` lies along a range, as a fraction of it: finite for a finite value even where the
// offset from the range's start overflows (ranges have a finite extent).
double fractionOf(double v, double min, double extent)
{
    // For a range from -8e307 to 2e307 and v = 1.5e308 the offset, 2.3e308, is too large for a
    // double. Halved, it is 1.15e308 / 5e307 = 2.3, the true fraction.
    const double offset = v - min;
    return std::isfinite(offset) ? offset / extent : (v / 2 - min / 2) / (extent / 2);
}

// Used both to measure the y labels in PlotRect and to draw them in paintAxes, so the room kept
// fits the labels drawn.
std::vector<double> axisTicks(const ChartAxisState& axis)
{
    return chart::Ticks(axis.min, axis.max, chart::TickStep(axis.max - axis.min));
}

} // namespace

ChartWidget::ChartWidget(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, Qt reports mouse moves only while a button is held, and the crosshair has
    // to follow a free mouse.
    setMouseTracking(true);
    // Qt then does not clear the background, so paintEvent must cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
}

// The left edge depends on the widest y tick label, so zooming or panning in y can shift the plot.
// With no header or axis titles and labels 30 pixels wide, left is 8 + 30 + 4 + 2 = 44, and a
// widget 400 wide leaves 400 - 44 - 16 = 340 for the plot.
QRectF ChartWidget::PlotRect() const
{
    // Counts layouts: a paint adds one, while the two ToValue calls of a panning move add two.
    ++plotRectCount_;
    const QFontMetricsF fm(font());
    double top = kMargin;
    // The header's text box in paintEvent has this same height but starts at kMargin / 2, so it
    // ends 4 pixels above the plot.
    if (ShowHeader() && !HeaderText().empty())
        top += fm.height() + 6;
    double labelWidth = 0;
    const ChartAxisState& y = Axis(ChartAxis::Y);
    for (double v : axisTicks(y))
        labelWidth = std::max(
            labelWidth, fm.horizontalAdvance(QString::fromStdString(chart::FormatValue(y.format, v))));
    // The tick length and the 2 pixels match the gap paintAxes leaves, so without an axis title
    // the widest label starts at kMargin.
    double left = kMargin + labelWidth + kTickLength + 2;
    if (!y.label.empty())
        left += fm.height() + 4;
    double bottom = kMargin + fm.height() + kTickLength + 2;
    if (!Axis(ChartAxis::X).label.empty())
        bottom += fm.height() + 4;
    // Leaves 16 pixels, enough for half of a 32-pixel label centred on the right edge; paintAxes
    // leaves out a label that would pass the widget's edge.
    const double right = kMargin + 8;
    // At least one pixel each way, however small the widget, because Frame divides by the plot's
    // width and height.
    return QRectF(left, top, std::max(1.0, width() - left - right), std::max(1.0, height() - top - bottom));
}

ChartWidget::Frame::Frame(const QRectF& plot, const ChartAxisState& x, const ChartAxisState& y)
    : plot_(plot)
    , xMin_(x.min)
    , xMax_(x.max)
    , yMin_(y.min)
    , yMax_(y.max)
{
}

QPointF ChartWidget::Frame::ToPixel(double x, double y) const
{
    // The fraction of the range first: a range narrower than width / DBL_MAX has no finite
    // pixels-per-unit scale, but every fraction of it is finite.
    const double px = plot_.left() + fractionOf(x, xMin_, xMax_ - xMin_) * plot_.width();
    // Pixel rows grow downwards, so the fraction is taken off the bottom. With the bottom at 210,
    // a height of 200 and a range of 0 to 50, y = 20 gives 210 - 0.4 * 200 = 130.
    const double py = plot_.bottom() - fractionOf(y, yMin_, yMax_ - yMin_) * plot_.height();
    // Each coordinate is limited on its own, which can bend the direction of a line to a far
    // point. Lines with an end outside the plot therefore go through ToPixels.
    return { clampPixel(px), clampPixel(py) };
}

// Turns a margin in pixels into data units for each axis: 2 pixels on a plot 400 wide showing 0 to
// 100 give 0.5, so x runs from -0.5 to 100.5.
chart::DataBox ChartWidget::Frame::Bounds(double margin) const
{
    // A range near the limits of a double could grow to infinity, and the box for ClipSegment
    // needs finite ends.
    constexpr double kMax = std::numeric_limits<double>::max();
    const double growX = margin / plot_.width() * (xMax_ - xMin_);
    const double growY = margin / plot_.height() * (yMax_ - yMin_);
    return { std::max(xMin_ - growX, -kMax), std::min(xMax_ + growX, kMax), std::max(yMin_ - growY, -kMax),
        std::min(yMax_ + growY, kMax) };
}

std::optional<chart::ClippedSegment> ChartWidget::Frame::ToPixels(
    kPoint64f from, kPoint64f to, const chart::DataBox& bounds) const
{
    // Clipped in data values, where a far end still has its true direction; only the part that
    // is drawn becomes pixels.
    std::optional<chart::ClippedSegment> part = chart::ClipSegment(from, to, bounds);
    if (part) {
        const QPointF a = ToPixel(part->from.x, part->from.y), b = ToPixel(part->to.x, part->to.y);
        // From here the part holds pixels instead of data values. Its moved flags stay as they
        // were, and paintSeries needs them to tell where to break the path.
        part->from = { a.x(), a.y() };
        part->to = { b.x(), b.y() };
    }
    return part;
}

// The reverse of ToPixel but without a limit: a pixel outside the plot gives a value outside the
// range. With left at 44, a width of 340 and a range of 0 to 10, pixel 214 gives 170 / 340 * 10 =
// 5.
kPoint64f ChartWidget::Frame::ToValue(QPointF pixel) const
{
    return { xMin_ + (pixel.x() - plot_.left()) / plot_.width() * (xMax_ - xMin_),
        yMin_ + (plot_.bottom() - pixel.y()) / plot_.height() * (yMax_ - yMin_) };
}

// Made anew on each call, so it follows the latest ranges and widget size, at the price of
// measuring the y tick labels again. Code that converts many points should keep one frame.
ChartWidget::Frame ChartWidget::CurrentFrame() const
{
    return Frame(PlotRect(), Axis(ChartAxis::X), Axis(ChartAxis::Y));
}

QPointF ChartWidget::ToPixel(double x, double y) const
{
    return CurrentFrame().ToPixel(x, y);
}

kPoint64f ChartWidget::ToValue(QPointF pixel) const
{
    return CurrentFrame().ToValue(pixel);
}

// ---- painting --------------------------------------------------------------------------------

void ChartWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), BackColor());
    // The layout once per paint: it measures every tick label.
    const Frame frame = CurrentFrame();
    const QRectF& plot = frame.Plot();
    if (ShowHeader() && !HeaderText().empty()) {
        painter.setPen(HeaderTextColor());
        painter.drawText(QRectF(0, kMargin / 2, width(), QFontMetricsF(font()).height() + 6), Qt::AlignCenter,
            QString::fromStdString(HeaderText()));
    }
    painter.fillRect(plot, InnerColor());
    // Before the series, so that data lies over the grid, and outside the clip below, because
    // ticks and their labels lie outside the plot.
    paintAxes(painter, frame);

    // The clip has to end before the rubber band is drawn, since a drag can start or end outside
    // the plot.
    painter.save();
    painter.setClipRect(plot);
    paintSeries(painter, frame);
    paintLabels(painter, frame);
    painter.restore();

    paintLegend(painter, plot);
    if (dragging_ && GetOperation() == ChartOperation::Zoom) {
        painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(dragStart_, dragNow_).normalized());
    }
    paintCursor(painter, frame);
}

void ChartWidget::paintAxes(QPainter& painter, const Frame& frame)
{
    const QRectF& plot = frame.Plot();
    const QFontMetricsF fm(font());
    const ChartAxisState& ax = Axis(ChartAxis::X);
    const ChartAxisState& ay = Axis(ChartAxis::Y);
    const std::vector<double> xTicks = axisTicks(ax);
    const std::vector<double> yTicks = axisTicks(ay);
    // Grid lines on whole pixels, so they keep their colour.
    if (ax.showGrid) {
        painter.setPen(QPen(ax.gridColor, 0));
        for (double v : xTicks) {
            // Only the x of the result is used; ay.min merely fills the other argument.
            const double px = std::round(frame.ToPixel(v, ay.min).x());
            painter.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
        }
    }
    if (ay.showGrid) {
        painter.setPen(QPen(ay.gridColor, 0));
        for (double v : yTicks) {
            const double py = std::round(frame.ToPixel(ax.min, v).y());
            painter.drawLine(QPointF(plot.left(), py), QPointF(plot.right(), py));
        }
    }
    for (const ChartMarkerState& m : ax.markers) {
        painter.setPen(QPen(m.color, 0));
        const double px = std::round(frame.ToPixel(m.value, ay.min).x());
        // No clip is set here, so markers off the plot are left out by hand. A NaN value becomes
        // pixel 0, which is left of the plot, and is left out too.
        if (px >= plot.left() && px <= plot.right())
            painter.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
    }

    painter.setPen(QPen(ax.color, 0));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    // A width of -1 means that no label has been drawn yet.
    double lastLeft = 0, lastWidth = -1;
    for (double v : xTicks) {
        const double px = std::round(frame.ToPixel(v, ay.min).x());
        painter.drawLine(QPointF(px, plot.bottom()), QPointF(px, plot.bottom() + kTickLength));
        const QString text = QString::fromStdString(chart::FormatValue(ax.format, v));
        const double w = fm.horizontalAdvance(text);
        const double left = px - w / 2;
        // The last drawn label is widened by the gap on both sides: one from 100 to 130 blocks 98
        // to 132, so a label starting at 131 is skipped and one at 133 is drawn. A skipped label
        // keeps its tick and does not become the last one.
        if (lastWidth >= 0 && chart::SpansOverlap(left, w, lastLeft - kLabelGap, lastWidth + 2 * kLabelGap))
            continue;
        if (left < 0 || left + w > width())
            continue;
        // drawText takes the baseline at a point, hence the ascent added to the top of the text.
        painter.drawText(QPointF(left, plot.bottom() + kTickLength + 1 + fm.ascent()), text);
        lastLeft = left;
        lastWidth = w;
    }
    if (!ax.label.empty())
        painter.drawText(
            QRectF(plot.left(), plot.bottom() + kTickLength + fm.height() + 4, plot.width(), fm.height()),
            Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(ax.label));

    painter.setPen(QPen(ay.color, 0));
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    double lastTop = 0, lastHeight = -1;
    for (double v : yTicks) {
        const double py = std::round(frame.ToPixel(ax.min, v).y());
        painter.drawLine(QPointF(plot.left() - kTickLength, py), QPointF(plot.left(), py));
        const QString text = QString::fromStdString(chart::FormatValue(ay.format, v));
        // Thinned as on the x axis, with the text height as the span; rising values move up the
        // widget.
        const double top = py - fm.height() / 2;
        if (lastHeight >= 0
            && chart::SpansOverlap(top, fm.height(), lastTop - kLabelGap, lastHeight + 2 * kLabelGap))
            continue;
        if (top < 0 || top + fm.height() > height())
            continue;
        const double w = fm.horizontalAdvance(text);
        painter.drawText(QPointF(plot.left() - kTickLength - 2 - w, top + fm.ascent()), text);
        lastTop = top;
        lastHeight = fm.height();
    }
    if (!ay.label.empty()) {
        painter.save();
        painter.translate(kMargin, plot.center().y());
        // After the turn, local x runs up the screen and local y to the right. The text box is
        // therefore as wide as the plot is high, and its depth is the strip PlotRect added for the
        // title.
        painter.rotate(-90);
        painter.drawText(QRectF(-plot.height() / 2, 0, plot.height(), fm.height()),
            Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(ay.label));
        painter.restore();
    }
}

void ChartWidget::paintSeries(QPainter& painter, const Frame& frame)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const ChartSeriesState& s : Series()) {
        const bool lines = s.type != ChartSeriesType::Dot;
        const bool dots = s.type != ChartSeriesType::Line;
        if (lines && s.lineSize > 0) {
            painter.setPen(QPen(s.color, s.lineSize, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            // A segment with an end outside the plot is clipped to it, grown by more than the
            // pen's half width (so a wide pen's edge and the joins near the border are drawn as
            // without clipping): a far point keeps its direction, and the path is broken where a
            // segment leaves the plot.
            const chart::DataBox bounds = frame.Bounds(s.lineSize / 2.0 + 1);
            const auto inside = [&bounds](const kPoint64f& p) {
                return p.x >= bounds.xMin && p.x <= bounds.xMax && p.y >= bounds.yMin && p.y <= bounds.yMax;
            };
            QPainterPath path;
            bool open = false; // the path ends at the previous point
            // Points into s.points; null at the start and after a gap, when there is no segment to
            // draw.
            const kPoint64f* previous = nullptr;
            for (const kPoint64f& p : s.points) {
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                    previous = nullptr; // a gap breaks the line
                    open = false;
                    continue;
                }
                // Clipping is skipped when the path already ends at the previous point, or when
                // there is none. An inside point that follows an outside one takes the other
                // branch, which finds where the line enters.
                if (inside(p) && (open || !previous)) {
                    const QPointF px = frame.ToPixel(p.x, p.y);
                    open ? path.lineTo(px) : path.moveTo(px);
                    open = true;
                } else if (previous) {
                    // With x bounds of 0 to 10 and points at x = 5, 15 and 8, the second is cut at
                    // 10 and closes the path. The third starts a new piece at 10 and draws to 8,
                    // leaving the path open.
                    const std::optional<chart::ClippedSegment> part = frame.ToPixels(*previous, p, bounds);
                    if (part) {
                        // While the path is open and the start has not moved, it already ends at
                        // part->from. A moveTo there would lose the round join.
                        if (!open || part->fromMoved)
                            path.moveTo(part->from.x, part->from.y);
                        path.lineTo(part->to.x, part->to.y);
                    }
                    // A segment that misses the box also leaves the path closed.
                    open = part && !part->toMoved;
                }
                previous = &p;
            }
            painter.drawPath(path);
        }
        if (dots) {
            // The point size is a radius, not a diameter, and at least one pixel.
            const double radius = std::max(1, s.pointSize);
            painter.setPen(Qt::NoPen);
            painter.setBrush(s.color);
            for (const kPoint64f& p : s.points)
                if (std::isfinite(p.x) && std::isfinite(p.y))
                    painter.drawEllipse(frame.ToPixel(p.x, p.y), radius, radius);
        }
    }
    // Without this the overlay circles would be filled with the brush left by the last dotted
    // series.
    painter.setBrush(Qt::NoBrush);
    for (const auto& [id, overlay] : Overlays()) {
        painter.setPen(QPen(overlay.color, 1));
        const double radius = std::max(1, overlay.size);
        painter.drawEllipse(frame.ToPixel(overlay.centre.x, overlay.centre.y), radius, radius);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
}

void ChartWidget::paintLabels(QPainter& painter, const Frame& frame)
{
    for (const auto& [id, label] : Labels()) {
        if (!label.visible || !std::isfinite(label.x) || !std::isfinite(label.y))
            continue;
        QFont f = font();
        f.setPointSize(label.fontSize);
        painter.setFont(f);
        const QString text = QString::fromStdString(label.text);
        const QFontMetricsF fm(f);
        const QRectF box = chart::LabelBox(frame.ToPixel(label.x, label.y),
            QSizeF(fm.horizontalAdvance(text) + 4, fm.height()), label.hAlignment, label.vAlignment);
        // Background, border and text in this order, each over the one before.
        if (!label.transparent)
            painter.fillRect(box, label.color);
        if (label.border) {
            painter.setPen(QPen(label.textColor, 0));
            painter.drawRect(box);
        }
        painter.setPen(label.textColor);
        painter.drawText(box, Qt::AlignCenter, text);
    }
    painter.setFont(font());
}

void ChartWidget::paintLegend(QPainter& painter, const QRectF& plot)
{
    if (!ShowLegend() || Series().empty())
        return;
    const QFontMetricsF fm(font());
    const double row = fm.height() + 2;
    const double swatch = 16;
    double textWidth = 0;
    for (const ChartSeriesState& s : Series())
        textWidth = std::max(textWidth, fm.horizontalAdvance(QString::fromStdString(s.label)));
    // Across: 4 pixels, the swatch, 4, the text and 4 more. Two series with text 50 wide and a
    // font 13 high give a box 16 + 12 + 50 = 78 wide and 2 * 15 + 6 = 36 high.
    const QSizeF size(swatch + 12 + textWidth, row * static_cast<double>(Series().size()) + 6);
    const QRectF box(plot.right() - size.width() - 6, plot.top() + 6, size.width(), size.height());
    painter.setPen(QPen(Axis(ChartAxis::X).color, 0));
    painter.setBrush(BackColor2());
    painter.drawRect(box);
    double y = box.top() + 3;
    for (const ChartSeriesState& s : Series()) {
        const double mid = y + row / 2;
        painter.setPen(QPen(s.color, 2));
        painter.drawLine(QPointF(box.left() + 4, mid), QPointF(box.left() + 4 + swatch, mid));
        painter.setPen(Axis(ChartAxis::X).color);
        painter.drawText(QPointF(box.left() + 8 + swatch, mid - fm.height() / 2 + fm.ascent()),
            QString::fromStdString(s.label));
        y += row;
    }
    painter.setBrush(Qt::NoBrush);
}

QString ChartWidget::CursorText() const
{
    return cursorText(CurrentFrame());
}

QString ChartWidget::cursorText(const Frame& frame) const
{
    // Empty for another operation, once the mouse has left the widget, or outside the plot;
    // paintCursor then draws no crosshair either.
    if (GetOperation() != ChartOperation::Cursor || !cursorInside_ || !frame.Plot().contains(cursor_))
        return QString();
    const kPoint64f v = frame.ToValue(cursor_);
    // Both texts go into one arg call, so a percent sign in the first cannot be taken for the
    // place of the second.
    return QStringLiteral("x: %1  y: %2")
        .arg(QString::fromStdString(chart::FormatValue(Axis(ChartAxis::X).format, v.x)),
            QString::fromStdString(chart::FormatValue(Axis(ChartAxis::Y).format, v.y)));
}

void ChartWidget::paintCursor(QPainter& painter, const Frame& frame)
{
    const QString text = cursorText(frame);
    if (text.isEmpty())
        return;
    const QRectF& plot = frame.Plot();
    painter.setPen(QPen(QColor(200, 200, 200), 0, Qt::DotLine));
    painter.drawLine(QPointF(cursor_.x(), plot.top()), QPointF(cursor_.x(), plot.bottom()));
    painter.drawLine(QPointF(plot.left(), cursor_.y()), QPointF(plot.right(), cursor_.y()));
    const QFontMetricsF fm(font());
    painter.setPen(Qt::white);
    painter.drawText(QPointF(plot.left() + 4, plot.top() + 2 + fm.ascent()), text);
}

// ---- mouse -----------------------------------------------------------------------------------

void ChartWidget::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton
        && (GetOperation() == ChartOperation::Zoom || GetOperation() == ChartOperation::Pan)) {
        dragging_ = true;
        // Both ends start at the press, so the band begins empty and the first pan step is
        // measured from here.
        dragStart_ = dragNow_ = e->position();
    }
}

void ChartWidget::mouseMoveEvent(QMouseEvent* e)
{
    cursor_ = e->position();
    cursorInside_ = true;
    if (dragging_ && GetOperation() == ChartOperation::Pan) {
        // Both values are taken before PanBy changes the range. On a plot 340 wide showing 0 to
        // 10, a move of 34 pixels to the right gives from.x - to.x = -1, so -1 to 9 is shown and
        // the data follows the mouse.
        const kPoint64f from = ToValue(dragNow_);
        const kPoint64f to = ToValue(e->position());
        PanBy(from.x - to.x, from.y - to.y);
    }
    // After the pan, which needs the old position to measure its step.
    dragNow_ = e->position();
    if (dragging_ || GetOperation() == ChartOperation::Cursor)
        update();
}

void ChartWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        // Calling an empty std::function would throw. A right release during a left drag leaves
        // the drag running.
        if (rightButtonUp_)
            rightButtonUp_(e->position().toPoint());
        return;
    }
    if (e->button() != Qt::LeftButton || !dragging_)
        return;
    dragging_ = false;
    dragNow_ = e->position();
    const QRectF band = QRectF(dragStart_, dragNow_).normalized();
    // The operation is checked again because it can change during a drag; the drag has ended by
    // now in either case.
    if (GetOperation() == ChartOperation::Zoom && band.width() >= kMinBand && band.height() >= kMinBand) {
        const kPoint64f a = ToValue(band.topLeft());
        const kPoint64f b = ToValue(band.bottomRight());
        // The y values are swapped, as the band's bottom edge has the lower value.
        ZoomTo(a.x, b.x, b.y, a.y);
    }
    // Needed even when nothing was zoomed, to remove the rubber band.
    update();
}

void ChartWidget::wheelEvent(QWheelEvent* e)
{
    // A purely horizontal wheel movement has a y of 0 and would otherwise count as a step out.
    if (!Interaction() || e->angleDelta().y() == 0)
        return;
    // Zooms about the point under the mouse.
    const double f = e->angleDelta().y() > 0 ? 1 / kWheelFactor : kWheelFactor;
    const kPoint64f c = ToValue(e->position());
    const ChartAxisState& x = Axis(ChartAxis::X);
    const ChartAxisState& y = Axis(ChartAxis::Y);
    // Each end moves towards or away from the mouse by the same factor. For 0 to 100 with the
    // mouse at 25 and f = 0.8, the range becomes 25 - 20 = 5 to 25 + 60 = 85, and 25 still lies a
    // quarter of the way along.
    ZoomTo(
        c.x + (x.min - c.x) * f, c.x + (x.max - c.x) * f, c.y + (y.min - c.y) * f, c.y + (y.max - c.y) * f);
    update();
}

void ChartWidget::leaveEvent(QEvent*)
{
    // Only the crosshair is hidden; a drag in progress goes on.
    cursorInside_ = false;
    if (GetOperation() == ChartOperation::Cursor)
        update();
}

} // namespace vexal
