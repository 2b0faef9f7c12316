/*
 * The chart kit's state without a window: series, axes with their ranges and zoom, header,
 * legend, labels, overlays and markers, and the operation in progress. ChartWidget paints it and
 * feeds it mouse gestures. Also the kit's pure helpers: tick steps and tick values, tick-label
 * formats, label placement and the CSV file.
 */
#ifndef VEXAL_CHARTMODEL_H
#define VEXAL_CHARTMODEL_H

#include "ChartKit.h"

#include <QRectF>
#include <QSizeF>
#include <map>
#include <optional>
#include <vexal/VexalExport.h>

namespace vexal {

struct ChartSeriesState {
    std::string label;
    QColor color { Qt::white };
    QColor fillColor { Qt::black };
    int lineSize = 1;
    int pointSize = 2;
    ChartSeriesType type = ChartSeriesType::Line;
    std::vector<kPoint64f> points;
};

struct ChartMarkerState {
    double value = 0;
    QColor color;
    int style = 0;
};

struct ChartAxisState {
    double baseMin = 0, baseMax = 1; /* the range last set or fitted */
    double min = 0, max = 1; /* the range shown */
    double percent = 100; /* zoom of the shown range against the base */
    bool autoFit = false;
    bool forceZero = false;
    std::string label;
    std::string format = "%g";
    bool showGrid = false;
    QColor gridColor { 80, 80, 80 };
    QColor color { Qt::white };
    std::vector<ChartMarkerState> markers;
};

struct ChartLabelState {
    std::string text;
    double x = 0, y = 0;
    bool transparent = true;
    bool border = false;
    QColor textColor { Qt::white };
    QColor color { Qt::black };
    int axis = 0;
    bool visible = true;
    int hAlignment = 1;
    int vAlignment = 1;
    int fontSize = 8;
};

struct ChartOverlayState {
    kPoint64f centre {};
    QColor color;
    int size = 0;
};

class VEXAL_API ChartModel : public ChartKit {
public:
    static constexpr std::size_t MAX_TICKS = 1000;
    static constexpr int MAX_FONT_SIZE = 200;

    // Window operations: nothing to paint here; ChartWidget paints.
    QWidget* Window() override { return nullptr; }
    void Redraw() override { }
    void Invalidate() override { }
    void SetRightButtonUpNotice(std::function<void(QPoint)> notice) override
    {
        rightButtonUp_ = std::move(notice);
    }

    void SetInteraction(bool enabled) override { interaction_ = enabled; }
    void SetData(int series, std::vector<kPoint64f> points, bool resetStyle, bool redraw) override;
    int GetCurveCount() const override { return static_cast<int>(series_.size()); }
    void DeleteCurve(int series) override;
    void SetBackColor(QColor color) override { backColor_ = color; }
    void SetBackColor2(QColor color) override { backColor2_ = color; }
    void SetInnerColor(QColor color) override { innerColor_ = color; }
    void SetShowHeader(bool show) override { showHeader_ = show; }
    void SetHeaderText(const std::string& text) override { headerText_ = text; }
    void SetHeaderTextColor(QColor color) override { headerColor_ = color; }
    void SetShowLegend(bool show) override { showLegend_ = show; }
    void SetOperation(ChartOperation operation) override { operation_ = operation; }
    ChartOperation GetOperation() const override { return operation_; }
    void ResetZoom() override;
    ChartObjectId InsertOverlay(kPoint64f centre, QColor color, int size) override;
    void EditOverlay(ChartObjectId overlay, kPoint64f centre, QColor color, int size) override;
    ChartObjectId InsertLabel(const std::string& text) override;
    void RemoveObject(ChartObjectId object) override;
    bool SaveDataCSV(const std::string& path, std::string* error) override;

    void SetRange(ChartAxis axis, double min, double max) override;
    void SetAutoFit(ChartAxis axis, bool on) override;
    void SetAutoForceZero(ChartAxis axis, bool on) override;
    void SetAxisLabel(ChartAxis axis, const std::string& text) override { MutableAxis(axis).label = text; }
    void SetDisplayFmt(ChartAxis axis, const std::string& format) override;
    void SetShowGrid(ChartAxis axis, bool show) override { MutableAxis(axis).showGrid = show; }
    bool GetShowGrid(ChartAxis axis) const override { return Axis(axis).showGrid; }
    void SetGridColor(ChartAxis axis, QColor color) override { MutableAxis(axis).gridColor = color; }
    void SetAxisColor(ChartAxis axis, QColor color) override { MutableAxis(axis).color = color; }
    void FitZoom(ChartAxis axis) override;
    void SetPercentZoom(ChartAxis axis, double percent) override;
    void SetAxisMarker(ChartAxis axis, int index, double value, QColor color, int style) override;
    int GetAxisMarkerCount(ChartAxis axis) const override
    {
        return static_cast<int>(Axis(axis).markers.size());
    }

    void SetSeriesLabel(int series, const std::string& label) override;
    std::string GetSeriesLabel(int series) const override;
    void SetSeriesColor(int series, QColor color) override;
    QColor GetSeriesColor(int series) const override;
    void SetSeriesFillColor(int series, QColor color) override;
    void SetSeriesLineSize(int series, int size) override;
    void SetSeriesPointSize(int series, int size) override;
    void SetSeriesType(int series, ChartSeriesType type) override;
    std::vector<kPoint64f> GetSeriesPoints(int series) const override;

