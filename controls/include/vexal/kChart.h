/*
 * Visualizer type 2: series of (x, y) points as line, dot or connected-dot curves with axes,
 * grid, zoom, pan and a cursor, saved as CSV on request. Shows plots (their graphics' polylines,
 * point sets and strings) and arrays, lists and collections of values or records, which it first
 * turns into a plot of up to three point series. Objects may arrive on any thread; the window
 * draws the newest one when its WM_DATA_ARRIVED comes.
 */
#ifndef VEXAL_KCHART_H
#define VEXAL_KCHART_H

#include <QWidget>
#include <corra/types.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <vexal/kVisualizer.h>

class QMenu;

namespace vexal {
class ChartKit;
}

class VEXAL_API kChart : public QWidget, public kVisualizer {
    Q_OBJECT
public:
    enum eChartType { CHART_TYPE_LINE = 0, CHART_TYPE_DOT = 1, CHART_TYPE_CONNECTED_DOT = 2 };
    enum eChartOverlayType { CHART_OVERLAY_CIRCLE = 0 };
    /* Zoom levels: 0-4 50 % to 800 %, then automatic and free (after Begin Zoom or Begin Pan). */
    enum {
        ZOOM_50 = 0,
        ZOOM_100 = 1,
        ZOOM_200 = 2,
        ZOOM_400 = 3,
        ZOOM_800 = 4,
        ZOOM_AUTO = 5,
        ZOOM_FREE = 6
    };

    /* Makes the chart's control, a child covering the chart; the chart owns the kit. */
    using KitFactory = std::function<std::unique_ptr<vexal::ChartKit>(QWidget* parent)>;

    explicit kChart(QWidget* parent = nullptr);
    /** A chart drawing through the kit that `makeKit` gives (the library's own kit when empty). */
    kChart(QWidget* parent, KitFactory makeKit);
    ~kChart() override;

    /** Creates the window: geometry, parent, the window-class name and the control. False when
     *  the control cannot be made. */
    bool CreateEx(unsigned exStyle, unsigned style, const kRect32s* rect, QWidget* parent, unsigned id);

    kVisualizerType Type() const override { return kVISUALIZER_CHART; }
    /** Takes over the object; any thread. See the class comment. */
    kStatus SetData(void* data) override;
    kStatus CurrentData(void** data) override;

    /** 1 for a kPlot, and for a kArray1, kArrayList or collection of a value type. */
    static int CanVisualize(void* data);

    // ---- conversion of non-plot data (no window needed) ----
    /** Fills the three lists (item type 163) with the points of `collection` and labels them. */
    static kStatus ConvertToPoints(kObject collection, kArrayList lists[3]);
    /** A new plot of one point-set graphic per non-empty list, in red, green and yellow. */
    static kStatus PlotPoints(kArrayList const lists[3], kPlot* plot);
    /** The points' bounds, padded by a tenth of the extent on every side. */
    static kRect32f FindWorld(kArrayList list);

    // ---- public operations; window's thread ----
    void SetXAxisFormatString(const char* format);
    void SetYAxisFormatString(const char* format);
    void SetXAxisScale(double min, double max);
    void SetYAxisScale(double min, double max);
    void SetXAxisAutoScale(int flag);
    void SetYAxisAutoScale(int flag);
    void SetXAxisAutoForceZero(int flag);
    void SetYAxisAutoForceZero(int flag);
    void SetXAxisText(const char* text);
    void SetAxisColor(kColor color);
    void SetGridColor(kColor color);
    void SetWindowColor(kColor color);
    void SetChartFillColor(kColor color);
    void ShowGrid(int flag);
    void ShowXGrid(int flag);
    void ShowYGrid(int flag);
    int GetShowXGrid() const;
    int GetShowYGrid() const;
    void SetHeader(const char* text, kColor color);
    void ShowHeader(int flag);
    void ShowLegend(int flag);
    int AddDataSeries(const char* name, kColor color);
    int GetDataSeriesCount() const;
    void DeleteDataSeries(int series);
    void NewDataPoints(int series, int count, const kPoint64f* points);
    void AddDataPoints(int series, int count, const kPoint64f* points);
    void SetDataSeriesLabel(int series, const char* text);
    void SetDataSeriesTitle(int series, const char* text);
    void GetDataSeriesTitle(int series, char* buffer, int size) const;
    void SetDataSeriesColor(int series, kColor color);
    kColor GetDataSeriesColor(int series) const;
    void SetCurveFillColor(int series, kColor color);
    void SetDataSeriesLineSize(int series, int size);
    void SetDataSeriesPointSize(int series, int size);
    void SetChartType(int series, eChartType type, bool redraw);
    void SetChartType(eChartType type, bool redraw);
    void EnableZoom(int flag);
    void ResetZoom();
    void PercentageZoom(int percent);
    void SetXMarker(int index, double x, kColor color);
    void AddXMarker(double x, kColor color);
    int GetXMarkerCount() const;
    int AddOverlay(kPoint64f point, kColor color, int size, eChartOverlayType type);
    int EditOverlay(int index, kPoint64f point, kColor color, int size);
    int GetOverlayCount() const;
    void Purge();

    // ---- menu ----
    /** Runs a command of the popup menu by its id. */
    void OnCommand(int id);
    /** The popup menu (resource 1; its sub-menu 0 is what a right click shows). */
    QMenu* PopupMenu() const { return popupMenu_; }
    /** Sets the checks and enabled states of the popup menu from the chart's state. */
    void UpdateMenu();
    /** Writes the series as CSV; a failure is reported in a message box when `report` is set. */
    bool SaveData(const std::string& path, bool report);

    vexal::ChartKit* Graph() const { return graph_.get(); }
    int ZoomLevel() const { return zoomLevel_; }
    int StyleOverride() const { return styleOverride_; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool OnCreate();
    void OnRButtonUp(QPoint position);
    void OnDataArrived();
    void OnSaveData();
    void DrawGraphicObject(kGraphic graphic, int& seriesCounter);
    void DrawDataSeries(kGraphic graphic, const void* item, int& seriesCounter);
    void DrawTextA(const void* item);
    void RemoveLabels();
    void DeleteSeriesFrom(int first);
    void Redraw();
    void Invalidate();
    bool HasSeries(int series) const;

    KitFactory makeKit_;
    std::unique_ptr<vexal::ChartKit> graph_;
    int zoomLevel_ = ZOOM_100;
    eChartType chartType_ = CHART_TYPE_LINE;
    QMenu* popupMenu_ = nullptr;
    int styleOverride_ = 0;
    eChartType chosenStyle_ = CHART_TYPE_LINE;
    struct Data; /* the lock, the current plot and the point lists */
    std::unique_ptr<Data> data_;
    std::vector<int> overlays_;
    std::vector<int> labels_;
    std::string lastXTitle_, lastYTitle_;
    /* The resources of the graphic being drawn: id -> record (a later id replaces an earlier one). */
    std::vector<std::pair<k32s, const void*>> resources_;
};

#endif
