/*
 * Checks the drawing side of the 2D display through the values it returns rather than through
 * rendered frames: pixel values mapped to colours, image clipping, marker outlines and sprites,
 * thinning of long point series, and font metrics. The image tests build an ImageItem around a
 * small pixel array and compare single mapped pixels with expectRgb. The others run tables of
 * cases through the vexal functions, or construct a handle, query it and destroy it. Expected
 * colours and sizes are written out as numbers, so a change in rounding, clamping or null handling
 * fails here.
 */
#include "display2d/Display2dCanvasMath.h"
#include "display2d/Display2dDecimation.h"
#include "display2d/Display2dMarkerSprite.h"
#include "display2d/Display2dSceneItems.h"
#include "display2d/kDisplay2dFont.h"
#include "display2d/kDisplay2dImageItem.h"
#include "display2d/kDisplay2dMarkers.h"
#include "display2d/kDisplay2dScene.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace {

// Ties an image item to a scope, so that a test that leaves early through a failed ASSERT still
// destroys it. The construct status is stored instead of checked here, because one test expects
// construction to fail.
struct ImageItem {
    kDisplay2dImageItem item = nullptr;
    // Starts as an error, so only a construct call that returns kOK can make the status checks
    // pass.
    kStatus status = kERROR;
    ImageItem(const kDisplay2dImageInfo& info, k32s demosaic, k32s valueMap,
        k64f minimum = kDISPLAY2D_AUTO_RANGE, k64f maximum = kDISPLAY2D_AUTO_RANGE)
    {
        const kDisplay2dImageParams params = { demosaic, valueMap, { 0, 0, 1, 1 }, minimum, maximum };
        status = kDisplay2dImageItem_Construct(&item, &info, &params);
    }
    ~ImageItem() { kDisplay2dImageItem_Destroy(item); }
    // Reads the mapped picture, not the source pixels. The cast assumes that the picture holds
    // kRgb pixels, and the coordinates are those of the picture, which is smaller than the source
    // after a reducing demosaic.
    kRgb at(k32u x, k32u y = 0) const
    {
        return *static_cast<const kRgb*>(kImage_At(kDisplay2dImageItem_Picture(item), x, y));
    }
};

// Describes the vector as an image one row high. The fourth value is the row length in bytes, so
// four k16u pixels give 8. The result only points into the vector, which must stay alive and must
// not be resized while the description is in use.
template <typename T> kDisplay2dImageInfo rowOf(kType type, std::vector<T>& pixels)
{
    return { static_cast<k32u>(pixels.size()), 1, type, pixels.size() * sizeof(T), 0, pixels.data() };
}

// Compares channel by channel, so a failure names the channel that differs along with the case.
void expectRgb(int r, int g, int b, kRgb actual, const char* what)
{
    EXPECT_EQ(r, actual.r) << what;
    EXPECT_EQ(g, actual.g) << what;
    EXPECT_EQ(b, actual.b) << what;
}

} // namespace

TEST(Display2dImageItem, ValueMappingInGreyAndColour)
{
    // 65535 is the null of 16-bit unsigned pixels and must not count towards the range. The range
    // is therefore 100 to 4100, and 2100 lies exactly halfway.
    std::vector<k16u> pixels = { 100, 4100, 65535, 2100 };
    const kDisplay2dImageInfo info = rowOf(kTYPE_16U, pixels);
    ImageItem grey(info, 0, kDISPLAY2D_VALUE_MAP_GREYSCALE);
    ASSERT_EQ(kOK, grey.status);
    EXPECT_EQ(100, kDisplay2dImageItem_Minimum(grey.item));
    EXPECT_EQ(4100, kDisplay2dImageItem_Maximum(grey.item));
    expectRgb(0, 0, 0, grey.at(0), "minimum");
    expectRgb(255, 255, 255, grey.at(1), "maximum");
    // Grey mapping gives nulls a colour of their own that is not a grey, so they can't be mistaken
    // for a dark or bright value. The colour mapping shows them black, the same as the minimum.
    expectRgb(70, 130, 180, grey.at(2), "null in grey");

    ImageItem color(info, 0, kDISPLAY2D_VALUE_MAP_COLOR);
    expectRgb(0, 0, 0, color.at(0), "minimum is black");
    expectRgb(255, 255, 255, color.at(1), "maximum is white");
    expectRgb(0, 0, 0, color.at(2), "null in colour");
    // The ramp has 1792 steps, so the halfway value gives e = 0.5 * 1792 = 896. That is midway
    // between green at 768 and yellow at 1024, hence red at 128.
    expectRgb(128, 255, 0, color.at(3), "middle: e = 896");
    EXPECT_EQ(1, kDisplay2dImageItem_SupportsValueMap(color.item));
}