    void SetLabelLocation(ChartObjectId label, double x, double y) override;
    void SetLabelTransparent(ChartObjectId label, bool transparent) override;
    void SetLabelBorder(ChartObjectId label, bool border) override;
    void SetLabelTextColor(ChartObjectId label, QColor color) override;
    void SetLabelColor(ChartObjectId label, QColor color) override;
    void SetLabelAxis(ChartObjectId label, int axis) override;
    void SetLabelVisible(ChartObjectId label, bool visible) override;
    void SetLabelHAlignment(ChartObjectId label, int alignment) override;
    void SetLabelVAlignment(ChartObjectId label, int alignment) override;
    void SetLabelFontSize(ChartObjectId label, int size) override;

    // ---- for the painter and the mouse ----
    /** Shows the given ranges (a rubber band); refused unless both give a non-empty finite range. */
    bool ZoomTo(double xMin, double xMax, double yMin, double yMax);
    /** Moves the shown ranges by the given amounts; refused when a range would stop being finite. */
    bool PanBy(double dx, double dy);

    const ChartAxisState& Axis(ChartAxis axis) const { return axes_[static_cast<int>(axis)]; }
    const std::vector<ChartSeriesState>& Series() const { return series_; }
    const std::map<ChartObjectId, ChartLabelState>& Labels() const { return labels_; }
    const std::map<ChartObjectId, ChartOverlayState>& Overlays() const { return overlays_; }
    bool Interaction() const { return interaction_; }
    QColor BackColor() const { return backColor_; }
    QColor BackColor2() const { return backColor2_; }
    QColor InnerColor() const { return innerColor_; }
    bool ShowHeader() const { return showHeader_; }
    const std::string& HeaderText() const { return headerText_; }
    QColor HeaderTextColor() const { return headerColor_; }
    bool ShowLegend() const { return showLegend_; }

protected:
    ChartAxisState& MutableAxis(ChartAxis axis) { return axes_[static_cast<int>(axis)]; }
    /** Fits the axes that follow the data. */
    void AutoFit();
    std::function<void(QPoint)> rightButtonUp_;

private:
    ChartSeriesState* SeriesAt(int series);
    const ChartSeriesState* SeriesAt(int series) const;
    ChartLabelState* LabelAt(ChartObjectId label);
    /** The data's extent along an axis; false when there is no finite point. */
    bool DataExtent(ChartAxis axis, double* min, double* max) const;
    /** Shows `percent` of the axis's base range about its centre. */
    void ApplyPercent(ChartAxisState& axis);

    std::vector<ChartSeriesState> series_;
    ChartAxisState axes_[2];
    std::map<ChartObjectId, ChartLabelState> labels_;
    std::map<ChartObjectId, ChartOverlayState> overlays_;
    ChartObjectId nextObject_ = 1;
    ChartOperation operation_ = ChartOperation::None;
    bool interaction_ = true;
    QColor backColor_ { Qt::black };
    QColor backColor2_ { 40, 40, 40 };
    QColor innerColor_ { Qt::black };
    bool showHeader_ = false;
    std::string headerText_;
    QColor headerColor_ { Qt::white };
    bool showLegend_ = true;
};

namespace chart {

/** A range that can be shown: both ends finite, min below max and a finite extent. */
VEXAL_API bool ValidRange(double min, double max);
/** Tick step for an extent, about ten ticks: 2, 5 or 10 times a power of ten; 0 for an extent
 *  that is not finite and positive. */
VEXAL_API double TickStep(double extent);
/** The multiples of `step` within [min, max], counted by an integer, at most `cap`; none for an
 *  empty or non-finite range or step. */
VEXAL_API std::vector<double> Ticks(
    double min, double max, double step, std::size_t cap = ChartModel::MAX_TICKS);
/** `format` when it holds exactly one floating conversion and no other, otherwise "%g". */
VEXAL_API std::string SafeDisplayFormat(const std::string& format);
/** A value formatted with a format that SafeDisplayFormat accepted. */
VEXAL_API std::string FormatValue(const std::string& format, double value);
/** Where a text of `size` lies when its alignment point is at `anchor` (codes as the kit's
 *  label alignments; other codes centre). */
VEXAL_API QRectF LabelBox(QPointF anchor, QSizeF size, int hAlignment, int vAlignment);
/** A rectangle of data values: each end finite, each min below its max. */
struct DataBox {
    double xMin, xMax, yMin, yMax;
};
/** What of a segment lies within a box; a moved end lies on the box's edge. */
struct ClippedSegment {
    kPoint64f from, to;
    bool fromMoved = false, toMoved = false;
};
/** The part of the segment from `from` to `to` (both finite) within `box`, or none when the segment
 *  misses it. No step overflows, however far an end lies, so the part keeps the segment's direction. */
VEXAL_API std::optional<ClippedSegment> ClipSegment(kPoint64f from, kPoint64f to, const DataBox& box);
/** Whether the spans [a, a + b] and [c, c + d] overlap. */
VEXAL_API bool SpansOverlap(double a, double b, double c, double d);
/** One CSV field: quoted when it holds a comma, a quote or a line break, quotes doubled. */
VEXAL_API std::string CsvField(const std::string& text);
/** The CSV text of the series: header "series,x,y", then one row per point in series order. */
VEXAL_API std::string CsvText(const std::vector<ChartSeriesState>& series);

} // namespace chart

} // namespace vexal

#endif
