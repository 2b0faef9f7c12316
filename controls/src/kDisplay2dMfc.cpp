/*
 * Implements a Qt window that hosts a 2D display engine: a drawing child feeds the engine size and
 * mouse input, and engine events come back to the window through a listener table. The window
 * keeps the last page rectangle the engine reported and converts it to scroll bar ticks, and turns
 * bar movement back into a scroll request. Menu choices travel as numeric codes that are decoded
 * into calls on the window or the engine. The engine's render thread may only post an event, which
 * the window's thread then hands back to the engine. Init must succeed before use, and the engine
 * must be destroyed before the objects it calls.
 */
#include "VisualizerRules.h"
#include "display2d/Display2dContextMenu.h"
#include "display2d/Display2dGlWidget.h"
#include "display2d/kDisplay2d.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <cmath>
#include <vexal/kDisplay2dMfc.h>
#include <vexal/kVisualizerMessages.h>

namespace {

// Codes for choices with several values form unbroken ranges, so a value is the code minus the
// first one: 101 to 104 for profiles, 105 to 110 for zoom, 112 to 115 for demosaic, 116 and 117
// for value maps. A new choice must not run into the next range.
constexpr unsigned kMenuProfileNone = 101;
constexpr unsigned kMenuZoomFirst = 105;
constexpr unsigned kMenuAutoSize = 111;
constexpr unsigned kMenuDemosaicFirst = 112;
constexpr unsigned kMenuValueMapFirst = 116;
constexpr unsigned kMenuKeepAspect = 118;
constexpr unsigned kMenuScrollBars = 119;
constexpr unsigned kMenuTitles = 120;
constexpr unsigned kMenuAxes = 121;
constexpr unsigned kMenuLegend = 122;
constexpr unsigned kMenuGrid = 123;
constexpr unsigned kMenuSaveImage = 124;

} // namespace

// What the drawing child shares with its window.
struct PlotLink {
    // Null until Init has built the engine and again once ClearResources starts, so handlers test
    // it before each use.
    kDisplay2d engine = nullptr;
};

// A drawing child on a platform that cannot show OpenGL: no context, so the canvas draws nothing.
class PlainPlotSurface : public QWidget, public kDisplay2dSurface {
public:
    explicit PlainPlotSurface(QWidget* parent)
        : QWidget(parent)
    {
    }
    bool MakeCurrent() override { return false; }
    void DoneCurrent() override { }
    bool IsPainting() const override { return false; }
    k64u ContextGeneration() const override { return 0; }
    double DpiX() const override { return logicalDpiX(); }
    double DpiY() const override { return logicalDpiY(); }
    bool Repaint() override { return true; }
};

