// A 2-D canvas drawing into the GL test surface's framebuffer object.
#ifndef VEXAL_TESTS_DISPLAY2DGLFIXTURE_H
#define VEXAL_TESTS_DISPLAY2DGLFIXTURE_H

#include "common/GlTestSurface.h"
#include "display2d/Display2dSurface.h"
#include "display2d/kDisplay2dCanvas.h"

#include <gtest/gtest.h>

class FboSurface : public kDisplay2dSurface {
public:
    FboSurface(int width, int height)
        : gl(width, height)
    {
    }
    bool MakeCurrent() override { return gl.makeCurrent(); }
    void DoneCurrent() override { gl.doneCurrent(); }
    bool IsPainting() const override { return false; }
    k64u ContextGeneration() const override { return gl.isValid() ? generation : 0; }
    // As a window does when it gets a new context.
    void renew() { ++generation; }
    double DpiX() const override { return 96; }
    double DpiY() const override { return 96; }

    vexal::testing::GlTestSurface gl;
    // Far above any widget's generation, so the two never meet.
    k64u generation = 1ull << 40;
};

class CanvasTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    void SetUp() override
    {
        ASSERT_TRUE(surface.gl.isValid()) << "no GL context (run under Xvfb with QT_QPA_PLATFORM=xcb)";
        ASSERT_EQ(kOK, kDisplay2dCanvas_Construct(&canvas, &surface, 0));
    }
    void TearDown() override { kDisplay2dCanvas_Destroy(canvas); }

    // Clear to black, map canvas pixels one to one.
    void beginFrame(bool smoothing = false)
    {
        ASSERT_EQ(kOK, kDisplay2dCanvas_SetBackColor(canvas, 0xFF000000));
        ASSERT_EQ(kOK, kDisplay2dCanvas_SetSmoothing(canvas, smoothing));
        ASSERT_EQ(kOK, kDisplay2dCanvas_SetViewport(canvas, 0, 0, kWidth, kHeight));
        ASSERT_EQ(kOK, kDisplay2dCanvas_Clear(canvas));
        ASSERT_EQ(kOK, kDisplay2dCanvas_SetWorld(canvas, 0, 0, kWidth, kHeight));
    }
    QImage endFrame()
    {
        EXPECT_EQ(kOK, kDisplay2dCanvas_Present(canvas));
        return surface.gl.image();
    }

    FboSurface surface { kWidth, kHeight };
    kDisplay2dCanvas canvas = nullptr;
};

inline bool isLit(QRgb c)
{
    return qRed(c) + qGreen(c) + qBlue(c) > 60;
}

#endif
