/*
 * Draws what surrounds the data of a 2-D plot: backgrounds, titles, outlines, axis ticks and
 * labels, and in a separate call the grid. Setters store values, and some refresh the rectangles,
 * while measuring texts and placing lines goes into an immutable layout plan. Draw and DrawGrid
 * get that plan from currentPlan, which keeps the held one while its settings and world still
 * match and otherwise lays out a new one. A plan can also be laid out elsewhere from a copy of the
 * settings and then offered. Both routes use LayOut, so the rectangles of decoration and plan
 * agree.
 */
#include "display2d/kDisplay2dDecoration.h"

#include "display2d/kDisplay2dCanvas.h"
#include "display2d/kDisplay2dFont.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// The canvas is borrowed and must outlive this object, because Destroy hands the two fonts back
// through it. The fonts are owned.
struct kDisplay2dDecorationClass {
    kDisplay2dCanvas canvas = nullptr;
    kDisplay2dFont labelFont = nullptr;
    kDisplay2dFont titleFont = nullptr;
    k32s axes = 1;
    k32s titles = 0;
    k32s grid = 1;
    double xStep = 0;
    double yStep = 0;
    // Colours are read while drawing and are not part of the layout plan, so they play no role in
    // deciding whether a plan still fits.
    kColor labelColor = 0xFFFFFFFF;
    kColor titleColor = 0xFFDCDCDC;
    kColor axisColor = 0xFFDCDCDC;
    kColor outerFrameColor = 0xFF404040;
    kColor gridColor = 0x647D7D7D;
    kColor plotBackground = 0xFF000000;
    kColor canvasBackground = 0xFF000000;
    kRect32f world { 0, 0, 0, 0 };
    // Three nested rectangles: the whole area, what the titles leave of it, and what the axis
    // labels leave of that. Only area is set from outside; layOut derives the other two.
    kRect32s area { 0, 0, 0, 0 };
    kRect32s titled { 0, 0, 0, 0 };
    kRect32s plot { 0, 0, 0, 0 };
    // The three rooms are measured once, in Construct, from sample labels. They don't depend on
    // the labels in view, so the plot keeps its place while the world changes.
    k32s labelHeightRoom = 0;
    k32s labelWidthRoom = 0;
    k32s titleRoom = 0;
    std::string xTitle = "Long X Axis Title(mm)";
    std::string yTitle = "Long Y Axis Title(mm)";
    std::string title = "X Verification Fit Error";
    // The plan last used or offered. It may be out of date: currentPlan checks it before each use.
    std::shared_ptr<const vexal::DecorationLayoutPlan> plan;
    // The last plan taken from OfferDecorationPlan. Holding it keeps its address from being
    // reused, so comparing pointers reliably recognises a repeated offer.
    std::shared_ptr<const vexal::DecorationLayoutPlan> offered;
    k64u layoutsMade = 0;
};

namespace vexal {

// Tries one step per multiplier and keeps the one that fits most often into the extent. For 30 the
// candidates are 20, 5 and 10, fitting 1, 6 and 3 times, so the step is 5.
double TickStep(double extent)
{
    if (extent == 0 || !std::isfinite(extent))
        return 2;
    extent = std::fabs(extent);
    const double multipliers[3] = { 2, 5, 10 };
    double best = 0;
    double bestCount = -1;
    for (double c : multipliers) {
        // The smallest power of ten for which c times that power fits at most 10 times into the
        // extent. For extent 30 and c = 5, log10(0.6) rounds up to 0, which gives step 5.
        const double k = std::ceil(std::log10(extent / (10 * c)));
        const double step = c * std::pow(10.0, k);
        const double count = std::floor(extent / step);
        // The strict comparison lets the earlier multiplier win a tie; starting bestCount at -1
        // lets a count of 0 be accepted too.
        if (count > bestCount) {
            bestCount = count;
            best = step;
        }
    }
    return static_cast<float>(std::max(best, 1e-7));
}

// From 3 to 12 with step 5 the indices run from 1 to 2 and give 5 and 10. An end below the start
// gives an empty list.
std::vector<double> TickValues(double start, double end, double step, bool endOpen)
{
    std::vector<double> values;
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(start) || !std::isfinite(end) || end < start)
        return values;
    // Integer-indexed: a float loop that adds the step stalls when the step vanishes beside the start.
    const double first = std::ceil(start / step);
    const double last = std::floor(end / step);
    // Dividing by a very small step can overflow to infinity, and an infinite index would give no
    // usable values.
    if (!std::isfinite(first) || !std::isfinite(last))
        return values;
    for (double k = first; k <= last && values.size() < kDISPLAY2D_MAX_TICKS; k += 1) {
        const double v = k * step;
        // With endOpen a value on the end itself is left out: 0 to 10 by 5 gives 0 and 5, and
        // without it also 10.
        if (endOpen && v >= end)
            break;
        values.push_back(v);
        if (k + 1 == k) // beyond 2^53 the index itself stops advancing
            break;
    }
    return values;
}