// The drawing child: the engine's canvas surface and the source of its mouse input.
template <typename Base> class PlotWindow : public Base, public PlotLink {
public:
    // The owner is also the Qt parent, so Qt deletes this child with the window and the back
    // pointer cannot outlive its target.
    explicit PlotWindow(kDisplay2dMfc* owner)
        : Base(owner)
        , owner_(owner)
    {
        // Without tracking, Qt reports moves only while a button is held, and the engine's cursor
        // would not follow a plain hover.
        this->setMouseTracking(true);
        this->setFocusPolicy(Qt::ClickFocus);
        this->setObjectName(QStringLiteral("Vantorix::kDisplay2d::PlotWindow"));
    }

    bool Repaint() override
    {
        // Drawn in the paint handler; a hidden window has nothing to show.
        if (this->isVisible())
            this->repaint();
        return true;
    }

protected:
    // The base class handles the new size before the engine hears of it. Resizes that arrive
    // before Init hands over the engine stop at the base class.
    void resizeEvent(QResizeEvent* e) override
    {
        Base::resizeEvent(e);
        if (engine)
            kDisplay2d_Resize(engine, this->width(), this->height());
    }
    // Sends both key states with every mouse event instead of watching key presses. A key pressed
    // or released while another window had the focus is therefore corrected by the next mouse
    // event here.
    void modifiers(Qt::KeyboardModifiers m)
    {
        if (!engine)
            return;
        (m & Qt::ControlModifier) ? kDisplay2d_ModifierDown(engine, kDISPLAY2D_MODIFIER_CONTROL)
                                  : kDisplay2d_ModifierUp(engine, kDISPLAY2D_MODIFIER_CONTROL);
        (m & Qt::ShiftModifier) ? kDisplay2d_ModifierDown(engine, kDISPLAY2D_MODIFIER_SHIFT)
                                : kDisplay2d_ModifierUp(engine, kDISPLAY2D_MODIFIER_SHIFT);
    }
    // Qt counts y downward from the top, the engine upward from the bottom: in a child 200 high, y
    // 30 becomes 170. There is no null test, so callers check the engine first. The name hides
    // QWidget::move inside this class.
    void move(const QPoint& p) { kDisplay2d_MoveCursor(engine, p.x(), this->height() - p.y()); }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        modifiers(e->modifiers());
        if (engine)
            move(e->position().toPoint());
    }
    // Passes -1, -1 directly, without the y flip, to tell the engine that the cursor is no longer
    // over the plot.
    void leaveEvent(QEvent*) override
    {
        if (engine)
            kDisplay2d_MoveCursor(engine, -1, -1);
    }
    // The cursor is moved before the button goes down, so the engine starts the press at the point
    // clicked and not at the last reported move. A right press only takes the focus; its menu
    // waits for the release.
    void mousePressEvent(QMouseEvent* e) override
    {
        modifiers(e->modifiers());
        if (!engine)
            return;
        this->setFocus();
        if (e->button() == Qt::LeftButton || e->button() == Qt::MiddleButton) {
            move(e->position().toPoint());
            kDisplay2d_ButtonDown(
                engine, e->button() == Qt::LeftButton ? kDISPLAY2D_BUTTON_LEFT : kDISPLAY2D_BUTTON_MIDDLE);
        }
    }
    // The menu opens on the right button's release and takes global coordinates, because it is
    // placed on the screen and not inside this child.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        modifiers(e->modifiers());
        if (!engine)
            return;
        if (e->button() == Qt::LeftButton)
            kDisplay2d_ButtonUp(engine, kDISPLAY2D_BUTTON_LEFT);
        else if (e->button() == Qt::MiddleButton)
            kDisplay2d_ButtonUp(engine, kDISPLAY2D_BUTTON_MIDDLE);
        else if (e->button() == Qt::RightButton)
            owner_->ShowContextMenu(e->globalPosition().toPoint());
    }
    void wheelEvent(QWheelEvent* e) override
    {
        modifiers(e->modifiers());
        // Qt gives wheel angles in eighths of a degree, and a usual notch is 120. One notch
        // forward gives 1, two notches back give -2.
        if (engine)
            kDisplay2d_WheelScroll(engine, e->angleDelta().y() / 120);
    }

private:
    kDisplay2dMfc* owner_;
};

// Private state of the window. The engine, listener, menu and layer name are released by
// ClearResources; the widgets are Qt children and go with the window.
struct kDisplay2dMfcState {
    kVisualizerCallback* callback = nullptr;
    // This pointer and the next two refer to one PlotWindow object, seen as a widget, as the
    // engine's surface and as the holder of the engine handle. Its template type differs by
    // platform, so no single class pointer would do.
    QWidget* plot = nullptr;
    kDisplay2dSurface* surface = nullptr;
    PlotLink* link = nullptr;
    ContextMenu* menu = nullptr;
    QScrollBar* horizontal = nullptr;
    QScrollBar* vertical = nullptr;
    QWidget* corner = nullptr;
    kDisplay2d engine = nullptr;
    kDisplay2dListener listener = nullptr;
    // Visible part of the content as fractions of the whole, so 0, 0, 1, 1 shows everything. A
    // negative width or height marks an axis that runs the other way.
    kRect64f page { 0, 0, 1, 1 };
    // Scratch string that BuildContextMenu refills for each layer.
    kString layerName = nullptr;
    int scrollBars = 0;
    int profilingEnabled = 1;
    // True while UpdateScrollBars sets the bars, so that scrolled ignores the signals this causes.
    bool updatingBars = false;
};

namespace {

// Platforms without a window system (offscreen, minimal) cannot compose an OpenGL child and
// crash showing one: there the display keeps its engine and shows an empty area.
bool canShowOpenGl()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// The pointer must have entered void* as a kDisplay2dMfc*, as `this` does in the calls below.
// Passing it as one of its base classes could shift the address and make this cast wrong.
kDisplay2dMfc* ownerOf(void* context)
{
    return static_cast<kDisplay2dMfc*>(context);
}

} // namespace

