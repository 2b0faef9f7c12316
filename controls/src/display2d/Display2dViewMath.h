// The 2-D display engine's arithmetic apart from any window or thread: frame pacing and the view
// (fit, zoom limits, reference and page rectangles, pixel mapping).
#ifndef VEXAL_DISPLAY2D_VIEWMATH_H
#define VEXAL_DISPLAY2D_VIEWMATH_H

#include "display2d/Display2dTypes.h"

typedef struct {
    k64f minRate; /* frames per second */
    k64f maxRate;
    k64f lowerLoad; /* fractions of the machine */
    k64f upperLoad;
} kDisplay2dFrameRateInfo;

namespace vexal {

/* Microseconds per frame: 0 for a rate of 0, else 1e6 / rate rounded. */
VEXAL_API k64u FramePeriod(double rate);
/* The period after one second at `load`: halved when idle, 1.5 x when busy, within the limits. */
VEXAL_API k64u AdaptPeriod(k64u period, double load, const kDisplay2dFrameRateInfo& info);

constexpr double kMinZoom = 0.0009765625; // 1/1024 of the fitted extent
constexpr double kMaxZoom = 2.0;

struct ViewState {
    kRect32s plot {}; // pixels
    kRect32f world { 0, 0, 1, 1 };
    double centre[2] = { 0.5, 0.5 };
    double zoom[2] = { 1, 1 };
    k32s sign[2] = { 1, 1 };
    k32s scaling = 0; // 0 independent, 1 keep aspect, other: one pixel per unit
    kRect32f page { 0, 0, 1, 1 };
    kRect32f reference { -0.5f, -0.5f, 2, 2 };
};

/* Updates zoom (limited), reference, page and centre; false (nothing changed) while the plot is
 * narrower or lower than 1 pixel. */
VEXAL_API bool UpdateView(ViewState& view);
/* Centre on the world, zoom 1, axis signs of the world. */
VEXAL_API bool RefitView(ViewState& view);
/* Zoom by k at the world point (wx, wy), keeping it where it is. */
VEXAL_API bool ZoomAt(ViewState& view, double wx, double wy, double k);
/* World value of a pixel and back along one axis (0 x, 1 y). */
VEXAL_API double PixelToWorld(const ViewState& view, int axis, double pixel);
VEXAL_API double WorldToPixel(const ViewState& view, int axis, double value);
/* The page as fractions of the reference rectangle. */
VEXAL_API kRect64f PageFractions(const ViewState& view);

} // namespace vexal

#endif
