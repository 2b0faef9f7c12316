// Run under Xvfb: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb bench_display2d
#include "common/GlTestSurface.h"
#include "display2d/Display2dSurface.h"
#include "display2d/kDisplay2dCanvas.h"
#include "display2d/kDisplay2dImageItem.h"
#include "display2d/kDisplay2dScene.h"

#include <GL/gl.h>
#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Compares drawing a picture and a long line through the scene with issuing similar GL calls
// directly. Both benchmarks share one fixture, which turns a plot into a scene on a canvas; the
// bare draw takes the scene's mapped picture and a copy of the line's points. frameStart and
// frameEnd bracket each frame, so clearing, waiting for GL and presenting burden both sides alike.
// Without a valid GL context the fixture stays incomplete and the benchmarks skip.
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kPoints = 1000000;
constexpr int kSide = 2048;

class FboSurface : public kDisplay2dSurface {
public:
    FboSurface()
        : gl(kWidth, kHeight)
    {
    }
    bool MakeCurrent() override { return gl.makeCurrent(); }
    void DoneCurrent() override { gl.doneCurrent(); }
    bool IsPainting() const override { return false; }
    // Stays at 1 while the context is valid, so the canvas is never told of a replaced context.
    k64u ContextGeneration() const override { return gl.isValid() ? 1 : 0; }
    double DpiX() const override { return 96; }
    double DpiY() const override { return 96; }
    vexal::testing::GlTestSurface gl;
};

// One plot: a 2048 x 2048 16-bit picture under a 1M-point float polyline; the world fits both.
struct Fixture {
    // Declared before the canvas, which is built on its address, and destroyed only after the
    // destructor's body has destroyed scene and canvas.
    FboSurface surface;
    kDisplay2dCanvas canvas = nullptr;
    kDisplay2dScene scene = nullptr;
    kRect32f world { 0, 0, kSide, kSide };
    std::vector<kPoint32f> points;
    kImage picture = nullptr; // the scene's mapped picture, for the bare draw

    Fixture()
    {
        if (!surface.gl.isValid() || kDisplay2dCanvas_Construct(&canvas, &surface, 0) != kOK)
            return;
        kPlot plot = nullptr;
        kPlot_Construct(&plot);
        kPlot_SetWorld(plot, world.x, world.y, world.width, world.height);
        kImage image = nullptr;
        kImage_Construct(&image, kTYPE_16U, kSide, kSide);
        for (k32u y = 0; y < kSide; ++y) {
            auto* row = static_cast<k16u*>(kImage_RowAt(image, y));
            // The mask keeps values within 0 to 4095: x = 400, y = 0 gives 5200, stored as 1104.
            for (k32u x = 0; x < kSide; ++x)
                row[x] = static_cast<k16u>((x * 13 + y * 7) & 0xFFF);
        }
        kPlot_Add(plot, image);
        kGraphic g = nullptr;
        kPlot_AddGraphic(plot, "Line", &g);
        k32s pen = 0;
        kGraphic_AddPen(g, 0xFFFFFFFF, 1.0f, &pen);
        kPoint32f* line = nullptr;
        kGraphic_DrawPolyline32f(g, pen, kPoints, &line);
        // x runs from 0 to just under 2048 (i = 500,000 gives 1024) and y stays within 224 to
        // 1920, inside the world. The product with 7919 reaches about 7.9 billion, hence the
        // 64-bit type.
        for (int i = 0; i < kPoints; ++i)
            line[i] = { static_cast<float>(i) * kSide / kPoints,
                static_cast<float>(kSide / 2 + std::sin(i * 0.0001) * 800 + ((static_cast<long long>(i) * 7919) % 97)) };
        points.assign(line, line + kPoints);
        kDisplay2dScene_Construct(&scene, canvas, nullptr, plot, 0, kDISPLAY2D_VALUE_MAP_COLOR);
        picture = kDisplay2dImageItem_Picture(kDisplay2dScene_Background(scene));
    }
    ~Fixture()
    {
        kDisplay2dScene_Destroy(scene);
        kDisplay2dCanvas_Destroy(canvas);
    }
    bool valid() const { return scene && picture; }

    void frameStart()
    {
        kDisplay2dCanvas_SetViewport(canvas, 0, 0, kWidth, kHeight);
        kDisplay2dCanvas_Clear(canvas);
    }
    void frameEnd()
    {
        // Waits until GL has carried out the frame, so the timing covers the drawing and not just
        // the queueing of commands.
        glFinish();
        kDisplay2dCanvas_Present(canvas);
    }
};

// Owned by main so that its GL context goes before the application does.
std::unique_ptr<Fixture> sharedFixture;

// Built on first use, because the surface needs the application that main creates first. Callers
// fetch it before their timed loop, which keeps the build out of the figures.
Fixture& fixture()
{
    if (!sharedFixture)
        sharedFixture = std::make_unique<Fixture>();
    return *sharedFixture;
}

// The yardstick: one scaled glDrawPixels of the picture and one glDrawArrays line strip.
void BM_BareDraw(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.valid()) {
        state.SkipWithError("no GL context (run under Xvfb with QT_QPA_PLATFORM=xcb)");
        return;
    }
    for (auto _ : state) {
        f.frameStart();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The small inset keeps the raster position off the very edge; if it were clipped,
        // glDrawPixels would draw nothing. No projection is set here, so the one in force after
        // frameStart applies.
        glRasterPos2f(0.1f, 0.1f);
        glPixelZoom(static_cast<float>(kWidth) / kSide, static_cast<float>(kHeight) / kSide);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glDrawPixels(kSide, kSide, 0x80E1 /* GL_BGRA */, GL_UNSIGNED_BYTE, kImage_Data(f.picture));
        glPixelZoom(1, 1);
        // Scales the line only, since the raster position was already transformed when set. World
        // x = 2048 lands at 1280 and y = 2048 at 1024.
        glScalef(static_cast<float>(kWidth) / kSide, static_cast<float>(kHeight) / kSide, 1);
        glColor4ub(255, 255, 255, 255);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, f.points.data());
        glDrawArrays(GL_LINE_STRIP, 0, kPoints);
        glDisableClientState(GL_VERTEX_ARRAY);
        f.frameEnd();
    }
    state.counters["vertices"] = kPoints;
}

void BM_ScenePath(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.valid()) {
        state.SkipWithError("no GL context (run under Xvfb with QT_QPA_PLATFORM=xcb)");
        return;
    }
    // The setting stays with the shared scene, so each run sets it explicitly.
    kDisplay2dScene_EnableDecimation(f.scene, state.range(0) != 0);
    kSize vertices = 0;
    for (auto _ : state) {
        f.frameStart();
        kDisplay2dScene_Draw(f.scene, &f.world);
        vertices = kDisplay2dScene_LastDrawnVertices(f.scene);
        f.frameEnd();
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    // A million drawn vertices would give 781.25 per pixel column.
    state.counters["vertices_per_column"] = static_cast<double>(vertices) / kWidth;
}

} // namespace

BENCHMARK(BM_BareDraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScenePath)->ArgName("decimation")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedFixture.reset();
    return 0;
}