TEST(Display2dImageItem, RangesNullsAndExtremes)
{
    // With nothing but nulls there is no range to find, yet construction must still succeed.
    std::vector<k16u> nulls = { 65535, 65535 };
    ImageItem allNull(rowOf(kTYPE_16U, nulls), 0, 0);
    ASSERT_EQ(kOK, allNull.status);
    expectRgb(70, 130, 180, allNull.at(1), "all null: the null colour everywhere");

    std::vector<k16u> values = { 0, 1000, 2000 };
    // A given range replaces the one found in the pixels: with 500 to 1500, the value 1000 is
    // halfway, and 255 * 0.5 = 127.5 rounds up to 128.
    ImageItem fixed(rowOf(kTYPE_16U, values), 0, 0, 500, 1500);
    expectRgb(0, 0, 0, fixed.at(0), "below the range clamps");
    expectRgb(128, 128, 128, fixed.at(1), "middle");
    expectRgb(255, 255, 255, fixed.at(2), "above the range clamps");

    // Both ends of the signed byte range are ordinary values. If -128 were taken as a null, it
    // would show in the null colour instead of black.
    std::vector<k8s> signedBytes = { -128, 127 };
    ImageItem s8(rowOf(kTYPE_8S, signedBytes), 0, 0);
    expectRgb(0, 0, 0, s8.at(0), "8s -128");
    expectRgb(255, 255, 255, s8.at(1), "8s 127");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The span from -1.7e308 to 1.7e308 is 3.4e308, more than a double can hold. A mapping that
    // subtracts the ends directly would divide by infinity, and 0 would no longer land in the
    // middle.
    std::vector<k64f> wide = { -1.7e308, 1.7e308, nan, 0 };
    ImageItem extremes(rowOf(kTYPE_64F, wide), 0, kDISPLAY2D_VALUE_MAP_COLOR);
    ASSERT_EQ(kOK, extremes.status);
    expectRgb(0, 0, 0, extremes.at(0), "64f minimum");
    expectRgb(255, 255, 255, extremes.at(1), "64f maximum without overflow");
    expectRgb(0, 0, 0, extremes.at(2), "NaN is null");
    expectRgb(128, 255, 0, extremes.at(3), "0 in the middle");

    // Equal minimum and maximum leave a span of zero, which the mapping must not divide by.
    std::vector<k16u> flat = { 7, 7 };
    ImageItem equal(rowOf(kTYPE_16U, flat), 0, 0);
    expectRgb(0, 0, 0, equal.at(0), "a flat image maps to its minimum");
}

