/*
 * Checks the arithmetic that places a zoomed image in a window: scroll bars, centring, clamped
 * scroll positions and the conversions between image and view coordinates. Most tests fill an
 * input, compute a layout from it and, where points are converted, build a mapping from that same
 * input and layout. The overlay tests go one step further and place rectangles through such a
 * mapping with an additional offset. Expected values are whole pixels worked out by hand.
 */
#include "DisplayLayout.h"

#include "DisplayOverlay.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

using vexal::ComputeDisplayLayout;
using vexal::DisplayLayoutInput;
using vexal::DisplayMapping;
using vexal::PixelCorner;

DisplayLayoutInput Input(int kind, QSize client, QSize image, QSize zoomed)
{
    DisplayLayoutInput in;
    in.kind = kind;
    in.client = client;
    in.image = image;
    in.zoomed = zoomed;
    // Both bars are 16 pixels thick throughout, so a client area of 500 x 400 shrinks to 484 x 384
    // when both appear.
    in.verticalBarWidth = 16;
    in.horizontalBarHeight = 16;
    return in;
}

TEST(DisplayLayout, ScrollBarsAppearOnlyWhereTheZoomedImageDoesNotFit)
{
    struct Case {
        QSize client, zoomed;
        bool horizontal, vertical;
        QRect imageRect;
    };
    // One bar can force the other: 495 fits into 500, but the height of 500 needs a vertical bar,
    // and 495 no longer fits into the remaining 484. Images that fit are centred with the half
    // pixel dropped, as in (400 - 395) / 2 = 2. With just the horizontal bar the height left is
    // 384, so a height of 300 starts at (384 - 300) / 2 = 42.
    const Case cases[] = {
        { { 500, 400 }, { 1280, 960 }, true, true, { 0, 0, 484, 384 } }, // 640 x 480 at 200 %
        { { 500, 400 }, { 100, 100 }, false, false, { 200, 150, 100, 100 } }, // centred
        { { 500, 400 }, { 490, 395 }, false, false, { 5, 2, 490, 395 } },
        { { 500, 400 }, { 495, 500 }, true, true,
            { 0, 0, 484, 384 } }, // the vertical bar pushes the width under
        { { 500, 400 }, { 600, 300 }, true, false, { 0, 42, 500, 300 } },
    };
    for (const Case& c : cases) {
        const auto layout = ComputeDisplayLayout(Input(1, c.client, { 640, 480 }, c.zoomed));
        EXPECT_EQ(layout.horizontalBar, c.horizontal) << c.zoomed.width();
        EXPECT_EQ(layout.verticalBar, c.vertical) << c.zoomed.width();
        EXPECT_EQ(layout.imageRect, c.imageRect) << c.zoomed.width();
        if (c.horizontal && c.vertical) {
            EXPECT_EQ(layout.corner, QRect(484, 384, 16, 16));
        }
    }
}

TEST(DisplayLayout, FitKindsAndNoImage)
{
    // The smaller of the two ratios decides: 200 / 400 = 0.5 against 200 / 100 = 2, so 400 x 100
    // becomes 200 x 50. Centring that in a height of 200 leaves 75 above it. An image with a side
    // of 0 gives an empty size instead of a division by zero.
    EXPECT_EQ(vexal::FitKeepAspectSize({ 200, 200 }, { 400, 100 }), QSize(200, 50));
    EXPECT_EQ(vexal::FitKeepAspectSize({ 200, 200 }, { 0, 100 }), QSize(0, 0));
    const auto aspect = ComputeDisplayLayout(Input(2, { 200, 200 }, { 400, 100 }, { 200, 50 }));
    EXPECT_EQ(aspect.imageRect, QRect(0, 75, 200, 50)) << "centred vertically";
    const auto fit = ComputeDisplayLayout(Input(0, { 300, 100 }, { 400, 100 }, { 300, 100 }));
    EXPECT_EQ(fit.imageRect, QRect(0, 0, 300, 100));
    EXPECT_FALSE(fit.horizontalBar);
    const auto none = ComputeDisplayLayout(Input(1, { 300, 100 }, { 0, 0 }, { 0, 0 }));
    EXPECT_TRUE(none.imageRect.isEmpty());
    EXPECT_EQ(none.rangeX, 0);
    EXPECT_TRUE(vexal::DrawnImageRect(none, { 10, 10 }, false).isEmpty());
}

TEST(DisplayLayout, ScrollPositionsAreClampedAndSetTheViewport)
{
    auto in = Input(1, { 500, 400 }, { 640, 480 }, { 1280, 960 });
    in.scrollX = 5000;
    in.scrollY = -20;
    const auto layout = ComputeDisplayLayout(in);
    // The largest position is the zoomed width less the visible width, 1280 - 484 = 796. The
    // viewport is measured in zoomed pixels and starts at the clamped position, not at the
    // requested 5000.
    EXPECT_EQ(layout.scrollX, 1280 - 484);
    EXPECT_EQ(layout.scrollY, 0);
    EXPECT_EQ(layout.viewport, QRect(796, 0, 484, 384));
    EXPECT_EQ(vexal::DrawnImageRect(layout, { 484, 384 }, true), QRect(0, 0, 484, 384));
}