// Titles take room on all four sides, then axis labels on the left and at the bottom. An area of
// 400 x 300 at 0, 0 with title room 20 leaves 372 x 260 at 20, 20; label rooms of 60 and 25 then
// leave a plot of 312 x 235 at 80, 45.
DecorationLayout LayOut(
    const kRect32s& area, bool titles, bool axes, k32s titleRoom, k32s labelWidthRoom, k32s labelHeightRoom)
{
    DecorationLayout layout { area, area };
    if (titles) {
        layout.titled.x += titleRoom;
        layout.titled.y += titleRoom;
        // The left side gives up the full title room for the upright Y title; the right side
        // carries no text and gives up only 8.
        layout.titled.width -= titleRoom + 8;
        layout.titled.height -= 2 * titleRoom;
    }
    layout.plot = layout.titled;
    if (axes) {
        layout.plot.x += labelWidthRoom;
        layout.plot.y += labelHeightRoom;
        layout.plot.width -= labelWidthRoom;
        layout.plot.height -= labelHeightRoom;
    }
    return layout;
}

// Both spans are closed, so touching ends count as overlap. The third test covers a first span
// that reaches past the second on both sides, where neither of its ends lies inside.
bool SpansOverlap(double a, double b, double c, double d)
{
    return (c <= a && a <= c + d) || (c <= a + b && a + b <= c + d) || (c > a && c + d < a + b);
}

bool SpanInside(double a, double b, double c, double d)
{
    return a <= c && a + b > c + d;
}

} // namespace vexal

