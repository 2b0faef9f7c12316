/*
 * Visualizer type 5: the 2-D display window. It wraps one 2-D display engine (the kDisplay2d_
 * functions, reached through DisplayControl) with its OpenGL drawing child, optional scroll bars
 * and a context menu. Made and destroyed only through Construct and Destroy.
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
class ContextMenu;
class QScrollBar;

namespace vexal {
/* One scroll bar for a page given as fractions of the reference rectangle. */
struct ScrollBarState {
    bool enabled = false;
    int page = 0; /* of SCROLL_BAR_SPACE_TICKS */
    int position = 0;
};
} // namespace vexal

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
    /** Always accepts (any thread); only the newest object waiting for the render thread is kept. */
    kStatus SetData(void* data) override;
    kStatus SetCallback(kVisualizerCallback* callback) override;
    kStatus CurrentData(void** data) override;
    kStatus Profile(void** data) override;
    kStatus CursorInfo(void* text) override;
    kStatus ProfileInfo(void* text) override;

    static int CanVisualize(void* data);

    /** The engine handle (kDisplay2d). */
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

    /** The OpenGL drawing child. */
    QWidget* PlotWidget() const;
    /** Rebuilds the context menu for the current state (shown by ShowContextMenu). */
    ContextMenu* BuildContextMenu();
    void ShowContextMenu(const QPoint& global);
    /** "Save Image": the rendered background to a bitmap file the user chooses. */
    kStatus SaveRenderedBackground();
    /** A bar's page and position for a page start and size (fractions). */
    static vexal::ScrollBarState ScrollBarFor(double start, double size, bool vertical);

protected:
    kDisplay2dMfc();
    ~kDisplay2dMfc() override;

    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    kStatus Init();
    void ClearResources();
    void UpdateLayout();
    void UpdateScrollBars();
    void scrolled(QScrollBar* bar);

    std::unique_ptr<kDisplay2dMfcState> d_;
};

#endif