TEST(Display2dImageItem, InfinitiesAreNullAndTakeNoPartInTheRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    // One infinite value used to stretch the range to infinity: the rest all white, or NaN
    // converted to a byte.
    std::vector<k64f> wide = { -inf, 1, 2, 3 };
    // With -inf left out, the range is 1 to 3, so 2 is halfway and maps to 128.
    ImageItem grey(rowOf(kTYPE_64F, wide), 0, kDISPLAY2D_VALUE_MAP_GREYSCALE);
    ASSERT_EQ(kOK, grey.status);
    EXPECT_EQ(1, kDisplay2dImageItem_Minimum(grey.item));
    EXPECT_EQ(3, kDisplay2dImageItem_Maximum(grey.item));
    expectRgb(70, 130, 180, grey.at(0), "-inf is null");
    expectRgb(0, 0, 0, grey.at(1), "minimum");
    expectRgb(128, 128, 128, grey.at(2), "middle");
    expectRgb(255, 255, 255, grey.at(3), "maximum");

    const float finf = std::numeric_limits<float>::infinity();
    // Both signs of infinity stand between finite values here, so the range must come out as 1 to
    // 3 wherever they occur.
    std::vector<k32f> floats = { 1, finf, 3, -finf };
    ImageItem color(rowOf(kTYPE_32F, floats), 0, kDISPLAY2D_VALUE_MAP_COLOR);
    ASSERT_EQ(kOK, color.status);
    expectRgb(0, 0, 0, color.at(0), "minimum is black");
    expectRgb(0, 0, 0, color.at(1), "+inf is null");
    expectRgb(255, 255, 255, color.at(2), "maximum is white");
    expectRgb(0, 0, 0, color.at(3), "-inf is null");

    // Unlike an array of integer nulls, this one holds only infinities, but the outcome has to be
    // the same: a valid item with no range.
    std::vector<k32f> onlyInfinite = { finf, -finf };
    ImageItem none(rowOf(kTYPE_32F, onlyInfinite), 0, kDISPLAY2D_VALUE_MAP_GREYSCALE);
    ASSERT_EQ(kOK, none.status);
    expectRgb(70, 130, 180, none.at(0), "nothing finite: all null");
    expectRgb(70, 130, 180, none.at(1), "nothing finite: all null");

    // A given range that is not finite (a plot's z and depth) is found from the pixels instead.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One bound that is not finite discards the pair, including a usable other bound. With 0 to
    // infinity, keeping the 0 would put the value 10 at a third of the range 0 to 30, a grey of
    // 85, where black is expected.
    for (const auto& [minimum, maximum] :
        { std::pair { nan, 10.0 }, std::pair { 0.0, inf }, std::pair { -inf, inf } }) {
        std::vector<k16u> values = { 10, 20, 30 };
        ImageItem given(rowOf(kTYPE_16U, values), 0, kDISPLAY2D_VALUE_MAP_GREYSCALE, minimum, maximum);
        ASSERT_EQ(kOK, given.status);
        expectRgb(0, 0, 0, given.at(0), "found minimum");
        expectRgb(128, 128, 128, given.at(1), "middle");
        expectRgb(255, 255, 255, given.at(2), "found maximum");
    }
}

TEST(Display2dImageItem, DemosaicSizesAndProfileSource)
{
    // Sized for the wider of the two images. The 640-pixel description below reuses the buffer
    // with its own row length and leaves the tail unread.
    std::vector<k8u> mosaic(641 * 480, 100);
    // A colour filter pattern repeats every two pixels, so an odd width leaves an incomplete cell
    // at the end of the row, and the demosaic is refused.
    kDisplay2dImageInfo odd = { 641, 480, kTYPE_8U, 641, kCFA_BGGR, mosaic.data() };
    ImageItem failed(odd, kDISPLAY2D_DEMOSAIC_BILINEAR, 0);
    EXPECT_EQ(kERROR, failed.status) << "odd width";

    kDisplay2dImageInfo even = { 640, 480, kTYPE_8U, 640, kCFA_BGGR, mosaic.data() };
    // Reducing turns each 2 x 2 cell into one pixel, which halves both sides: 640 x 480 becomes
    // 320 x 240.
    ImageItem reduced(even, kDISPLAY2D_DEMOSAIC_REDUCE, 0);
    ASSERT_EQ(kOK, reduced.status);
    EXPECT_EQ(320u, kImage_Width(kDisplay2dImageItem_Picture(reduced.item)));
    EXPECT_EQ(240u, kImage_Height(kDisplay2dImageItem_Picture(reduced.item)));
    EXPECT_EQ(1, kDisplay2dImageItem_SupportsDemosaic(reduced.item));

    ImageItem bilinear(even, kDISPLAY2D_DEMOSAIC_BILINEAR, 0);
    ASSERT_EQ(kOK, bilinear.status);
    // A demosaiced item takes its profiles from the colour picture. Once remapped without
    // demosaicing, it takes them from the source pixels again, so the choice has to follow each
    // remap.
    EXPECT_EQ(kDisplay2dImageItem_Picture(bilinear.item), kDisplay2dImageItem_ProfileSource(bilinear.item));
    ASSERT_EQ(kOK, kDisplay2dImageItem_Remap(bilinear.item, kDISPLAY2D_DEMOSAIC_NONE, 0));
    EXPECT_EQ(kDisplay2dImageItem_Source(bilinear.item), kDisplay2dImageItem_ProfileSource(bilinear.item));
    // A uniform 8-bit image keeps its value of 100 here, whereas the flat 16-bit image above maps
    // to black.
    expectRgb(100, 100, 100, bilinear.at(5, 5), "a grey mapping again");
}

