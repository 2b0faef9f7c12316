/*
 * Draws plots through the canvas or a GL widget and judges them by the pixels read back: thinned
 * polylines, the legend, item kinds, marker batches, clipping at the plot's edge and GL resources
 * made again. The scene tests share one course: fill a plot, hand it to kDisplay2dScene_Construct,
 * call beginFrame, narrow the viewport if the plot is smaller than the canvas, draw, and take the
 * image from endFrame. They destroy the scene and never the plot. Canvas rows count from the
 * bottom and image rows from the top, so kHeight - 1 - y converts between them.
 */
#include "Display2dGlFixture.h"
#include "display2d/Display2dGlWidget.h"
#include "display2d/kDisplay2dFont.h"
#include "display2d/kDisplay2dScene.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <vector>

using vexal::testing::ChangedBounds;
using vexal::testing::CountPixels;
using vexal::testing::SameColor;

namespace {

// A plot of one graphic per colour, each a polyline of `count` points over x = 0 .. count - 1.
kPlot polylinePlot(std::initializer_list<kColor> colors, kSize count, kRect32f world)
{
    kPlot plot = nullptr;
    EXPECT_EQ(kOK, kPlot_Construct(&plot));
    kPlot_SetTitles(plot, "Plot", "X", "Y");
    // The world is the caller's choice and is not derived from the points, so it has to be wide
    // and high enough for the curve below.
    kPlot_SetWorld(plot, world.x, world.y, world.width, world.height);
    int n = 0;
    for (kColor color : colors) {
        kGraphic g = nullptr;
        const std::string label = "Series " + std::to_string(n);
        EXPECT_EQ(kOK, kPlot_AddGraphic(plot, label.c_str(), &g));
        k32s pen = 0;
        kGraphic_AddPen(g, color, 1.0f, &pen);
        kPoint32f* points = nullptr;
        // The call hands out room for `count` points, which the loop then fills; the plot goes to
        // a scene only after that.
        EXPECT_EQ(kOK, kGraphic_DrawPolyline32f(g, pen, count, &points));
        for (kSize i = 0; i < count; ++i) {
            const double t = static_cast<double>(i);
            // A slow sine with a scatter of 0 to 0.25 on top. Over a million points the sine turns
            // through 20 radians, about three waves, and the first series stays within -1 and
            // 1.25. The scatter makes neighbouring points differ, so a column holding many of them
            // has a real height to compare.
            points[i] = { static_cast<float>(t),
                static_cast<float>(std::sin(t * 0.00002) * (1.0 + n * 0.3) + ((i * 7919) % 101) / 400.0) };
        }
        ++n;
    }
    return plot;
}

// Lowest and highest lit row of each column (-1 when none).
std::vector<std::pair<int, int>> columnExtents(const QImage& image)
{
    // Rows are image rows, so `first` is the lit pixel nearest the top and `second` the one
    // nearest the bottom. A gap between the two does not show in the result.
    std::vector<std::pair<int, int>> extents(image.width(), { -1, -1 });
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (isLit(image.pixel(x, y))) {
                // `first` is written once per column, while `second` moves on with every lit pixel
                // and ends at the last.
                if (extents[x].first < 0)
                    extents[x].first = y;
                extents[x].second = y;
            }
    return extents;
}

} // namespace

