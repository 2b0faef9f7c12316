/*
 * Draws text with CGLFont in its bitmap and outline forms and compares the bounds of the lit
 * pixels with where the text should stand. Each test creates the font, makes the surface current,
 * sets up pixel coordinates, draws and reads the image back. The font's lists are released last,
 * with the context current, because they belong to it.
 */
#include "common/GlTestSurface.h"
#include "mesh/CGLFont.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

using vexal::testing::GlTestSurface;

namespace {

const QRgb kBackground = qRgb(0, 0, 0);

// Makes one unit one pixel with the origin at the bottom left. It leaves the modelview matrix
// selected and reset, so a test can add its own transform right after.
void WindowCoordinates(int width, int height)
{
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 1);
}

TEST(GLFontGl, BitmapTextLightsPixelsAtItsRasterPositionAndEmptyTextNothing)
{
    GlTestSurface surface(200, 100);
    ASSERT_TRUE(surface.isValid());
    CGLFont font;
    ASSERT_EQ(font.Create("", 0), 1);
    // The last byte is above 127, and so negative where char is signed; it must still select a
    // glyph.
    font.text = "Hello \xE9";
    const int width = static_cast<int>(font.GetStringWidth(font.text));
    const int height = font.Height();
    ASSERT_TRUE(surface.makeCurrent());
    WindowCoordinates(200, 100);
    font.DrawTextAt(40, 30, 0);
    QImage image = surface.image();
    const QRect lit = vexal::testing::ChangedBounds(image, kBackground);
    ASSERT_FALSE(lit.isNull());
    // Window y 30 is image row 69; the text stands on it, within its measured box.
    const QRect measured(40 - 1, 100 - 30 - height, width + 2, 2 * height);
    EXPECT_TRUE(measured.contains(lit))
        << lit.x() << "," << lit.y() << " " << lit.width() << "x" << lit.height();
    EXPECT_GT(lit.width(), width / 2);

    WindowCoordinates(200, 100);
    font.text.clear();
    font.DrawTextAt(40, 30, 0);
    font.Draw();
    image = surface.image();
    EXPECT_TRUE(vexal::testing::ChangedBounds(image, kBackground).isNull());
    surface.makeCurrent();
    font.ReleaseLists();
    surface.doneCurrent();
}

TEST(GLFontGl, OutlineTextIsDrawnAtTheCurrentOrigin)
{
    GlTestSurface surface(200, 100);
    ASSERT_TRUE(surface.isValid());
    CGLFont font;
    ASSERT_EQ(font.Create("", 1), 1);
    font.text = "H";
    ASSERT_TRUE(surface.makeCurrent());
    WindowCoordinates(200, 100);
    // Translate comes before scale so that the offset stays in pixels; the other way round, 50
    // would become 3000.
    glTranslatef(50, 20, 0);
    glScalef(60, 60, 1);
    font.Draw();
    const QImage image = surface.image();
    const QRect lit = vexal::testing::ChangedBounds(image, kBackground);
    ASSERT_FALSE(lit.isNull());
    EXPECT_GE(lit.left(), 50);
    EXPECT_LE(lit.right(), 50 + 60);
    EXPECT_LE(lit.bottom(), 100 - 20);
    surface.makeCurrent();
    font.ReleaseLists();
    surface.doneCurrent();
}

} // namespace