TEST(Display2dImageItem, RainbowRampTable)
{
    // The ramp runs through seven legs of 256 steps: black, blue, cyan, green, yellow, red,
    // magenta, white. The cases sit on the joints, just beside some of them, and one step outside
    // each end, where the colour must clamp.
    struct Case {
        k32s e;
        int r, g, b;
    } cases[] = { { -1, 0, 0, 0 }, { 0, 0, 0, 0 }, { 255, 0, 0, 255 }, { 256, 0, 0, 255 },
        { 512, 0, 255, 255 }, { 768, 0, 255, 0 }, { 1024, 255, 255, 0 }, { 1280, 255, 0, 0 },
        { 1536, 255, 0, 255 }, { 1791, 255, 255, 255 }, { 1792, 255, 255, 255 } };
    for (const Case& c : cases) {
        const kRgb rgb = vexal::RainbowColor(c.e);
        EXPECT_EQ(c.r, rgb.r) << c.e;
        EXPECT_EQ(c.g, rgb.g) << c.e;
        EXPECT_EQ(c.b, rgb.b) << c.e;
    }
}

TEST(Display2dCanvasMath, EllipseLevels)
{
    // Detail is clamped to the levels that exist, so 7 gives the same 256 points as 1. NaN
    // compares false with everything, so it needs a defined result, which is the coarsest level.
    struct Case {
        double detail;
        k32s points;
    } cases[] = { { 0.05, 8 }, { 0.3, 32 }, { 0.5, 64 }, { 1, 256 }, { 7, 256 }, { -1, 8 }, { NAN, 8 } };
    for (const Case& c : cases)
        EXPECT_EQ(c.points, vexal::EllipsePointCount(vexal::EllipseLevel(c.detail))) << c.detail;
}

TEST(Display2dCanvasMath, ImageClippingTable)
{
    const k32s viewport[4] = { 0, 0, 640, 480 };
    // The projected rectangle is x, y, width and height, where a negative size means the image
    // runs backwards from its start. The shift counts what is cut off at that start edge: rows
    // running from 530 down to 430 lose 50 above the viewport's 480, so shiftY is 50. Rows running
    // from 50 down to -50 lose theirs at the far end, so the shift stays 0. A mirror of -1 stands
    // for none.
    struct Case {
        const char* name;
        double projected[4];
        bool draw;
        k32s width, height;
        double shiftX, shiftY;
        k32s mirror;
    } cases[] = {
        { "inside", { 10, 20, 100, 50 }, true, 100, 50, 0, 0, -1 },
        { "half left of the viewport", { -50, 0, 100, 100 }, true, 50, 100, 50, 0, -1 },
        { "half beyond the top, rows reversed", { 0, 530, 100, -100 }, true, 100, 50, 0, 50, kMIRROR_ROWS },
        { "half beyond the bottom, rows reversed", { 0, 50, 100, -100 }, true, 100, 50, 0, 0, kMIRROR_ROWS },
        { "half right, columns reversed", { 690, 0, -100, 100 }, true, 50, 100, 50, 0, kMIRROR_COLUMNS },
        { "both reversed", { 100, 100, -50, -50 }, true, 50, 50, 0, 0, kMIRROR_BOTH },
        { "outside", { 700, 0, 100, 100 }, false, 0, 0, 0, 0, -1 },
        { "not finite", { NAN, 0, 100, 100 }, false, 0, 0, 0, 0, -1 },
        { "infinite", { 0, 0, INFINITY, 100 }, false, 0, 0, 0, 0, -1 },
        { "empty", { 0, 0, 0, 100 }, false, 0, 0, 0, 0, -1 },
    };
    for (const Case& c : cases) {
        const vexal::ImageClip clip = vexal::ClipImage(c.projected, viewport, 100, 100, 4);
        EXPECT_EQ(c.draw, clip.draw) << c.name;
        // For an image that is not drawn only the flag counts. The zeros in those rows of the
        // table are placeholders and are not compared.
        if (!c.draw)
            continue;
        EXPECT_EQ(c.width, clip.width) << c.name;
        EXPECT_EQ(c.height, clip.height) << c.name;
        EXPECT_NEAR(c.shiftX, clip.shiftX, 1e-6) << c.name;
        EXPECT_NEAR(c.shiftY, clip.shiftY, 1e-6) << c.name;
        EXPECT_EQ(c.mirror, clip.mirror) << c.name;
    }
    // A destination over 64 MiB is refused, however its size would wrap in 32 bits.
    const k32s huge[4] = { 0, 0, 70000, 70000 };
    const double all[4] = { 0, 0, 70000, 70000 };
    EXPECT_FALSE(vexal::ClipImage(all, huge, 100, 100, 4).draw);
    // 4096 * 4096 * 4 = 67,108,864 bytes, the limit itself, so the comparison must let an equal
    // size through.
    const k32s big[4] = { 0, 0, 4096, 4096 };
    const double exact[4] = { 0, 0, 4096, 4096 };
    EXPECT_TRUE(vexal::ClipImage(exact, big, 100, 100, 4).draw) << "exactly 64 MiB is drawn";
}