TEST_F(CanvasTest, DecimatedAndFullMillionPointStripsLightTheSameColumns)
{
    // A million units over 640 columns put about 1560 points in each column, far more than its
    // pixels can tell apart.
    const kRect32f world = { 0, -1.5f, 1000000, 3.0f };
    kDisplay2dScene scene = nullptr;
    ASSERT_EQ(kOK,
        kDisplay2dScene_Construct(
            &scene, canvas, nullptr, polylinePlot({ 0xFFFFFFFF }, 1000000, world), 0, 0));
    // Both images come from the same scene, so decimation is the only difference between them.
    // EXPECT is used because ASSERT needs a function returning void.
    auto draw = [&](bool decimate) {
        kDisplay2dScene_EnableDecimation(scene, decimate);
        beginFrame();
        EXPECT_EQ(kOK, kDisplay2dScene_Draw(scene, &world));
        return endFrame();
    };
    const QImage full = draw(false);
    EXPECT_EQ(1000000u, kDisplay2dScene_LastDrawnVertices(scene));
    const QImage thin = draw(true);
    // That is 2562 vertices at most, where the full strip has 1000000.
    EXPECT_LE(kDisplay2dScene_LastDrawnVertices(scene), 4u * kWidth + 2) << "at most 4 vertices per column";
    const auto a = columnExtents(full), b = columnExtents(thin);
    int lit = 0;
    for (int x = 0; x < kWidth; ++x) {
        // Lit in one image and dark in the other is a failure; dark in both has nothing more to
        // compare. The extents may differ by one row, as the two strips are rasterised from
        // different vertices.
        EXPECT_EQ(a[x].first < 0, b[x].first < 0) << "column " << x;
        if (a[x].first < 0 || b[x].first < 0)
            continue;
        ++lit;
        EXPECT_NEAR(a[x].first, b[x].first, 1) << "column " << x;
        EXPECT_NEAR(a[x].second, b[x].second, 1) << "column " << x;
    }
    // Two empty images would agree in every column, so this makes sure a curve was drawn. One
    // column may stay dark.
    EXPECT_GE(lit, kWidth - 1);
    kDisplay2dScene_Destroy(scene);
}

TEST_F(CanvasTest, LegendOfThreeLayersIsSeventyPixelsHigh)
{
    kDisplay2dFont legendFont = nullptr;
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, nullptr, 0, 9, &legendFont));
    const kRect32f world = { 0, -2, 100, 4 };
    kDisplay2dScene scene = nullptr;
    ASSERT_EQ(kOK,
        kDisplay2dScene_Construct(&scene, canvas, legendFont,
            polylinePlot({ 0xFFFF0000, 0xFF00FF00, 0xFF0000FF }, 10, world), 0, 0));
    beginFrame();
    const kRect32s area = { 0, 0, kWidth, kHeight };
    // Only the legend is drawn, without the scene itself, so everything that is not black below
    // belongs to the legend and its bounds are the legend's box.
    ASSERT_EQ(kOK, kDisplay2dScene_DrawLegend(scene, &area));
    const QImage image = endFrame();
    const QRect box = ChangedBounds(image, qRgb(0, 0, 0));
    EXPECT_NEAR(70, box.height(), 1);
    EXPECT_NEAR(130, box.width(), 1);
    // QRect::right() is the last column inside the box, so 1 is added to get the edge: 640 - 4 -
    // 14 = 622.
    EXPECT_NEAR(kWidth - 4 - 14, box.right() + 1, 1) << "right edge 18 pixels in";
    EXPECT_NEAR(24 + 4, box.top(), 1) << "top edge 28 pixels down";
    // The first entry's square is the first layer's colour.
    EXPECT_TRUE(SameColor(qRgb(255, 0, 0), image.pixel(box.left() + 12, box.top() + 12), 2));
    // The scene goes first, because it was built with the legend font; the test made that font and
    // releases it itself.
    kDisplay2dScene_Destroy(scene);
    kDisplay2dCanvas_ReleaseFont(canvas, legendFont);
}

