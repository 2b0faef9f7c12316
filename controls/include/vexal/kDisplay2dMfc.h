/*
 * Visualizer type 5: the 2-D display window. Made and destroyed only through Construct and
 * Destroy. Until the 2-D display engine is built in, it keeps its switches and shows a summary
 * of its data as text; the interface is the engine-backed one.
 */
#ifndef VEXAL_KDISPLAY2DMFC_H
#define VEXAL_KDISPLAY2DMFC_H

#include <QWidget>
#include <memory>
#include <vexal/kVisualizer.h>

/* 0 none, 1 horizontal (a row), 2 vertical (a column), 3 area. */
typedef k32s kDisplay2dProfiling;
#define kDISPLAY2D_PROFILING_NONE 0
#define kDISPLAY2D_PROFILING_HORIZONTAL 1
#define kDISPLAY2D_PROFILING_VERTICAL 2
#define kDISPLAY2D_PROFILING_AREA 3

struct kDisplay2dMfcState;

class VEXAL_API kDisplay2dMfc : public QWidget, public kVisualizer {
    Q_OBJECT
public:
    static constexpr int WM_DISPLAY_THREAD_EVENT = 0x8064;
    static constexpr int ID_HORZ_SCROLL_BAR = 0x8065;
    static constexpr int ID_VERT_SCROLL_BAR = 0x8066;
    static constexpr int ID_CONTEXT_ITEM_BEGIN = 0x8067;
    static constexpr int ID_CONTEXT_ITEM_END = ID_CONTEXT_ITEM_BEGIN + 97;
    static constexpr int SCROLL_BAR_SPACE_TICKS = 2000;
    static constexpr int SCROLL_BAR_STEPS_PER_PAGE = 5;
    static constexpr int MIN_FRAME_WIDTH = 150;

    /** Makes a display as a child of `parent` at `rect` (x, y, width, height). */
    static kStatus Construct(kDisplay2dMfc** display, unsigned exStyle, unsigned style, const kRect32s* rect,
        QWidget* parent, unsigned id);
    /** Destroys the window and deletes the object. */
    kStatus Destroy();
    /** The display behind a visualizer of type 5, or null for any other visualizer. */
    static kDisplay2dMfc* FromVisualizer(kVisualizer* visualizer);

    kVisualizerType Type() const override { return kVISUALIZER_DISPLAY_2D; }
    /** Always accepts (any thread); the previous object is disposed of. */
    kStatus SetData(void* data) override;
    kStatus SetCallback(kVisualizerCallback* callback) override;
    kStatus CurrentData(void** data) override;
    kStatus Profile(void** data) override;
    kStatus CursorInfo(void* text) override;
    kStatus ProfileInfo(void* text) override;

    static int CanVisualize(void* data);

    /** The engine handle (null until the engine is built in). */
    void* DisplayControl();

    void EnableTitles(int enable);
    int TitlesEnabled() const;
    void EnableAxes(int enable);
    int AxesEnabled() const;
    void EnableLegend(int enable);
    int LegendEnabled() const;
    void EnableGrid(int enable);
    int GridEnabled() const;
    void MaintainAspect(int enable);
    int AspectMaintained() const;
    kDisplay2dProfiling ProfilingType() const;
    /** Sets the profiling type, then tells the host's ProfileModeChanged. */
    void SetProfilingType(kDisplay2dProfiling type);
    void SetZoom(double zx, double zy);
    void EnableScrollBars(int enable);
    int ScrollBarsEnabled() const;
    /** Whether the context menu offers the "Profile" sub-menu. */
    void EnableProfiling(int enable);
    int ProfilingEnabled() const;

    /** The text shown for the current data and switches. */
    QString SummaryText() const;

protected:
    kDisplay2dMfc();
    ~kDisplay2dMfc() override;

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void switchChanged();
    void refresh();

    std::unique_ptr<kDisplay2dMfcState> d_;
};

#endif
