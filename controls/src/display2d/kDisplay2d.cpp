/*
 * Runs an interactive 2-D view: data handed in is built into scenes by the render loop, and the
 * window's thread swaps finished scenes in, turns mouse input into pans, zooms and profile points,
 * and draws the frame. Data goes in through SetData and comes back as a scene in ThreadEvent,
 * which applies and paints it. The live view and profile state belong to the window's thread.
 * Copies published under a lock let the build callback prepare a scene for the view it will be
 * shown in, so a change to that state has to be published after it is made.
 */
#include "display2d/kDisplay2d.h"

#include "display2d/Display2dRenderLoop.h"
#include "display2d/Display2dScenePreparation.h"
#include "display2d/kCpuLoad.h"
#include "display2d/kDisplay2dCanvas.h"
#include "display2d/kDisplay2dDecoration.h"
#include "display2d/kDisplay2dImageItem.h"
#include "display2d/kDisplay2dProfiler.h"
#include "display2d/kDisplay2dScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// Any entry of the table may be null; the functions that call listeners skip it.
struct kDisplay2dListenerClass {
    void* context = nullptr;
    kDisplay2dListenerFunctions functions {};
};

// Owns its canvas, font, scene, decoration, profiler, load meter and loop, which release() takes
// down in a fixed order. The window and the listeners are only borrowed.
struct kDisplay2dClass {
    kDisplay2dParams params {};
    kDisplay2dCanvas canvas = nullptr;
    // Not deleted with the display. A listener has to be removed before it is destroyed, because
    // notify() calls through these pointers.
    std::vector<kDisplay2dListener> listeners;
    std::unique_ptr<Display2dRenderLoop> loop;
    // Replaced only by applyScene, which destroys the one before. An empty scene is put here
    // during construction, so it is set for as long as callers hold the display.
    kDisplay2dScene current = nullptr;
    // This and the value map outlive single scenes: applyScene sets them again on each new one.
    k32s demosaic = 0;
    k32s valueMap = 0;
    k32s profiling = 0;
    // 0 fits the view again whenever a scene brings another world; other values keep the zoom and
    // centre.
    k32s sizing = 0;
    kDisplay2dDecoration decoration = nullptr;
    kDisplay2dProfiler profiler = nullptr;
    kCpuLoad cpu = nullptr;
    kRect32s canvasRect { 0, 0, 0, 0 };
    vexal::ViewState view;
    kRect32f storedWorld { 0, 0, 0, 0 };
    bool shift = false, control = false, other = false;
    k32s action = kDISPLAY2D_ACTION_ZOOM;
    bool actionRunning = false;
    // World point grabbed when a pan starts; the pan keeps it under the cursor.
    double panAnchor[2] = {};
    k32s box[4] = {}; // start x, y, end x, y
    // In canvas pixels, like the box.
    k32s cursor[2] = { -1, -1 };
    // Held in world units so that the point stays on the data while the page moves under it.
    double profilePoint[2] = {};
    kDisplay2dFont defaultFont = nullptr;
    k32s legend = 0;
    // Counts the empty scene of construction too, so a new display starts at 1.
    k64u scenesShown = 0;
    // The view as the window's thread last left it, for the render thread to foresee the view a
    // new scene will be shown in (and prepare the scene for it).
    std::mutex viewLock;
    vexal::ViewState publishedView;
    kRect32f publishedWorld { 0, 0, 0, 0 };
    k32s publishedSizing = 0;
    vexal::DecorationSettings publishedDecoration;
    // The profile kind and world point in force, for the render thread to cut each new scene's
    // background there.
    k32s publishedProfiling = 0;
    double publishedProfilePoint[2] = {};
    k64u profileCuts = 0; // cuts made on the window's thread
};