namespace {

// The test scene of the screenshot: a colour-mapped picture, a polyline, six markers, turned
// texts; drawn with its legend.
kPlot showcasePlot()
{
    kPlot plot = nullptr;
    EXPECT_EQ(kOK, kPlot_Construct(&plot));
    kPlot_SetTitles(plot, "Showcase", "Columns", "Rows");
    // The negative height turns the world over, so row 0 of the picture is at the top of the
    // canvas. At 640 by 480 one world unit is 3.2 pixels both ways.
    kPlot_SetWorld(plot, 0, 0, 200, -150);
    kImage heights = nullptr;
    EXPECT_EQ(kOK, kImage_Construct(&heights, kTYPE_16U, 200, 150));
    // The slope runs from 0 to 5470 and the waves add or take at most 300, so with the 400 on top
    // the values stay between 100 and 6170, inside 16 bits and never negative.
    for (k32u y = 0; y < 150; ++y)
        for (k32u x = 0; x < 200; ++x)
            *static_cast<k16u*>(kImage_At(heights, x, y))
                = static_cast<k16u>((x * 20 + y * 10) + 300 * std::sin(x * 0.1) * std::cos(y * 0.07) + 400);
    // A block of nulls in columns 20 to 39 and rows 60 to 69; the test reads the pixel at its
    // middle, (30, 65).
    for (k32u y = 60; y < 70; ++y)
        for (k32u x = 20; x < 40; ++x)
            *static_cast<k16u*>(kImage_At(heights, x, y)) = k16U_NULL;
    kData_SetLabel(heights, "Heights");
    EXPECT_EQ(kOK, kPlot_Add(plot, heights));

    kGraphic line = nullptr;
    EXPECT_EQ(kOK, kPlot_AddGraphic(plot, "Profile", &line));
    k32s pen = 0;
    kGraphic_AddPen(line, 0xFFFFFFFF, 2.0f, &pen);
    kPoint32f* points = nullptr;
    kGraphic_DrawPolyline32f(line, pen, 200, &points);
    // At x = 30 the curve is at 40 + 25 * sin(1.8) = 64.3, pixel row 206. It passes just above the
    // pixel at row 208 where the test expects the null colour, so a wider pen or another curve
    // could cover that pixel.
    for (int i = 0; i < 200; ++i)
        points[i] = { static_cast<float>(i), static_cast<float>(40 + 25 * std::sin(i * 0.06)) };

    kGraphic marks = nullptr;
    EXPECT_EQ(kOK, kPlot_AddGraphic(plot, "Markers", &marks));
    const kColor colors[6] = { 0xFFFF4040, 0xFF40FF40, 0xFF4080FF, 0xFFFFFF40, 0xFFFF40FF, 0xFF40FFFF };
    for (int shape = 0; shape < 6; ++shape) {
        k32s markPen = 0, brush = 0, marker = 0;
        kGraphic_AddPen(marks, 0xFF000000 | colors[shape], 2.0f, &markPen);
        // Keeps the colour and replaces its alpha by 0x80, which lets the picture show through the
        // filled markers.
        kGraphic_AddSolidBrush(marks, (colors[shape] & 0x00FFFFFF) | 0x80000000, &brush);
        kGraphic_AddMarker(marks, shape, 14, &marker);
        kPoint32f* at = nullptr;
        // Odd shapes are filled and even ones pass 0 for the brush, so both looks appear. The loop
        // index itself serves as the marker shape, 0 to 5.
        kGraphic_DrawPoints32f(marks, markPen, shape % 2 ? brush : 0, marker, 2, &at);
        at[0] = { 20.0f + shape * 30, 100 };
        at[1] = { 30.0f + shape * 30, 120 };
    }

    kGraphic texts = nullptr;
    EXPECT_EQ(kOK, kPlot_AddGraphic(plot, "Labels", &texts));
    k32s font = 0, white = 0, bold = 0;
    kGraphic_AddFont(texts, kFONT_FAMILY_SANS, kFONT_STYLE_NORMAL, 11, &font);
    kGraphic_AddFont(texts, kFONT_FAMILY_SERIF, kFONT_STYLE_BOLD, 14, &bold);
    kGraphic_AddSolidBrush(texts, 0xFFFFFFFF, &white);
    // Each text names the case it shows. With anchor 0 the string is centred on its point; the
    // third one is anchored at its left and bottom instead, and its line break covers text of two
    // lines.
    kGraphic_DrawString32f(texts, font, white, 100, 10, 0, 0, "centred at (100, 10)");
    kGraphic_DrawString32f(texts, bold, white, 180, 75, 90, 0, "turned 90");
    kGraphic_DrawString32f(
        texts, font, white, 60, 140, 30, kANCHOR_LEFT | kANCHOR_BOTTOM, "turned 30\nsecond line");
    return plot;
}

} // namespace

