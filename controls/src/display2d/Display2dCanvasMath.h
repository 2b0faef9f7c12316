// The canvas's arithmetic that needs no GL: ellipse detail levels, circle points and the clipping,
// scaling and size checks of image drawing.
#ifndef VEXAL_DISPLAY2D_CANVASMATH_H
#define VEXAL_DISPLAY2D_CANVASMATH_H

#include "display2d/Display2dTypes.h"

/* Destinations above this many bytes are not drawn. */
#define kDISPLAY2D_MAX_IMAGE_BYTES 67108864.0

namespace vexal {

/* Circle list index 0..5 (8 to 256 points) for a detail: detail x 5 rounded half away from zero. */
VEXAL_API k32s EllipseLevel(double detail);
/* Points of circle level `level`: 8 << level. */
inline k32s EllipsePointCount(k32s level)
{
    return 8 << level;
}

/* How an image is drawn after projection: the destination size in screen pixels, where its lower
 * left corner lies, and the source sampling for kIpp_ResizeShift (before mirroring). */
struct ImageClip {
    bool draw = false; /* false: nothing to draw (empty, degenerate, too large or not finite) */
    k32s width = 0; /* destination W, H */
    k32s height = 0;
    double left = 0; /* clipped lower left corner, canvas pixels */
    double bottom = 0;
    double scaleX = 0, scaleY = 0; /* source pixels per destination pixel */
    double shiftX = 0, shiftY = 0; /* first source pixel */
    k32s mirror = -1; /* kIpp_Mirror axis, -1 for none */
};

/* projected: x, y, width, height of the image rectangle in canvas pixels (negative size = reversed
 * axis); viewport: x, y, width, height. */
VEXAL_API ImageClip ClipImage(const double projected[4], const k32s viewport[4], double imageWidth,
    double imageHeight, double pixelBytes);

} // namespace vexal

#endif
