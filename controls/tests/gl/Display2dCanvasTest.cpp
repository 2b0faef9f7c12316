/*
 * Draws through the canvas functions, then checks the pixels of the finished frame or the values
 * the canvas reports. The tests share the fixture's `canvas`, and most set colours and modes
 * between beginFrame and endFrame, which returns the picture. World y normally runs upwards while
 * image rows run downwards, so a point at world y is looked up at row 480 - y. The font cache and
 * nesting tests need no picture.
 */
#include "Display2dGlFixture.h"
#include "display2d/kDisplay2dFont.h"

#include <vector>

using vexal::testing::ChangedBounds;
using vexal::testing::CountPixels;
using vexal::testing::SameColor;

TEST_F(CanvasTest, ReversedWorldPutsTheOriginAtTheTopLeft)
{
    beginFrame();
    // The negative height turns the y axis over, so world y equals the image row and the checks
    // below need no 480 - y.
    ASSERT_EQ(kOK, kDisplay2dCanvas_SetWorld(canvas, 0, 0, 640, -480));
    kDisplay2dCanvas_SetFillMode(canvas, kDISPLAY2D_FILL_ONLY);
    kDisplay2dCanvas_SetFillColor(canvas, 0xFFFF0000);
    ASSERT_EQ(kOK, kDisplay2dCanvas_DrawRect32f(canvas, 0, 0, 10, 10));
    kDisplay2dCanvas_SetFillColor(canvas, 0xFF00FF00);
    // Ends exactly at the far corner, 630 + 10 and 470 + 10, so a world that is shifted or not
    // reversed would miss the pixel checked at (634, 474).
    ASSERT_EQ(kOK, kDisplay2dCanvas_DrawRect32s(canvas, 630, 470, 10, 10));
    kRect32f world = { 0, 0, 640, 480 };
    kRect64f window {};
    ASSERT_EQ(kOK, kDisplay2dCanvas_Project(canvas, &world, &window));
    // World y 0 is the top edge, 480 in window coordinates, and the rectangle extends down from
    // there to 0.
    EXPECT_NEAR(480, window.y, 1e-3);
    EXPECT_NEAR(-480, window.height, 1e-3) << "a reversed axis projects to a negative size";
    const QImage image = endFrame();
    EXPECT_TRUE(SameColor(qRgb(255, 0, 0), image.pixel(5, 5))) << "world (0, 0) is at the top left";
    EXPECT_TRUE(SameColor(qRgb(0, 255, 0), image.pixel(634, 474))) << "(640, 480) at the bottom right";
    EXPECT_TRUE(SameColor(qRgb(0, 0, 0), image.pixel(5, 474)));
}

TEST_F(CanvasTest, FilledShapesGetASmoothEdgeOnlyWithSmoothing)
{
    // Draws the same square with smoothing off or on and returns how many pixels have any red in
    // them, so faintly lit edge pixels count in full.
    auto litAround = [&](bool smoothing) {
        beginFrame(smoothing);
        kDisplay2dCanvas_SetFillMode(canvas, kDISPLAY2D_FILL_ONLY);
        kDisplay2dCanvas_SetFillColor(canvas, 0xFFFFFFFF);
        // The half-pixel offset runs the edges through pixel centres, from 100.5 to 150.5.
        EXPECT_EQ(kOK, kDisplay2dCanvas_DrawRect32f(canvas, 100.5f, 100.5f, 50, 50));
        const QImage image = endFrame();
        EXPECT_TRUE(SameColor(qRgb(255, 255, 255), image.pixel(125, 480 - 125)))
            << "interior in the fill colour";
        return CountPixels(image, QRect(90, 480 - 160, 70, 70), [](QRgb c) { return qRed(c) > 0; });
    };
    const int plain = litAround(false);
    const int smooth = litAround(true);
    EXPECT_GT(smooth, plain) << "the 1-pixel outline in the fill colour lights the edge";
}