namespace {

// Call on the window's thread after changing the view, the stored world, the sizing or the
// decoration. The live fields are read by the thread that writes them; only the copies are shared.
void publishView(kDisplay2d d)
{
    std::lock_guard<std::mutex> guard(d->viewLock);
    d->publishedView = d->view;
    d->publishedWorld = d->storedWorld;
    d->publishedSizing = d->sizing;
    d->publishedDecoration = vexal::DecorationSettingsOf(d->decoration);
}

void publishProfile(kDisplay2d d)
{
    // Kind and both coordinates change under one lock, so the render thread can't pair the x of
    // one point with the y of another.
    std::lock_guard<std::mutex> guard(d->viewLock);
    d->publishedProfiling = d->profiling;
    d->publishedProfilePoint[0] = d->profilePoint[0];
    d->publishedProfilePoint[1] = d->profilePoint[1];
}

// The profile kind and point in force, for the render thread.
vexal::ProfileRequest publishedProfile(kDisplay2d d)
{
    std::lock_guard<std::mutex> guard(d->viewLock);
    return { d->publishedProfiling, d->publishedProfilePoint[0], d->publishedProfilePoint[1] };
}

// The view the window's thread will have once it applies a scene of `world` (as applyScene does).
vexal::ViewState foreseenView(kDisplay2d d, const kRect32f& world, vexal::DecorationSettings* decoration)
{
    vexal::ViewState view;
    kRect32f stored;
    k32s sizing;
    {
        // Held only while copying; the fit below works on local values and doesn't keep the
        // window's thread waiting.
        std::lock_guard<std::mutex> guard(d->viewLock);
        view = d->publishedView;
        stored = d->publishedWorld;
        sizing = d->publishedSizing;
        *decoration = d->publishedDecoration;
    }
    // The same test and the same fit as in applyScene. Change them together, or scenes get
    // prepared for a view they are not shown in.
    if (std::memcmp(&world, &stored, sizeof(world)) != 0) {
        view.world = world;
        if (sizing == 0)
            vexal::RefitView(view);
    }
    return view;
}

template <typename F> void notify(kDisplay2d d, F&& call)
{
    // A copy: a callback may add or remove listeners.
    const std::vector<kDisplay2dListener> listeners = d->listeners;
    // A listener removed by a callback is still called in this round, as the copy holds it, so it
    // must not be destroyed before the round ends.
    for (kDisplay2dListener l : listeners)
        call(l);
}

void updateView(kDisplay2d d)
{
    const bool changed = vexal::UpdateView(d->view);
    // Published even when no page could be made, because the plot, zoom or centre may have changed
    // all the same.
    publishView(d);
    if (!changed)
        return;
    const kRect64f page = vexal::PageFractions(d->view);
    // The page is a local variable: listeners have to copy what they want to keep.
    notify(d, [&](kDisplay2dListener l) { kDisplay2dListener_PageUpdated(l, d, &page); });
}

// Drops the user's zoom and centre and fits the stored world. While the plot has no pixels the
// reset still holds, so the first real plot area shows the whole world.
void refit(kDisplay2d d)
{
    d->view.world = d->storedWorld;
    const bool changed = vexal::RefitView(d->view);
    publishView(d);
    if (changed) {
        const kRect64f page = vexal::PageFractions(d->view);
        notify(d, [&](kDisplay2dListener l) { kDisplay2dListener_PageUpdated(l, d, &page); });
    }
}

// The decoration decides how much of the canvas is left for the plot, so this has to follow any
// change to its area or its switches.
void takePlotArea(kDisplay2d d)
{
    kDisplay2dDecoration_PlotArea(d->decoration, &d->view.plot);
    updateView(d);
}

// Takes ownership of the scene and destroys the old one, whatever status it returns. An error
// therefore doesn't mean that the previous scene is still shown.
kStatus applyScene(kDisplay2d d, kDisplay2dScene scene)
{
    kDisplay2dScene old = d->current;
    d->current = scene;
    ++d->scenesShown;
    const kRect32f world = kDisplay2dScene_World(scene);
    // Compares bytes, so 0 and -0 count as different worlds. Scenes that keep the same world leave
    // the user's zoom and centre alone.
    if (std::memcmp(&world, &d->storedWorld, sizeof(world)) != 0) {
        d->storedWorld = world;
        d->view.world = world;
        if (d->sizing == 0)
            refit(d);
    }
    // The scene was built with the modes known when its build began; this brings it to those in
    // force now.
    kStatus status = kDisplay2dScene_SetImageMode(scene, d->demosaic, d->valueMap);
    kDisplay2dDecoration_SetTitle(d->decoration, kDisplay2dScene_Title(scene));
    kDisplay2dDecoration_SetXTitle(d->decoration, kDisplay2dScene_XTitle(scene));
    kDisplay2dDecoration_SetYTitle(d->decoration, kDisplay2dScene_YTitle(scene));
    // Layer switches carry over by position, and only between scenes with equally many layers. If
    // the second of three was off it stays off in the next scene of three, while a scene of four
    // keeps its own settings.
    if (old) {
        const kSize layers = kDisplay2dScene_LayerCount(scene);
        if (layers == kDisplay2dScene_LayerCount(old))
            for (kSize i = 0; i < layers; ++i)
                kDisplay2dScene_EnableLayer(scene, i, kDisplay2dScene_LayerEnabled(old, i));
        kDisplay2dScene_ReleaseFonts(old);
        kDisplay2dScene_Destroy(old);
    }
    // Published again even if refit() already did so, because the titles set above are part of the
    // decoration settings.
    publishView(d);
    // The texts' fonts and extents came made with the scene.
    const kStatus fonts = kDisplay2dScene_FontStatus(scene);
    // The first failure wins: an image mode error hides a font error.
    status = status == kOK ? fonts : status;
    // Told last, when the new scene is in place and the old one is gone, so a callback that
    // queries the display sees the new data.
    notify(d, [&](kDisplay2dListener l) { kDisplay2dListener_DataUpdated(l, d); });
    return status;
}

// World point of a fraction of the reference rectangle, and back.
double fractionToWorld(const kDisplay2d d, int axis, double f)
{
    // The fraction is measured from the low edge over the absolute width, so it grows with the
    // world value on a flipped axis too.
    const kRect32f& r = d->view.reference;
    return axis == 0 ? r.x + f * std::fabs(r.width) : r.y + f * std::fabs(r.height);
}

double worldToFraction(const kDisplay2d d, int axis, double v)
{
    const kRect32f& r = d->view.reference;
    return axis == 0 ? (v - r.x) / std::fabs(r.width) : (v - r.y) / std::fabs(r.height);
}

bool inRange(double v, double start, double size)
{
    // Takes a negative size as well: start 10 with size -4 covers 6 to 10.
    const double lo = std::min(start, start + size), hi = std::max(start, start + size);
    return v >= lo && v <= hi;
}

// The world point is inside the page and the world rectangle (bounds included).
bool visibleInWorld(const kDisplay2d d, double x, double y)
{
    const kRect32f& p = d->view.page;
    const kRect32f& w = d->storedWorld;
    return inRange(x, p.x, std::fabs(p.width)) && inRange(y, p.y, std::fabs(p.height))
        && inRange(x, w.x, std::fabs(w.width)) && inRange(y, w.y, std::fabs(w.height));
}

kDisplay2dImageItem background(const kDisplay2d d)
{
    return d->current ? kDisplay2dScene_Background(d->current) : nullptr;
}

// Both far edges count as inside: a plot at 10 with width 200 accepts 10 to 210, the same range
// the zoom box is clamped to.
bool cursorInPlot(const kDisplay2d d)
{
    const kRect32s& p = d->view.plot;
    return d->cursor[0] >= p.x && d->cursor[0] <= p.x + p.width && d->cursor[1] >= p.y
        && d->cursor[1] <= p.y + p.height;
}

// Uses the view as it is now, so the result changes when the page moves even if the cursor
// doesn't. The plot must have pixels, since the mapping divides by its size.
double cursorWorld(const kDisplay2d d, int axis)
{
    return vexal::PixelToWorld(d->view, axis, d->cursor[axis]);
}

kStatus drawOverlays(kDisplay2d d)
{
    kDisplay2dCanvas c = d->canvas;
    kStatus status = kOK;
    // A box without width or height is not drawn, so a plain click shows none.
    if (d->actionRunning && d->action == kDISPLAY2D_ACTION_ZOOM && d->box[0] != d->box[2]
        && d->box[1] != d->box[3]) {
        // The half pixel puts the one pixel wide outline on pixel centres: a box from 10 to 20 is
        // drawn from 10.5 to 19.5.
        const float x0 = std::min(d->box[0], d->box[2]) + 0.5f, x1 = std::max(d->box[0], d->box[2]) - 0.5f;
        const float y0 = std::min(d->box[1], d->box[3]) + 0.5f, y1 = std::max(d->box[1], d->box[3]) - 0.5f;
        kDisplay2dCanvas_SetFillMode(c, kDISPLAY2D_FILL_OUTLINE);
        kDisplay2dCanvas_SetLineColor(c, 0xFFD3D3D3);
        kDisplay2dCanvas_SetLineWidth(c, 1);
        kDisplay2dCanvas_SetBlendMode(c, 2);
        status = kDisplay2dCanvas_DrawRect32f(c, x0, y0, x1 - x0, y1 - y0);
        // Back to the mode drawFrame had set, as the legend is still to be drawn after the
        // overlays.
        kDisplay2dCanvas_SetBlendMode(c, 1);
    }
    if (status == kOK && d->profiling != 0) {
        const double px = vexal::WorldToPixel(d->view, 0, d->profilePoint[0]);
        const double py = vexal::WorldToPixel(d->view, 1, d->profilePoint[1]);
        // Has to come before the casts, because converting a double outside the integer's range is
        // undefined. The bound of 1e9 also leaves room to add plot sizes without overflow.
        // Returning here leaves no blend mode changed.
        if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) > 1e9 || std::fabs(py) > 1e9)
            return status;
        const k32s x = static_cast<k32s>(std::round(px)), y = static_cast<k32s>(std::round(py));
        const kRect32s& p = d->view.plot;
        kDisplay2dCanvas_SetBlendMode(c, 2);
        kDisplay2dCanvas_SetLineColor(c, 0xFF00C800);
        kDisplay2dCanvas_SetLineWidth(c, 1);
        kDisplay2dCanvas_SetFillMode(c, kDISPLAY2D_FILL_ONLY);
        // A row profile gets a horizontal line through the point and a column profile a vertical
        // one; an area profile shows only the dot.
        if (d->profiling == 1) {
            const kPoint32s line[2] = { { p.x, y }, { p.x + p.width, y } };
            status = kDisplay2dCanvas_DrawLines32s(c, line, 2, 1);
        } else if (d->profiling == 2) {
            const kPoint32s line[2] = { { x, p.y }, { x, p.y + p.height } };
            status = kDisplay2dCanvas_DrawLines32s(c, line, 2, 1);
        }
        kDisplay2dCanvas_SetBlendMode(c, 0);
        kDisplay2dCanvas_SetLineColor(c, 0xFFFF0000);
        kDisplay2dCanvas_SetFillColor(c, 0xFFFF0000);
        // Three pixels wide around the point: x = 100 covers 99 to 101.
        const kRect32s dot = { x - 1, y - 1, 3, 3 };
        if (status == kOK)
            status = kDisplay2dCanvas_DrawEllipses32s(c, &dot, 1, 1);
        kDisplay2dCanvas_SetBlendMode(c, 1);
    }
    return status;
}