TEST_F(CanvasTest, ShowcaseSceneDrawsEveryItemKind)
{
    kDisplay2dFont legendFont = nullptr;
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, nullptr, 0, 9, &legendFont));
    kDisplay2dScene scene = nullptr;
    ASSERT_EQ(kOK,
        kDisplay2dScene_Construct(&scene, canvas, legendFont, showcasePlot(), 0, kDISPLAY2D_VALUE_MAP_COLOR));
    // The scene has texts of its own, so their fonts are made before it is drawn and given back
    // before it is destroyed.
    ASSERT_EQ(kOK, kDisplay2dScene_MakeFonts(scene));
    // The picture, the profile, the markers and the labels: one layer for each item added to the
    // plot.
    ASSERT_EQ(4u, kDisplay2dScene_LayerCount(scene));
    const kRect32f world = kDisplay2dScene_World(scene);
    beginFrame(true);
    ASSERT_EQ(kOK, kDisplay2dScene_Draw(scene, &world));
    const kRect32s area = { 0, 0, kWidth, kHeight };
    ASSERT_EQ(kOK, kDisplay2dScene_DrawLegend(scene, &area));
    const QImage image = endFrame();
    if (const char* dir = std::getenv("VEXAL_SCREENSHOT_DIR"))
        image.save(QString::fromLocal8Bit(dir) + QStringLiteral("/display2d-scene.png"));
    // The null block shows the colour map's null colour (black); world (30, 65) -> pixel (96, 208).
    EXPECT_TRUE(SameColor(qRgb(0, 0, 0), image.pixel(96, 208)));
    // The picture's top left is dark (the low end of the ramp), its bottom right bright.
    EXPECT_LT(qRed(image.pixel(2, 2)) + qGreen(image.pixel(2, 2)), 200);
    EXPECT_GT(
        qRed(image.pixel(635, 475)) + qGreen(image.pixel(635, 475)) + qBlue(image.pixel(635, 475)), 500);
    ASSERT_EQ(kOK, kDisplay2dScene_ReleaseFonts(scene));
    kDisplay2dScene_Destroy(scene);
    kDisplay2dCanvas_ReleaseFont(canvas, legendFont);
}

TEST_F(CanvasTest, MarkersOfOneLookAreOneBatchOfSpritesAtTheirPoints)
{
    kPlot plot = nullptr;
    ASSERT_EQ(kOK, kPlot_Construct(&plot));
    // The world is as large as the canvas, so world units are pixels and the sample positions
    // below can be read straight from the point formula.
    kPlot_SetWorld(plot, 0, 0, kWidth, kHeight);
    kGraphic g = nullptr;
    ASSERT_EQ(kOK, kPlot_AddGraphic(plot, "Line 0", &g));
    k32s pen = 0, brush = 0, marker = 0;
    kGraphic_AddPen(g, 0xFFFF0000, 1.0f, &pen);
    kGraphic_AddSolidBrush(g, 0xFFFF0000, &brush);
    kGraphic_AddMarker(g, kMARKER_CIRCLE, 6.0f, &marker);
    kPoint32f* points = nullptr;
    ASSERT_EQ(kOK, kGraphic_DrawPoints32f(g, pen, brush, marker, 300, &points));
    // Ten rows of 30 points, 20 pixels apart across and 40 up, so markers of 6 pixels never touch.
    // The added half puts each centre in the middle of a pixel.
    for (int i = 0; i < 300; ++i)
        points[i] = { 20.5f + (i % 30) * 20, 20.5f + (i / 30) * 40 };
    // Index 31 is column 1 of row 1, which would be at (40.5, 60.5). The test looks for black
    // there and for red at its neighbour (60, 60), so the gap must not end the batch.
    points[31] = { k32F_NULL, k32F_NULL }; // a gap: not drawn
    kDisplay2dScene scene = nullptr;
    ASSERT_EQ(kOK, kDisplay2dScene_Construct(&scene, canvas, nullptr, plot, 0, 0));
    const kRect32f world = kDisplay2dScene_World(scene);
    // The second frame draws from what the first one left behind; the sprite count after the loop
    // shows that no further texture was made for it.
    for (int frame = 0; frame < 2; ++frame) {
        beginFrame(true);
        ASSERT_EQ(kOK, kDisplay2dScene_Draw(scene, &world));
        const QImage image = endFrame();
        // Point (20.5, 20.5) is the centre of pixel (20, 20) counted from the bottom.
        EXPECT_TRUE(SameColor(qRgb(255, 0, 0), image.pixel(20, kHeight - 1 - 20), 8)) << frame;
        EXPECT_TRUE(SameColor(qRgb(255, 0, 0), image.pixel(22, kHeight - 1 - 20), 40)) << "inside the radius";
        EXPECT_TRUE(SameColor(qRgb(0, 0, 0), image.pixel(30, kHeight - 1 - 20), 8)) << "between markers";
        EXPECT_TRUE(SameColor(qRgb(0, 0, 0), image.pixel(40, kHeight - 1 - 60), 8)) << "the null point";
        EXPECT_TRUE(SameColor(qRgb(255, 0, 0), image.pixel(60, kHeight - 1 - 60), 8));
        const int lit
            = CountPixels(image, QRect(0, 0, kWidth, kHeight), [](QRgb c) { return qRed(c) > 128; });
        // 299 is the 300 points less the gap. A disc 7 pixels across covers about 38, well between
        // the limits of 20 and 60, so missing markers and oversized ones both fail.
        EXPECT_GT(lit, 299 * 20) << "every marker a disc of about 7 pixels across";
        EXPECT_LT(lit, 299 * 60);
    }
    EXPECT_EQ(1u, kDisplay2dCanvas_SpriteCount(canvas)) << "one texture for the look, kept between frames";
    kDisplay2dScene_Destroy(scene);
}

