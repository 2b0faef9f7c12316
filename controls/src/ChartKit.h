/*
 * The chart kit as kChart sees it: the operations the chart calls on its chart control (the
 * graph, its two axes, its data series, text labels and overlays), and nothing more. ChartWidget
 * is the kit of the library; tests put a recording kit in its place.
 *
 * Series are addressed by index (0 .. count - 1), labels and overlays by the handle their insert
 * call returned. Calls with an index or handle that does not exist do nothing.
 */
#ifndef VEXAL_CHARTKIT_H
#define VEXAL_CHARTKIT_H

#include <QColor>
#include <QPoint>
#include <corra/types.h>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace vexal {

enum class ChartAxis { X = 0, Y = 1 };
enum class ChartOperation { None = 0, Zoom, Pan, Cursor };
/* Curve styles; the numbers are kChart's chart types. */
enum class ChartSeriesType { Line = 0, Dot = 1, ConnectedDot = 2 };

using ChartObjectId = int; /* a label or an overlay; never 0 */

class ChartKit {
public:
    virtual ~ChartKit() = default;

    // ---- the control window ----
    /** The control's window, a child of the chart; moved and sized by it. */
    virtual QWidget* Window() = 0;
    /** Repaints at once (update now, erase, invalidate). */
    virtual void Redraw() = 0;
    /** Schedules a repaint. */
    virtual void Invalidate() = 0;
    /** Called on the window's thread when the right button is released over the control, with the
     *  position in the control's coordinates. */
    virtual void SetRightButtonUpNotice(std::function<void(QPoint)> notice) = 0;

    // ---- the graph ----
    /** Switches the control's own mouse handling on or off (zoom, pan and cursor modes still work). */
    virtual void SetInteraction(bool enabled) = 0;
    /** Gives series `series` these points: an index equal to the count appends a new series. A new
     *  series, or `resetStyle`, gets the default look; `redraw` repaints at once. */
    virtual void SetData(int series, std::vector<kPoint64f> points, bool resetStyle, bool redraw) = 0;
    virtual int GetCurveCount() const = 0;
    virtual void DeleteCurve(int series) = 0;
    /** Colour of the window around the plot area, and its second colour (the legend's box). */
    virtual void SetBackColor(QColor color) = 0;
    virtual void SetBackColor2(QColor color) = 0;
    /** Colour of the plot area. */
    virtual void SetInnerColor(QColor color) = 0;
    virtual void SetShowHeader(bool show) = 0;
    virtual void SetHeaderText(const std::string& text) = 0;
    virtual void SetHeaderTextColor(QColor color) = 0;
    virtual void SetShowLegend(bool show) = 0;
    /** Zoom, Pan, Cursor or no operation (the control's Zoom, Pan, Cursor and NoOp). */
    virtual void SetOperation(ChartOperation operation) = 0;
    virtual ChartOperation GetOperation() const = 0;
    /** Back to the ranges last set, at 100 %. */
    virtual void ResetZoom() = 0;
    virtual ChartObjectId InsertOverlay(kPoint64f centre, QColor color, int size) = 0;
    virtual void EditOverlay(ChartObjectId overlay, kPoint64f centre, QColor color, int size) = 0;
    /** A new text label, visible, centred on (0, 0) until placed. */
    virtual ChartObjectId InsertLabel(const std::string& text) = 0;
    /** Removes a label or an overlay. */
    virtual void RemoveObject(ChartObjectId object) = 0;
    /** Writes every series to `path` as CSV; false with a message in `error` on failure. */
    virtual bool SaveDataCSV(const std::string& path, std::string* error) = 0;

    // ---- an axis ----
    virtual void SetRange(ChartAxis axis, double min, double max) = 0;
    virtual void SetAutoFit(ChartAxis axis, bool on) = 0;
    virtual void SetAutoForceZero(ChartAxis axis, bool on) = 0;
    /** The axis title. */
    virtual void SetAxisLabel(ChartAxis axis, const std::string& text) = 0;
    /** printf format of the tick labels. */
    virtual void SetDisplayFmt(ChartAxis axis, const std::string& format) = 0;
    virtual void SetShowGrid(ChartAxis axis, bool show) = 0;
    virtual bool GetShowGrid(ChartAxis axis) const = 0;
    virtual void SetGridColor(ChartAxis axis, QColor color) = 0;
    virtual void SetAxisColor(ChartAxis axis, QColor color) = 0;
    /** Fits the range to the data. */
    virtual void FitZoom(ChartAxis axis) = 0;
    /** Shows 100 / percent of the range last set, about its centre. */
    virtual void SetPercentZoom(ChartAxis axis, double percent) = 0;
    /** A vertical marker line at `value`; an index equal to the count adds one. */
    virtual void SetAxisMarker(ChartAxis axis, int index, double value, QColor color, int style) = 0;
    virtual int GetAxisMarkerCount(ChartAxis axis) const = 0;

    // ---- a data series ----
    virtual void SetSeriesLabel(int series, const std::string& label) = 0;
    virtual std::string GetSeriesLabel(int series) const = 0;
    virtual void SetSeriesColor(int series, QColor color) = 0;
    virtual QColor GetSeriesColor(int series) const = 0;
    virtual void SetSeriesFillColor(int series, QColor color) = 0;
    virtual void SetSeriesLineSize(int series, int size) = 0;
    virtual void SetSeriesPointSize(int series, int size) = 0;
    virtual void SetSeriesType(int series, ChartSeriesType type) = 0;
    virtual std::vector<kPoint64f> GetSeriesPoints(int series) const = 0;

    // ---- a text label ----
    /** Where the label's alignment point lies, in data coordinates. */
    virtual void SetLabelLocation(ChartObjectId label, double x, double y) = 0;
    virtual void SetLabelTransparent(ChartObjectId label, bool transparent) = 0;
    virtual void SetLabelBorder(ChartObjectId label, bool border) = 0;
    virtual void SetLabelTextColor(ChartObjectId label, QColor color) = 0;
    /** Fill colour, used when the label is not transparent. */
    virtual void SetLabelColor(ChartObjectId label, QColor color) = 0;
    /** The axis pair the location refers to (the control has one: 0). */
    virtual void SetLabelAxis(ChartObjectId label, int axis) = 0;
    virtual void SetLabelVisible(ChartObjectId label, bool visible) = 0;
    /** 0: the text ends at the location, 1: centred on it, 2: begins at it. */
    virtual void SetLabelHAlignment(ChartObjectId label, int alignment) = 0;
    /** 0: the text stands above the location, 1: centred on it, 2: hangs below it. */
    virtual void SetLabelVAlignment(ChartObjectId label, int alignment) = 0;
    /** Size in points, clamped to 1-200. */
    virtual void SetLabelFontSize(ChartObjectId label, int size) = 0;
};

} // namespace vexal

#endif