kDisplay2dMfc::kDisplay2dMfc()
    : d_(std::make_unique<kDisplay2dMfcState>())
{
    setObjectName(QLatin1String(vexal::kCLASS_DISPLAY_2D));
    setMinimumSize(10, 10);
}

// Runs while the child widgets and d_ still exist; Qt deletes the children later, in the QWidget
// destructor.
kDisplay2dMfc::~kDisplay2dMfc()
{
    ClearResources();
}

void kDisplay2dMfc::ClearResources()
{
    // The engine first: its render thread is joined before anything it could post to goes.
    kDisplay2d engine = d_->engine;
    // Both shared handles are cleared before the engine is destroyed, so an event handled in the
    // meantime finds null and leaves the engine alone. The link is null if Init failed before
    // creating the plot.
    d_->engine = nullptr;
    if (d_->link)
        d_->link->engine = nullptr;
    kDisplay2d_Destroy(engine);
    kDisplay2dListener_Destroy(d_->listener);
    d_->listener = nullptr;
    if (d_->menu)
        d_->menu->Destroy();
    d_->menu = nullptr;
    kObject_Destroy(d_->layerName);
    d_->layerName = nullptr;
}

// Builds the window in two stages, because Init can fail and a constructor cannot return a status.
// On failure the half-built window is deleted, any Init error becomes kERROR, and *display is left
// unwritten.
kStatus kDisplay2dMfc::Construct(kDisplay2dMfc** display, unsigned exStyle, unsigned style,
    const kRect32s* rect, QWidget* parent, unsigned id)
{
    if (!display)
        return kERROR_PARAMETER;
    kDisplay2dMfc* created = new (std::nothrow) kDisplay2dMfc();
    if (!created)
        return kERROR_MEMORY;
    created->setParent(parent);
    if (rect)
        created->setGeometry(rect->x, rect->y, rect->width, rect->height);
    created->setProperty("controlId", id);
    const kStatus status = created->Init();
    if (status != kOK) {
        delete created;
        return kERROR;
    }
    // Only the visible bit of style is used, and it is applied after Init so that the window is
    // not shown half built.
    created->setVisible((style & vexal::kWS_VISIBLE) != 0);
    *display = created;
    return kOK;
}

