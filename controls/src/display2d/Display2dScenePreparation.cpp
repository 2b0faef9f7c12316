#include "display2d/Display2dScenePreparation.h"

#include "display2d/kDisplay2dImageItem.h"

namespace vexal {

namespace {

void prepareProfile(
    kDisplay2dScene scene, const ViewState& view, const ProfileRequest& request, kDisplay2dProfiler profiler)
{
    kDisplay2dImageItem item = kDisplay2dScene_Background(scene);
    if (request.kind < 1 || request.kind > 3 || !item || !profiler)
        return;
    PreparedProfile p;
    p.kind = request.kind;
    p.x = request.x;
    p.y = request.y;
    p.signX = view.sign[0];
    p.signY = view.sign[1];
    kStatus status;
    if (p.kind == 1)
        status = kDisplay2dProfiler_XProfile(profiler, item, p.x, p.y, &p.plot);
    else if (p.kind == 2)
        status = kDisplay2dProfiler_YProfile(profiler, item, p.x, p.y, &p.plot);
    else
        status = kDisplay2dProfiler_XYProfile(profiler, item, p.x, p.y, p.signX, p.signY, &p.plot);
    // A failed cut is left to the window's thread, which reports it as before.
    if (status == kOK)
        SetSceneProfile(scene, p);
    else
        kData_Dispose(p.plot);
}

} // namespace

void PrepareSceneForView(kDisplay2dScene scene, const ViewState& view, DecorationSettings decoration,
    const ProfileRequest& profile, kDisplay2dProfiler profiler)
{
    if (!scene)
        return;
    // A view changed meanwhile (the user zooms) is made at the paint instead.
    if (view.plot.width > 0 && view.plot.height > 0)
        kDisplay2dScene_Prepare(scene, &view.page, &view.plot);
    // The axes, ticks and texts as the window will draw them around this scene.
    decoration.title = kDisplay2dScene_Title(scene);
    decoration.xTitle = kDisplay2dScene_XTitle(scene);
    decoration.yTitle = kDisplay2dScene_YTitle(scene);
    SetSceneDecorationPlan(scene, LayOutDecoration(decoration, view.page));
    prepareProfile(scene, view, profile, profiler);
}

} // namespace vexal
