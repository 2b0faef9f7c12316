// The 2-D display's render-thread work on scenes built from arbitrary bytes, without a window:
// the texts' fonts made with FreeType and measured, marker pictures, strips thinned for a view,
// the decoration laid out around the scene and the profile cut at a point in force; then what
// the window's thread takes of it. The view, the switches and the profile come from the input's
// first bytes, the objects from the rest (as fuzz_display2d_scene reads them).
#include "../tests/common/NoContextSurface.h"
#include "display2d/Display2dScenePreparation.h"
#include "display2d/kDisplay2dCanvas.h"
#include "display2d/kDisplay2dDecoration.h"
#include "display2d/kDisplay2dImageItem.h"

#include <corra/corra.h>
#include <cstring>

namespace {

// What an engine holds for the whole run: the canvas (font library, font cache, kept marker
// pictures), its legend font, the decoration and the profiler. Made once, as a display is.
struct Engine {
    NoContextSurface surface; // fonts and measuring need no GL context
    kDisplay2dCanvas canvas = nullptr;
    kDisplay2dFont legendFont = nullptr;
    kDisplay2dDecoration decoration = nullptr;
    kDisplay2dProfiler profiler = nullptr;

    Engine()
    {
        kDisplay2dCanvas_Construct(&canvas, &surface, 0);
        kDisplay2dCanvas_CreateFont(canvas, 1, "Arial", 0, 8, &legendFont);
        kDisplay2dDecoration_Construct(&decoration, canvas);
        kDisplay2dProfiler_Construct(&profiler);
    }
};

Engine& engine()
{
    static Engine* made = new Engine(); // lives for the run, as the window's display does
    return *made;
}

// The input's first bytes: canvas size, switches, profile kind and point, zoom.
struct Settings {
    k32s width = 640, height = 480;
    bool titles = false, axes = true, grid = false;
    k32s scaling = 0;
    k32s profiling = 0;
    double profileX = 0.5, profileY = 0.5; // fractions of the background's rectangle
    double zoom = 1;
};
constexpr size_t kSettingsBytes = 9;

Settings settingsOf(const uint8_t* b)
{
    Settings s;
    s.width = 1 + (b[0] | (b[1] << 8)) % 2048;
    s.height = 1 + (b[2] | (b[3] << 8)) % 2048;
    s.titles = b[4] & 1;
    s.axes = (b[4] >> 1) & 1;
    s.grid = (b[4] >> 2) & 1;
    s.scaling = (b[4] >> 3) & 3;
    s.profiling = b[5] % 4;
    s.profileX = -0.1 + 1.2 * b[6] / 255.0;
    s.profileY = -0.1 + 1.2 * b[7] / 255.0;
    s.zoom = static_cast<double>(1u << (b[8] % 16)) / 256.0; // 1/256 .. 128
    return s;
}

void prepareAndTake(kDisplay2dScene scene, const Settings& s, const vexal::DecorationSettings& decoration,
    const kRect32s& plot)
{
    Engine& e = engine();
    // The view a window would show the scene in, fitted and then zoomed at its centre.
    vexal::ViewState view;
    view.plot = plot;
    view.scaling = s.scaling;
    view.world = kDisplay2dScene_World(scene);
    vexal::RefitView(view);
    vexal::ZoomAt(view, view.centre[0], view.centre[1], s.zoom);
    vexal::ProfileRequest profile { s.profiling, 0, 0 };
    kRect32f rect = view.world;
    if (kDisplay2dImageItem item = kDisplay2dScene_Background(scene))
        rect = kDisplay2dImageItem_Rectangle(item);
    profile.x = rect.x + s.profileX * rect.width;
    profile.y = rect.y + s.profileY * rect.height;
    vexal::PrepareSceneForView(scene, view, decoration, profile, e.profiler);

    // What the window's thread takes: the laid-out decoration when it fits, the prepared cut.
    if (auto plan = vexal::SceneDecorationPlan(scene)) {
        vexal::DecorationSettings now = decoration;
        now.title = kDisplay2dScene_Title(scene);
        now.xTitle = kDisplay2dScene_XTitle(scene);
        now.yTitle = kDisplay2dScene_YTitle(scene);
        vexal::DecorationPlanFits(*plan, now, view.page);
    }
    kPlot cut = nullptr;
    if (vexal::TakeSceneProfile(scene, s.profiling, profile.x, profile.y, view.sign[0], view.sign[1], &cut))
        kData_Dispose(cut);
    // A second page (zoomed in on a corner) thins the strips again.
    vexal::ZoomAt(view, view.page.x, view.page.y, 4);
    if (view.plot.width > 0 && view.plot.height > 0)
        kDisplay2dScene_Prepare(scene, &view.page, &view.plot);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kSettingsBytes)
        return 0;
    Engine& e = engine();
    if (!e.canvas || !e.decoration || !e.profiler)
        return 0;
    const Settings s = settingsOf(data);
    const kRect32s area { 0, 0, s.width, s.height };
    kDisplay2dDecoration_SetArea(e.decoration, &area);
    kDisplay2dDecoration_EnableTitles(e.decoration, s.titles);
    kDisplay2dDecoration_EnableAxes(e.decoration, s.axes);
    kDisplay2dDecoration_EnableGrid(e.decoration, s.grid);
    kRect32s plot {};
    kDisplay2dDecoration_PlotArea(e.decoration, &plot);
    const vexal::DecorationSettings decoration = vexal::DecorationSettingsOf(e.decoration);

    kMemory memory = nullptr;
    kSerializer serializer = nullptr;
    if (kMemory_Construct(&memory, const_cast<uint8_t*>(data + kSettingsBytes), size - kSettingsBytes) <= 0)
        return 0;
    kSerializer_Construct(&serializer, memory);
    for (int i = 0; i < 4; ++i) {
        kObject object = nullptr;
        if (kSerializer_Read(serializer, &object) <= 0 || !object)
            break;
        kDisplay2dScene scene = nullptr;
        // The scene takes the object whether or not it builds; with a canvas it makes its texts'
        // fonts (FreeType) and measures them.
        if (kDisplay2dScene_Construct(&scene, e.canvas, e.legendFont, object, i % 4, i % 2) > 0) {
            prepareAndTake(scene, s, decoration, plot);
            kDisplay2dScene_Destroy(scene); // its fonts go back to the canvas's cache
        }
    }
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    return 0;
}
