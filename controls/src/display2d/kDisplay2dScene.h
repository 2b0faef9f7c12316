// A drawable scene built from one data object (arrays, images, plots with images and graphics):
// a world rectangle, three titles and named layers of items. Built on the render thread without
// GL, with its texts' fonts (their FreeType halves, from the canvas's cache) and extents; drawn on
// the window's thread, which makes the fonts' GL halves at their first draw.
#ifndef VEXAL_DISPLAY2D_SCENE_H
#define VEXAL_DISPLAY2D_SCENE_H

#include "display2d/Display2dTypes.h"

/* The engine's kDisplay2d_CanVisualize: nonzero for data objects a scene can show. */
VEXAL_API k32s kDisplay2dScene_CanVisualize(kObject data);
/* Builds a scene; it takes `data` in every case (on failure it is disposed of with the half-made
 * scene). `canvas` and `legendFont` may be null for a scene that is never drawn; with a canvas the
 * texts get their fonts and extents here (a font that cannot be made leaves its texts undrawn:
 * see FontStatus). Any thread; no GL. */
VEXAL_API kStatus kDisplay2dScene_Construct(kDisplay2dScene* scene, kDisplay2dCanvas canvas,
    kDisplay2dFont legendFont, kObject data, k32s demosaic, k32s valueMap);
/* Releases the fonts the scene holds and disposes of the data. Any thread; no GL. */
VEXAL_API kStatus kDisplay2dScene_Destroy(kDisplay2dScene scene);
VEXAL_API kStatus kDisplay2dScene_Draw(kDisplay2dScene scene, const kRect32f* world);
/* Makes, without GL, what drawing the scene at `world` in `viewport` (canvas pixels) needs: the
 * thinned strips and dots of long point series. The render thread calls it for the view the window
 * will have when it shows the scene, so that the window's paint finds them made. */
VEXAL_API kStatus kDisplay2dScene_Prepare(
    kDisplay2dScene scene, const kRect32f* world, const kRect32s* viewport);
/* rect: canvas pixels x, y, width, height (y up). */
VEXAL_API kStatus kDisplay2dScene_DrawLegend(kDisplay2dScene scene, const kRect32s* rect);
/* Makes the fonts the build could not make and measures the texts again. */
VEXAL_API kStatus kDisplay2dScene_MakeFonts(kDisplay2dScene scene);
VEXAL_API kStatus kDisplay2dScene_ReleaseFonts(kDisplay2dScene scene);
/* How making the texts' fonts went when the scene was built. */
VEXAL_API kStatus kDisplay2dScene_FontStatus(kDisplay2dScene scene);
VEXAL_API kStatus kDisplay2dScene_SetImageMode(kDisplay2dScene scene, k32s demosaic, k32s valueMap);
/* Long line strips and point series drawn with fewer vertices where the pixels stay the same (on by default).
 */
VEXAL_API kStatus kDisplay2dScene_EnableDecimation(kDisplay2dScene scene, kBool enable);

VEXAL_API kSize kDisplay2dScene_LayerCount(kDisplay2dScene scene);
VEXAL_API const kChar* kDisplay2dScene_LayerName(kDisplay2dScene scene, kSize index);
VEXAL_API k32s kDisplay2dScene_LayerEnabled(kDisplay2dScene scene, kSize index);
VEXAL_API kStatus kDisplay2dScene_EnableLayer(kDisplay2dScene scene, kSize index, k32s enabled);
VEXAL_API const kChar* kDisplay2dScene_Title(kDisplay2dScene scene);
VEXAL_API const kChar* kDisplay2dScene_XTitle(kDisplay2dScene scene);
VEXAL_API const kChar* kDisplay2dScene_YTitle(kDisplay2dScene scene);
VEXAL_API kRect32f kDisplay2dScene_World(kDisplay2dScene scene);
VEXAL_API kDisplay2dImageItem kDisplay2dScene_Background(kDisplay2dScene scene);
/* The data object the scene was built from (owned by the scene), or null. */
VEXAL_API kObject kDisplay2dScene_Data(kDisplay2dScene scene);
VEXAL_API kSize kDisplay2dScene_FontEntryCount(kDisplay2dScene scene);
/* Items of a layer, in drawing order; each starts with its kind (kDisplay2dItemKind). */
VEXAL_API kSize kDisplay2dScene_ItemCount(kDisplay2dScene scene, kSize layer);
VEXAL_API const void* kDisplay2dScene_ItemAt(kDisplay2dScene scene, kSize layer, kSize index);
/* Vertices sent by the last Draw for points items (after decimation). */
VEXAL_API kSize kDisplay2dScene_LastDrawnVertices(kDisplay2dScene scene);

#include <memory>

namespace vexal {

struct DecorationLayoutPlan;
/* The decoration laid out, on the thread that built the scene, for the view it will be shown in. */
VEXAL_API void SetSceneDecorationPlan(
    kDisplay2dScene scene, std::shared_ptr<const DecorationLayoutPlan> plan);
VEXAL_API std::shared_ptr<const DecorationLayoutPlan> SceneDecorationPlan(kDisplay2dScene scene);

/* The profile cut made with the scene on the thread that built it, for the profile kind (1 row,
 * 2 column, 3 area) and world point in force then; `plot` may be null (the point lies outside the
 * image). */
struct PreparedProfile {
    bool made = false;
    k32s kind = 0;
    double x = 0;
    double y = 0;
    k32s signX = 1;
    k32s signY = 1;
    kPlot plot = nullptr;
};
/* The scene takes the plot; a later change of image mode disposes of it. */
VEXAL_API void SetSceneProfile(kDisplay2dScene scene, const PreparedProfile& profile);
/* Hands over the prepared cut (the caller owns `plot`) when it was made for this kind, point and
 * (for the area) axis signs; true then, and the scene no longer holds one. */
VEXAL_API bool TakeSceneProfile(
    kDisplay2dScene scene, k32s kind, double x, double y, k32s signX, k32s signY, kPlot* plot);

/* A world with a null, NaN or infinite value becomes (0, 0, 1, 1); a zero width or height
 * becomes 1 around the value. */
VEXAL_API kRect32f FixWorld(kRect32f world);
/* Points of two floats from an array of `itemType` (see the scene's table); null points as two
 * float nulls. kERROR_NOTIMPL for other types. */
VEXAL_API kStatus ConvertPoints(kType itemType, const void* items, kSize count, kPoint32f* points);
/* Legend colour of a scene item (0 for none). */
VEXAL_API kColor ItemLegendColor(const void* item);

} // namespace vexal

#endif