// A marker whose centre lies just beyond an edge of the plot still shows the part that overlaps
// the plot, and nothing beyond the edge: as a batch of sprites (outlined squares) and as plain
// round points (filled circles).
TEST_F(CanvasTest, MarkersCentredJustOutsideThePlotShowTheirPartInsideIt)
{
    // The world has the size of the plot, so one unit is one pixel and world (0, 0) lies at canvas
    // pixel (100, 80).
    const kRect32s plotArea = { 100, 80, 400, 300 };
    const kRect32f world = { 0, 0, 400, 300 };
    // Centres a quarter pixel beyond the left, right, bottom and top edges.
    const kPoint32f centres[] = { { -0.25f, 150 }, { 400.25f, 150 }, { 200, -0.25f }, { 200, 300.25f } };
    struct Probe {
        int insideX, insideY, outsideX, outsideY; // canvas pixels, y from the bottom
    };
    // A marker of 16 pixels reaches 8 from its centre. On the left edge the centre is at 99.75, so
    // it spans 91.75 to 107.75: column 103 must be filled, and column 96 would be too if the plot
    // did not clip it.
    const Probe probes[]
        = { { 103, 230, 96, 230 }, { 496, 230, 503, 230 }, { 300, 83, 300, 76 }, { 300, 376, 300, 383 } };
    struct Case {
        const char* name;
        k32s shape;
        bool pen;
    };
    for (const Case& look :
        { Case { "square sprite", kMARKER_SQUARE, true }, Case { "round point", kMARKER_CIRCLE, false } }) {
        kPlot plot = nullptr;
        ASSERT_EQ(kOK, kPlot_Construct(&plot));
        kPlot_SetWorld(plot, world.x, world.y, world.width, world.height);
        kGraphic g = nullptr;
        ASSERT_EQ(kOK, kPlot_AddGraphic(plot, "Edge markers", &g));
        k32s pen = 0, brush = 0, marker = 0;
        // The outline is what separates the two looks: squares with a pen are drawn as sprites,
        // circles with a brush alone as points.
        if (look.pen)
            kGraphic_AddPen(g, 0xFFFF0000, 1.0f, &pen);
        kGraphic_AddSolidBrush(g, 0xFFFF0000, &brush);
        kGraphic_AddMarker(g, look.shape, 16.0f, &marker);
        kPoint32f* points = nullptr;
        ASSERT_EQ(kOK, kGraphic_DrawPoints32f(g, pen, brush, marker, 4, &points));
        std::copy(std::begin(centres), std::end(centres), points);
        kDisplay2dScene scene = nullptr;
        ASSERT_EQ(kOK, kDisplay2dScene_Construct(&scene, canvas, nullptr, plot, 0, 0));
        beginFrame(true);
        // Set after beginFrame, which clears the whole canvas and sets the viewport to all of it.
        // In the other order the plot's viewport would be lost.
        ASSERT_EQ(kOK,
            kDisplay2dCanvas_SetViewport(canvas, plotArea.x, plotArea.y, plotArea.width, plotArea.height));
        ASSERT_EQ(kOK, kDisplay2dScene_Draw(scene, &world));
        const QImage image = endFrame();
        const char* edges[] = { "left", "right", "bottom", "top" };
        for (int e = 0; e < 4; ++e) {
            const Probe& p = probes[e];
            EXPECT_TRUE(SameColor(qRgb(255, 0, 0), image.pixel(p.insideX, kHeight - 1 - p.insideY), 40))
                << look.name << ", " << edges[e] << " edge: the part inside the plot is drawn";
            EXPECT_TRUE(SameColor(qRgb(0, 0, 0), image.pixel(p.outsideX, kHeight - 1 - p.outsideY), 8))
                << look.name << ", " << edges[e] << " edge: clipped at the plot";
        }
        kDisplay2dScene_Destroy(scene);
    }
}

