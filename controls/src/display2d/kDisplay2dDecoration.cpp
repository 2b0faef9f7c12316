#include "display2d/kDisplay2dDecoration.h"

#include "display2d/kDisplay2dCanvas.h"
#include "display2d/kDisplay2dFont.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>

struct kDisplay2dDecorationClass {
    kDisplay2dCanvas canvas = nullptr;
    kDisplay2dFont labelFont = nullptr;
    kDisplay2dFont titleFont = nullptr;
    k32s axes = 1;
    k32s titles = 0;
    k32s grid = 1;
    double xStep = 0;
    double yStep = 0;
    kColor labelColor = 0xFFFFFFFF;
    kColor titleColor = 0xFFDCDCDC;
    kColor axisColor = 0xFFDCDCDC;
    kColor outerFrameColor = 0xFF404040;
    kColor gridColor = 0x647D7D7D;
    kColor plotBackground = 0xFF000000;
    kColor canvasBackground = 0xFF000000;
    kRect32f world { 0, 0, 0, 0 };
    kRect32s area { 0, 0, 0, 0 };
    kRect32s titled { 0, 0, 0, 0 };
    kRect32s plot { 0, 0, 0, 0 };
    k32s labelHeightRoom = 0;
    k32s labelWidthRoom = 0;
    k32s titleRoom = 0;
    std::string xTitle = "Long X Axis Title(mm)";
    std::string yTitle = "Long Y Axis Title(mm)";
    std::string title = "X Verification Fit Error";
};

namespace vexal {

double TickStep(double extent)
{
    if (extent == 0 || !std::isfinite(extent))
        return 2;
    extent = std::fabs(extent);
    const double multipliers[3] = { 2, 5, 10 };
    double best = 0;
    double bestCount = -1;
    for (double c : multipliers) {
        const double k = std::ceil(std::log10(extent / (10 * c)));
        const double step = c * std::pow(10.0, k);
        const double count = std::floor(extent / step);
        if (count > bestCount) {
            bestCount = count;
            best = step;
        }
    }
    return static_cast<float>(std::max(best, 1e-7));
}

std::vector<double> TickValues(double start, double end, double step, bool endOpen)
{
    std::vector<double> values;
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(start) || !std::isfinite(end) || end < start)
        return values;
    // Integer-indexed: a float loop that adds the step stalls when the step vanishes beside the start.
    const double first = std::ceil(start / step);
    const double last = std::floor(end / step);
    if (!std::isfinite(first) || !std::isfinite(last))
        return values;
    for (double k = first; k <= last && values.size() < kDISPLAY2D_MAX_TICKS; k += 1) {
        const double v = k * step;
        if (endOpen && v >= end)
            break;
        values.push_back(v);
        if (k + 1 == k) // beyond 2^53 the index itself stops advancing
            break;
    }
    return values;
}

DecorationLayout LayOut(
    const kRect32s& area, bool titles, bool axes, k32s titleRoom, k32s labelWidthRoom, k32s labelHeightRoom)
{
    DecorationLayout layout { area, area };
    if (titles) {
        layout.titled.x += titleRoom;
        layout.titled.y += titleRoom;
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

void layOut(kDisplay2dDecoration d)
{
    const vexal::DecorationLayout layout = vexal::LayOut(
        d->area, d->titles != 0, d->axes != 0, d->titleRoom, d->labelWidthRoom, d->labelHeightRoom);
    d->titled = layout.titled;
    d->plot = layout.plot;
}

std::string label(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.4g", value);
    return text;
}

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
        height = std::max(height, static_cast<k32s>(std::ceil(extent.height + 10)));
        width = std::max(width, static_cast<k32s>(std::ceil(extent.width + 10)));
    }
    d->labelHeightRoom = height + 5;
    d->labelWidthRoom = width + 2;
    const kStatus status
        = kDisplay2dCanvas_MeasureText(d->canvas, d->titleFont, label(samples[4]).c_str(), &extent);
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
    const kStatus popped = kDisplay2dCanvas_PopMatrix(d->canvas);
    return status == kOK ? popped : status;
}

kStatus drawTitles(kDisplay2dDecoration d)
{
    kDisplay2dCanvas_SetTextColor(d->canvas, d->titleColor);
    kRect32f t {}, x {}, y {};
    kStatus status = kDisplay2dCanvas_MeasureText(d->canvas, d->titleFont, d->title.c_str(), &t);
    if (status == kOK)
        status = kDisplay2dCanvas_MeasureText(d->canvas, d->titleFont, d->xTitle.c_str(), &x);
    if (status == kOK)
        status = kDisplay2dCanvas_MeasureText(d->canvas, d->titleFont, d->yTitle.c_str(), &y);
    const double centreX = d->plot.x + d->plot.width / 2;
    if (status == kOK)
        status = drawText(d, d->titleFont, d->title, roundHalfAway(centreX - t.width / 2),
            roundHalfAway(d->titled.y + d->titled.height + 5), 0);
    if (status == kOK)
        status = drawText(d, d->titleFont, d->xTitle, roundHalfAway(centreX - x.width / 2),
            roundHalfAway(d->titled.y - x.height - 5), 0);
    if (status == kOK)
        status = drawText(d, d->titleFont, d->yTitle, roundHalfAway(d->titled.x - 5),
            roundHalfAway(d->plot.y + d->plot.height / 2.0 - y.width / 2), 90);
    return status;
}

kStatus line(kDisplay2dCanvas canvas, float x0, float y0, float x1, float y1)
{
    const kPoint32f points[2] = { { x0, y0 }, { x1, y1 } };
    return kDisplay2dCanvas_DrawLines32f(canvas, points, 2, 1);
}

