// A marker as one small picture, so that any number of markers of one look is drawn as a single
// batch of point sprites. The picture is made without GL (on the render thread, with the scene).
#ifndef VEXAL_DISPLAY2D_MARKERSPRITE_H
#define VEXAL_DISPLAY2D_MARKERSPRITE_H

#include "display2d/Display2dTypes.h"

#include <vector>

/* A square RGBA picture (straight alpha, top row first) drawn centred on each point. */
typedef struct {
    k32s side; /* pixels; 0: nothing to draw */
    const k8u* rgba; /* side x side x 4 bytes */
} kDisplay2dSprite;

namespace vexal {

struct MarkerLook {
    k32s shape = 0;
    k32f size = 0;
    k32s fillMode = kDISPLAY2D_FILL_OUTLINE;
    k32f lineWidth = 1;
    kColor lineColor = 0;
    kColor fillColor = 0;
};

/* Largest marker drawn as a sprite; larger ones are drawn shape by shape. */
constexpr k32s kMaxSpriteSide = 64;

/* The side of the picture of a look: the marker, its outline and a transparent border, odd so that
 * the point's centre is a pixel's centre. 0 for unknown shapes and sizes beyond the limit. */
VEXAL_API k32s MarkerSpriteSide(const MarkerLook& look);
/* The picture of a look as drawn with smoothing: fill and outline by the fill mode (a fill alone
 * gets a one-pixel edge in its own colour), coverage from 4 x 4 samples per pixel. */
VEXAL_API std::vector<k8u> RasteriseMarker(const MarkerLook& look);

} // namespace vexal

#endif