// Draws back to front: decoration, scene inside the plot, grid, overlays, legend. Each part sets
// the viewport and modes the next relies on, so moving one means checking those calls as well.
kStatus drawFrame(kDisplay2d d)
{
    // Before the first Resize there is nothing to draw on, which counts as success.
    if (d->canvasRect.width <= 0 || d->canvasRect.height <= 0)
        return kOK;
    kDisplay2dCanvas c = d->canvas;
    kStatus status = kDisplay2dCanvas_Clear(c);
    if (status != kOK)
        return status;
    // Keeps the first error and lets the later setup calls still run.
    auto keep = [&status](kStatus s) {
        if (status == kOK)
            status = s;
    };
    // Viewport and world get the same size, so one unit is one pixel for the decoration.
    keep(kDisplay2dCanvas_SetViewport(c, 0, 0, d->canvasRect.width, d->canvasRect.height));
    keep(kDisplay2dCanvas_SetWorld(
        c, 0, 0, static_cast<k32f>(d->canvasRect.width), static_cast<k32f>(d->canvasRect.height)));
    keep(kDisplay2dDecoration_SetWorld(d->decoration, &d->view.page));
    // Hands over the layout the render thread made with the scene; it has to come before the draw
    // that can use it.
    vexal::OfferDecorationPlan(d->decoration, vexal::SceneDecorationPlan(d->current));
    kDisplay2dCanvas_SetSmoothing(c, 0);
    kDisplay2dCanvas_SetBlendMode(c, 0);
    if (status == kOK)
        keep(kDisplay2dDecoration_Draw(d->decoration));
    kDisplay2dCanvas_SetSmoothing(c, 1);
    kDisplay2dCanvas_SetBlendMode(c, 1);
    const kRect32s& p = d->view.plot;
    const bool plotShown = p.width >= 0 && p.height >= 0;
    // Limits the scene to the plot; the scene then maps the page onto this viewport.
    keep(kDisplay2dCanvas_SetViewport(c, p.x, p.y, p.width, p.height));
    if (status == kOK && d->current && plotShown)
        keep(kDisplay2dScene_Draw(d->current, &d->view.page));
    kDisplay2dCanvas_SetSmoothing(c, 0);
    // Grid and overlays in canvas pixels over the whole canvas.
    keep(kDisplay2dCanvas_SetViewport(c, 0, 0, d->canvasRect.width, d->canvasRect.height));
    keep(kDisplay2dCanvas_SetWorld(
        c, 0, 0, static_cast<k32f>(d->canvasRect.width), static_cast<k32f>(d->canvasRect.height)));
    if (status == kOK)
        keep(kDisplay2dDecoration_DrawGrid(d->decoration));
    if (status == kOK)
        keep(drawOverlays(d));
    if (status == kOK && d->legend && d->current && plotShown)
        keep(kDisplay2dScene_DrawLegend(d->current, &d->canvasRect));
    // Presented even after a drawing error, so what did get drawn still appears. That earlier
    // error is the one returned.
    const kStatus presented = kDisplay2dCanvas_Present(c);
    return status == kOK ? presented : status;
}

