// What the 2-D display draws besides the data: background, frame, titles, axes with ticks and
// labels, and the grid; and the page layout that leaves the plot rectangle for the scene.
#ifndef VEXAL_DISPLAY2D_DECORATION_H
#define VEXAL_DISPLAY2D_DECORATION_H

#include "display2d/Display2dTypes.h"

#include <vector>

typedef struct kDisplay2dDecorationClass* kDisplay2dDecoration;

/* Ticks drawn per axis at most (a page far from 0 with a tiny extent has no more). */
#define kDISPLAY2D_MAX_TICKS 1000

VEXAL_API kStatus kDisplay2dDecoration_Construct(kDisplay2dDecoration* decoration, kDisplay2dCanvas canvas);
VEXAL_API kStatus kDisplay2dDecoration_Destroy(kDisplay2dDecoration decoration);
VEXAL_API kStatus kDisplay2dDecoration_EnableTitles(kDisplay2dDecoration decoration, k32s enable);
VEXAL_API kStatus kDisplay2dDecoration_EnableAxes(kDisplay2dDecoration decoration, k32s enable);
VEXAL_API kStatus kDisplay2dDecoration_EnableGrid(kDisplay2dDecoration decoration, k32s enable);
VEXAL_API k32s kDisplay2dDecoration_TitlesEnabled(kDisplay2dDecoration decoration);
VEXAL_API k32s kDisplay2dDecoration_AxesEnabled(kDisplay2dDecoration decoration);
VEXAL_API k32s kDisplay2dDecoration_GridEnabled(kDisplay2dDecoration decoration);
VEXAL_API kStatus kDisplay2dDecoration_SetTitle(kDisplay2dDecoration decoration, const kChar* text);
VEXAL_API kStatus kDisplay2dDecoration_SetXTitle(kDisplay2dDecoration decoration, const kChar* text);
VEXAL_API kStatus kDisplay2dDecoration_SetYTitle(kDisplay2dDecoration decoration, const kChar* text);
VEXAL_API kStatus kDisplay2dDecoration_SetArea(kDisplay2dDecoration decoration, const kRect32s* area);
VEXAL_API kStatus kDisplay2dDecoration_PlotArea(kDisplay2dDecoration decoration, kRect32s* plot);
/* The page rectangle: tick steps follow its size. */
VEXAL_API kStatus kDisplay2dDecoration_SetWorld(kDisplay2dDecoration decoration, const kRect32f* world);
VEXAL_API kStatus kDisplay2dDecoration_Draw(kDisplay2dDecoration decoration);
VEXAL_API kStatus kDisplay2dDecoration_DrawGrid(kDisplay2dDecoration decoration);

namespace vexal {

/* A tick step of 2, 5 or 10 times a power of ten giving the most ticks over `extent` (about 10);
 * at least 1e-7; an extent of 0 gives 2. */
VEXAL_API double TickStep(double extent);
/* The tick values k x step for k from ceil(start / step) to floor(end / step) (or below end when
 * `endOpen`), at most kDISPLAY2D_MAX_TICKS; none for a step that is not positive and finite. */
VEXAL_API std::vector<double> TickValues(double start, double end, double step, bool endOpen);

struct DecorationLayout {
    kRect32s titled;
    kRect32s plot;
};
VEXAL_API DecorationLayout LayOut(
    const kRect32s& area, bool titles, bool axes, k32s titleRoom, k32s labelWidthRoom, k32s labelHeightRoom);

/* [a, a + b] and [c, c + d] overlap. */
VEXAL_API bool SpansOverlap(double a, double b, double c, double d);
/* [c, c + d] lies inside [a, a + b). */
VEXAL_API bool SpanInside(double a, double b, double c, double d);

} // namespace vexal

#endif
