// Markers of the 2-D display read back from the GL: each one overlapping the plot is drawn there
// once, wherever the world puts it, and a marker without size draws nothing.
#include "Display2dGlFixture.h"
#include "display2d/kDisplay2dScene.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using vexal::testing::CountPixels;
using vexal::testing::SameColor;

namespace {

// The plot inside the canvas, canvas pixels from the bottom left.
constexpr int kLeft = 100, kBottom = 80, kPlotWidth = 400, kPlotHeight = 300;
constexpr int kRight = kLeft + kPlotWidth, kTop = kBottom + kPlotHeight;

// Where a world coordinate lands, in canvas pixels: a negative size puts the world's origin on
// the far edge.
double pixelX(const kRect32f& world, double x)
{
    const double origin = world.width >= 0 ? kLeft : kRight;
    return origin + kPlotWidth * (x - world.x) / static_cast<double>(world.width);
}
double pixelY(const kRect32f& world, double y)
{
    const double origin = world.height >= 0 ? kBottom : kTop;
    return origin + kPlotHeight * (y - world.y) / static_cast<double>(world.height);
}
// The float world coordinate nearest to canvas pixel `p`, then `steps` floats away from it.
float worldX(const kRect32f& world, double p, int steps = 0)
{
    const double origin = world.width >= 0 ? kLeft : kRight;
    float x = static_cast<float>(world.x + (p - origin) * world.width / kPlotWidth);
    for (; steps > 0; --steps)
        x = std::nextafter(x, INFINITY);
    for (; steps < 0; ++steps)
        x = std::nextafter(x, -INFINITY);
    return x;
}
float worldY(const kRect32f& world, double p, int steps = 0)
{
    const double origin = world.height >= 0 ? kBottom : kTop;
    float y = static_cast<float>(world.y + (p - origin) * world.height / kPlotHeight);
    for (; steps > 0; --steps)
        y = std::nextafter(y, INFINITY);
    for (; steps < 0; ++steps)
        y = std::nextafter(y, -INFINITY);
    return y;
}

struct World {
    const char* name;
    kRect32f rect;
};

// Far from zero against its size (a float world coordinate is a fifteenth of a pixel there),
// reversed, narrow.
const World kWorlds[] = {
    { "upright", { 0, 0, 400, 300 } },
    { "y reversed", { 0, 0, 400, -300 } },
    { "offset", { 1000.25f, 0, 0.37f, 1 } },
    { "offset, y reversed", { -2.5f, 7000.125f, 5, -0.3f } },
    { "offset, x reversed", { -1000.5f, 0.75f, -0.5f, 1.5f } },
    { "narrow", { 0.001f, -0.002f, 2e-5f, 3e-5f } },
};

// A half-transparent white marker of 12 px on black reads 128 where it covers a pixel once, 192
// where it is drawn twice.
constexpr kColor kHalfWhite = 0x80FFFFFF;
constexpr double kHalf = 6;

struct Probe {
    kPoint32f point;
    double cx, cy; // where it lands, canvas pixels
};

// Markers centred on and around each edge of the plot: the float nearest the edge and the three
// either side of it, others a pixel or three inside and beyond it, one deep inside and one beyond
// its reach. Along the edge they stand 22 px apart, so no two overlap.
std::vector<Probe> edgeProbes(const kRect32f& world)
{
    struct Offset {
        double pixels; // inward from the edge
        int steps; // floats from there
    };
    std::vector<Offset> offsets;
    for (int steps = -3; steps <= 3; ++steps)
        offsets.push_back({ 0, steps });
    for (double pixels : { -8.0, -3.0, -1.5, -0.13, 0.13, 1.5, 3.0, 30.0 })
        offsets.push_back({ pixels, 0 });
    std::vector<Probe> probes;
    for (int edge = 0; edge < 4; ++edge) {
        for (size_t i = 0; i < offsets.size(); ++i) {
            const Offset& o = offsets[i];
            kPoint32f p;
            if (edge < 2) { // left, right
                const double along = kBottom + 16.5 + 18 * static_cast<double>(i);
                p.x = worldX(world, edge == 0 ? kLeft + o.pixels : kRight - o.pixels, o.steps);
                p.y = worldY(world, along);
            } else { // bottom, top
                const double along = kLeft + 40.5 + 22 * static_cast<double>(i);
                p.x = worldX(world, along);
                p.y = worldY(world, edge == 2 ? kBottom + o.pixels : kTop - o.pixels, o.steps);
            }
            probes.push_back({ p, pixelX(world, p.x), pixelY(world, p.y) });
        }
    }
    return probes;
}

kPlot markerPlot(
    const kRect32f& world, k32s shape, float size, kColor color, const std::vector<Probe>& probes)
{
    kPlot plot = nullptr;
    EXPECT_EQ(kOK, kPlot_Construct(&plot));
    kPlot_SetWorld(plot, world.x, world.y, world.width, world.height);
    kGraphic g = nullptr;
    EXPECT_EQ(kOK, kPlot_AddGraphic(plot, "Markers", &g));
    k32s brush = 0, marker = 0;
    kGraphic_AddSolidBrush(g, color, &brush);
    kGraphic_AddMarker(g, shape, size, &marker);
    kPoint32f* points = nullptr;
    EXPECT_EQ(kOK, kGraphic_DrawPoints32f(g, 0, brush, marker, probes.size(), &points));
    for (size_t i = 0; i < probes.size(); ++i)
        points[i] = probes[i].point;
    return plot;
}

} // namespace