TEST(DisplayLayout, ConversionsBetweenImageAndView)
{
    auto in = Input(1, { 500, 400 }, { 640, 480 }, { 1280, 960 });
    in.scrollX = 100;
    const auto layout = ComputeDisplayLayout(in);
    const DisplayMapping map(in, layout);
    // The zoom is 2 and the view is scrolled by 100, so x = 60 * 2 - 100 = 20 and y = 10 * 2 = 20.
    // The far corners add a whole zoomed pixel of 2 and the centre adds 1. Going back, (21 + 100)
    // / 2 = 60.5 is cut to pixel 60. The floating-point version keeps the fraction: 60.5 * 2 - 100
    // = 21.
    EXPECT_EQ(map.ImageToView({ 60, 10 }), QPoint(20, 20));
    EXPECT_EQ(map.ImageToView({ 60, 10 }, PixelCorner::BottomRight), QPoint(22, 22));
    EXPECT_EQ(map.ImageToView({ 60, 10 }, PixelCorner::TopRight), QPoint(22, 20));
    EXPECT_EQ(map.ImageToView({ 60, 10 }, PixelCorner::BottomLeft), QPoint(20, 22));
    EXPECT_EQ(map.ImageToView({ 60, 10 }, PixelCorner::Centre), QPoint(21, 21));
    EXPECT_EQ(map.ViewToImage({ 21, 21 }), QPoint(60, 10));
    EXPECT_EQ(map.ImageToViewF({ 60.5, 10.25 }), QPointF(21, 20.5));

    // Unit pixels add nothing for the corners.
    auto unit = Input(1, { 500, 400 }, { 100, 100 }, { 100, 100 });
    const DisplayMapping centred(unit, ComputeDisplayLayout(unit));
    EXPECT_EQ(centred.ImageToView({ 2, 3 }, PixelCorner::BottomRight), QPoint(202, 153));

    // Without an image or with a zoomed size of 0 nothing divides by zero.
    for (QSize zoomed : { QSize(0, 0), QSize(10, 0) }) {
        for (QSize image : { QSize(0, 0), QSize(10, 10) }) {
            auto empty = Input(1, { 100, 100 }, image, zoomed);
            const DisplayMapping m(empty, ComputeDisplayLayout(empty));
            if (!image.isEmpty() && !zoomed.isEmpty())
                continue;
            // (-1, -1) is the answer when there is no usable mapping. A zoomed size of 10 x 0
            // counts as well, although its width alone could be divided by.
            EXPECT_EQ(m.ImageToView({ 5, 5 }), QPoint(-1, -1));
            EXPECT_EQ(m.ViewToImage({ 5, 5 }), QPoint(-1, -1));
        }
    }
}

TEST(DisplayOverlay, CoveredRectanglesWithOffsetsAnywhereInTheIntRange)
{
    auto in = Input(1, { 500, 400 }, { 100, 100 }, { 100, 100 });
    const DisplayMapping map(in, ComputeDisplayLayout(in));
    vexal::OverlayView view;
    // The view holds a pointer to the mapping, so the mapping has to stay alive for as long as the
    // view is used.
    view.mapping = &map;
    view.useOffset = true;
    view.offsetX = 10, view.offsetY = 20;
    // The image lies centred: image (0, 0) at view (200, 150).
    EXPECT_EQ(vexal::CoveredViewRect(view, 12, 25, 3, 0), QRect(202, 155, 3, 1));
    EXPECT_EQ(vexal::CoveredViewRect(view, 15, 30, -5, -4), QRect(200, 156, 5, 4)) << "negative sizes";

    // An offset or a rectangle at the ends of the int range used to overflow the subtraction;
    // now the box lies far beyond the view (and is empty once clipped), on the side it should.
    struct Case {
        int offset;
        std::int64_t position, size;
        bool left; // whether the box lies left of (and above) the view
    } cases[] = {
        { INT_MIN, INT_MAX, 5, false },
        { INT_MAX, INT_MIN, 5, true },
        { INT_MIN, 0, INT_MAX, false },
        { INT_MAX, -5, INT_MIN, true },
        { 0, std::int64_t(INT_MAX) * 4, 1, false },
    };
    for (const Case& c : cases) {
        view.offsetX = view.offsetY = c.offset;
        const QRect box = vexal::CoveredViewRect(view, c.position, c.position, c.size, c.size);
        EXPECT_FALSE(box.intersects(QRect(0, 0, 500, 400))) << c.offset << " " << c.position;
        // The side matters as much as the miss: a difference that wrapped around could also land
        // outside the view, but on the wrong side.
        EXPECT_EQ(c.left, box.right() < 0) << c.offset << " " << c.position;
    }
}

} // namespace

// The cell height of a string: the size scaled first, then truncated (7.5 pt at 96 dpi is 10
// pixels, not the 9 of a size truncated to 7 first).
TEST(DisplayOverlay, CellHeightsScaleTheSizeBeforeTruncating)
{
    // The size in pixels is points * dpi / 72, cut to a whole number: 8 * 96 / 72 = 10.67 gives 10
    // and 7.5 * 120 / 72 = 12.5 gives 12. For 0.2 points the result would be 0, and it is raised
    // to 1.
    const struct {
        double points, dpi;
        int cell;
    } cases[] = { { 7.5, 96, 10 }, { 8, 96, 10 }, { 12, 96, 16 }, { 7.5, 120, 12 }, { 0.2, 96, 1 },
        { 36, 96, 48 } };
    for (const auto& c : cases)
        EXPECT_EQ(c.cell, vexal::OverlayFontCellHeight(c.points, c.dpi)) << c.points << " pt at " << c.dpi;
}