// Serves both destruction and a construction that stopped halfway, which is why the loop, scene
// and font are tested first.
void release(kDisplay2d d)
{
    // The loop goes first: its callbacks use the display, canvas, font, profiler and load meter,
    // so none of these may go while it can still call them.
    if (d->loop)
        d->loop->Release();
    d->loop.reset();
    // The scene's fonts and the default font are given back before the canvas that made or lent
    // them is destroyed.
    if (d->current) {
        kDisplay2dScene_ReleaseFonts(d->current);
        kDisplay2dScene_Destroy(d->current);
        d->current = nullptr;
    }
    kDisplay2dProfiler_Destroy(d->profiler);
    kDisplay2dDecoration_Destroy(d->decoration);
    if (d->defaultFont)
        kDisplay2dCanvas_ReleaseFont(d->canvas, d->defaultFont);
    kDisplay2dCanvas_Destroy(d->canvas);
    kCpuLoad_Destroy(d->cpu);
}

} // namespace

// Each step runs only if those before it succeeded, and the loop comes last because its callbacks
// need everything else. The caller's handle is written only on success.
kStatus kDisplay2d_Construct(kDisplay2d* display, const kDisplay2dParams* params)
{
    if (!display || !params || !params->window)
        return kERROR_PARAMETER;
    auto* d = new (std::nothrow) kDisplay2dClass();
    if (!d)
        return kERROR_MEMORY;
    // The record is copied, but the window it points to has to outlive the display.
    d->params = *params;
    kStatus status = kDisplay2dCanvas_Construct(&d->canvas, params->window, params->unused);
    if (status == kOK)
        status = kDisplay2dCanvas_CreateFont(d->canvas, 1, "Arial", 0, 8, &d->defaultFont);
    if (status == kOK)
        status = kCpuLoad_Construct(&d->cpu, nullptr);
    // A scene without data, so that there is something to draw and query before the first SetData.
    kDisplay2dScene empty = nullptr;
    if (status == kOK)
        status = kDisplay2dScene_Construct(&empty, d->canvas, d->defaultFont, nullptr, 0, 0);
    if (status == kOK)
        status = kDisplay2dDecoration_Construct(&d->decoration, d->canvas);
    if (status == kOK) {
        kDisplay2dDecoration_EnableAxes(d->decoration, 1);
        kDisplay2dDecoration_EnableTitles(d->decoration, 0);
        kDisplay2dDecoration_EnableGrid(d->decoration, 0);
        status = kDisplay2dProfiler_Construct(&d->profiler);
    }
    if (status == kOK) {
        // Also publishes the view, which must happen before the render thread can ask for it.
        status = applyScene(d, empty);
        // applyScene owns the scene from here on, even if it failed; clearing the pointer keeps
        // the cleanup below from destroying it twice.
        empty = nullptr;
    }
    if (status == kOK) {
        kDisplay2dCanvas canvas = d->canvas;
        kDisplay2dFont font = d->defaultFont;
        kCpuLoad cpu = d->cpu;
        const kDisplay2dParams p = d->params;
        try {
            d->loop = std::make_unique<Display2dRenderLoop>(
                [d, canvas, font](kObject data, k32s demosaic, k32s valueMap, kDisplay2dScene* scene) {
                    const kStatus status
                        = kDisplay2dScene_Construct(scene, canvas, font, data, demosaic, valueMap);
                    if (status != kOK)
                        return status;
                    // Made here for the view the window will show it in.
                    vexal::DecorationSettings decoration;
                    // The view is foreseen from this scene's own world, so it has to be built
                    // first. Preparing only saves the window's thread work, and its outcome
                    // doesn't change the status of the build.
                    const vexal::ViewState view = foreseenView(d, kDisplay2dScene_World(*scene), &decoration);
                    vexal::PrepareSceneForView(*scene, view, decoration, publishedProfile(d), d->profiler);
                    return kOK;
                },
                [cpu] {
                    // Starts from the value that leaves the frame period as it is.
                    k64f load = kCPU_LOAD_UNKNOWN;
                    kCpuLoad_Update(cpu, &load);
                    return load;
                },
                [p] {
                    if (p.onThreadEvent)
                        p.onThreadEvent(p.context);
                });
            // From here on the callbacks may run, so all they use has to be ready.
            status = d->loop->Start();
        } catch (const std::bad_alloc&) {
            // Covers the loop and the storage of its callbacks; the exception must not leave this
            // C style interface.
            status = kERROR_MEMORY;
        }
    }
    if (status != kOK) {
        kDisplay2dScene_Destroy(empty);
        release(d);
        delete d;
        return status;
    }
    *display = d;
    return kOK;
}

kStatus kDisplay2d_Destroy(kDisplay2d d)
{
    if (!d)
        return kOK;
    release(d);
    delete d;
    return kOK;
}

// Returns without showing anything: the scene appears once ThreadEvent has fetched it from the
// loop.
kStatus kDisplay2d_SetData(kDisplay2d d, kObject data)
{
    return d->loop->SetData(data);
}

// Must run on the window's thread, since it swaps the scene and draws. Without a finished scene it
// only repaints.
kStatus kDisplay2d_ThreadEvent(kDisplay2d d)
{
    kStatus status = kOK;
    if (kDisplay2dScene scene = d->loop->TakeBuiltScene())
        status = applyScene(d, scene);
    const kStatus painted = kDisplay2d_Repaint(d);
    return status == kOK ? painted : status;
}

// When the window paints itself, the frame is drawn in a nested call made while IsPainting is
// true. This call then returns kOK, and the status of that frame goes to the paint handler
// instead.
kStatus kDisplay2d_Repaint(kDisplay2d d)
{
    kDisplay2dSurface* surface = d->params.window;
    // A window draws in its own paint handler: ask it to paint now, and it calls back.
    if (!surface->IsPainting() && surface->Repaint())
        return kOK;
    return drawFrame(d);
}