// A field of markers in a plot inside the canvas, zoomed in step by step on a point near the
// plot's left edge: at every step each marker that overlaps the plot shows its fill at the pixel
// of the plot nearest its centre, and nothing of them is drawn beyond the plot. With
// VEXAL_SCREENSHOT_DIR set, the four frames are also saved side by side for a look by eye.
TEST_F(CanvasTest, MarkersAtThePlotsEdgeWhileZoomingShowTheirPartInsideOnly)
{
    kPlot plot = nullptr;
    ASSERT_EQ(kOK, kPlot_Construct(&plot));
    kPlot_SetWorld(plot, 0, 0, 400, 300);
    const kColor colors[] = { 0xFFFF4000, 0xFF40C0FF };
    const k32s shapes[] = { kMARKER_SQUARE, kMARKER_CIRCLE };
    // Half the marker's size in pixels. Markers keep that size on the screen whatever the zoom,
    // only their centres move.
    constexpr double kHalf = 12;
    std::vector<kPoint32f> centres[2];
    for (int layer = 0; layer < 2; ++layer) {
        kGraphic g = nullptr;
        ASSERT_EQ(kOK, kPlot_AddGraphic(plot, "Markers", &g));
        k32s pen = 0, brush = 0, marker = 0;
        kGraphic_AddPen(g, 0xFFFFFFFF, 1.0f, &pen);
        kGraphic_AddSolidBrush(g, colors[layer], &brush);
        kGraphic_AddMarker(g, shapes[layer], 2 * kHalf, &marker);
        kPoint32f* points = nullptr;
        ASSERT_EQ(kOK, kGraphic_DrawPoints32f(g, pen, brush, marker, 60, &points));
        // The second layer is shifted by (20, 25) into the gaps of the first. Its markers are 25
        // pixels higher than their neighbours and only 24 high, so no marker covers another's
        // centre even at zoom 1, and zooming in spreads them further.
        for (int i = 0; i < 60; ++i)
            points[i] = { 10.0f + 40 * (i % 10) + 20 * layer, 15.0f + 50 * (i / 10) + 25 * layer };
        // Copied before the plot goes to the scene, so that the checks do not depend on the plot's
        // own storage later.
        centres[layer].assign(points, points + 60);
    }
    kDisplay2dScene scene = nullptr;
    ASSERT_EQ(kOK, kDisplay2dScene_Construct(&scene, canvas, nullptr, plot, 0, 0));
    const kRect32s area = { 100, 80, 400, 300 };
    QImage sheet(2 * kWidth, 2 * kHeight, QImage::Format_RGB32);
    const double zooms[] = { 1.0, 1.35, 1.8, 2.4 };
    for (int k = 0; k < 4; ++k) {
        // Zoomed about world (60, 140), near the plot's left edge.
        const float w = static_cast<float>(400 / zooms[k]), h = static_cast<float>(300 / zooms[k]);
        // World x = 60 stays at 15 percent of the plot's width and y = 140 at half its height,
        // canvas pixel (160, 230) at every zoom. At zoom 1 the page is { 0, -10, 400, 300 }, at
        // 2.4 about { 35, 77.5, 166.7, 125 }.
        const kRect32f page = { 60 - w * 0.15f, 140 - h / 2, w, h };
        beginFrame(true);
        kDisplay2dCanvas_SetFillMode(canvas, kDISPLAY2D_FILL_OUTLINE);
        kDisplay2dCanvas_SetLineColor(canvas, 0xFF808080);
        // Drawn while the viewport is still the whole canvas, since the frame lies outside the
        // plot. Half a pixel out puts its line in the column and row next to the plot's edge.
        kDisplay2dCanvas_DrawRect32f(
            canvas, area.x - 0.5f, area.y - 0.5f, area.width + 1.0f, area.height + 1.0f);
        ASSERT_EQ(kOK, kDisplay2dCanvas_SetViewport(canvas, area.x, area.y, area.width, area.height));
        ASSERT_EQ(kOK, kDisplay2dScene_Draw(scene, &page));
        const QImage frame = endFrame();
        int overlapping = 0;
        for (int layer = 0; layer < 2; ++layer) {
            for (const kPoint32f& c : centres[layer]) {
                // The expected position is worked out here from the page, apart from the scene's
                // own drawing. Clamping then picks the pixel of the plot nearest to it, which for
                // a centre beyond the edge is one on the edge.
                const double cx = area.x + area.width * (c.x - page.x) / static_cast<double>(page.width);
                const double cy = area.y + area.height * (c.y - page.y) / static_cast<double>(page.height);
                const int column
                    = std::clamp(static_cast<int>(std::floor(cx)), area.x, area.x + area.width - 1);
                const int row
                    = std::clamp(static_cast<int>(std::floor(cy)), area.y, area.y + area.height - 1);
                const double dx = std::abs(column + 0.5 - cx), dy = std::abs(row + 0.5 - cy);
                // Clear of the white outline: squares by their sides, circles by their radius.
                const double distance = layer == 0 ? std::max(dx, dy) : std::hypot(dx, dy);
                // Beyond 9 of the 12 pixels the sample could hit the white outline or its smooth
                // edge, so such markers, and those that do not reach the plot, are left out.
                if (distance > kHalf - 3)
                    continue;
                ++overlapping;
                EXPECT_TRUE(SameColor(colors[layer], frame.pixel(column, kHeight - 1 - row), 16))
                    << "zoom " << zooms[k] << ": marker (" << c.x << ", " << c.y << ") at pixel (" << column
                    << ", " << row << ") reads " << std::hex << frame.pixel(column, kHeight - 1 - row);
            }
        }
        // Without a least number the loop could skip every marker and still pass.
        EXPECT_GT(overlapping, 12) << "zoom " << zooms[k];
        // Beyond the plot only its grey frame, whose smooth edge is grey too: no marker's colour
        // nor its white outline.
        const auto markerColored = [](QRgb c) {
            // The grey frame has equal channels of at most 0x80 and fails both conditions. The
            // fills differ by more than 24 between channels, and the white outline is brighter
            // than 0xA0.
            const int high = std::max({ qRed(c), qGreen(c), qBlue(c) });
            return high - std::min({ qRed(c), qGreen(c), qBlue(c) }) > 24 || high > 0xA0;
        };
        const QRect plotted(area.x, kHeight - area.y - area.height, area.width, area.height);
        // Coloured pixels of the whole canvas less those inside the plot leave the ones outside
        // it, which must be none.
        EXPECT_EQ(0,
            CountPixels(frame, QRect(0, 0, kWidth, kHeight), markerColored)
                - CountPixels(frame, plotted, markerColored))
            << "zoom " << zooms[k] << ": drawn beyond the plot";
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                sheet.setPixel((k % 2) * kWidth + x, (k / 2) * kHeight + y, frame.pixel(x, y));
    }
    if (const char* dir = std::getenv("VEXAL_SCREENSHOT_DIR")) {
        EXPECT_TRUE(
            sheet.save(QString::fromLocal8Bit(dir) + QStringLiteral("/display2d-markers-at-edge.png")));
    }
    kDisplay2dScene_Destroy(scene);
}