TEST(Display2dMarkers, OutlinesAndPointDecision)
{
    // The caller supplies room for four vertices, the most that a shape in this table needs. A
    // circle has no corner list and returns 0, as does the unknown shape 17, which can still be
    // constructed.
    struct Case {
        k32s shape;
        k32s vertices;
    } cases[] = { { kMARKER_CROSS, 4 }, { kMARKER_PLUS, 4 }, { kMARKER_CIRCLE, 0 }, { kMARKER_SQUARE, 4 },
        { kMARKER_TRIANGLE, 3 }, { kMARKER_DIAMOND, 4 }, { 17, 0 } };
    for (const Case& c : cases) {
        kDisplay2dMarkers m = nullptr;
        ASSERT_EQ(kOK, kDisplay2dMarkers_Construct(&m, c.shape, 10, kTYPE_POINT32F, 0, nullptr));
        kPoint32f outline[4];
        EXPECT_EQ(c.vertices, kDisplay2dMarkers_Outline(m, outline)) << c.shape;
        kDisplay2dMarkers_Destroy(m);
    }
    kDisplay2dMarkers triangle = nullptr;
    ASSERT_EQ(kOK, kDisplay2dMarkers_Construct(&triangle, kMARKER_TRIANGLE, 8, kTYPE_POINT32F, 0, nullptr));
    kPoint32f outline[4];
    kDisplay2dMarkers_Outline(triangle, outline);
    // The apex is the third vertex and sits on the vertical axis. Its y is positive, so outlines
    // have y pointing up, unlike the sprite pictures below.
    EXPECT_EQ(0, outline[2].x);
    EXPECT_EQ(4, outline[2].y) << "the apex at half the size";
    kDisplay2dMarkers_Destroy(triangle);

    // Markers up to size 2 become points whatever their shape or fill mode, while a square of 3
    // would lose its form. A circle filled without an outline can be a round point, but only
    // within the largest point size: 10 fits 64 and not 8.
    struct Small {
        k32s shape;
        k32f size;
        k32s fillMode;
        k32f maxPoint;
        bool points;
    } small[] = {
        { kMARKER_SQUARE, 2, kDISPLAY2D_FILL_AND_OUTLINE, 64, true },
        { kMARKER_CROSS, 1.5f, kDISPLAY2D_FILL_OUTLINE, 64, true },
        { kMARKER_CIRCLE, 10, kDISPLAY2D_FILL_ONLY, 64, true },
        { kMARKER_CIRCLE, 10, kDISPLAY2D_FILL_ONLY, 8, false },
        { kMARKER_CIRCLE, 10, kDISPLAY2D_FILL_AND_OUTLINE, 64, false },
        { kMARKER_SQUARE, 3, kDISPLAY2D_FILL_ONLY, 64, false },
    };
    for (const Small& s : small) {
        kDisplay2dMarkers m = nullptr;
        ASSERT_EQ(kOK, kDisplay2dMarkers_Construct(&m, s.shape, s.size, kTYPE_POINT32F, 0, nullptr));
        kDisplay2dMarkers_SetFillMode(m, s.fillMode);
        EXPECT_EQ(s.points, kDisplay2dMarkers_DrawnAsPoints(m, s.maxPoint) != 0) << s.shape << " " << s.size;
        kDisplay2dMarkers_Destroy(m);
    }
}