// Every marker overlapping the plot is drawn once: the pixel of the plot nearest its centre reads
// one draw of its half-transparent colour (none where the marker does not reach the plot), and
// nothing is drawn beyond the plot. As a batch of sprites (filled squares) and as points (filled
// circles, square without smoothing), over worlds far from zero, reversed and narrow.
TEST_F(CanvasTest, EveryMarkerOverlappingThePlotIsDrawnThereOnceInEveryWorld)
{
    struct Look {
        const char* name;
        k32s shape;
        bool smoothing; // a smooth point's alpha is its coverage alone on some drivers
    };
    int probed = 0;
    for (const Look& look :
        { Look { "sprite", kMARKER_SQUARE, true }, Look { "point", kMARKER_CIRCLE, false } }) {
        for (const World& world : kWorlds) {
            const std::vector<Probe> probes = edgeProbes(world.rect);
            kDisplay2dScene scene = nullptr;
            ASSERT_EQ(kOK,
                kDisplay2dScene_Construct(&scene, canvas, nullptr,
                    markerPlot(world.rect, look.shape, 2 * kHalf, kHalfWhite, probes), 0, 0));
            beginFrame(look.smoothing);
            ASSERT_EQ(kOK, kDisplay2dCanvas_SetViewport(canvas, kLeft, kBottom, kPlotWidth, kPlotHeight));
            ASSERT_EQ(kOK, kDisplay2dScene_Draw(scene, &world.rect));
            const QImage image = endFrame();
            kDisplay2dScene_Destroy(scene);
            std::ostringstream failures;
            int wrong = 0;
            for (const Probe& p : probes) {
                // The pixel of the plot nearest the centre, and how far its centre is from the
                // marker's (both looks are squares here).
                const int column = std::clamp(static_cast<int>(std::floor(p.cx)), kLeft, kRight - 1);
                const int row = std::clamp(static_cast<int>(std::floor(p.cy)), kBottom, kTop - 1);
                const double distance = std::max(std::abs(column + 0.5 - p.cx), std::abs(row + 0.5 - p.cy));
                int expected;
                if (distance <= kHalf - 1.5)
                    expected = 128;
                else if (distance >= kHalf + 1.5)
                    expected = 0;
                else
                    continue; // on the marker's smooth edge
                ++probed;
                const QRgb seen = image.pixel(column, kHeight - 1 - row);
                if (!SameColor(qRgb(expected, expected, expected), seen, 12)) {
                    ++wrong;
                    failures << "\n  centre (" << p.cx << ", " << p.cy << ") pixel (" << column << ", " << row
                             << "): " << qGreen(seen) << " where " << expected;
                }
            }
            EXPECT_EQ(0, wrong) << look.name << " in the " << world.name << " world:" << failures.str();
            const int outside
                = CountPixels(image, QRect(0, 0, kWidth, kHeight), [](QRgb c) { return qGreen(c) > 8; })
                - CountPixels(image, QRect(kLeft, kHeight - kTop, kPlotWidth, kPlotHeight),
                    [](QRgb c) { return qGreen(c) > 8; });
            EXPECT_EQ(0, outside) << look.name << " in the " << world.name << " world: drawn beyond the plot";
        }
    }
    EXPECT_GT(probed, 2 * 6 * 4 * 10) << "most probes away from a marker's smooth edge";
}

