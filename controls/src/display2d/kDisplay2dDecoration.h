// What the 2-D display draws besides the data: background, frame, titles, axes with ticks and
// labels, and the grid; and the page layout that leaves the plot rectangle for the scene.
#ifndef VEXAL_DISPLAY2D_DECORATION_H
#define VEXAL_DISPLAY2D_DECORATION_H

#include "display2d/Display2dTypes.h"

#include <memory>
#include <string>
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
/* Draws from the laid-out decoration for the current settings and world: the one last offered when
 * it fits them, else one laid out here (counted by LayoutsMade). */
VEXAL_API kStatus kDisplay2dDecoration_Draw(kDisplay2dDecoration decoration);
VEXAL_API kStatus kDisplay2dDecoration_DrawGrid(kDisplay2dDecoration decoration);
/* Decorations laid out by Draw because none offered fitted. */
VEXAL_API k64u kDisplay2dDecoration_LayoutsMade(kDisplay2dDecoration decoration);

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

/* What laying the decoration out needs, copied on the window's thread so that another thread can
 * lay it out (the fonts are only measured, which needs no GL). */
struct DecorationSettings {
    kDisplay2dFont labelFont = nullptr;
    kDisplay2dFont titleFont = nullptr;
    k32s titles = 0, axes = 1, grid = 1;
    kRect32s area { 0, 0, 0, 0 };
    k32s titleRoom = 0, labelWidthRoom = 0, labelHeightRoom = 0;
    std::string title, xTitle, yTitle;
};

struct DecorationText {
    std::string text;
    float x = 0, y = 0, angle = 0;
    bool title = false;
};

/* The decoration laid out for one page: rectangles, tick and grid segments (two points each) and
 * the texts at their places, ready to draw. */
struct DecorationLayoutPlan {
    DecorationSettings settings;
    kRect32f world { 0, 0, 0, 0 };
    kRect32s titled { 0, 0, 0, 0 };
    kRect32s plot { 0, 0, 0, 0 };
    std::vector<kPoint32f> ticks;
    std::vector<kPoint32f> gridLines;
    std::vector<DecorationText> texts;
};

VEXAL_API DecorationSettings DecorationSettingsOf(kDisplay2dDecoration decoration);
VEXAL_API std::shared_ptr<const DecorationLayoutPlan> LayOutDecoration(
    const DecorationSettings& settings, const kRect32f& world);
/* The plan was laid out for these settings and this world. */
VEXAL_API bool DecorationPlanFits(
    const DecorationLayoutPlan& plan, const DecorationSettings& settings, const kRect32f& world);
/* Offers a plan laid out elsewhere (each plan taken once); Draw uses it while it fits. */
VEXAL_API void OfferDecorationPlan(
    kDisplay2dDecoration decoration, std::shared_ptr<const DecorationLayoutPlan> plan);

} // namespace vexal

#endif