TEST(Display2dMarkers, SpritePicturesByShapeAndFillMode)
{
    using vexal::MarkerLook;
    // Pixels are four bytes in the order red, green, blue, alpha, stored row by row without
    // padding. Alpha is therefore the fourth byte of pixel row * side + column.
    auto alphaAt = [](const std::vector<k8u>& rgba, k32s side, k32s column, k32s row) {
        return rgba[(static_cast<size_t>(row) * side + column) * 4 + 3];
    };
    // A filled circle of 6 with a pen of its own colour, as the Free mode draws its profiles.
    const MarkerLook disc { kMARKER_CIRCLE, 6, kDISPLAY2D_FILL_AND_OUTLINE, 1, 0xFFFF0000, 0xFFFF0000 };
    const k32s side = vexal::MarkerSpriteSide(disc);
    ASSERT_EQ(1, side % 2) << "odd: the point's centre is a pixel's centre";
    // A disc of 6 reaches 3 pixels to each side of the centre pixel: 3 + 1 + 3 = 7.
    ASSERT_GE(side, 7);
    const std::vector<k8u> rgba = vexal::RasteriseMarker(disc);
    ASSERT_EQ(static_cast<size_t>(side) * side * 4, rgba.size());
    const k32s mid = side / 2;
    EXPECT_EQ(255, rgba[(mid * side + mid) * 4]) << "red at the centre";
    EXPECT_EQ(0, rgba[(mid * side + mid) * 4 + 1]);
    EXPECT_EQ(255, alphaAt(rgba, side, mid, mid));
    EXPECT_EQ(0, alphaAt(rgba, side, 0, 0)) << "transparent corner";
    // Only some coverage is required at the radius, because a smoothed edge need not be fully
    // opaque there.
    EXPECT_GT(alphaAt(rgba, side, mid + 3, mid), 0) << "the outline at the radius";

    // An outline alone leaves the inside clear; a triangle points up (rows run from the top).
    const MarkerLook ring { kMARKER_SQUARE, 10, kDISPLAY2D_FILL_OUTLINE, 1, 0xFF00FF00, 0xFF0000FF };
    const k32s ringSide = vexal::MarkerSpriteSide(ring);
    const std::vector<k8u> square = vexal::RasteriseMarker(ring);
    EXPECT_EQ(0, alphaAt(square, ringSide, ringSide / 2, ringSide / 2));
    // A square of 10 has its edge 5 pixels from the centre. Outline and fill colours differ, so a
    // green value of 255 shows that the outline colour was used.
    EXPECT_EQ(255, square[(static_cast<size_t>(ringSide / 2) * ringSide + ringSide / 2 + 5) * 4 + 1])
        << "green edge";
    const MarkerLook apex { kMARKER_TRIANGLE, 20, kDISPLAY2D_FILL_ONLY, 1, 0, 0xFFFFFFFF };
    const k32s triSide = vexal::MarkerSpriteSide(apex);
    const std::vector<k8u> triangle = vexal::RasteriseMarker(apex);
    // Adds up the alpha of a row, so partly covered edge pixels count in proportion and the sum
    // stands for the width of the shape there.
    auto rowCoverage = [&](k32s row) {
        int sum = 0;
        for (k32s x = 0; x < triSide; ++x)
            sum += alphaAt(triangle, triSide, x, row);
        return sum;
    };
    // Both rows lie inside the triangle, which reaches 10 to each side of the centre, so the
    // comparison is between two widths and not with an empty row.
    EXPECT_LT(rowCoverage(triSide / 2 - 7), rowCoverage(triSide / 2 + 7)) << "narrow at the top";

    // A side of 0 is the answer for a marker that can't be a sprite, and the picture is then
    // empty. Callers have to check for this before using the side as a size.
    EXPECT_EQ(0, vexal::MarkerSpriteSide({ 17, 10, 0, 1, 0, 0 })) << "unknown shape";
    EXPECT_EQ(0, vexal::MarkerSpriteSide({ kMARKER_CIRCLE, 200, 0, 1, 0, 0 })) << "too large for a sprite";
    EXPECT_EQ(0, vexal::MarkerSpriteSide({ kMARKER_CIRCLE, NAN, 0, 1, 0, 0 }));
    EXPECT_TRUE(vexal::RasteriseMarker({ 17, 10, 0, 1, 0, 0 }).empty());
}