// Creates the parts in the order they depend on each other: the plot before the engine that draws
// on it, the engine before its listener. An early return leaves later members null, and the caller
// is expected to delete the window.
kStatus kDisplay2dMfc::Init()
{
    kStatus status = kString_Construct(&d_->layerName, "");
    if (status != kOK)
        return status;
    if (canShowOpenGl()) {
        auto* plot = new PlotWindow<Display2dGlWidget>(this);
        // The painter reads the handle at each paint instead of capturing it, so paints before the
        // engine exists or after its release do nothing.
        plot->setPainter([plot] {
            if (plot->engine)
                kDisplay2d_Repaint(plot->engine);
        });
        d_->plot = plot;
        d_->surface = plot;
        d_->link = plot;
    } else {
        auto* plot = new PlotWindow<PlainPlotSurface>(this);
        d_->plot = plot;
        d_->surface = plot;
        d_->link = plot;
    }
    d_->plot->setGeometry(0, 0, 10, 10);
    status = ContextMenu::Construct(&d_->menu, ID_CONTEXT_ITEM_BEGIN, 97);
    if (status != kOK)
        return status;
    d_->horizontal = new QScrollBar(Qt::Horizontal, this);
    d_->horizontal->setObjectName(QStringLiteral("horizontalScrollBar"));
    d_->vertical = new QScrollBar(Qt::Vertical, this);
    d_->vertical->setObjectName(QStringLiteral("verticalScrollBar"));
    d_->corner = new QWidget(this);
    for (QScrollBar* bar : { d_->horizontal, d_->vertical }) {
        bar->setRange(0, SCROLL_BAR_SPACE_TICKS - 1);
        bar->setEnabled(false);
        bar->hide();
        // Capturing the bar lets one handler serve both directions; scrolled compares the pointer
        // to tell which one moved.
        connect(bar, &QScrollBar::valueChanged, this, [this, bar](int) { scrolled(bar); });
    }
    d_->corner->hide();

    QPointer<kDisplay2dMfc> self(this);
    const kDisplay2dParams params = { d_->surface, 0,
        [](void* context) {
            // Render thread: post only. The engine is joined before the window goes.
            QCoreApplication::postEvent(ownerOf(context), new vexal::kMessageEvent(WM_DISPLAY_THREAD_EVENT));
            return kOK;
        },
        this };
    status = kDisplay2d_Construct(&d_->engine, &params);
    if (status != kOK)
        return status;
    // From here on, mouse, resize and paint events of the plot reach the engine.
    d_->link->engine = d_->engine;
    // The table is matched by position, so the order of entries matters. The lambdas capture
    // nothing, which lets them become plain function pointers, and find the window through the
    // context. The last two grab and release the mouse, so a drag goes on receiving moves outside
    // the plot.
    static const kDisplay2dListenerFunctions functions = {
        [](void* context, kDisplay2d, k64f, k64f, kDisplay2dAction) {
            // The callback is looked up at each event, so SetCallback may change it or set it to
            // null at any time on the window's thread.
            if (kVisualizerCallback* cb = ownerOf(context)->d_->callback)
                cb->CursorUpdated(ownerOf(context));
        },
        [](void* context, kDisplay2d) {
            if (kVisualizerCallback* cb = ownerOf(context)->d_->callback) {
                cb->CursorUpdated(ownerOf(context));
                cb->ProfileUpdated(ownerOf(context));
            }
        },
        [](void* context, kDisplay2d, const kRect64f* page) {
            // Copied even while the bars are off, so that turning them on later starts from the
            // current page.
            ownerOf(context)->d_->page = *page;
            ownerOf(context)->UpdateScrollBars();
        },
        [](void* context, kDisplay2d) {
            if (kVisualizerCallback* cb = ownerOf(context)->d_->callback)
                cb->ProfileUpdated(ownerOf(context));
        },
        [](void* context, kDisplay2d, kDisplay2dAction) { ownerOf(context)->d_->plot->grabMouse(); },
        [](void* context, kDisplay2d) { ownerOf(context)->d_->plot->releaseMouse(); },
    };
    status = kDisplay2dListener_Construct(&d_->listener, &functions, this);
    if (status == kOK)
        status = kDisplay2d_AddListener(d_->engine, d_->listener);
    d_->page = { 0, 0, 1, 1 };
    UpdateLayout();
    return status;
}

// The window must have come from new, as in Construct, and the pointer is invalid on return.
kStatus kDisplay2dMfc::Destroy()
{
    delete this;
    return kOK;
}

// Returns null for a null visualizer or one of another type, so callers can use it as a type test.
kDisplay2dMfc* kDisplay2dMfc::FromVisualizer(kVisualizer* visualizer)
{
    if (!visualizer || visualizer->Type() != kVISUALIZER_DISPLAY_2D)
        return nullptr;
    return dynamic_cast<kDisplay2dMfc*>(visualizer);
}

int kDisplay2dMfc::CanVisualize(void* data)
{
    return kDisplay2d_CanVisualize(static_cast<kObject>(data));
}

// Without an engine the data is disposed of here and kOK returned, so the caller must not use or
// release it afterwards.
kStatus kDisplay2dMfc::SetData(void* data)
{
    if (!d_->engine) {
        kData_Dispose(static_cast<kObject>(data));
        return kOK;
    }
    return kDisplay2d_SetData(d_->engine, static_cast<kObject>(data));
}

kStatus kDisplay2dMfc::SetCallback(kVisualizerCallback* callback)
{
    // Kept as a plain pointer and never deleted here: it must outlive the window or be reset to
    // null first.
    d_->callback = callback;
    return kOK;
}

kStatus kDisplay2dMfc::CurrentData(void** data)
{
    return kDisplay2d_Data(d_->engine, data);
}

kStatus kDisplay2dMfc::Profile(void** data)
{
    return kDisplay2d_Profile(d_->engine, data);
}

