// Point lists of a graphic drawn as markers of a fixed pixel size: crosses, plus signs, circles,
// squares, triangles or diamonds.
#ifndef VEXAL_DISPLAY2D_MARKERS_H
#define VEXAL_DISPLAY2D_MARKERS_H

#include "display2d/Display2dTypes.h"

namespace vexal {
class ScenePictures;
}

VEXAL_API kStatus kDisplay2dMarkers_Construct(
    kDisplay2dMarkers* markers, k32s shape, k32f size, kType pointType, kSize count, const void* points);
VEXAL_API kStatus kDisplay2dMarkers_Destroy(kDisplay2dMarkers markers);
VEXAL_API kStatus kDisplay2dMarkers_SetLineWidth(kDisplay2dMarkers markers, k32f width);
VEXAL_API kStatus kDisplay2dMarkers_SetLineColor(kDisplay2dMarkers markers, kColor color);
VEXAL_API kStatus kDisplay2dMarkers_SetFillColor(kDisplay2dMarkers markers, kColor color);
VEXAL_API kStatus kDisplay2dMarkers_SetFillMode(kDisplay2dMarkers markers, k32s mode);
/* The fill colour when it is not 0, else the line colour. */
VEXAL_API kColor kDisplay2dMarkers_LegendColor(kDisplay2dMarkers markers);
/* Makes what drawing needs once, without GL: the points as floats without the null ones, and the
 * picture of one marker, taken from `pictures` (shared by every item of the look) or, without
 * them, made for this item alone. The scene calls it on the render thread once the look is set;
 * Draw otherwise does it at its first call, with the canvas's pictures. */
VEXAL_API kStatus kDisplay2dMarkers_Prepare(kDisplay2dMarkers markers, vexal::ScenePictures* pictures);
/* The picture the markers are drawn with once prepared (null before, or when it did not fit a
 * sprite); items of one look share it. */
VEXAL_API const void* kDisplay2dMarkers_Picture(kDisplay2dMarkers markers);
/* Draws every marker; one batch of point sprites when the marker's picture fits the largest point
 * of the canvas. */
VEXAL_API kStatus kDisplay2dMarkers_Draw(
    kDisplay2dMarkers markers, kDisplay2dCanvas canvas, const kRect32f* world);

/* The shape's outline around (0, 0): its vertex count (0 for circles and unknown shapes). */
VEXAL_API k32s kDisplay2dMarkers_Outline(kDisplay2dMarkers markers, kPoint32f outline[4]);
/* True when the markers are drawn as plain points on a canvas whose largest point is `maxPointSize`. */
VEXAL_API kBool kDisplay2dMarkers_DrawnAsPoints(kDisplay2dMarkers markers, k32f maxPointSize);

#endif