TEST(Display2dScene, PreparedForAViewTheSceneKeepsThinnedPointsForIt)
{
    constexpr kSize kCount = 20000;
    kArray1 values = nullptr;
    ASSERT_EQ(kOK, kArray1_Construct(&values, kTYPE_32F, kCount));
    auto* v = static_cast<k32f*>(kArray1_Data(values));
    // A slow wave with a small sawtooth on top gives neighbouring points different heights, so
    // thinning has real extremes to keep.
    for (kSize i = 0; i < kCount; ++i)
        v[i] = static_cast<k32f>(std::sin(i * 0.01) * 50 + (i % 7));
    kDisplay2dScene scene = nullptr;
    ASSERT_EQ(kOK, kDisplay2dScene_Construct(&scene, nullptr, nullptr, values, 0, 0));
    // The static cast is unchecked and relies on the first item of this scene being its point
    // series. The pointer is into the scene and must not be used after the scene is destroyed.
    const auto* item = static_cast<const vexal::PointsItem*>(kDisplay2dScene_ItemAt(scene, 0, 0));
    ASSERT_NE(nullptr, item);
    // Building the scene does not thin anything. The cache becomes valid only when the scene is
    // prepared for a certain world and plot rectangle.
    EXPECT_FALSE(item->cache.valid);
    const kRect32f world = kDisplay2dScene_World(scene);
    const kRect32s plot { 60, 40, 700, 500 };
    ASSERT_EQ(kOK, kDisplay2dScene_Prepare(scene, &world, &plot));
    ASSERT_TRUE(item->cache.valid);
    // The cache records the view it was made for, and the comparison is bit by bit, so a world
    // that is merely close does not pass.
    EXPECT_EQ(0, std::memcmp(&world, &item->cache.world, sizeof(world)));
    EXPECT_EQ(700, item->cache.viewport[2]);
    EXPECT_GT(item->cache.dots.size(), 0u);
    EXPECT_LT(item->cache.dots.size(), kCount) << "one dot per lit pixel";
    // The bound comes from the plot's width and not from the series: at most 2800 vertices for 700
    // columns, against 20,000 points.
    EXPECT_LE(item->cache.strip.size(), 4u * 700) << "four vertices per column at most";
    // A short series is drawn as it is: nothing to prepare.
    kDisplay2dScene_Destroy(scene);
}

TEST(Display2dDecimation, StripsKeepFourVerticesPerColumnWithTheirExtremes)
{
    std::vector<kPoint32f> points;
    for (int i = 0; i < 100000; ++i)
        points.push_back({ static_cast<float>(i), static_cast<float>(std::sin(i * 0.01) * 100 + (i % 7)) });
    // The three views are the whole series, the same with its axis reversed, and a zoom. The first
    // puts 500 points into a column, the zoom only 5, with most of the series outside the view.
    for (const kRect32f world : { kRect32f { 0, -200, 100000, 400 }, kRect32f { 0, -200, -100000, 400 },
             kRect32f { 20000, -200, 1000, 400 } }) {
        std::vector<kPoint32f> kept;
        vexal::DecimateStrip(points.data(), points.size(), world, 200, kept);
        // Repeats the mapping from x to pixel column independently of the code under test. In the
        // reversed world the scale is -0.002 and the offset 200, so x = 1 gives 199.998, column
        // 199, and x = 99999 gives column 0.
        const double scale = 200 / static_cast<double>(world.width);
        const double offset = world.width < 0 ? 200 : 0;
        std::map<int, std::vector<kPoint32f>> full, thin;
        for (const kPoint32f& p : points)
            full[static_cast<int>(std::floor(offset + (p.x - world.x) * scale))].push_back(p);
        for (const kPoint32f& p : kept)
            thin[static_cast<int>(std::floor(offset + (p.x - world.x) * scale))].push_back(p);
        for (int column = 0; column < 200; ++column) {
            ASSERT_LE(thin[column].size(), 4u) << column;
            // This must stop the test before low and high run, as both read the first element.
            // Indexing the map creates an empty entry for a missing column, so the lookup itself
            // doesn't fail.
            ASSERT_FALSE(thin[column].empty()) << column;
            auto low = [](const std::vector<kPoint32f>& v) {
                float m = v[0].y;
                for (const kPoint32f& p : v)
                    m = std::min(m, p.y);
                return m;
            };
            auto high = [](const std::vector<kPoint32f>& v) {
                float m = v[0].y;
                for (const kPoint32f& p : v)
                    m = std::max(m, p.y);
                return m;
            };
            // Exact equality holds only if the kept vertices are original points and not averages.
            // The lowest and highest keep the column's height, while the first and last keep the
            // line to the neighbouring columns in place.
            EXPECT_EQ(low(full[column]), low(thin[column])) << column;
            EXPECT_EQ(high(full[column]), high(thin[column])) << column;
            EXPECT_EQ(full[column].front().x, thin[column].front().x) << column;
            EXPECT_EQ(full[column].back().x, thin[column].back().x) << column;
        }
        // Looser than 4 * 200 = 800, which leaves room for points kept outside the visible
        // columns.
        EXPECT_LT(kept.size(), 1000u);
    }

    std::vector<kPoint32f> dots;
    // Dots are thinned in both directions, to at most one for each cell of the 200 x 100 grid.
    vexal::DecimatePoints(points.data(), points.size(), { 0, -200, 100000, 400 }, 200, 100, dots);
    EXPECT_LE(dots.size(), 200u * 100u);
    EXPECT_GT(dots.size(), 200u) << "every column has points";
}