// Asks the engine for its cursor position, then formats the pixel at that position into the
// caller's string.
kStatus kDisplay2dMfc::CursorInfo(void* text)
{
    k64f fx = 0, fy = 0;
    kDisplay2d_CursorPosition(d_->engine, &fx, &fy);
    return kDisplay2d_PixelInfo(d_->engine, fx, fy, static_cast<kString>(text));
}

kStatus kDisplay2dMfc::ProfileInfo(void* text)
{
    static const char* const names[] = { "None", "Horizontal", "Vertical", "Area" };
    const kDisplay2dProfiling p = ProfilingType();
    // The profiling value is the index into the names, so 2 gives "Vertical". A value outside 0 to
    // 3 gives an empty text instead of reading past the table.
    return kString_Import(static_cast<kString>(text), p >= 0 && p <= 3 ? names[p] : "", kFALSE);
}

void* kDisplay2dMfc::DisplayControl()
{
    return d_->engine;
}

void kDisplay2dMfc::EnableTitles(int enable)
{
    kDisplay2d_EnableTitles(d_->engine, enable);
}
int kDisplay2dMfc::TitlesEnabled() const
{
    return kDisplay2d_TitlesEnabled(d_->engine);
}
void kDisplay2dMfc::EnableAxes(int enable)
{
    kDisplay2d_EnableAxes(d_->engine, enable);
}
int kDisplay2dMfc::AxesEnabled() const
{
    return kDisplay2d_AxesEnabled(d_->engine);
}
void kDisplay2dMfc::EnableLegend(int enable)
{
    kDisplay2d_EnableLegend(d_->engine, enable);
}
int kDisplay2dMfc::LegendEnabled() const
{
    return kDisplay2d_LegendEnabled(d_->engine);
}
void kDisplay2dMfc::EnableGrid(int enable)
{
    kDisplay2d_EnableGrid(d_->engine, enable);
}
int kDisplay2dMfc::GridEnabled() const
{
    return kDisplay2d_GridEnabled(d_->engine);
}
void kDisplay2dMfc::MaintainAspect(int enable)
{
    // Scaling mode 1 keeps the aspect ratio and 0 does not; AspectMaintained accepts only 1 as
    // kept.
    kDisplay2d_SetScaling(d_->engine, enable ? 1 : 0);
}
int kDisplay2dMfc::AspectMaintained() const
{
    return kDisplay2d_Scaling(d_->engine) == 1;
}
kDisplay2dProfiling kDisplay2dMfc::ProfilingType() const
{
    return kDisplay2d_Profiling(d_->engine);
}

// The callback is told after the engine has switched, so it can read the new type from
// ProfilingType. It is called even if the type was already set.
void kDisplay2dMfc::SetProfilingType(kDisplay2dProfiling type)
{
    kDisplay2d_SetProfiling(d_->engine, type);
    if (d_->callback)
        d_->callback->ProfileModeChanged(this);
}

void kDisplay2dMfc::SetZoom(double zx, double zy)
{
    // Centres the view first, so the zoom starts from the middle of the content instead of
    // wherever the user had scrolled.
    kDisplay2d_Scroll(d_->engine, 0.5, 0.5);
    kDisplay2d_Zoom(d_->engine, zx, zy);
}

void kDisplay2dMfc::EnableScrollBars(int enable)
{
    d_->scrollBars = enable;
    UpdateScrollBars();
    UpdateLayout();
}
int kDisplay2dMfc::ScrollBarsEnabled() const
{
    return d_->scrollBars;
}
// The flag decides only whether the menu offers the Profile entries; SetProfilingType works
// regardless of it.
void kDisplay2dMfc::EnableProfiling(int enable)
{
    d_->profilingEnabled = enable;
}
int kDisplay2dMfc::ProfilingEnabled() const
{
    return d_->profilingEnabled;
}

QWidget* kDisplay2dMfc::PlotWidget() const
{
    return d_->plot;
}

