// 4,000 circle markers of size 60 and one look, as 4,000 one-point records and as one record of
// 4,000 points (the yardstick): the scene's build, as the render thread does it, with the
// pictures kept by the canvas from earlier scenes and with a fresh canvas; and one frame's draw.
// Run under Xvfb for the draw: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
// bench_display2d_markers
#include "common/GlTestSurface.h"
#include "common/NoContextSurface.h"
#include "display2d/Display2dSurface.h"
#include "display2d/kDisplay2dCanvas.h"
#include "display2d/kDisplay2dScene.h"

#include <GL/gl.h>
#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kMarkers = 4000;
constexpr k32f kMarkerSize = 60;

class FboSurface : public kDisplay2dSurface {
public:
    FboSurface()
        : gl(kWidth, kHeight)
    {
    }
    bool MakeCurrent() override { return gl.makeCurrent(); }
    void DoneCurrent() override { gl.doneCurrent(); }
    bool IsPainting() const override { return false; }
    k64u ContextGeneration() const override { return gl.isValid() ? 1 : 0; }
    double DpiX() const override { return 96; }
    double DpiY() const override { return 96; }
    vexal::testing::GlTestSurface gl;
};

// The markers spread over a 1280 x 1024 world, in `records` graphics.
kPlot markersPlot(int records)
{
    kPlot plot = nullptr;
    kPlot_Construct(&plot);
    kPlot_SetWorld(plot, 0, 0, kWidth, kHeight);
    const int perRecord = kMarkers / records;
    for (int r = 0; r < records; ++r) {
        kGraphic g = nullptr;
        kPlot_AddGraphic(plot, "Spot", &g);
        k32s pen = 0, brush = 0, marker = 0;
        kGraphic_AddPen(g, 0xFFFFFFFF, 1.0f, &pen);
        kGraphic_AddSolidBrush(g, 0xFFFF4000, &brush);
        kGraphic_AddMarker(g, kMARKER_CIRCLE, kMarkerSize, &marker);
        kPoint32f* points = nullptr;
        kGraphic_DrawPoints32f(g, pen, brush, marker, static_cast<kSize>(perRecord), &points);
        for (int i = 0; i < perRecord; ++i) {
            const int n = r * perRecord + i;
            points[i] = { static_cast<k32f>((n * 37) % kWidth), static_cast<k32f>((n * 53) % kHeight) };
        }
    }
    return plot;
}

// Builds the scene of `records` records per iteration; a fresh canvas each time when `cold`.
void buildScenes(benchmark::State& state, int records, bool cold)
{
    NoContextSurface surface;
    kDisplay2dCanvas kept = nullptr;
    kDisplay2dCanvas_Construct(&kept, &surface, 0);
    kPlot source = markersPlot(records);
    for (auto _ : state) {
        state.PauseTiming();
        kObject data = nullptr;
        kData_Clone(&data, source);
        kDisplay2dCanvas canvas = kept;
        if (cold)
            kDisplay2dCanvas_Construct(&canvas, &surface, 0);
        state.ResumeTiming();
        kDisplay2dScene scene = nullptr;
        kDisplay2dScene_Construct(&scene, canvas, nullptr, data, 0, 0);
        state.PauseTiming();
        kDisplay2dScene_Destroy(scene);
        if (cold)
            kDisplay2dCanvas_Destroy(canvas);
        state.ResumeTiming();
    }
    state.counters["pictures_made_kept_canvas"]
        = static_cast<double>(kDisplay2dCanvas_MarkerPictures(kept)->Made());
    kData_Dispose(source);
    kDisplay2dCanvas_Destroy(kept);
}

void BM_BuildOneRecordOf4000Points(benchmark::State& state)
{
    buildScenes(state, 1, state.range(0) != 0);
}

void BM_Build4000OnePointRecords(benchmark::State& state)
{
    buildScenes(state, kMarkers, state.range(0) != 0);
}

// One frame of the scene: the yardstick draws one batch, the records one batch each.
void drawFrames(benchmark::State& state, int records)
{
    FboSurface surface;
    kDisplay2dCanvas canvas = nullptr;
    if (!surface.gl.isValid() || kDisplay2dCanvas_Construct(&canvas, &surface, 0) != kOK) {
        state.SkipWithError("no GL context (run under Xvfb with QT_QPA_PLATFORM=xcb)");
        return;
    }
    kDisplay2dScene scene = nullptr;
    kDisplay2dScene_Construct(&scene, canvas, nullptr, markersPlot(records), 0, 0);
    const kRect32f world { 0, 0, kWidth, kHeight };
    for (auto _ : state) {
        kDisplay2dCanvas_SetViewport(canvas, 0, 0, kWidth, kHeight);
        kDisplay2dCanvas_Clear(canvas);
        kDisplay2dScene_Draw(scene, &world);
        glFinish();
        kDisplay2dCanvas_Present(canvas);
    }
    kDisplay2dScene_Destroy(scene);
    kDisplay2dCanvas_Destroy(canvas);
}

void BM_DrawOneRecordOf4000Points(benchmark::State& state)
{
    drawFrames(state, 1);
}

void BM_Draw4000OnePointRecords(benchmark::State& state)
{
    drawFrames(state, kMarkers);
}

} // namespace

BENCHMARK(BM_BuildOneRecordOf4000Points)
    ->ArgName("fresh_canvas")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build4000OnePointRecords)
    ->ArgName("fresh_canvas")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawOneRecordOf4000Points)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Draw4000OnePointRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
