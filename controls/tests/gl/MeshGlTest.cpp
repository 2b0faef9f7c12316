/*
 * Draws small flat terrains from straight above and checks the colour and extent of the result. A
 * BuiltScene holds the mesh; each test sets its colour, makes a surface current, calls LookDown
 * and then draws the scene. GL objects are made while drawing, so ReleaseGl needs the current
 * context, and one test lets a context vanish without it.
 */
#include "common/GlTestSurface.h"
#include "common/MeshSamples.h"
#include "common/SceneFixtures.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

using vexal::testing::GlTestSurface;
using vexal::testing::SameColor;

namespace {

constexpr int kSide = 200;
const QRgb kBackground = qRgb(0, 0, 51);

// Looks straight down on a 4 x 4 terrain over x and z in [0, 4]: the terrain's samples cover
// window pixels 25 to 175 on both axes.
void LookDown()
{
    glViewport(0, 0, kSide, kSide);
    glClearColor(0.0f, 0.0f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // 200 pixels over 4 units give 50 pixels per unit. After the rotation z points down the
    // window, so z = 0 is the top edge and z = 4 the bottom; heights from -10 to 10 stay visible.
    glOrtho(0, 4, -4, 0, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(90, 1, 0, 0); // heights towards the viewer, rows downwards
    // Without lighting the model colour reaches the pixels unchanged, so tests can compare with a
    // tolerance of 1.
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
}

kTerrainModel Flat()
{
    return sample::Terrain(4, 4, [](std::size_t, std::size_t) { return k16s(0); });
}

TEST(MeshGl, MeshListShowsTheModelColourInsideAndBackgroundOutside)
{
    GlTestSurface surface(kSide, kSide, true);
    ASSERT_TRUE(surface.isValid());
    sample::BuiltScene built(Flat(), true);
    built.Mesh().SetColor(200, 40, 60);
    ASSERT_TRUE(surface.makeCurrent());
    LookDown();
    built.scene->Draw();
    // Drawing brings the mesh up to date and has to clear its dirty flag.
    EXPECT_TRUE(built.Mesh().IsDirty() == false);
    const QImage image = surface.image();
    EXPECT_TRUE(SameColor(image.pixel(100, 100), qRgb(200, 40, 60), 1)) << std::hex << image.pixel(100, 100);
    EXPECT_TRUE(SameColor(image.pixel(60, 140), qRgb(200, 40, 60), 1));
    EXPECT_TRUE(SameColor(image.pixel(5, 5), kBackground, 1));
    EXPECT_TRUE(SameColor(image.pixel(195, 195), kBackground, 1));
    // Four samples have three gaps of 50 pixels between them, hence 150 from pixel 25 on.
    EXPECT_EQ(vexal::testing::ChangedBounds(image, kBackground), QRect(25, 25, 150, 150));
    built.scene->ReleaseGl();
    surface.doneCurrent();
}

TEST(MeshGl, TexturedTerrainShowsItsTextureColour)
{
    GlTestSurface surface(kSide, kSide, true);
    ASSERT_TRUE(surface.isValid());
    kTerrainModel model = Flat();
    kImage overlay = kNULL;
    kImage_Construct(&overlay, kTYPE_RGB, 8, 8);
    for (kSize y = 0; y < 8; ++y)
        for (kSize x = 0; x < 8; ++x)
            *static_cast<kRgb*>(kImage_At(overlay, x, y)) = kRgb { 30, 180, 90, 0 };
    kTerrain_AddOverlay(kTerrainModel_At(model, 0), overlay);
    sample::BuiltScene built(model, true);
    // White leaves the texture's colour as it is when the two are multiplied.
    built.Mesh().SetColor(255, 255, 255);
    ASSERT_TRUE(surface.makeCurrent());
    LookDown();
    glEnable(GL_TEXTURE_2D);
    built.scene->Draw();
    glDisable(GL_TEXTURE_2D);
    const QImage image = surface.image();
    // The overlay's initializer 30, 180, 90 comes out as red 90, green 180, blue 30, because kRgb
    // stores blue first.
    EXPECT_TRUE(SameColor(image.pixel(100, 100), qRgb(90, 180, 30), 1)) << std::hex << image.pixel(100, 100);
    built.scene->ReleaseGl();
    surface.doneCurrent();
}

TEST(MeshGl, SceneDrawsAgainInAFreshContext)
{
    // Declared outside the block so that the scene outlives the first context. ReleaseGl is left
    // out there on purpose: the scene must cope with names that died with it.
    sample::BuiltScene built(Flat(), true);
    built.Mesh().SetColor(10, 220, 10);
    {
        GlTestSurface first(kSide, kSide, true);
        ASSERT_TRUE(first.isValid());
        ASSERT_TRUE(first.makeCurrent());
        LookDown();
        built.scene->Draw();
        EXPECT_TRUE(SameColor(first.image().pixel(100, 100), qRgb(10, 220, 10), 1));
        first.doneCurrent();
    } // its context is gone; the scene's names are stale now

    GlTestSurface second(kSide, kSide, true);
    ASSERT_TRUE(second.isValid());
    ASSERT_TRUE(second.makeCurrent());
    LookDown();
    // Has to build its GL objects again in this context. Calling a list by its old name would draw
    // nothing, and the pixel would keep the background colour.
    built.scene->Draw();
    EXPECT_TRUE(SameColor(second.image().pixel(100, 100), qRgb(10, 220, 10), 1));
    second.makeCurrent();
    built.scene->ReleaseGl();
    second.doneCurrent();
}

} // namespace