namespace {

// Must run after a change to the area, the switches or the rooms, since PlotArea returns the
// stored result without recomputing it.
void layOut(kDisplay2dDecoration d)
{
    const vexal::DecorationLayout layout = vexal::LayOut(
        d->area, d->titles != 0, d->axes != 0, d->titleRoom, d->labelWidthRoom, d->labelHeightRoom);
    d->titled = layout.titled;
    d->plot = layout.plot;
}

// Four significant digits, with an exponent when the number needs more: 0.25 stays "0.25" and
// 123456 becomes "1.235e+05". This bounds the text length, which is what lets measureRoom reserve
// a fixed room.
std::string label(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.4g", value);
    return text;
}

// Reserves room for the largest of five sample labels, which cover a sign, decimals and exponents,
// for instance "-5e+22" and "-0.8889". It needs both fonts, so Construct calls it after creating
// them.
kStatus measureRoom(kDisplay2dDecoration d)
{
    const float samples[5] = { -5e22f, 99999.0f, -0.88888f, 8.0008f, 888888896.0f };
    k32s height = 0, width = 0;
    kRect32f extent {};
    for (float sample : samples) {
        const kStatus status
            = kDisplay2dCanvas_MeasureText(d->canvas, d->labelFont, label(sample).c_str(), &extent);
        if (status != kOK)
            return status;
        // The 10 added here matches the 10 pixels axisMarks leaves between the ticks and a label.
        height = std::max(height, static_cast<k32s>(std::ceil(extent.height + 10)));
        width = std::max(width, static_cast<k32s>(std::ceil(extent.width + 10)));
    }
    d->labelHeightRoom = height + 5;
    d->labelWidthRoom = width + 2;
    const kStatus status
        = kDisplay2dCanvas_MeasureText(d->canvas, d->titleFont, label(samples[4]).c_str(), &extent);
    // Only the height matters: the Y title is turned, so its height becomes the width it takes at
    // the left.
    d->titleRoom = static_cast<k32s>(extent.height + 10);
    return status;
}

k32s roundHalfAway(double v)
{
    return static_cast<k32s>(std::round(v));
}

// Pixel of a world value along one axis of the plot rectangle (the engine's mapping).
double toPixel(double v, double pageStart, double pageSize, k32s plotStart, k32s plotSize)
{
    // A negative page size mirrors the axis: the origin moves to the far edge and the quotient
    // turns negative. With the plot at 100, size 200 and page start 0, the value 2.5 lands on 150
    // for page size 10 and on 250 for page size -10.
    const double origin = pageSize >= 0 ? plotStart : static_cast<double>(plotStart) + plotSize;
    return origin + plotSize * (v - pageStart) / pageSize;
}

kStatus drawText(
    kDisplay2dDecoration d, kDisplay2dFont font, const std::string& text, double x, double y, float angle)
{
    kStatus status = kDisplay2dCanvas_PushMatrix(d->canvas);
    if (status == kOK)
        status = kDisplay2dCanvas_Translate(d->canvas, static_cast<k32f>(x), static_cast<k32f>(y));
    if (status == kOK && angle != 0)
        status = kDisplay2dCanvas_Rotate(d->canvas, angle);
    if (status == kOK)
        status = kDisplay2dCanvas_DrawText(d->canvas, font, text.c_str());
    // The pop also follows a failed translate, rotate or draw, so an error does not leave this
    // text's transform in place for later drawing. The first failure is the one returned.
    const kStatus popped = kDisplay2dCanvas_PopMatrix(d->canvas);
    return status == kOK ? popped : status;
}

// Measures all three titles before adding any. Title and X title are centred on the plot rather
// than the area, and sit 5 pixels outside the titled rectangle, above and below it; y grows
// upwards.
kStatus titleTexts(const vexal::DecorationSettings& s, vexal::DecorationLayoutPlan& plan)
{
    kRect32f t {}, x {}, y {};
    kStatus status = kDisplay2dFont_Measure(s.titleFont, s.title.c_str(), &t);
    if (status == kOK)
        status = kDisplay2dFont_Measure(s.titleFont, s.xTitle.c_str(), &x);
    if (status == kOK)
        status = kDisplay2dFont_Measure(s.titleFont, s.yTitle.c_str(), &y);
    if (status != kOK)
        return status;
    const kRect32s& plot = plan.plot;
    const kRect32s& titled = plan.titled;
    const double centreX = plot.x + plot.width / 2;
    auto add = [&plan](const std::string& text, double px, double py, float angle) {
        plan.texts.push_back({ text, static_cast<float>(roundHalfAway(px)),
            static_cast<float>(roundHalfAway(py)), angle, true });
    };
    add(s.title, centreX - t.width / 2, titled.y + titled.height + 5, 0);
    add(s.xTitle, centreX - x.width / 2, titled.y - x.height - 5, 0);
    // Turned by 90, the text runs upwards from its anchor, so the anchor lies half the text's
    // width below the middle of the plot.
    add(s.yTitle, titled.x - 5, plot.y + plot.height / 2.0 - y.width / 2, 90);
    return kOK;
}

void segment(std::vector<kPoint32f>& to, float x0, float y0, float x1, float y1)
{
    to.push_back({ x0, y0 });
    to.push_back({ x1, y1 });
}

// Adds the ticks of one axis to the plan, then its labels. A failed measurement leaves the plan
// half filled, and LayOutDecoration then discards it.
kStatus axisMarks(const vexal::DecorationSettings& s, const kRect32f& world, double step, bool horizontal,
    vexal::DecorationLayoutPlan& plan)
{
    const kRect32s& plot = plan.plot;
    const double start = horizontal ? world.x : world.y;
    const double size = horizontal ? world.width : world.height;
    const k32s plotStart = horizontal ? plot.x : plot.y;
    const k32s plotSize = horizontal ? plot.width : plot.height;
    // The absolute size keeps the range ascending for a mirrored axis too; toPixel, given the
    // signed size, does the mirroring.
    const double end = start + std::fabs(size);
    // Minor ticks, five to a step and 3 pixels long. They also fall on the major positions, where
    // the longer 5-pixel tick covers them.
    for (double v : vexal::TickValues(start, end, step / 5, true)) {
        const float p = static_cast<float>(toPixel(v, start, size, plotStart, plotSize));
        if (horizontal)
            segment(plan.ticks, p, plot.y - 1.0f, p, plot.y - 4.0f);
        else
            segment(plan.ticks, plot.x - 1.0f, p, plot.x - 4.0f, p);
    }
    bool anyLabel = false;
    double lastStart = 0, lastSize = 0;
    for (double v : vexal::TickValues(start, end, step, false)) {
        const double p = toPixel(v, start, size, plotStart, plotSize);
        if (horizontal)
            segment(plan.ticks, static_cast<float>(p), plot.y - 1.0f, static_cast<float>(p), plot.y - 6.0f);
        else
            segment(plan.ticks, plot.x - 1.0f, static_cast<float>(p), plot.x - 6.0f, static_cast<float>(p));
        std::string text = label(v);
        kRect32f extent {};
        const kStatus status = kDisplay2dFont_Measure(s.labelFont, text.c_str(), &extent);
        if (status != kOK)
            return status;
        const double labelSize = horizontal ? extent.width : extent.height;
        const double labelStart = p - labelSize / 2;
        const double areaStart = horizontal ? s.area.x : s.area.y;
        const double areaSize = horizontal ? s.area.width : s.area.height;
        // Widening the last placed label by 2 on both sides keeps a gap. After a label at 100 with
        // size 20, one starting at 122 is skipped and one at 123 stays. Its tick is already in the
        // plan either way.
        if (anyLabel && vexal::SpansOverlap(labelStart, labelSize, lastStart - 2, lastSize + 4))
            continue;
        // A label that would stick out of the whole area is dropped; reaching past the plot edge
        // is allowed.
        if (!vexal::SpanInside(areaStart, areaSize, labelStart, labelSize))
            continue;
        const double x = horizontal ? labelStart - 1 : plot.x - 1 - 10 - extent.width;
        const double y = horizontal ? plot.y - 1 - 10 - extent.height : labelStart;
        plan.texts.push_back({ std::move(text), static_cast<float>(roundHalfAway(x)),
            static_cast<float>(roundHalfAway(y)), 0, false });
        // Only placed labels are remembered, so a skipped one does not push out its successor.
        anyLabel = true;
        lastStart = labelStart;
        lastSize = labelSize;
    }
    return kOK;
}

// Grid lines use the same fifth of a step and the same open end as the minor ticks in axisMarks,
// so they meet those ticks.
void gridSegments(const kRect32f& world, double xStep, double yStep, vexal::DecorationLayoutPlan& plan)
{
    const kRect32s& plot = plan.plot;
    const double xEnd = world.x + std::fabs(world.width);
    const double yEnd = world.y + std::fabs(world.height);
    for (double v : vexal::TickValues(world.x, xEnd, xStep / 5, true)) {
        const float p = static_cast<float>(toPixel(v, world.x, world.width, plot.x, plot.width));
        segment(plan.gridLines, p, static_cast<float>(plot.y), p, static_cast<float>(plot.y + plot.height));
    }
    for (double v : vexal::TickValues(world.y, yEnd, yStep / 5, true)) {
        const float p = static_cast<float>(toPixel(v, world.y, world.height, plot.y, plot.height));
        segment(plan.gridLines, static_cast<float>(plot.x), p, static_cast<float>(plot.x + plot.width), p);
    }
}

// The plan for the decoration's settings and world now: the offered one when it fits, else made here.
const vexal::DecorationLayoutPlan* currentPlan(kDisplay2dDecoration d)
{
    const vexal::DecorationSettings settings = vexal::DecorationSettingsOf(d);
    if (d->plan && vexal::DecorationPlanFits(*d->plan, settings, d->world))
        return d->plan.get();
    std::shared_ptr<const vexal::DecorationLayoutPlan> made = vexal::LayOutDecoration(settings, d->world);
    if (!made)
        return nullptr;
    ++d->layoutsMade;
    d->plan = std::move(made);
    return d->plan.get();
}

// One pass draws either the titles or the axis labels, because colour and font differ between the
// two groups. It stops at the first text that fails.
kStatus drawTexts(kDisplay2dDecoration d, const vexal::DecorationLayoutPlan& plan, bool titles)
{
    kDisplay2dCanvas_SetTextColor(d->canvas, titles ? d->titleColor : d->labelColor);
    for (const vexal::DecorationText& t : plan.texts) {
        if (t.title != titles)
            continue;
        const kStatus status = drawText(d, titles ? d->titleFont : d->labelFont, t.text, t.x, t.y, t.angle);
        if (status != kOK)
            return status;
    }
    return kOK;
}

} // namespace

