/*
 * Checks the arithmetic of a two-pane splitter and the rule that shows or hides the profile pane.
 * The geometry calls hand plain rectangles from one to the next: an initial bar, a bar moved by
 * dragging, a bar carried over to a new area, and the panes around it. A flag chooses between a
 * horizontal bar, which moves in y, and a vertical one, which moves in x.
 */
#include "VisualizerFactory.h"

#include <gtest/gtest.h>
#include <vexal/SplitterGeometry.h>

using namespace vexal;

namespace {

constexpr int kBar = 5;

TEST(SplitterGeometry, FirstRealSizePutsTheBarCentreAtFourTenths)
{
    const SplitRect initialArea { 0, 0, 10, 10 };
    // Four tenths of 10 is 4. The bar starts kBar / 2 = 2 pixels before that centre and is 5
    // thick, so it runs from 2 to 7.
    const SplitRect bar = SplitterInitialBar(initialArea, kBar, true);
    EXPECT_EQ(bar, (SplitRect { 0, 2, 10, 7 }));

    const SplitRect area { 0, 0, 400, 300 };
    const SplitRect resized = SplitterResizeBar(initialArea, area, bar, kBar, true);
    EXPECT_EQ(resized, (SplitRect { 0, 118, 400, 123 }));
    EXPECT_EQ(resized.top + kBar / 2, 120); // 4/10 of 300
}

TEST(SplitterGeometry, ResizeKeepsTheProportion)
{
    const SplitRect area { 0, 0, 400, 300 };
    // Dragged to 3/4 of the height: centred on y = 225.
    const SplitRect dragged = SplitterTrackerRect(SplitterInitialBar(area, kBar, true), kBar, true, 200, 225);
    EXPECT_EQ(dragged, (SplitRect { 0, 223, 400, 228 }));

    for (int height : { 600, 120, 1001 }) {
        // Each height starts from the same dragged bar, so rounding does not build up between
        // passes. For 600 the centre is 450; for 1001 the exact 750.75 is not a whole pixel, hence
        // the tolerance of one.
        const SplitRect bar = SplitterResizeBar(area, { 0, 0, 400, height }, dragged, kBar, true);
        const int centre = bar.top + kBar / 2;
        EXPECT_NEAR(centre, height * 3 / 4, 1) << height;
        EXPECT_EQ(bar.Height(), kBar);
    }
}

TEST(SplitterGeometry, VerticalBarUsesXAndAnEmptyOldAreaCentresTheBar)
{
    const SplitRect bar = SplitterInitialBar({ 0, 0, 10, 10 }, kBar, false);
    EXPECT_EQ(bar, (SplitRect { 2, 0, 7, 10 }));
    // The centre, 4 of 10, maps to 200 of 500, and the bar stretches to the new height of 80.
    EXPECT_EQ(SplitterResizeBar({ 0, 0, 10, 10 }, { 0, 0, 500, 80 }, bar, kBar, false),
        (SplitRect { 198, 0, 203, 80 }));

    const SplitRect flat { 0, 0, 100, 0 };
    // An old height of 0 offers no proportion to keep and cannot be divided by, so the centre goes
    // to 50 / 2 = 25.
    EXPECT_EQ(SplitterResizeBar(flat, { 0, 0, 100, 50 }, { 0, 0, 100, 5 }, kBar, true),
        (SplitRect { 0, 23, 100, 28 }));
}

TEST(SplitterGeometry, PanesFillTheAreaAroundTheBar)
{
    const SplitRect area { 0, 0, 400, 300 };
    const SplitRect bar { 0, 118, 400, 123 };
    SplitLayout both = SplitterLayoutPanes(area, bar, true, true, true);
    // Right and bottom edges are exclusive: the first pane ends at 118, where the bar starts, and
    // the heights 118 + 5 + 177 add up to 300.
    EXPECT_EQ(both.pane0, (SplitRect { 0, 0, 400, 118 }));
    EXPECT_EQ(both.pane1, (SplitRect { 0, 123, 400, 300 }));

    SplitLayout vertical = SplitterLayoutPanes(area, { 198, 0, 203, 300 }, false, true, true);
    EXPECT_EQ(vertical.pane0, (SplitRect { 0, 0, 198, 300 }));
    EXPECT_EQ(vertical.pane1, (SplitRect { 203, 0, 400, 300 }));

    SplitLayout only0 = SplitterLayoutPanes(area, bar, true, true, false);
    // A pane shown alone takes the whole area, including the place of the bar, and the hidden one
    // is not to be moved.
    EXPECT_TRUE(only0.movePane0);
    EXPECT_FALSE(only0.movePane1);
    EXPECT_EQ(only0.pane0, area);
    SplitLayout none = SplitterLayoutPanes(area, bar, true, false, false);
    EXPECT_FALSE(none.movePane0 || none.movePane1);
}

TEST(ProfilePane, ShownOrHiddenBySelectionModePerVisualizerType)
{
    struct Case {
        kVisualizerType type;
        int mode;
        PaneAction action;
    };
    // The same mode can mean different things by type: mode 1 hides the pane for a mesh, leaves it
    // as it is for DISPLAY and shows it for DISPLAY_2D.
    const Case cases[] = {
        { kVISUALIZER_MESH, 1, PaneAction::Hide },
        { kVISUALIZER_MESH, 2, PaneAction::Show },
        { kVISUALIZER_MESH, 4, PaneAction::Show },
        { kVISUALIZER_MESH, 5, PaneAction::Hide },
        { kVISUALIZER_DISPLAY, 0, PaneAction::Hide },
        { kVISUALIZER_DISPLAY, 1, PaneAction::Keep },
        { kVISUALIZER_DISPLAY, 3, PaneAction::Show },
        { kVISUALIZER_DISPLAY, 4, PaneAction::Show },
        { kVISUALIZER_DISPLAY_2D, 0, PaneAction::Hide },
        { kVISUALIZER_DISPLAY_2D, 1, PaneAction::Show },
        { kVISUALIZER_DISPLAY_2D, 3, PaneAction::Show },
        { kVISUALIZER_DISPLAY_2D, 4, PaneAction::Keep },
        { kVISUALIZER_DISPLAY_2D, -1, PaneAction::Keep },
        { kVISUALIZER_CHART, 3, PaneAction::Hide },
        { kVISUALIZER_TEXT_VIEW, 1, PaneAction::Hide },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProfilePaneActionFor(c.type, c.mode), c.action) << "type " << c.type << " mode " << c.mode;
}

} // namespace