TEST(Display2dGlWidget, TextAndCirclesStillDrawnAfterAMoveToAnotherWindow)
{
    auto first = std::make_unique<QWidget>();
    first->resize(240, 160);
    // Owned by its parent window, so no delete is needed; whichever window holds it last destroys
    // it.
    auto* widget = new Display2dGlWidget(first.get());
    widget->resize(240, 160);
    kDisplay2dCanvas canvas = nullptr;
    ASSERT_EQ(kOK, kDisplay2dCanvas_Construct(&canvas, widget, 0));
    kDisplay2dFont font = nullptr;
    widget->setPainter([&] {
        kDisplay2dCanvas_SetBackColor(canvas, 0xFF000000);
        kDisplay2dCanvas_SetViewport(canvas, 0, 0, widget->width(), widget->height());
        kDisplay2dCanvas_Clear(canvas);
        kDisplay2dCanvas_SetWorld(canvas, 0, 0, 240, 160);
        // Made at the first paint and kept through the move, so in the second window the text is
        // drawn with a font created in the first.
        if (!font)
            kDisplay2dCanvas_CreateFont(canvas, 1, nullptr, 0, 16, &font);
        kDisplay2dCanvas_SetFillMode(canvas, kDISPLAY2D_FILL_ONLY);
        kDisplay2dCanvas_SetFillColor(canvas, 0xFF00FF00);
        const kRect32f circle = { 20, 20, 60, 60 };
        kDisplay2dCanvas_DrawEllipses32f(canvas, &circle, 1, 1);
        kDisplay2dCanvas_SetTextColor(canvas, 0xFFFFFFFF);
        kDisplay2dCanvas_PushMatrix(canvas);
        kDisplay2dCanvas_Translate(canvas, 120, 60);
        kDisplay2dCanvas_DrawText(canvas, font, "Text");
        kDisplay2dCanvas_PopMatrix(canvas);
        kDisplay2dCanvas_Present(canvas);
    });
    auto check = [&](const char* where) {
        // The circle's rectangle is 60 wide from (20, 20), so its centre is at (50, 50) from the
        // bottom, image row 110.
        const QImage image = widget->grabFramebuffer();
        EXPECT_TRUE(SameColor(qRgb(0, 255, 0), image.pixel(50, 160 - 50))) << where << ": circle";
        // The text starts at (120, 60) from the bottom, row 100 of the image; the area covers rows
        // 70 to 109 around that line.
        const int text
            = CountPixels(image, QRect(118, 160 - 90, 100, 40), [](QRgb c) { return qRed(c) > 128; });
        EXPECT_GT(text, 20) << where << ": text";
    };
    first->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first.get()));
    check("first window");
    const k64u generation = widget->ContextGeneration();

    auto second = std::make_unique<QWidget>();
    second->resize(240, 160);
    second->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second.get()));
    // The widget has to change parent before the first window is destroyed, which would otherwise
    // delete it as a child. Qt hides a widget when its parent changes, hence the second show().
    widget->setParent(second.get());
    widget->show();
    first.reset();
    QTest::qWait(50);
    check("second window");
    EXPECT_NE(0u, generation);

    // Font first, then the canvas that made it. Both go while the widget is still alive, because
    // the canvas draws on it and the second window deletes it at the end of the test.
    kDisplay2dCanvas_ReleaseFont(canvas, font);
    kDisplay2dCanvas_Destroy(canvas);
}