// Places the children by hand. With bars 16 thick in a 400 by 300 window, the plot gets 384 by
// 284, the bars lie along the bottom and right edges, and the corner widget fills the 16 by 16
// square at 384, 284. The early return covers resizes that arrive while Init is still creating
// children.
void kDisplay2dMfc::UpdateLayout()
{
    if (!d_->plot || !d_->horizontal || !d_->vertical)
        return;
    const int w = std::max(width(), MIN_FRAME_WIDTH), h = std::max(height(), MIN_FRAME_WIDTH);
    const int barHeight = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int barWidth = barHeight;
    if (d_->scrollBars) {
        d_->horizontal->setGeometry(0, h - barHeight, w - barWidth, barHeight);
        d_->vertical->setGeometry(w - barWidth, 0, barWidth, h - barHeight);
        d_->corner->setGeometry(w - barWidth, h - barHeight, barWidth, barHeight);
        d_->horizontal->show();
        d_->vertical->show();
        d_->corner->show();
        d_->plot->setGeometry(0, 0, w - barWidth, h - barHeight);
    } else {
        d_->horizontal->hide();
        d_->vertical->hide();
        d_->corner->hide();
        d_->plot->setGeometry(0, 0, w, h);
    }
}

// Converts one axis of the page to ticks. For start 0.2 and size 0.25, the thumb covers a quarter
// of the range; a horizontal bar stands at 0.2 of it, an upright vertical one at 1 - 0.2 - 0.25 =
// 0.55. A size of 1 or more returns the default state, as everything is visible. The size test is
// negated so that NaN ends there too.
vexal::ScrollBarState kDisplay2dMfc::ScrollBarFor(double start, double size, bool vertical)
{
    vexal::ScrollBarState state;
    // Also no bar for a page that is not finite: nothing to convert to ticks.
    if (!(std::fabs(size) < 1) || !std::isfinite(start))
        return state;
    state.enabled = true;
    // Adding 0.5 before the cast rounds to the nearest tick instead of cutting down.
    state.page = static_cast<int>(std::fabs(size) * SCROLL_BAR_SPACE_TICKS + 0.5);
    // Screen y grows downward: an upright vertical axis is mirrored on its bar.
    const bool mirrored = vertical ? size > 0 : size < 0;
    const double position = mirrored ? 1 - start - std::fabs(size) : start;
    state.position = static_cast<int>(position * SCROLL_BAR_SPACE_TICKS + 0.5);
    return state;
}

void kDisplay2dMfc::UpdateScrollBars()
{
    if (!d_->scrollBars || !d_->horizontal)
        return;
    // Changing range or value can emit valueChanged, which would send the rounded position back to
    // the engine as if the user had scrolled.
    d_->updatingBars = true;
    const vexal::ScrollBarState states[2] = { ScrollBarFor(d_->page.x, d_->page.width, false),
        ScrollBarFor(d_->page.y, d_->page.height, true) };
    QScrollBar* bars[2] = { d_->horizontal, d_->vertical };
    for (int i = 0; i < 2; ++i) {
        bars[i]->setEnabled(states[i].enabled);
        if (!states[i].enabled) {
            // A bar that is not needed shows no thumb, not the last one it had.
            bars[i]->setRange(0, 0);
            continue;
        }
        // The largest value leaves room for the thumb, so value plus page ends exactly at the full
        // range. The range is set before the value because Qt clamps a value to the current range.
        bars[i]->setRange(0, SCROLL_BAR_SPACE_TICKS - states[i].page);
        bars[i]->setPageStep(states[i].page);
        // Adding half the divisor rounds to nearest: with 10 steps per page, a page of 104 gives
        // 10 and 105 gives 11. The minimum of 1 keeps the arrows working on a tiny page.
        bars[i]->setSingleStep(
            std::max(1, (states[i].page + SCROLL_BAR_STEPS_PER_PAGE / 2) / SCROLL_BAR_STEPS_PER_PAGE));
        bars[i]->setValue(states[i].position);
    }
    d_->updatingBars = false;
}

// Reverses ScrollBarFor, but yields the page's centre, which the engine scrolls to. A vertical bar
// at 0.55 with size 0.25 gives 1 - 0.55 - 0.125 = 0.325, the middle of a page starting at 0.2.
void kDisplay2dMfc::scrolled(QScrollBar* bar)
{
    if (d_->updatingBars || !d_->engine)
        return;
    const bool vertical = bar == d_->vertical;
    const double size = vertical ? d_->page.height : d_->page.width;
    const double position = bar->value() / static_cast<double>(SCROLL_BAR_SPACE_TICKS);
    // Must stay the exact opposite of `mirrored` in ScrollBarFor, or dragging a bar would move the
    // view the wrong way.
    const bool direct = vertical ? size <= 0 : size >= 0;
    const double centre = direct ? std::fabs(size / 2) + position : 1 - position - std::fabs(size / 2);
    // The axis whose bar did not move gets -1 in place of a centre.
    kDisplay2d_Scroll(d_->engine, vertical ? -1 : centre, vertical ? centre : -1);
}

