/*
 * The splitter bar's arithmetic, apart from any window. Rectangles are (left, top, right,
 * bottom) with right and bottom exclusive, in the parent's coordinates; divisions truncate.
 */
#ifndef VEXAL_SPLITTERGEOMETRY_H
#define VEXAL_SPLITTERGEOMETRY_H

#include <vexal/VexalExport.h>

namespace vexal {

struct SplitRect {
    int left;
    int top;
    int right;
    int bottom;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const SplitRect&) const = default;
};

struct SplitLayout {
    bool movePane0;
    bool movePane1;
    SplitRect pane0;
    SplitRect pane1;
};

/** The bar centred across `area`, `barWidth` thick. */
VEXAL_API SplitRect SplitterInitialBar(const SplitRect& area, int barWidth, bool horizontal);
/** The bar moved from `oldArea` into `newArea`, keeping its relative position. */
VEXAL_API SplitRect SplitterResizeBar(
    const SplitRect& oldArea, const SplitRect& newArea, const SplitRect& bar, int barWidth, bool horizontal);
/** The rectangle the bar would take if released at (x, y): centred on it in the drag direction. */
VEXAL_API SplitRect SplitterTrackerRect(const SplitRect& bar, int barWidth, bool horizontal, int x, int y);
/** Where the panes go; a pane that is unset does not move. */
VEXAL_API SplitLayout SplitterLayoutPanes(
    const SplitRect& area, const SplitRect& bar, bool horizontal, bool hasPane0, bool hasPane1);

} // namespace vexal

#endif