TEST_F(CanvasTest, ANewContextGetsItsListsAndGlyphTexturesAgain)
{
    kDisplay2dFont font = nullptr;
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, nullptr, 0, 16, &font));
    // Returns the number of bright pixels of the text, so that two runs can be compared.
    auto draw = [&] {
        beginFrame(true);
        kDisplay2dCanvas_SetFillMode(canvas, kDISPLAY2D_FILL_ONLY);
        kDisplay2dCanvas_SetFillColor(canvas, 0xFF00FF00);
        const kRect32f circle = { 20, 20, 60, 60 };
        EXPECT_EQ(kOK, kDisplay2dCanvas_DrawEllipses32f(canvas, &circle, 1, 1));
        kDisplay2dCanvas_SetTextColor(canvas, 0xFFFFFFFF);
        kDisplay2dCanvas_PushMatrix(canvas);
        kDisplay2dCanvas_Translate(canvas, 120, 60);
        EXPECT_EQ(kOK, kDisplay2dCanvas_DrawText(canvas, font, "Text"));
        kDisplay2dCanvas_PopMatrix(canvas);
        const QImage image = endFrame();
        EXPECT_TRUE(SameColor(qRgb(0, 255, 0), image.pixel(50, kHeight - 50)));
        return CountPixels(image, QRect(118, kHeight - 90, 100, 40), [](QRgb c) { return qRed(c) > 128; });
    };
    const int before = draw();
    const k64u generation = kDisplay2dCanvas_Generation(canvas);
    // The GL context itself stays; only the number reported by the surface changes, and the canvas
    // has to notice that at its next drawing.
    surface.renew();
    const int after = draw();
    EXPECT_NE(generation, kDisplay2dCanvas_Generation(canvas));
    // Rules out that the two counts are equal because no text was drawn either time.
    EXPECT_GT(before, 20);
    EXPECT_EQ(before, after) << "the same text, drawn from glyph textures made again";
    kDisplay2dCanvas_ReleaseFont(canvas, font);
}
