/*
 * Clears the surface to blue and a small corner patch to red, then checks single pixels, bounds
 * and a pixel count against values worked out by hand.
 */
#include "common/GlTestSurface.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

using vexal::testing::GlTestSurface;

// The surface itself: what is drawn is read back at the right place, top row first.
TEST(GlTestSurface, ReadsBackWhatWasDrawn)
{
    GlTestSurface surface(64, 48);
    ASSERT_TRUE(surface.isValid());
    ASSERT_TRUE(surface.makeCurrent());
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // glClear obeys the scissor box, so the second clear changes only the patch.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 10, 5); // bottom left corner
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    surface.doneCurrent();

    // pixelAt counts y from the bottom: in image rows, (2, 2) would be blue.
    EXPECT_TRUE(vexal::testing::SameColor(qRgb(255, 0, 0), surface.pixelAt(2, 2)));
    EXPECT_TRUE(vexal::testing::SameColor(qRgb(0, 0, 255), surface.pixelAt(20, 20)));
    const QImage image = surface.image();
    ASSERT_EQ(QSize(64, 48), image.size());
    // Five rows up from the bottom of 48 are image rows 43 to 47.
    EXPECT_EQ(QRect(0, 43, 10, 5), vexal::testing::ChangedBounds(image, qRgb(0, 0, 255)));
    EXPECT_EQ(50, vexal::testing::CountPixels(image, image.rect(), [](QRgb c) { return qRed(c) == 255; }));
}
