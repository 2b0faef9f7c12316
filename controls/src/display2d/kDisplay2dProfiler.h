// Numbers from the 2-D display's background image: one pixel's value text, the row or column
// profile through a point (a plot with one line per channel), and the 7 x 7 area profile.
#ifndef VEXAL_DISPLAY2D_PROFILER_H
#define VEXAL_DISPLAY2D_PROFILER_H

#include "display2d/Display2dTypes.h"

typedef struct kDisplay2dProfilerClass* kDisplay2dProfiler;

VEXAL_API kStatus kDisplay2dProfiler_Construct(kDisplay2dProfiler* profiler);
VEXAL_API kStatus kDisplay2dProfiler_Destroy(kDisplay2dProfiler profiler);
/* The value text of one pixel ("NaN" for a null); kERROR_NOTIMPL for other types. Unsigned types
 * print unsigned. */
VEXAL_API kStatus kDisplay2dProfiler_FormatValue(
    kDisplay2dProfiler profiler, kType pixelType, const void* value, kChar* text, kSize capacity);
/* The value text of the pixel under a world point; empty outside the image. */
VEXAL_API kStatus kDisplay2dProfiler_PixelInfo(
    kDisplay2dProfiler profiler, kDisplay2dImageItem item, k64f x, k64f y, kChar* text, kSize capacity);
/* Row (X) or column (Y) profile through the pixel under a world point; null outside the image. */
VEXAL_API kStatus kDisplay2dProfiler_XProfile(
    kDisplay2dProfiler profiler, kDisplay2dImageItem item, k64f x, k64f y, kPlot* plot);
VEXAL_API kStatus kDisplay2dProfiler_YProfile(
    kDisplay2dProfiler profiler, kDisplay2dImageItem item, k64f x, k64f y, kPlot* plot);
/* The area around the pixel (at most 7 x 7) with the values written over it. */
VEXAL_API kStatus kDisplay2dProfiler_XYProfile(kDisplay2dProfiler profiler, kDisplay2dImageItem item, k64f x,
    k64f y, k32s signX, k32s signY, kPlot* plot);

#endif