kStatus drawAxis(kDisplay2dDecoration d, bool horizontal)
{
    kDisplay2dCanvas canvas = d->canvas;
    const double start = horizontal ? d->world.x : d->world.y;
    const double size = horizontal ? d->world.width : d->world.height;
    const double step = horizontal ? d->xStep : d->yStep;
    const k32s plotStart = horizontal ? d->plot.x : d->plot.y;
    const k32s plotSize = horizontal ? d->plot.width : d->plot.height;
    const double end = start + std::fabs(size);
    kStatus status = kOK;
    for (double v : vexal::TickValues(start, end, step / 5, true)) {
        const float p = static_cast<float>(toPixel(v, start, size, plotStart, plotSize));
        status = horizontal ? line(canvas, p, d->plot.y - 1.0f, p, d->plot.y - 4.0f)
                            : line(canvas, d->plot.x - 1.0f, p, d->plot.x - 4.0f, p);
        if (status != kOK)
            return status;
    }
    bool anyLabel = false;
    double lastStart = 0, lastSize = 0;
    for (double v : vexal::TickValues(start, end, step, false)) {
        const double p = toPixel(v, start, size, plotStart, plotSize);
        status = horizontal
            ? line(canvas, static_cast<float>(p), d->plot.y - 1.0f, static_cast<float>(p), d->plot.y - 6.0f)
            : line(canvas, d->plot.x - 1.0f, static_cast<float>(p), d->plot.x - 6.0f, static_cast<float>(p));
        if (status != kOK)
            return status;
        const std::string text = label(v);
        kRect32f extent {};
        status = kDisplay2dCanvas_MeasureText(canvas, d->labelFont, text.c_str(), &extent);
        if (status != kOK)
            return status;
        const double labelSize = horizontal ? extent.width : extent.height;
        const double labelStart = p - labelSize / 2;
        const double areaStart = horizontal ? d->area.x : d->area.y;
        const double areaSize = horizontal ? d->area.width : d->area.height;
        if (anyLabel && vexal::SpansOverlap(labelStart, labelSize, lastStart - 2, lastSize + 4))
            continue;
        if (!vexal::SpanInside(areaStart, areaSize, labelStart, labelSize))
            continue;
        status = horizontal
            ? drawText(d, d->labelFont, text, roundHalfAway(labelStart - 1),
                roundHalfAway(d->plot.y - 1 - 10 - extent.height), 0)
            : drawText(d, d->labelFont, text, roundHalfAway(d->plot.x - 1 - 10 - extent.width),
                roundHalfAway(labelStart), 0);
        if (status != kOK)
            return status;
        anyLabel = true;
        lastStart = labelStart;
        lastSize = labelSize;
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
    layOut(d);
    kDisplay2dCanvas canvas = d->canvas;
    kDisplay2dCanvas_SetFillMode(canvas, kDISPLAY2D_FILL_ONLY);
    kDisplay2dCanvas_SetFillColor(canvas, d->canvasBackground);
    kStatus status
        = kDisplay2dCanvas_DrawRect32s(canvas, d->area.x, d->area.y, d->area.width, d->area.height);
    kDisplay2dCanvas_SetFillColor(canvas, d->plotBackground);
    if (status == kOK)
        status = kDisplay2dCanvas_DrawRect32s(canvas, d->plot.x, d->plot.y, d->plot.width, d->plot.height);
    if (status == kOK && d->titles)
        status = drawTitles(d);
    if (status != kOK)
        return status;
    kDisplay2dCanvas_SetTextColor(canvas, d->labelColor);
    kDisplay2dCanvas_SetLineWidth(canvas, 1);
    kDisplay2dCanvas_SetFillMode(canvas, kDISPLAY2D_FILL_OUTLINE);
    kDisplay2dCanvas_SetLineColor(canvas, d->outerFrameColor);
    status = kDisplay2dCanvas_DrawRect32f(
        canvas, d->plot.x - 1.5f, d->plot.y - 1.5f, d->plot.width + 2.0f, d->plot.height + 2.0f);
    kDisplay2dCanvas_SetLineColor(canvas, d->axisColor);
    if (status == kOK)
        status = kDisplay2dCanvas_DrawRect32f(
            canvas, d->plot.x - 0.5f, d->plot.y - 0.5f, d->plot.width + 1.0f, d->plot.height + 1.0f);
    if (status == kOK && d->axes)
        status = drawAxis(d, true);
    if (status == kOK && d->axes)
        status = drawAxis(d, false);
    return status;
}

kStatus kDisplay2dDecoration_DrawGrid(kDisplay2dDecoration d)
{
    if (!d->grid)
        return kOK;
    kDisplay2dCanvas canvas = d->canvas;
    kDisplay2dCanvas_SetLineColor(canvas, d->gridColor);
    kDisplay2dCanvas_SetLineWidth(canvas, 1);
    const double xEnd = d->world.x + std::fabs(d->world.width);
    const double yEnd = d->world.y + std::fabs(d->world.height);
    for (double v : vexal::TickValues(d->world.x, xEnd, d->xStep / 5, true)) {
        const float p = static_cast<float>(toPixel(v, d->world.x, d->world.width, d->plot.x, d->plot.width));
        const kStatus status = line(
            canvas, p, static_cast<float>(d->plot.y), p, static_cast<float>(d->plot.y + d->plot.height));
        if (status != kOK)
            return status;
    }
    for (double v : vexal::TickValues(d->world.y, yEnd, d->yStep / 5, true)) {
        const float p
            = static_cast<float>(toPixel(v, d->world.y, d->world.height, d->plot.y, d->plot.height));
        const kStatus status = line(
            canvas, static_cast<float>(d->plot.x), p, static_cast<float>(d->plot.x + d->plot.width), p);
        if (status != kOK)
            return status;
    }
    return kOK;
}
