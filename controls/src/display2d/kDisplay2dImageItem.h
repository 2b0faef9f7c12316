// Picture layers of the 2-D scene: the source pixels in place, and a displayable BGRX picture made
// from them by value mapping (grey or rainbow between a minimum and a maximum) or demosaicing.
#ifndef VEXAL_DISPLAY2D_IMAGEITEM_H
#define VEXAL_DISPLAY2D_IMAGEITEM_H

#include "display2d/Display2dTypes.h"

/* Minimum or maximum not yet computed from the pixels. */
#define kDISPLAY2D_AUTO_RANGE k64F_NULL
#define kDISPLAY2D_TITLE_CAPACITY 64

typedef struct {
    k32s demosaic; /* kDisplay2dDemosaic */
    k32s valueMap; /* kDisplay2dValueMap */
    kRect32f rect; /* world units; a negative size reverses that axis */
    k64f minimum; /* kDISPLAY2D_AUTO_RANGE: computed */
    k64f maximum;
} kDisplay2dImageParams;

VEXAL_API kStatus kDisplay2dImageItem_Construct(
    kDisplay2dImageItem* item, const kDisplay2dImageInfo* info, const kDisplay2dImageParams* params);
VEXAL_API kStatus kDisplay2dImageItem_Destroy(kDisplay2dImageItem item);
/* Makes the picture again with new modes; a computed range is kept. */
VEXAL_API kStatus kDisplay2dImageItem_Remap(kDisplay2dImageItem item, k32s demosaic, k32s valueMap);
VEXAL_API kStatus kDisplay2dImageItem_Draw(
    kDisplay2dImageItem item, kDisplay2dCanvas canvas, const kRect32f* world);

VEXAL_API kImage kDisplay2dImageItem_Source(kDisplay2dImageItem item);
/* The source, or the picture while the picture is a demosaic result. */
VEXAL_API kImage kDisplay2dImageItem_ProfileSource(kDisplay2dImageItem item);
/* The displayed picture; null when none was made. */
VEXAL_API kImage kDisplay2dImageItem_Picture(kDisplay2dImageItem item);
VEXAL_API kRect32f kDisplay2dImageItem_Rectangle(kDisplay2dImageItem item);
VEXAL_API k64f kDisplay2dImageItem_Minimum(kDisplay2dImageItem item);
VEXAL_API k64f kDisplay2dImageItem_Maximum(kDisplay2dImageItem item);
VEXAL_API const kChar* kDisplay2dImageItem_XTitle(kDisplay2dImageItem item);
VEXAL_API const kChar* kDisplay2dImageItem_YTitle(kDisplay2dImageItem item);
VEXAL_API const kChar* kDisplay2dImageItem_ZTitle(kDisplay2dImageItem item);
VEXAL_API const kChar* kDisplay2dImageItem_ProfilerTitle(kDisplay2dImageItem item);
/* Copies the four titles (cut to 63 characters). */
VEXAL_API kStatus kDisplay2dImageItem_SetTitles(
    kDisplay2dImageItem item, const kChar* x, const kChar* y, const kChar* z, const kChar* profiler);
VEXAL_API kDisplay2dImageInfo kDisplay2dImageItem_SourceInfo(kDisplay2dImageItem item);
VEXAL_API k32s kDisplay2dImageItem_SupportsValueMap(kDisplay2dImageItem item);
VEXAL_API k32s kDisplay2dImageItem_SupportsDemosaic(kDisplay2dImageItem item);

namespace vexal {

/* The rainbow ramp at e (0..1791; below black, above white) as a BGRX pixel; the fourth byte 0. */
VEXAL_API kRgb RainbowColor(k32s e);

/* Count, minimum and maximum of the non-null, non-NaN pixels of types 148..155;
 * kERROR_NOTIMPL for other types. */
VEXAL_API kStatus ImageValueRange(
    const kDisplay2dImageInfo* info, kSize* count, k64f* minimum, k64f* maximum);

} // namespace vexal

#endif