namespace {

// Decodes a menu code by range. Switches are flipped from their state at the time of the click,
// and an unknown code is ignored with kOK.
kStatus onMenu(void* owner, unsigned code)
{
    auto* w = ownerOf(owner);
    kDisplay2d e = static_cast<kDisplay2d>(w->DisplayControl());
    if (code >= kMenuProfileNone && code < kMenuProfileNone + 4) {
        w->SetProfilingType(static_cast<kDisplay2dProfiling>(code - kMenuProfileNone));
    } else if (code >= kMenuZoomFirst && code < kMenuZoomFirst + 6) {
        // Each step doubles the factor: code 105 gives 0.5, and 108 gives 0.5 * 8 = 4, the "400%"
        // entry.
        const double z = 0.5 * (1 << (code - kMenuZoomFirst));
        w->SetZoom(z, z);
    } else if (code == kMenuAutoSize) {
        return kDisplay2d_SetSizing(e, kDisplay2d_Sizing(e) == 0 ? 1 : 0);
    } else if (code >= kMenuDemosaicFirst && code < kMenuDemosaicFirst + 4) {
        return kDisplay2d_SetDemosaic(e, static_cast<k32s>(code - kMenuDemosaicFirst));
    } else if (code == kMenuValueMapFirst || code == kMenuValueMapFirst + 1) {
        return kDisplay2d_SetValueMap(e, static_cast<k32s>(code - kMenuValueMapFirst));
    } else if (code == kMenuKeepAspect) {
        w->MaintainAspect(!w->AspectMaintained());
    } else if (code == kMenuScrollBars) {
        w->EnableScrollBars(!w->ScrollBarsEnabled());
    } else if (code == kMenuTitles) {
        w->EnableTitles(!w->TitlesEnabled());
    } else if (code == kMenuAxes) {
        w->EnableAxes(!w->AxesEnabled());
    } else if (code == kMenuLegend) {
        w->EnableLegend(!w->LegendEnabled());
    } else if (code == kMenuGrid) {
        w->EnableGrid(!w->GridEnabled());
    } else if (code == kMenuSaveImage) {
        return w->SaveRenderedBackground();
    }
    return kOK;
}

// Layer entries use their own handler because their code is the bare layer index, which could
// otherwise collide with the menu codes. The index is checked again since the layers may have
// changed after the menu was built.
kStatus onLayer(void* owner, unsigned index)
{
    kDisplay2d e = static_cast<kDisplay2d>(ownerOf(owner)->DisplayControl());
    if (index < kDisplay2d_LayerCount(e))
        kDisplay2d_EnableLayer(e, index, !kDisplay2d_LayerEnabled(e, index));
    return kOK;
}

} // namespace

