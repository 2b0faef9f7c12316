/*
 * Works out frame periods from rates and load, and turns a view's world, plot, centre and zoom
 * into the page to show. UpdateView is the core: it limits the zoom, derives the reference
 * rectangle and then the page, and writes the centre it could reach back into the state. RefitView
 * and ZoomAt change its inputs and then run it; the pixel and fraction mappings read the page it
 * left.
 */
#include "display2d/Display2dViewMath.h"

#include <algorithm>
#include <cmath>

namespace vexal {

k64u FramePeriod(double rate)
{
    // Written this way round so that NaN gives 0 too, along with negative rates.
    if (!(rate > 0))
        return 0;
    return static_cast<k64u>(1.0 / rate * 1000000.0 + 0.5);
}

// With rates of 10 to 50 the period starts at 60000, midway between 20000 and 100000; an idle
// second makes that 30000, a busy one 90000. A threshold of 0 turns adapting off and gives the
// shortest period.
k64u AdaptPeriod(k64u period, double load, const kDisplay2dFrameRateInfo& info)
{
    const k64u minPeriod = FramePeriod(info.maxRate);
    const k64u maxPeriod = FramePeriod(info.minRate);
    k64u candidate;
    if (info.lowerLoad == 0 || info.upperLoad == 0)
        candidate = 0;
    else if (period == 0)
        candidate = (minPeriod + maxPeriod) / 2;
    else if (load < info.lowerLoad)
        candidate = static_cast<k64u>(period * 0.5 + 0.5);
    else if (load > info.upperLoad)
        candidate = static_cast<k64u>(period * 1.5 + 0.5);
    else
        candidate = period;
    const k64u next = std::max(candidate, minPeriod);
    // The upper limit comes last, so a minRate of 0 makes the result 0 whatever the load.
    return next >= maxPeriod ? maxPeriod : next;
}

namespace {

double extent(const kRect32f& r, int axis)
{
    return axis == 0 ? r.width : r.height;
}
double start(const kRect32f& r, int axis)
{
    return axis == 0 ? r.x : r.y;
}
k32s plotStart(const ViewState& v, int axis)
{
    return axis == 0 ? v.plot.x : v.plot.y;
}
k32s plotSize(const ViewState& v, int axis)
{
    return axis == 0 ? v.plot.width : v.plot.height;
}
k32s signOf(double v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

} // namespace

bool UpdateView(ViewState& v)
{
    if (v.plot.width < 1 || v.plot.height < 1)
        return false;
    const double ww = v.world.width, wh = v.world.height;
    double a = std::fabs(v.plot.width / ww), b = std::fabs(v.plot.height / wh);
    if (v.scaling == 1)
        a = b = std::min(a, b);
    else if (v.scaling != 0)
        a = b = 1;
    // With independent scaling a world of no width gives an infinite scale, refused here before
    // the view is touched.
    if (!std::isfinite(a) || !std::isfinite(b) || a == 0 || b == 0)
        return false;
    // A world of 100 x 50 in 200 x 200 pixels at kept aspect has a = b = 2, d = 1 and g = 2. Zoom
    // times d or g is then the page in world extents, which is what the limits apply to.
    const double d = std::fabs(v.plot.width / ww / a), g = std::fabs(v.plot.height / wh / b);
    double h = std::fabs(v.zoom[0] * d), l = std::fabs(v.zoom[1] * g);
    auto limit = [](double z) { return z <= kMinZoom ? kMinZoom : (z >= kMaxZoom ? kMaxZoom : z); };
    h = limit(h);
    l = limit(l);
    v.zoom[0] = h / d;
    v.zoom[1] = l / g;
    if (v.scaling == 1)
        v.zoom[0] = v.zoom[1] = std::max(v.zoom[0], v.zoom[1]);

    const double refW = 2 * d * ww, refH = 2 * g * wh;
    v.reference.width = static_cast<float>(refW);
    v.reference.height = static_cast<float>(refH);
    v.reference.x = static_cast<float>(v.world.x + std::fabs(ww) / 2 - std::fabs(refW) / 2);
    v.reference.y = static_cast<float>(v.world.y + std::fabs(wh) / 2 - std::fabs(refH) / 2);

    double page[2][2]; // start, size per axis
    const double scale[2] = { a, b };
    for (int axis = 0; axis < 2; ++axis) {
        double size = plotSize(v, axis) * v.zoom[axis] / scale[axis] * v.sign[axis];
        double s = v.centre[axis] - std::fabs(size) / 2;
        const double refSize = std::fabs(extent(v.reference, axis)), refStart = start(v.reference, axis);
        // The size is cut down before the page is shifted; only then can it fit between both
        // reference edges.
        if (refSize < std::fabs(size))
            size = refSize * (size < 0 ? -1 : 1);
        if (s < refStart)
            s = refStart;
        if (s + std::fabs(size) > refStart + refSize)
            s = refStart + refSize - std::fabs(size);
        page[axis][0] = s;
        page[axis][1] = size;
        // Storing the reached centre stops pans from piling up past the edge: in a reference of
        // -50 to 150, a page of 100 asked to centre on 130 ends centred on 100.
        v.centre[axis] = s + std::fabs(size) / 2;
    }
    v.page = { static_cast<float>(page[0][0]), static_cast<float>(page[1][0]), static_cast<float>(page[0][1]),
        static_cast<float>(page[1][1]) };
    return true;
}

bool RefitView(ViewState& v)
{
    v.centre[0] = v.world.x + std::fabs(v.world.width) / 2;
    v.centre[1] = v.world.y + std::fabs(v.world.height) / 2;
    v.zoom[0] = v.zoom[1] = 1;
    v.sign[0] = signOf(v.world.width);
    v.sign[1] = signOf(v.world.height);
    return UpdateView(v);
}

bool ZoomAt(ViewState& v, double wx, double wy, double k)
{
    const double w[2] = { wx, wy };
    for (int axis = 0; axis < 2; ++axis) {
        // With k = 2, centre 50 and point 80 the centre becomes 65: the distance halves along with
        // the page.
        v.centre[axis] = w[axis] - (w[axis] - v.centre[axis]) / k;
        v.zoom[axis] /= k;
    }
    return UpdateView(v);
}

double PixelToWorld(const ViewState& v, int axis, double pixel)
{
    const double size = extent(v.page, axis);
    // A negative page size means a flipped axis: the page's start is its low value and lies at the
    // far end of the plot, so pixels count from there.
    const double origin
        = size >= 0 ? plotStart(v, axis) : static_cast<double>(plotStart(v, axis)) + plotSize(v, axis);
    return start(v.page, axis) + size * (pixel - origin) / plotSize(v, axis);
}

double WorldToPixel(const ViewState& v, int axis, double value)
{
    const double size = extent(v.page, axis);
    const double origin
        = size >= 0 ? plotStart(v, axis) : static_cast<double>(plotStart(v, axis)) + plotSize(v, axis);
    return origin + plotSize(v, axis) * (value - start(v.page, axis)) / size;
}

kRect64f PageFractions(const ViewState& v)
{
    const double rw = std::fabs(v.reference.width), rh = std::fabs(v.reference.height);
    return { (v.page.x - v.reference.x) / rw, (v.page.y - v.reference.y) / rh, v.page.width / rw,
        v.page.height / rh };
}

} // namespace vexal