kStatus kDisplay2dDecoration_Construct(kDisplay2dDecoration* decoration, kDisplay2dCanvas canvas)
{
    if (!decoration || !canvas)
        return kERROR_PARAMETER;
    auto* d = new (std::nothrow) kDisplay2dDecorationClass();
    if (!d)
        return kERROR_MEMORY;
    d->canvas = canvas;
    // Fonts need no context of their own: their GL half is made when first drawn.
    kStatus status = kDisplay2dCanvas_CreateFont(canvas, 1, "Tahoma", 0, 8, &d->labelFont);
    if (status == kOK)
        status = kDisplay2dCanvas_CreateFont(canvas, 1, "Tahoma", kDISPLAY2D_FONT_BOLD, 8, &d->titleFont);
    if (status == kOK)
        status = measureRoom(d);
    if (status != kOK) {
        // Destroy copes with a half-built object: a font not yet created is still null and is
        // skipped. The caller's handle is written only on success.
        kDisplay2dDecoration_Destroy(d);
        return status;
    }
    *decoration = d;
    return kOK;
}

kStatus kDisplay2dDecoration_Destroy(kDisplay2dDecoration d)
{
    if (!d)
        return kOK;
    if (d->labelFont)
        kDisplay2dCanvas_ReleaseFont(d->canvas, d->labelFont);
    if (d->titleFont)
        kDisplay2dCanvas_ReleaseFont(d->canvas, d->titleFont);
    delete d;
    return kOK;
}