kStatus kDisplay2d_SetFrameRateInfo(kDisplay2d d, const kDisplay2dFrameRateInfo* info)
{
    d->loop->SetFrameRateInfo(*info);
    return kOK;
}

kStatus kDisplay2d_FrameRateInfo(kDisplay2d d, kDisplay2dFrameRateInfo* info)
{
    *info = d->loop->FrameRateInfo();
    return kOK;
}

k32s kDisplay2d_CanVisualize(kObject data)
{
    return kDisplay2dScene_CanVisualize(data);
}

// Makes one switch and its getter. The plot area is fetched again after the switch, as the
// decoration may now need more or less room, and that also updates and publishes the view.
#define DECORATION_SWITCH(Name, Getter)                                                                      \
    kStatus kDisplay2d_Enable##Name(kDisplay2d d, k32s enable)                                               \
    {                                                                                                        \
        kDisplay2dDecoration_Enable##Name(d->decoration, enable);                                            \
        takePlotArea(d);                                                                                     \
        return kDisplay2d_Repaint(d);                                                                        \
    }                                                                                                        \
    k32s kDisplay2d_##Getter(kDisplay2d d)                                                                   \
    {                                                                                                        \
        return kDisplay2dDecoration_##Getter(d->decoration);                                                 \
    }
DECORATION_SWITCH(Titles, TitlesEnabled)
DECORATION_SWITCH(Axes, AxesEnabled)
DECORATION_SWITCH(Grid, GridEnabled)
#undef DECORATION_SWITCH

kStatus kDisplay2d_EnableLegend(kDisplay2d d, k32s enable)
{
    // Takes no room from the plot, so unlike the decoration switches it needs no new plot area.
    d->legend = enable;
    return kDisplay2d_Repaint(d);
}
k32s kDisplay2d_LegendEnabled(kDisplay2d d)
{
    return d->legend;
}
// Keeps the last point, which is the world origin until a drag has set one, and publishes the kind
// so that new scenes come with a cut of it.
kStatus kDisplay2d_SetProfiling(kDisplay2d d, k32s profiling)
{
    d->profiling = profiling;
    publishProfile(d);
    return kDisplay2d_Repaint(d);
}
k32s kDisplay2d_Profiling(kDisplay2d d)
{
    return d->profiling;
}
kStatus kDisplay2d_SetScaling(kDisplay2d d, k32s scaling)
{
    // Zoom is relative to the fitted scale, so a new scaling starts from a fresh fit instead of
    // carrying the old zoom over.
    d->view.scaling = scaling;
    refit(d);
    return kDisplay2d_Repaint(d);
}
k32s kDisplay2d_Scaling(kDisplay2d d)
{
    return d->view.scaling;
}
// Doesn't touch the present view; the value counts when the next scene with another world arrives.
kStatus kDisplay2d_SetSizing(kDisplay2d d, k32s sizing)
{
    d->sizing = sizing;
    publishView(d);
    return kOK;
}
k32s kDisplay2d_Sizing(kDisplay2d d)
{
    return d->sizing;
}

static kStatus setImageMode(kDisplay2d d, k32s demosaic, k32s valueMap)
{
    d->demosaic = demosaic;
    d->valueMap = valueMap;
    // The loop gets the modes for scenes still to be built, and the call below changes the one on
    // show.
    d->loop->SetModes(demosaic, valueMap);
    kStatus status = d->current ? kDisplay2dScene_SetImageMode(d->current, demosaic, valueMap) : kOK;
    const kStatus painted = kDisplay2d_Repaint(d);
    notify(d, [&](kDisplay2dListener l) { kDisplay2dListener_DataUpdated(l, d); });
    return status == kOK ? painted : status;
}
kStatus kDisplay2d_SetDemosaic(kDisplay2d d, k32s demosaic)
{
    return setImageMode(d, demosaic, d->valueMap);
}
k32s kDisplay2d_Demosaic(kDisplay2d d)
{
    return d->demosaic;
}
kStatus kDisplay2d_SetValueMap(kDisplay2d d, k32s valueMap)
{
    return setImageMode(d, d->demosaic, valueMap);
}
k32s kDisplay2d_ValueMap(kDisplay2d d)
{
    return d->valueMap;
}
kStatus kDisplay2d_SetPaletteColor(kDisplay2d, k32s, kColor)
{
    return kOK;
}
kColor kDisplay2d_PaletteColor(kDisplay2d, k32s)
{
    return 0xFF000000;
}
kStatus kDisplay2d_SetSelectionHandler(kDisplay2d, void*, void*)
{
    return kERROR_NOTIMPL;
}

kSize kDisplay2d_LayerCount(kDisplay2d d)
{
    // Gives 0 without a scene, so the index checks below also guard against a missing one.
    return d->current ? kDisplay2dScene_LayerCount(d->current) : 0;
}
kStatus kDisplay2d_LayerName(kDisplay2d d, kSize index, kString text)
{
    if (index >= kDisplay2d_LayerCount(d))
        return kERROR;
    return kString_Import(text, kDisplay2dScene_LayerName(d->current, index), kFALSE);
}
k32s kDisplay2d_LayerEnabled(kDisplay2d d, kSize index)
{
    return index < kDisplay2d_LayerCount(d) ? kDisplay2dScene_LayerEnabled(d->current, index) : 0;
}
kStatus kDisplay2d_EnableLayer(kDisplay2d d, kSize index, k32s enabled)
{
    if (index >= kDisplay2d_LayerCount(d))
        return kERROR;
    kDisplay2dScene_EnableLayer(d->current, index, enabled);
    return kDisplay2d_Repaint(d);
}

// Records the new size and updates the view but draws nothing; the frame follows with the next
// repaint.
kStatus kDisplay2d_Resize(kDisplay2d d, k32s width, k32s height)
{
    d->canvasRect = { 0, 0, width, height };
    kDisplay2dDecoration_SetArea(d->decoration, &d->canvasRect);
    takePlotArea(d);
    return kOK;
}