TEST(Display2dFont, MetricsWithoutGl)
{
    kDisplay2dFontLibrary library = nullptr;
    ASSERT_EQ(kOK, kDisplay2dFontLibrary_Construct(&library));
    kDisplay2dFont regular = nullptr, bold = nullptr, tiny = nullptr, huge = nullptr;
    ASSERT_EQ(kOK, kDisplay2dFont_Construct(&regular, library, 96, 96, 1, nullptr, 0, 12));
    ASSERT_EQ(kOK, kDisplay2dFont_Construct(&bold, library, 96, 96, 1, nullptr, kDISPLAY2D_FONT_BOLD, 12));
    ASSERT_EQ(kOK, kDisplay2dFont_Construct(&tiny, library, 96, 96, 0, "Times New Roman", 0, 0));
    ASSERT_EQ(kOK, kDisplay2dFont_Construct(&huge, library, 96, 96, 2, nullptr, 0, 100000));
    EXPECT_EQ(1, kDisplay2dFont_Size(tiny)) << "sizes clamp to 1..200";
    EXPECT_EQ(200, kDisplay2dFont_Size(huge));

    // A space has no ink but still moves the pen. It also gets a small texture of 4 x 4, so its
    // texture size is never zero.
    const kDisplay2dGlyphMetrics space = kDisplay2dFont_Glyph(regular, ' ');
    EXPECT_EQ(0, space.width);
    EXPECT_GT(space.advance, 0) << "a space still advances";
    k32s tw = 0, th = 0;
    kDisplay2dFont_TextureSize(regular, ' ', &tw, &th);
    EXPECT_EQ(4, tw);
    EXPECT_EQ(4, th);
    kDisplay2dFont_TextureSize(regular, 'W', &tw, &th);
    // A power of two has a single bit set, so it shares none with the number below it: 16 & 15 is
    // 0.
    EXPECT_EQ(0, tw & (tw - 1)) << "power of two";
    EXPECT_GE(tw, kDisplay2dFont_Glyph(regular, 'W').width);

    EXPECT_NE(kDisplay2dFont_Glyph(regular, 'W').advance + kDisplay2dFont_Glyph(regular, 'm').advance,
        kDisplay2dFont_Glyph(bold, 'W').advance + kDisplay2dFont_Glyph(bold, 'm').advance)
        << "bold and regular are different fonts";

    kRect32f one, two, high, empty;
    ASSERT_EQ(kOK, kDisplay2dFont_Measure(regular, "1", &one));
    ASSERT_EQ(kOK, kDisplay2dFont_Measure(regular, "11", &two));
    EXPECT_FLOAT_EQ(2 * one.width, two.width);
    ASSERT_EQ(kOK, kDisplay2dFont_Measure(regular, "A\nB", &two));
    ASSERT_EQ(kOK, kDisplay2dFont_Measure(regular, "A", &high));
    // The second line adds 1.5 * 12 = 18 to the height of one line, and the check allows one pixel
    // less for rounding.
    EXPECT_GE(two.height, high.height + 1.5f * 12 - 1) << "two lines 1.5 x size apart";
    ASSERT_EQ(kOK, kDisplay2dFont_Measure(regular, "", &empty));
    EXPECT_EQ(0, empty.width + empty.height + empty.x + empty.y);

    // The cast is needed because 0xE9 is 233, which a signed char can't hold, and braces do not
    // allow a narrowing conversion. The closing 0 ends the string.
    const char accented[] = { 'a', static_cast<char>(0xE9), 0 };
    kRect32f withQuestion, asQuestion;
    ASSERT_EQ(kOK, kDisplay2dFont_Measure(regular, accented, &withQuestion));
    ASSERT_EQ(kOK, kDisplay2dFont_Measure(regular, "a?", &asQuestion));
    EXPECT_EQ(asQuestion.width, withQuestion.width) << "bytes from 128 measure as '?'";

    // The fonts were constructed from the library, so they are destroyed before it.
    for (kDisplay2dFont f : { regular, bold, tiny, huge })
        kDisplay2dFont_Destroy(f, 0);
    kDisplay2dFontLibrary_Destroy(library);
}