// The value is kept as given and returned as such by TitlesEnabled. This call and the setters and
// getters after it need a non-null decoration.
kStatus kDisplay2dDecoration_EnableTitles(kDisplay2dDecoration d, k32s enable)
{
    d->titles = enable;
    layOut(d);
    return kOK;
}
kStatus kDisplay2dDecoration_EnableAxes(kDisplay2dDecoration d, k32s enable)
{
    d->axes = enable;
    layOut(d);
    return kOK;
}
kStatus kDisplay2dDecoration_EnableGrid(kDisplay2dDecoration d, k32s enable)
{
    d->grid = enable;
    layOut(d);
    return kOK;
}
k32s kDisplay2dDecoration_TitlesEnabled(kDisplay2dDecoration d)
{
    return d->titles;
}
k32s kDisplay2dDecoration_AxesEnabled(kDisplay2dDecoration d)
{
    return d->axes;
}
k32s kDisplay2dDecoration_GridEnabled(kDisplay2dDecoration d)
{
    return d->grid;
}
// The text is copied, and null becomes an empty title. No layout happens here: with titles on, the
// next draw sees that the text differs from the plan's.
kStatus kDisplay2dDecoration_SetTitle(kDisplay2dDecoration d, const kChar* text)
{
    d->title = text ? text : "";
    return kOK;
}
kStatus kDisplay2dDecoration_SetXTitle(kDisplay2dDecoration d, const kChar* text)
{
    d->xTitle = text ? text : "";
    return kOK;
}
kStatus kDisplay2dDecoration_SetYTitle(kDisplay2dDecoration d, const kChar* text)
{
    d->yTitle = text ? text : "";
    return kOK;
}
kStatus kDisplay2dDecoration_SetArea(kDisplay2dDecoration d, const kRect32s* area)
{
    d->area = *area;
    layOut(d);
    return kOK;
}
kStatus kDisplay2dDecoration_PlotArea(kDisplay2dDecoration d, kRect32s* plot)
{
    *plot = d->plot;
    return kOK;
}