kStatus kDisplay2d_Zoom(kDisplay2d d, k64f zx, k64f zy)
{
    // The arguments are magnifications while the view stores the share shown: 4 becomes 0.25, a
    // quarter of the fitted extent.
    d->view.zoom[0] = 1 / zx;
    d->view.zoom[1] = 1 / zy;
    updateView(d);
    return kDisplay2d_Repaint(d);
}

// Moves the centre to a fraction of the reference rectangle. A negative fraction leaves its axis
// alone, so -1 and 0.5 scroll only y, to the middle of the world.
kStatus kDisplay2d_Scroll(kDisplay2d d, k64f fx, k64f fy)
{
    if (fx >= 0)
        d->view.centre[0] = fractionToWorld(d, 0, fx);
    if (fy >= 0)
        d->view.centre[1] = fractionToWorld(d, 1, fy);
    updateView(d);
    return kDisplay2d_Repaint(d);
}

kStatus kDisplay2d_PageInfo(kDisplay2d d, kRect64f* page)
{
    *page = vexal::PageFractions(d->view);
    return kOK;
}

kStatus kDisplay2d_DataRect(kDisplay2d d, kRect64f* rect)
{
    // A fitted world with independent scaling starts at 0.25 and is 0.5 wide, as the reference is
    // twice its size. The width keeps its sign on a flipped axis.
    const kRect32f& w = d->storedWorld;
    const kRect32f& r = d->view.reference;
    *rect = { (w.x - r.x) / std::fabs(r.width), (w.y - r.y) / std::fabs(r.height),
        w.width / std::fabs(r.width), w.height / std::fabs(r.height) };
    return kOK;
}

kStatus kDisplay2d_PixelResolution(kDisplay2d d, k64f* dx, k64f* dy)
{
    // The result is in reference fractions per pixel, not world units: a page of 0.5 across 200
    // pixels gives 0.0025. The plot must have pixels.
    const kRect64f page = vexal::PageFractions(d->view);
    *dx = std::fabs(page.width) / d->view.plot.width;
    *dy = std::fabs(page.height) / d->view.plot.height;
    return kOK;
}

kStatus kDisplay2d_CursorPosition(kDisplay2d d, k64f* fx, k64f* fy)
{
    *fx = worldToFraction(d, 0, cursorWorld(d, 0));
    *fy = worldToFraction(d, 1, cursorWorld(d, 1));
    return kOK;
}

// Records the cursor first, because the world positions below are all read from it, then advances
// the running action and tells the listeners, which happens on moves without an action too.
kStatus kDisplay2d_MoveCursor(kDisplay2d d, k32s x, k32s y)
{
    d->cursor[0] = x;
    d->cursor[1] = y;
    if (d->actionRunning) {
        if (d->action == kDISPLAY2D_ACTION_PROFILE) {
            d->profilePoint[0] = cursorWorld(d, 0);
            d->profilePoint[1] = cursorWorld(d, 1);
            publishProfile(d);
        } else if (d->action == kDISPLAY2D_ACTION_ZOOM) {
            const kRect32s& p = d->view.plot;
            // Keeps the box inside the plot when the cursor is dragged out of it.
            d->box[2] = std::clamp(x, p.x, p.x + p.width);
            d->box[3] = std::clamp(y, p.y, p.y + p.height);
        } else {
            // Moves the page so that the grabbed point is under the cursor again: with 40 grabbed
            // and 43 now under it, the centre moves by -3. Each move starts from the page as it
            // stands, so errors don't add up.
            d->view.centre[0] += d->panAnchor[0] - cursorWorld(d, 0);
            d->view.centre[1] += d->panAnchor[1] - cursorWorld(d, 1);
            updateView(d);
        }
        kDisplay2d_Repaint(d);
    }
    k64f fx = 0, fy = 0;
    // Asked after the view has moved, so the listeners get the position on the new page.
    kDisplay2d_CursorPosition(d, &fx, &fy);
    notify(d, [&](kDisplay2dListener l) { kDisplay2dListener_ProfilerUpdated(l, d); });
    notify(d, [&](kDisplay2dListener l) {
        kDisplay2dListener_CursorUpdated(l, d, fx, fy, kDISPLAY2D_ACTION_ZOOM);
    });
    return kOK;
}

kStatus kDisplay2d_ButtonDown(kDisplay2d d, k32s button)
{
    // One action at a time: a second button pressed during a drag is ignored.
    if (d->actionRunning || !cursorInPlot(d)
        || (button != kDISPLAY2D_BUTTON_LEFT && button != kDISPLAY2D_BUTTON_MIDDLE))
        return kOK;
    // The middle button or Control zooms whatever the profiling mode; otherwise the left button
    // sets the profile point if profiling is on, and pans if not.
    if (button == kDISPLAY2D_BUTTON_MIDDLE || d->control) {
        d->action = kDISPLAY2D_ACTION_ZOOM;
        // Start and end are made equal, which ButtonUp takes as a click if the cursor doesn't
        // move.
        d->box[0] = d->box[2] = d->cursor[0];
        d->box[1] = d->box[3] = d->cursor[1];
    } else if (d->profiling != 0) {
        d->action = kDISPLAY2D_ACTION_PROFILE;
        d->profilePoint[0] = cursorWorld(d, 0);
        d->profilePoint[1] = cursorWorld(d, 1);
        publishProfile(d);
    } else {
        d->action = kDISPLAY2D_ACTION_PAN;
        d->box[0] = d->box[2] = d->cursor[0];
        d->box[1] = d->box[3] = d->cursor[1];
        d->panAnchor[0] = cursorWorld(d, 0);
        d->panAnchor[1] = cursorWorld(d, 1);
    }
    d->actionRunning = true;
    const kDisplay2dAction action = static_cast<kDisplay2dAction>(d->action);
    notify(d, [&](kDisplay2dListener l) { kDisplay2dListener_ActionStarted(l, d, action); });
    return kDisplay2d_Repaint(d);
}

