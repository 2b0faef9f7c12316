/*
 * Computes where a splitter bar and the two panes beside it lie, as plain rectangles without any
 * window. The bar starts centred, keeps its relative place when the area is resized and follows
 * the pointer while dragged; the pane layout then divides the area at the bar's edges. The bar
 * functions spell out the horizontal case; for a vertical bar they swap the axes of their input,
 * call themselves and swap the result back.
 */
#include <vexal/SplitterGeometry.h>

namespace vexal {
namespace {

/* The same arithmetic serves both orientations: a vertical bar is a horizontal one with x for y. */
SplitRect swapAxes(const SplitRect& r)
{
    // Swapping twice restores the rectangle, so this one function converts both the input and the
    // result.
    return { r.top, r.left, r.bottom, r.right };
}

} // namespace

SplitRect SplitterInitialBar(const SplitRect& area, int barWidth, bool horizontal)
{
    if (!horizontal)
        return swapAxes(SplitterInitialBar(swapAxes(area), barWidth, true));
    // An area from 0 to 100 with a 6 pixel bar gives top 47 and bottom 53.
    const int top = (area.top + area.bottom - barWidth) / 2;
    return { area.left, top, area.right, top + barWidth };
}

SplitRect SplitterResizeBar(
    const SplitRect& oldArea, const SplitRect& newArea, const SplitRect& bar, int barWidth, bool horizontal)
{
    if (!horizontal)
        return swapAxes(
            SplitterResizeBar(swapAxes(oldArea), swapAxes(newArea), swapAxes(bar), barWidth, true));
    // The bar's centre is scaled, not its top, so its thickness does not distort the ratio. With
    // the height going from 100 to 200 and a 6 pixel bar at 47, (3 + 47) * 200 / 100 - 3 gives 97.
    // The wide type keeps the product from overflowing int.
    const long long h = barWidth / 2;
    const long long d = oldArea.Height();
    long long top;
    // An old area without height gives no ratio, so the bar is centred in the new one.
    if (d != 0)
        top = (h + bar.top - oldArea.top) * newArea.Height() / d + newArea.top - h;
    else
        top = (newArea.top + newArea.bottom) / 2 - h;
    return { newArea.left, static_cast<int>(top), newArea.right, static_cast<int>(top + barWidth) };
}

SplitRect SplitterTrackerRect(const SplitRect& bar, int barWidth, bool horizontal, int x, int y)
{
    // The pointer's coordinates change places along with the bar's.
    if (!horizontal)
        return swapAxes(SplitterTrackerRect(swapAxes(bar), barWidth, true, y, x));
    // Centres the bar on the pointer; nothing here holds it inside an area.
    const int top = y - barWidth / 2;
    return { bar.left, top, bar.right, top + barWidth };
}

SplitLayout SplitterLayoutPanes(
    const SplitRect& area, const SplitRect& bar, bool horizontal, bool hasPane0, bool hasPane1)
{
    SplitLayout layout { false, false, {}, {} };
    if (hasPane0 && hasPane1) {
        layout.movePane0 = layout.movePane1 = true;
        if (horizontal) {
            layout.pane0 = { area.left, area.top, area.right, bar.top };
            layout.pane1 = { area.left, bar.bottom, area.right, area.bottom };
        } else {
            layout.pane0 = { area.left, area.top, bar.left, area.bottom };
            layout.pane1 = { bar.right, area.top, area.right, area.bottom };
        }
    } else if (hasPane1) {
        // A lone pane takes the whole area and the bar's position is ignored.
        layout.movePane1 = true;
        layout.pane1 = area;
    } else if (hasPane0) {
        layout.movePane0 = true;
        layout.pane0 = area;
    }
    return layout;
}

} // namespace vexal