// Only stores the page. The plan is compared with it at the next draw, so several changes between
// two draws cost one layout.
kStatus kDisplay2dDecoration_SetWorld(kDisplay2dDecoration d, const kRect32f* world)
{
    if (world->width != d->world.width || world->height != d->world.height) {
        d->xStep = vexal::TickStep(std::fabs(world->width));
        d->yStep = vexal::TickStep(std::fabs(world->height));
    }
    d->world = *world;
    return kOK;
}

kStatus kDisplay2dDecoration_Draw(kDisplay2dDecoration d)
{
    // Brings d->plot up to date, since the rectangles below come from the decoration while ticks
    // and texts come from the plan.
    layOut(d);
    // Fetched before the first canvas call, so a failed layout draws nothing at all.
    const vexal::DecorationLayoutPlan* plan = currentPlan(d);
    if (!plan)
        return kERROR_MEMORY;
    kDisplay2dCanvas canvas = d->canvas;
    kDisplay2dCanvas_SetFillMode(canvas, kDISPLAY2D_FILL_ONLY);
    kDisplay2dCanvas_SetFillColor(canvas, d->canvasBackground);
    kStatus status
        = kDisplay2dCanvas_DrawRect32s(canvas, d->area.x, d->area.y, d->area.width, d->area.height);
    kDisplay2dCanvas_SetFillColor(canvas, d->plotBackground);
    if (status == kOK)
        status = kDisplay2dCanvas_DrawRect32s(canvas, d->plot.x, d->plot.y, d->plot.width, d->plot.height);
    if (status == kOK && d->titles)
        status = drawTexts(d, *plan, true);
    if (status != kOK)
        return status;
    kDisplay2dCanvas_SetLineWidth(canvas, 1);
    kDisplay2dCanvas_SetFillMode(canvas, kDISPLAY2D_FILL_OUTLINE);
    kDisplay2dCanvas_SetLineColor(canvas, d->outerFrameColor);
    // Both outlines end at the same right and top edge: with plot.x 80 and width 312 the outer
    // runs from 78.5 to 392.5 and the inner from 79.5 to 392.5. Drawn second, the axis colour
    // covers the shared edges.
    status = kDisplay2dCanvas_DrawRect32f(
        canvas, d->plot.x - 1.5f, d->plot.y - 1.5f, d->plot.width + 2.0f, d->plot.height + 2.0f);
    kDisplay2dCanvas_SetLineColor(canvas, d->axisColor);
    if (status == kOK)
        status = kDisplay2dCanvas_DrawRect32f(
            canvas, d->plot.x - 0.5f, d->plot.y - 0.5f, d->plot.width + 1.0f, d->plot.height + 1.0f);
    // The points lie in pairs, so each line has 2 points and the line count is half the point
    // count.
    if (status == kOK && d->axes && !plan->ticks.empty())
        status = kDisplay2dCanvas_DrawLines32f(canvas, plan->ticks.data(), 2, plan->ticks.size() / 2);
    if (status == kOK && d->axes)
        status = drawTexts(d, *plan, false);
    return status;
}