// Rebuilds the whole menu on each call, so check marks and layer names match the engine's present
// state. The labels in each array must stay in the order of the values that onMenu computes from
// the codes. The window keeps ownership of the returned menu.
ContextMenu* kDisplay2dMfc::BuildContextMenu()
{
    ContextMenu* m = d_->menu;
    kDisplay2d e = d_->engine;
    m->Clear();
    if (d_->profilingEnabled) {
        m->BeginSubMenu("Profile");
        const char* profiles[] = { "None", "Horizontal", "Vertical", "Area" };
        for (unsigned i = 0; i < 4; ++i)
            m->AddItem(profiles[i], kMenuProfileNone + i, onMenu, this, true,
                ProfilingType() == static_cast<int>(i));
        m->EndSubMenu();
        m->AddSeparator();
    }
    m->BeginSubMenu("Layers");
    for (kSize i = 0; i < kDisplay2d_LayerCount(e); ++i) {
        kDisplay2d_LayerName(e, i, d_->layerName);
        m->AddItem(kString_Chars(d_->layerName), static_cast<unsigned>(i), onLayer, this, true,
            kDisplay2d_LayerEnabled(e, i) != 0);
    }
    m->EndSubMenu();
    m->BeginSubMenu("Zoom");
    const char* zooms[] = { "50%", "100%", "200%", "400%", "800%", "1600%" };
    for (unsigned i = 0; i < 6; ++i)
        m->AddItem(zooms[i], kMenuZoomFirst + i, onMenu, this, true, false);
    // Zoom entries carry no check mark: they are one-time commands, and the wheel or a drag may
    // have left any other factor.
    m->EndSubMenu();
    m->BeginSubMenu("Demosaic");
    const char* demosaics[] = { "None", "Reduce", "Bilinear", "Gradient" };
    for (unsigned i = 0; i < 4; ++i)
        m->AddItem(demosaics[i], kMenuDemosaicFirst + i, onMenu, this, true,
            kDisplay2d_Demosaic(e) == static_cast<int>(i));
    m->EndSubMenu();
    m->BeginSubMenu("Value Mapping");
    m->AddItem("Greyscale", kMenuValueMapFirst, onMenu, this, true, kDisplay2d_ValueMap(e) == 0);
    m->AddItem("Color", kMenuValueMapFirst + 1, onMenu, this, true, kDisplay2d_ValueMap(e) == 1);
    m->EndSubMenu();
    m->AddSeparator();
    m->AddItem("Keep Aspect", kMenuKeepAspect, onMenu, this, true, AspectMaintained() != 0);
    m->AddItem("Auto Size Canvas", kMenuAutoSize, onMenu, this, true, kDisplay2d_Sizing(e) == 0);
    m->AddItem("Save Image", kMenuSaveImage, onMenu, this, kDisplay2d_BackgroundValid(e) != 0, false);
    m->AddSeparator();
    m->AddItem("Scroll Bars", kMenuScrollBars, onMenu, this, true, ScrollBarsEnabled() != 0);
    m->AddItem("Titles", kMenuTitles, onMenu, this, true, TitlesEnabled() != 0);
    m->AddItem("Axes", kMenuAxes, onMenu, this, true, AxesEnabled() != 0);
    m->AddItem("Legend", kMenuLegend, onMenu, this, true, LegendEnabled() != 0);
    m->AddItem("Grid", kMenuGrid, onMenu, this, true, GridEnabled() != 0);
    return m;
}

void kDisplay2dMfc::ShowContextMenu(const QPoint& global)
{
    if (!d_->engine)
        return;
    BuildContextMenu()->Track(global.x(), global.y(), this);
}

// Having no valid background, or cancelling the dialog, counts as success and writes nothing. The
// picture is fetched before the dialog opens, and this method must release it.
kStatus kDisplay2dMfc::SaveRenderedBackground()
{
    if (!kDisplay2d_BackgroundValid(d_->engine))
        return kOK;
    void* picture = nullptr;
    kStatus status = kDisplay2d_RenderedBackground(d_->engine, &picture);
    if (status != kOK || !picture)
        return status;
    // An existing file is replaced without asking, as the menu's users expect.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Background Image"),
        QString(), QStringLiteral("Bitmap Image Files (*.bmp)"), nullptr, QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty()) {
        QString file = path;
        // The suffix test ignores case: "scan" becomes "scan.bmp", while "scan.BMP" stays as it
        // is.
        if (!file.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive))
            file += QLatin1String(".bmp");
        status = kImage_Save(static_cast<kImage>(picture), file.toLocal8Bit().constData());
    }
    // Reached after a save, a failed save or a cancel, so the picture is released in each case,
    // and the save's status is still returned.
    kObject_Destroy(static_cast<kObject>(picture));
    return status;
}

// Second half of the render thread's post: it runs on the window's thread, where the engine may
// safely touch widgets and call the listener. Returning true marks the message as handled; other
// events take the normal Qt path.
bool kDisplay2dMfc::event(QEvent* e)
{
    if (e->type() == vexal::MessageEventType(WM_DISPLAY_THREAD_EVENT)) {
        // Ignored once the engine is released.
        if (d_->engine)
            kDisplay2d_ThreadEvent(d_->engine);
        return true;
    }
    return QWidget::event(e);
}

// No Qt layout manages the children, so each resize must place them again.
void kDisplay2dMfc::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    UpdateLayout();
}