// Any button ends the running action. Pans and profile points were applied while moving, so only a
// zoom still has work to do here.
kStatus kDisplay2d_ButtonUp(kDisplay2d d, k32s)
{
    if (d->actionRunning) {
        if (d->action == kDISPLAY2D_ACTION_ZOOM) {
            if (d->box[0] == d->box[2] && d->box[1] == d->box[3]) {
                // A click zooms by 2 about its point, or back out by 2 while Shift is held.
                vexal::ZoomAt(d->view, vexal::PixelToWorld(d->view, 0, d->box[0]),
                    vexal::PixelToWorld(d->view, 1, d->box[1]), d->shift ? 0.5 : 2.0);
                // ZoomAt has already worked out the page; this run publishes it and tells the
                // listeners.
                updateView(d);
            } else {
                const k32s x0 = std::min(d->box[0], d->box[2]), x1 = std::max(d->box[0], d->box[2]);
                const k32s y0 = std::min(d->box[1], d->box[3]), y1 = std::max(d->box[1], d->box[3]);
                // A box of 4 pixels or less on either side changes nothing, so a slightly shaky
                // click doesn't zoom in far.
                if (x1 - x0 > 4 && y1 - y0 > 4) {
                    const double wx0 = vexal::PixelToWorld(d->view, 0, x0),
                                 wx1 = vexal::PixelToWorld(d->view, 0, x1);
                    const double wy0 = vexal::PixelToWorld(d->view, 1, y0),
                                 wy1 = vexal::PixelToWorld(d->view, 1, y1);
                    d->view.centre[0] = std::min(wx0, wx1) + std::fabs(wx1 - wx0) / 2;
                    d->view.centre[1] = std::min(wy0, wy1) + std::fabs(wy1 - wy0) / 2;
                    // A box over 50 of 200 pixels takes a zoom of 1 to 0.25. At kept aspect
                    // UpdateView then uses the larger zoom of the two axes, so the whole box stays
                    // in view.
                    d->view.zoom[0] *= std::fabs((wx1 - wx0) / d->view.page.width);
                    d->view.zoom[1] *= std::fabs((wy1 - wy0) / d->view.page.height);
                    updateView(d);
                }
            }
        }
        // Cleared before the listeners are told, so a callback may start a new action.
        d->actionRunning = false;
        notify(d, [&](kDisplay2dListener l) { kDisplay2dListener_ActionCompleted(l, d); });
    }
    return kDisplay2d_Repaint(d);
}

kStatus kDisplay2d_WheelScroll(kDisplay2d d, k32s steps)
{
    kStatus status = kOK;
    if (!d->actionRunning && cursorInPlot(d) && steps != 0) {
        // Bounded: zoom limits stop any number of steps.
        const double k = std::pow(1.414213562373, std::clamp(steps, -64, 64));
        // Positive steps zoom in: two give k = 2 and halve the page, two back restore it. The
        // cursor's world point is read before the zoom changes it.
        vexal::ZoomAt(d->view, cursorWorld(d, 0), cursorWorld(d, 1), k);
        updateView(d);
        status = kDisplay2d_Repaint(d);
    }
    notify(d, [&](kDisplay2dListener l) { kDisplay2dListener_ProfilerUpdated(l, d); });
    return status;
}

// Gives null for an unknown modifier, which the callers ignore. Control is read when a button goes
// down, Shift when it comes up.
static bool* modifierFlag(kDisplay2d d, k32s modifier)
{
    switch (modifier) {
    case kDISPLAY2D_MODIFIER_CONTROL:
        return &d->control;
    case kDISPLAY2D_MODIFIER_SHIFT:
        return &d->shift;
    case kDISPLAY2D_MODIFIER_OTHER:
        return &d->other;
    default:
        return nullptr;
    }
}
kStatus kDisplay2d_ModifierDown(kDisplay2d d, k32s modifier)
{
    if (bool* flag = modifierFlag(d, modifier))
        *flag = true;
    return kOK;
}
kStatus kDisplay2d_ModifierUp(kDisplay2d d, k32s modifier)
{
    if (bool* flag = modifierFlag(d, modifier))
        *flag = false;
    return kOK;
}

k32s kDisplay2d_BackgroundValid(kDisplay2d d)
{
    return background(d) ? 1 : 0;
}
k32s kDisplay2d_BackgroundSupportsValueMap(kDisplay2d d)
{
    return background(d) ? kDisplay2dImageItem_SupportsValueMap(background(d)) : 0;
}
k32s kDisplay2d_BackgroundSupportsDemosaic(kDisplay2d d)
{
    return background(d) ? kDisplay2dImageItem_SupportsDemosaic(background(d)) : 0;
}

// Hands out a copy that belongs to the caller, so it stays usable after the scene is replaced. No
// source is not an error: the result is null with kOK.
static kStatus cloneOf(kObject source, void** out)
{
    *out = nullptr;
    if (!source)
        return kOK;
    kObject copy = nullptr;
    const kStatus status = kData_Clone(&copy, source);
    if (status == kOK)
        *out = copy;
    return status;
}
kStatus kDisplay2d_RenderedBackground(kDisplay2d d, void** image)
{
    return cloneOf(background(d) ? kDisplay2dImageItem_Picture(background(d)) : nullptr, image);
}
kStatus kDisplay2d_Background(kDisplay2d d, void** data)
{
    return cloneOf(background(d) ? kDisplay2dImageItem_Source(background(d)) : nullptr, data);
}
kStatus kDisplay2d_Data(kDisplay2d d, void** data)
{
    return cloneOf(d->current ? kDisplay2dScene_Data(d->current) : nullptr, data);
}