TEST_F(CanvasTest, EllipsesUseTheirDetailLevel)
{
    beginFrame();
    kDisplay2dCanvas_SetFillMode(canvas, kDISPLAY2D_FILL_ONLY);
    kDisplay2dCanvas_SetFillColor(canvas, 0xFF0000FF);
    const kRect32f rect = { 200, 200, 100, 60 };
    struct Case {
        double detail;
        k32s points;
    } cases[] = { { 0.05, 8 }, { 0.3, 32 }, { 1, 256 }, { 3, 256 } };
    // The point count follows the detail level but stops at 256: levels 1 and 3 give the same
    // number. All four ellipses cover the same box, so the pixel checks after the loop apply to
    // them together.
    for (const Case& c : cases) {
        ASSERT_EQ(kOK, kDisplay2dCanvas_DrawEllipses32f(canvas, &rect, 1, c.detail));
        EXPECT_EQ(c.points, kDisplay2dCanvas_LastEllipsePoints(canvas)) << c.detail;
    }
    const QImage image = endFrame();
    EXPECT_TRUE(SameColor(qRgb(0, 0, 255), image.pixel(250, 480 - 230))) << "centre filled";
    EXPECT_TRUE(SameColor(qRgb(0, 0, 0), image.pixel(202, 480 - 202))) << "corner of the box stays empty";
}

TEST_F(CanvasTest, ImagesAreClippedToTheViewportAndOversizeOnesRefused)
{
    // 100 x 100 BGRX: left half red, right half blue.
    std::vector<kRgb> pixels(100 * 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            pixels[y * 100 + x] = x < 50 ? kRgb { 0, 0, 255, 0 } : kRgb { 255, 0, 0, 0 };
    // 400 is the length of a row in bytes, 100 pixels of 4 bytes.
    const kDisplay2dImageInfo image = { 100, 100, kTYPE_RGB, 400, 0, pixels.data() };
    beginFrame();
    // Columns 0 to 49 of the image fall left of the viewport, so window x 0 to 49 shows the blue
    // half. World y 10 to 110 becomes rows 370 to 469.
    const kRect32f halfOut = { -50, 10, 100, 100 };
    ASSERT_EQ(kOK, kDisplay2dCanvas_DrawImage(canvas, &image, &halfOut));
    const QImage shot = endFrame();
    EXPECT_TRUE(SameColor(qRgb(0, 0, 255), shot.pixel(25, 480 - 60))) << "the visible half is the right half";
    EXPECT_TRUE(SameColor(qRgb(0, 0, 0), shot.pixel(55, 480 - 60)));
    EXPECT_EQ(QRect(0, 480 - 110, 50, 100), ChangedBounds(shot, qRgb(0, 0, 0)));

    const kSize scratch = kDisplay2dCanvas_ScratchSize(canvas);
    // The 50 x 100 visible pixels at 4 bytes each need 20000 bytes.
    EXPECT_GE(scratch, 50u * 100u * 4u);
    // The whole world now covers 5000 x 5000 pixels, or 100,000,000 bytes at 4 each. DrawImage
    // still returns kOK, so the unchanged scratch size is what shows that the image was declined.
    ASSERT_EQ(kOK, kDisplay2dCanvas_SetViewport(canvas, 0, 0, 5000, 5000));
    ASSERT_EQ(kOK, kDisplay2dCanvas_BeginDraw(canvas));
    ASSERT_EQ(kOK, kDisplay2dCanvas_SetWorld(canvas, 0, 0, 100, 100));
    const kRect32f all = { 0, 0, 100, 100 };
    EXPECT_EQ(kOK, kDisplay2dCanvas_DrawImage(canvas, &image, &all)) << "declined, not failed";
    ASSERT_EQ(kOK, kDisplay2dCanvas_EndDraw(canvas));
    EXPECT_EQ(scratch, kDisplay2dCanvas_ScratchSize(canvas))
        << "a 95 MiB destination is refused before allocating";
}

TEST_F(CanvasTest, TwoLinesOfTextLightOnlyTheirMeasuredBox)
{
    kDisplay2dFont font = nullptr;
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, nullptr, 0, 20, &font));
    kRect32f extent {};
    ASSERT_EQ(kOK, kDisplay2dCanvas_MeasureText(canvas, font, "A\nB", &extent));
    EXPECT_GE(extent.height, 30) << "two lines, 1.5 x 20 apart";
    beginFrame(true);
    kDisplay2dCanvas_SetTextColor(canvas, 0xFFFFFFFF);
    ASSERT_EQ(kOK, kDisplay2dCanvas_PushMatrix(canvas));
    // The measured extent is relative to the text's origin, so moving the origin to (100, 100)
    // moves the expected box by the same amount.
    ASSERT_EQ(kOK, kDisplay2dCanvas_Translate(canvas, 100, 100));
    ASSERT_EQ(kOK, kDisplay2dCanvas_DrawText(canvas, font, "A\nB"));
    ASSERT_EQ(kOK, kDisplay2dCanvas_PopMatrix(canvas));
    const QImage image = endFrame();
    const QRect lit = ChangedBounds(image, qRgb(0, 0, 0));
    ASSERT_FALSE(lit.isNull());
    // The measured box in image rows (top row first).
    const QRect measured(QPoint(100 + int(extent.x) - 1, 480 - (100 + int(extent.y + extent.height)) - 1),
        QPoint(100 + int(extent.x + extent.width) + 1, 480 - (100 + int(extent.y)) + 1));
    // The box is widened by a pixel on each side to absorb the rounding to whole pixels. Its top
    // row comes from y + height, as rows count downwards.
    EXPECT_TRUE(measured.contains(lit))
        << "lit " << lit.x() << "," << lit.y() << " " << lit.width() << "x" << lit.height();
    EXPECT_GT(lit.height(), 30) << "both lines are drawn";
    ASSERT_EQ(kOK, kDisplay2dCanvas_ReleaseFont(canvas, font));
}

