/*
 * The library's chart kit: a widget that paints a ChartModel with QPainter (axes, ticks, grid,
 * curves, legend, header, overlays, markers, labels) and turns mouse gestures into the model's
 * zoom, pan and cursor operations.
 */
#ifndef VEXAL_CHARTWIDGET_H
#define VEXAL_CHARTWIDGET_H

#include "ChartModel.h"

#include <QWidget>
#include <cstddef>
#include <optional>

namespace vexal {

class VEXAL_API ChartWidget : public QWidget, public ChartModel {
    Q_OBJECT
public:
    explicit ChartWidget(QWidget* parent = nullptr);

    QWidget* Window() override { return this; }
    void Redraw() override { repaint(); }
    void Invalidate() override { update(); }

    /** The plot area for the widget's current size and content. Measures every Y tick label:
     *  computed once per paint, never per point. */
    QRectF PlotRect() const;
    /** How many times the plot area has been computed (a paint computes it once). */
    std::size_t PlotRectCount() const { return plotRectCount_; }
    /** Widget position of a data point, and the data point at a widget position. */
    QPointF ToPixel(double x, double y) const;
    kPoint64f ToValue(QPointF pixel) const;

    /** A plot area with the axes' ranges, for converting many points at one layout. */
    class Frame {
    public:
        Frame(const QRectF& plot, const ChartAxisState& x, const ChartAxisState& y);
        const QRectF& Plot() const { return plot_; }
        QPointF ToPixel(double x, double y) const;
        kPoint64f ToValue(QPointF pixel) const;
        /** The plot grown by `margin` pixels on each side, in data values. */
        chart::DataBox Bounds(double margin) const;
        /** The pixels of the part of the line between two finite data points that lies within
         *  `bounds` (made by Bounds), or none; a moved end lies on their border. */
        std::optional<chart::ClippedSegment> ToPixels(
            kPoint64f from, kPoint64f to, const chart::DataBox& bounds) const;

    private:
        QRectF plot_;
        double xMin_, xMax_, yMin_, yMax_;
    };
    /** The frame of the widget's current layout. */
    Frame CurrentFrame() const;
    /** The cursor read-out ("x: ...  y: ..." in the axes' formats); empty unless the cursor
     *  operation is on and the mouse is over the plot area. */
    QString CursorText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintAxes(QPainter& painter, const Frame& frame);
    void paintSeries(QPainter& painter, const Frame& frame);
    void paintLabels(QPainter& painter, const Frame& frame);
    void paintLegend(QPainter& painter, const QRectF& plot);
    void paintCursor(QPainter& painter, const Frame& frame);
    QString cursorText(const Frame& frame) const;

    mutable std::size_t plotRectCount_ = 0;

    bool dragging_ = false;
    QPointF dragStart_, dragNow_;
    bool cursorInside_ = false;
    QPointF cursor_;
};

} // namespace vexal

#endif