// Separate from Draw, so the caller decides where the grid falls among the other drawing. It can
// lay out a plan itself and needs no earlier Draw.
kStatus kDisplay2dDecoration_DrawGrid(kDisplay2dDecoration d)
{
    if (!d->grid)
        return kOK;
    const vexal::DecorationLayoutPlan* plan = currentPlan(d);
    if (!plan)
        return kERROR_MEMORY;
    if (plan->gridLines.empty())
        return kOK;
    kDisplay2dCanvas canvas = d->canvas;
    kDisplay2dCanvas_SetLineColor(canvas, d->gridColor);
    kDisplay2dCanvas_SetLineWidth(canvas, 1);
    return kDisplay2dCanvas_DrawLines32f(canvas, plan->gridLines.data(), 2, plan->gridLines.size() / 2);
}

// Layouts made for DrawGrid count too, as it also goes through currentPlan.
k64u kDisplay2dDecoration_LayoutsMade(kDisplay2dDecoration d)
{
    return d->layoutsMade;
}

namespace vexal {

// Texts and numbers are copied, but the fonts remain plain handles: they must stay alive until a
// layout made from this copy is finished.
DecorationSettings DecorationSettingsOf(kDisplay2dDecoration d)
{
    DecorationSettings s;
    s.labelFont = d->labelFont;
    s.titleFont = d->titleFont;
    s.titles = d->titles;
    s.axes = d->axes;
    s.grid = d->grid;
    s.area = d->area;
    s.titleRoom = d->titleRoom;
    s.labelWidthRoom = d->labelWidthRoom;
    s.labelHeightRoom = d->labelHeightRoom;
    s.title = d->title;
    s.xTitle = d->xTitle;
    s.yTitle = d->yTitle;
    return s;
}

// Works from its arguments alone and never touches a decoration. The result is either a complete
// plan or null.
std::shared_ptr<const DecorationLayoutPlan> LayOutDecoration(
    const DecorationSettings& s, const kRect32f& world)
{
    try {
        auto plan = std::make_shared<DecorationLayoutPlan>();
        // Kept in the plan so that DecorationPlanFits can later tell what it was made for.
        plan->settings = s;
        plan->world = world;
        const DecorationLayout layout
            = LayOut(s.area, s.titles != 0, s.axes != 0, s.titleRoom, s.labelWidthRoom, s.labelHeightRoom);
        plan->titled = layout.titled;
        plan->plot = layout.plot;
        const double xStep = TickStep(std::fabs(world.width));
        const double yStep = TickStep(std::fabs(world.height));
        if (s.titles && titleTexts(s, *plan) != kOK)
            return nullptr;
        if (s.axes
            && (axisMarks(s, world, xStep, true, *plan) != kOK
                || axisMarks(s, world, yStep, false, *plan) != kOK))
            return nullptr;
        if (s.grid)
            gridSegments(world, xStep, yStep, *plan);
        return plan;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The world is compared bit by bit, so a NaN equals itself and does not force a new layout at each
// draw. Title texts count only while titles are on, as they are not laid out otherwise.
bool DecorationPlanFits(const DecorationLayoutPlan& plan, const DecorationSettings& s, const kRect32f& world)
{
    const DecorationSettings& p = plan.settings;
    return std::memcmp(&plan.world, &world, sizeof(world)) == 0
        && std::memcmp(&p.area, &s.area, sizeof(s.area)) == 0 && p.labelFont == s.labelFont
        && p.titleFont == s.titleFont && p.titles == s.titles && p.axes == s.axes && p.grid == s.grid
        && p.titleRoom == s.titleRoom && p.labelWidthRoom == s.labelWidthRoom
        && p.labelHeightRoom == s.labelHeightRoom
        && (!s.titles || (p.title == s.title && p.xTitle == s.xTitle && p.yTitle == s.yTitle));
}

void OfferDecorationPlan(kDisplay2dDecoration d, std::shared_ptr<const DecorationLayoutPlan> plan)
{
    // Taken once: after a view change the plan laid out here for the new view stays.
    if (!plan || plan == d->offered)
        return;
    // The plan is taken without checking that it fits; currentPlan does that. If A is offered, the
    // view changes and B is laid out here, offering A again is ignored and B stays.
    d->offered = plan;
    d->plan = std::move(plan);
}

} // namespace vexal