TEST_F(CanvasTest, FontCacheKeepsFiveAndReusesAnEqualFont)
{
    std::vector<kDisplay2dFont> fonts(6);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, nullptr, 0, 10 + i, &fonts[i]));
    // Released in order of creation, sizes 10 to 15. The sixth release exceeds the limit of five
    // and pushes out size 10, leaving 11 to 15.
    for (kDisplay2dFont f : fonts)
        ASSERT_EQ(kOK, kDisplay2dCanvas_ReleaseFont(canvas, f));
    ASSERT_EQ(5u, kDisplay2dCanvas_CachedFontCount(canvas));
    for (kSize i = 0; i < 5; ++i)
        EXPECT_NE(10, kDisplay2dFont_Size(kDisplay2dCanvas_CachedFontAt(canvas, i)))
            << "the first released went";
    kDisplay2dFont again = nullptr;
    // Size 12 was created at index 2. Getting it back takes it out of the cache, so four remain.
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, nullptr, 0, 12, &again));
    EXPECT_EQ(fonts[2], again) << "the cached font itself";
    EXPECT_EQ(4u, kDisplay2dCanvas_CachedFontCount(canvas));
    kDisplay2dFont bold = nullptr;
    // Same size as fonts[3], which is still cached, so only the style can keep the two apart.
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, nullptr, kDISPLAY2D_FONT_BOLD, 13, &bold));
    EXPECT_NE(fonts[3], bold) << "bold and regular are different fonts";
    // This font was released above and is sitting in the cache, so a second release is an error.
    EXPECT_EQ(kERROR_PARAMETER, kDisplay2dCanvas_ReleaseFont(canvas, fonts[4])) << "not in use";
    kDisplay2dCanvas_ReleaseFont(canvas, again);
    kDisplay2dCanvas_ReleaseFont(canvas, bold);
}

TEST_F(CanvasTest, MatrixAndDrawNestingRules)
{
    EXPECT_EQ(kERROR, kDisplay2dCanvas_EndDraw(canvas)) << "no BeginDraw open";
    EXPECT_EQ(kERROR, kDisplay2dCanvas_PopMatrix(canvas)) << "depth 0";
    ASSERT_EQ(kOK, kDisplay2dCanvas_PushMatrix(canvas));
    EXPECT_EQ(kERROR, kDisplay2dCanvas_SetViewport(canvas, 0, 0, 10, 10))
        << "refused while a matrix is pushed";
    ASSERT_EQ(kOK, kDisplay2dCanvas_PopMatrix(canvas));
    // The same call as the refused one, now accepted: the pushed matrix was the only obstacle.
    EXPECT_EQ(kOK, kDisplay2dCanvas_SetViewport(canvas, 0, 0, 10, 10));
    k32s w = 0;
    // Only the width is asked for; null is passed for the outputs not wanted.
    kDisplay2dCanvas_Viewport(canvas, nullptr, nullptr, &w, nullptr);
    EXPECT_EQ(10, w);
    EXPECT_GT(kDisplay2dCanvas_Info(canvas).pointSizeRange[1], 1.0f);
}