// A marker of size 0 or below draws nothing, neither at the size of the markers drawn before it
// nor at any other, and gives the GL no size it refuses; the canvas's points alike.
TEST_F(CanvasTest, MarkersAndPointsWithoutSizeDrawNothing)
{
    const kRect32f world = { 0, 0, kWidth, kHeight };
    kPlot plot = nullptr;
    ASSERT_EQ(kOK, kPlot_Construct(&plot));
    kPlot_SetWorld(plot, world.x, world.y, world.width, world.height);
    struct Item {
        k32s shape;
        float size;
        bool pen, brush;
        kPoint32f at;
    };
    // A filled circle of 24 px drawn as a point comes first and sets the GL's point size.
    const Item items[] = {
        { kMARKER_CIRCLE, 24, false, true, { 100.5f, 100.5f } },
        { kMARKER_CROSS, 0, true, false, { 200.5f, 100.5f } },
        { kMARKER_CIRCLE, 0, false, true, { 300.5f, 100.5f } },
        { kMARKER_SQUARE, -4, true, true, { 400.5f, 100.5f } },
        { kMARKER_CIRCLE, -24, false, true, { 500.5f, 100.5f } },
    };
    for (const Item& item : items) {
        kGraphic g = nullptr;
        ASSERT_EQ(kOK, kPlot_AddGraphic(plot, "Markers", &g));
        k32s pen = 0, brush = 0, marker = 0;
        if (item.pen)
            kGraphic_AddPen(g, 0xFFFFFFFF, 1.0f, &pen);
        if (item.brush)
            kGraphic_AddSolidBrush(g, 0xFFFFFFFF, &brush);
        kGraphic_AddMarker(g, item.shape, item.size, &marker);
        kPoint32f* points = nullptr;
        ASSERT_EQ(kOK, kGraphic_DrawPoints32f(g, pen, brush, marker, 1, &points));
        points[0] = item.at;
    }
    kDisplay2dScene scene = nullptr;
    ASSERT_EQ(kOK, kDisplay2dScene_Construct(&scene, canvas, nullptr, plot, 0, 0));
    for (int frame = 0; frame < 2; ++frame) {
        beginFrame(true);
        while (glGetError() != GL_NO_ERROR) { }
        ASSERT_EQ(kOK, kDisplay2dScene_Draw(scene, &world));
        // The canvas's own points: 24 px, then 0 and below.
        const kPoint32f dots[] = { { 100.5f, 300.5f }, { 200.5f, 300.5f }, { 300.5f, 300.5f } };
        kDisplay2dCanvas_SetLineColor(canvas, 0xFFFFFFFF);
        ASSERT_EQ(kOK, kDisplay2dCanvas_SetPointSize(canvas, 24));
        ASSERT_EQ(kOK, kDisplay2dCanvas_DrawPoints32f(canvas, &dots[0], 1));
        ASSERT_EQ(kOK, kDisplay2dCanvas_SetPointSize(canvas, 0));
        ASSERT_EQ(kOK, kDisplay2dCanvas_DrawPoints32f(canvas, &dots[1], 1));
        ASSERT_EQ(kOK, kDisplay2dCanvas_SetPointSize(canvas, -2));
        ASSERT_EQ(kOK, kDisplay2dCanvas_DrawOverlappingPoints32f(canvas, &world, &dots[2], 1));
        EXPECT_EQ(GL_NO_ERROR, static_cast<int>(glGetError())) << frame;
        const QImage image = endFrame();
        EXPECT_GT(CountPixels(image, QRect(88, kHeight - 113, 25, 25), isLit), 300) << "the 24 px disc";
        EXPECT_GT(CountPixels(image, QRect(88, kHeight - 313, 25, 25), isLit), 300) << "the 24 px point";
        for (int i = 1; i < 5; ++i) {
            const int x = static_cast<int>(items[i].at.x);
            EXPECT_EQ(0, CountPixels(image, QRect(x - 15, kHeight - 116, 31, 31), isLit))
                << "frame " << frame << ", marker of shape " << items[i].shape << " and size "
                << items[i].size;
        }
        for (int i = 1; i < 3; ++i)
            EXPECT_EQ(
                0, CountPixels(image, QRect(static_cast<int>(dots[i].x) - 15, kHeight - 316, 31, 31), isLit))
                << "frame " << frame << ", point " << i;
    }
    kDisplay2dScene_Destroy(scene);
}