// Cuts on the calling thread. Without a background, or with the point outside the page or the
// world, it returns kOK and a null plot, so callers have to test the plot as well as the status.
static kStatus profileAt(kDisplay2d d, double x, double y, int kind, void** plot)
{
    *plot = nullptr;
    kDisplay2dImageItem item = background(d);
    if (!item || !visibleInWorld(d, x, y))
        return kOK;
    kPlot made = nullptr;
    kStatus status;
    // Counted before the cut, so failed ones are included.
    ++d->profileCuts;
    if (kind == 1)
        status = kDisplay2dProfiler_XProfile(d->profiler, item, x, y, &made);
    else if (kind == 2)
        status = kDisplay2dProfiler_YProfile(d->profiler, item, x, y, &made);
    else
        status
            = kDisplay2dProfiler_XYProfile(d->profiler, item, x, y, d->view.sign[0], d->view.sign[1], &made);
    *plot = made;
    return status;
}
kStatus kDisplay2d_XProfile(kDisplay2d d, k64f fx, k64f fy, void** plot)
{
    return profileAt(d, fractionToWorld(d, 0, fx), fractionToWorld(d, 1, fy), 1, plot);
}
kStatus kDisplay2d_YProfile(kDisplay2d d, k64f fx, k64f fy, void** plot)
{
    return profileAt(d, fractionToWorld(d, 0, fx), fractionToWorld(d, 1, fy), 2, plot);
}
kStatus kDisplay2d_XYProfile(kDisplay2d d, k64f fx, k64f fy, void** plot)
{
    return profileAt(d, fractionToWorld(d, 0, fx), fractionToWorld(d, 1, fy), 3, plot);
}
kStatus kDisplay2d_Profile(kDisplay2d d, void** plot)
{
    if (d->profiling < 1 || d->profiling > 3)
        return kERROR;
    const double x = d->profilePoint[0], y = d->profilePoint[1];
    *plot = nullptr;
    // Tested before the prepared cut is taken, so a point that has been scrolled out of the page
    // gives no plot even if a cut is waiting.
    if (!background(d) || !visibleInWorld(d, x, y))
        return kOK;
    // The cut the render thread made with the scene, handed over once; a later request, or one
    // for a point moved since, cuts here.
    kPlot prepared = nullptr;
    if (vexal::TakeSceneProfile(
            d->current, d->profiling, x, y, d->view.sign[0], d->view.sign[1], &prepared)) {
        *plot = prepared;
        return kOK;
    }
    return profileAt(d, x, y, d->profiling, plot);
}

// Outside the page or the world the text is cleared; without a background it holds only the
// coordinates.
kStatus kDisplay2d_PixelInfo(kDisplay2d d, k64f fx, k64f fy, kString text)
{
    const double x = fractionToWorld(d, 0, fx), y = fractionToWorld(d, 1, fy);
    if (!visibleInWorld(d, x, y))
        return kString_Clear(text);
    kStatus status = kString_Setf(text, "x = %3.5f, y = %3.5f", x, y);
    kDisplay2dImageItem item = background(d);
    if (status != kOK || !item)
        return status;
    kChar value[128];
    status = kDisplay2dProfiler_PixelInfo(d->profiler, item, x, y, value, sizeof(value));
    if (status == kOK)
        status = kString_Addf(text, ", value = %s", value);
    return status;
}

// Adding the same listener twice makes it called twice; removing it once takes out both entries.
kStatus kDisplay2d_AddListener(kDisplay2d d, kDisplay2dListener listener)
{
    try {
        d->listeners.push_back(listener);
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    return kOK;
}

kStatus kDisplay2d_RemoveListener(kDisplay2d d, kDisplay2dListener listener)
{
    d->listeners.erase(std::remove(d->listeners.begin(), d->listeners.end(), listener), d->listeners.end());
    return kOK;
}

kStatus kDisplay2dListener_Construct(
    kDisplay2dListener* listener, const kDisplay2dListenerFunctions* functions, void* context)
{
    auto* made = new (std::nothrow) kDisplay2dListenerClass();
    if (!made)
        return kERROR_MEMORY;
    made->context = context;
    // The table is copied, so the caller's may go; without one the listener is valid but silent.
    if (functions)
        made->functions = *functions;
    *listener = made;
    return kOK;
}
kStatus kDisplay2dListener_Destroy(kDisplay2dListener listener)
{
    delete listener;
    return kOK;
}
kStatus kDisplay2dListener_CursorUpdated(
    kDisplay2dListener l, kDisplay2d display, k64f fx, k64f fy, kDisplay2dAction action)
{
    if (l->functions.CursorUpdated)
        l->functions.CursorUpdated(l->context, display, fx, fy, action);
    return kOK;
}
kStatus kDisplay2dListener_DataUpdated(kDisplay2dListener l, kDisplay2d display)
{
    if (l->functions.DataUpdated)
        l->functions.DataUpdated(l->context, display);
    return kOK;
}
kStatus kDisplay2dListener_PageUpdated(kDisplay2dListener l, kDisplay2d display, const kRect64f* page)
{
    if (l->functions.PageUpdated)
        l->functions.PageUpdated(l->context, display, page);
    return kOK;
}
kStatus kDisplay2dListener_ProfilerUpdated(kDisplay2dListener l, kDisplay2d display)
{
    if (l->functions.ProfilerUpdated)
        l->functions.ProfilerUpdated(l->context, display);
    return kOK;
}
kStatus kDisplay2dListener_ActionStarted(kDisplay2dListener l, kDisplay2d display, kDisplay2dAction action)
{
    if (l->functions.ActionStarted)
        l->functions.ActionStarted(l->context, display, action);
    return kOK;
}
kStatus kDisplay2dListener_ActionCompleted(kDisplay2dListener l, kDisplay2d display)
{
    if (l->functions.ActionCompleted)
        l->functions.ActionCompleted(l->context, display);
    return kOK;
}

k64u kDisplay2d_DecorationLayouts(kDisplay2d d)
{
    return kDisplay2dDecoration_LayoutsMade(d->decoration);
}

k64u kDisplay2d_WindowThreadTextWork(kDisplay2d d)
{
    return kDisplay2dCanvas_WindowThreadTextWork(d->canvas);
}

k64u kDisplay2d_ProfileCuts(kDisplay2d d)
{
    return d->profileCuts;
}

k64u kDisplay2d_ScenesShown(kDisplay2d d)
{
    return d->scenesShown;
}
k64u kDisplay2d_FramePeriod(kDisplay2d d)
{
    // Tested because the loop is the last part to be made.
    return d->loop ? d->loop->Period() : 0;
}
kStatus kDisplay2d_PlotRect(kDisplay2d d, kRect32s* plot)
{
    *plot = d->view.plot;
    return kOK;
}
