/*
 * Thins out points before drawing, so that the number kept depends on the pixels of the view more
 * than on the size of the data. For connected lines, DecimateStrip reduces each run of neighbours
 * in one pixel column to at most four points; for loose points, DecimatePoints keeps one per
 * pixel. Both map coordinates through ColumnMap, keep the input order and append to `out` without
 * clearing it.
 */
#include "display2d/Display2dDecimation.h"

#include <cmath>

namespace vexal {

namespace {

// Pixel column of x, clamped to -1 (before the page) and `columns` (after it).
struct ColumnMap {
    double origin;
    double scale;
    k64s columns;
    ColumnMap(float worldStart, float worldSize, k32s pixels)
        : origin(worldStart)
        , scale(pixels / static_cast<double>(worldSize))
        , columns(pixels)
        , offset(worldSize < 0 ? pixels : 0)
    {
    }
    double offset; // a reversed axis starts at the far edge
    k64s operator()(float x) const
    {
        const double c = std::floor(offset + (static_cast<double>(x) - origin) * scale);
        if (!(c >= 0)) // also NaN
            return -1;
        // Compared as double before the cast, because converting a value too large for the integer
        // type is undefined.
        return c >= static_cast<double>(columns) ? columns : static_cast<k64s>(c);
    }
};

} // namespace

void DecimateStrip(const kPoint32f* points, kSize count, const kRect32f& world, k32s viewportWidth,
    std::vector<kPoint32f>& out)
{
    if (count == 0)
        return;
    const ColumnMap column(world.x, world.width, viewportWidth);
    kSize i = 0;
    while (i < count) {
        // A run is made of consecutive points, so a line that returns to a column later starts a
        // new run and keeps its shape. For y values 2, 5, 3, 0, 1 in one column, the 3 is dropped:
        // first, highest, lowest and last remain.
        const k64s c = column(points[i].x);
        kSize first = i, low = i, high = i, last = i;
        for (++i; i < count && column(points[i].x) == c; ++i) {
            last = i;
            if (points[i].y < points[low].y)
                low = i;
            if (points[i].y > points[high].y)
                high = i;
        }
        out.push_back(points[first]);
        // Off the page the height range is invisible, but the run's end points still anchor the
        // segments that enter or leave the page.
        if (c < 0 || c >= viewportWidth) {
            if (last != first)
                out.push_back(points[last]);
            continue;
        }
        // The extremes go out in input order, otherwise the line would double back. As first <= a
        // <= b <= last, the comparisons below are enough to avoid writing a point twice.
        const kSize a = low < high ? low : high, b = low < high ? high : low;
        if (a != first)
            out.push_back(points[a]);
        if (b != a && b != first)
            out.push_back(points[b]);
        if (last != b && last != first)
            out.push_back(points[last]);
    }
}

void DecimatePoints(const kPoint32f* points, kSize count, const kRect32f& world, k32s viewportWidth,
    k32s viewportHeight, std::vector<kPoint32f>& out)
{
    if (count == 0 || viewportWidth <= 0 || viewportHeight <= 0)
        return;
    const ColumnMap column(world.x, world.width, viewportWidth);
    const ColumnMap row(world.y, world.height, viewportHeight);
    // One flag per pixel, row by row: with a width of 100, row 2 and column 5 use flag 205. The
    // casts come before the product so that it is not computed in 32 bits.
    std::vector<bool> lit(static_cast<size_t>(viewportWidth) * static_cast<size_t>(viewportHeight));
    for (kSize i = 0; i < count; ++i) {
        const k64s c = column(points[i].x), r = row(points[i].y);
        if (c < 0 || c >= viewportWidth || r < 0 || r >= viewportHeight)
            continue;
        const size_t at = static_cast<size_t>(r) * viewportWidth + static_cast<size_t>(c);
        // The first point in a pixel wins and later ones there are dropped, whatever their exact
        // position.
        if (!lit[at]) {
            lit[at] = true;
            out.push_back(points[i]);
        }
    }
}

} // namespace vexal
