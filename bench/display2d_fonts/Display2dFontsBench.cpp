// A scene of a 100-point line and three texts of one font, built as the render thread builds each
// new scene: where fontconfig finds the font (the yardstick: the canvas then keeps it from the scene
// before) and where it finds none, so every build asks for the font again. The second case runs
// under a fontconfig configuration that names no font folder, with a style the first case does not
// ask for, so it never finds the font that the first case found.
// Run: bench_display2d_fonts (no display needed)
#include "common/NoContextSurface.h"
#include "display2d/kDisplay2dCanvas.h"
#include "display2d/kDisplay2dScene.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The plot of the scene, its texts in a font of `family` and `style`.
kPlot textPlot(k32s family, k32s style)
{
    kPlot plot = nullptr;
    kPlot_Construct(&plot);
    kPlot_SetWorld(plot, 0, 0, 640, 480);
    kGraphic g = nullptr;
    kPlot_AddGraphic(plot, "Labels", &g);
    k32s pen = 0, brush = 0, font = 0;
    kGraphic_AddPen(g, 0xFFFFFFFF, 1.0f, &pen);
    kGraphic_AddSolidBrush(g, 0xFFFFFFFF, &brush);
    kGraphic_AddFont(g, family, style, 11, &font);
    kPoint32f* points = nullptr;
    kGraphic_DrawPolyline32f(g, pen, 100, &points);
    for (int i = 0; i < 100; ++i)
        points[i] = { static_cast<k32f>(i * 6), static_cast<k32f>(240 + (i % 7) * 10) };
    kGraphic_DrawString32f(g, font, brush, 100, 10, 0, 0, "peak 1");
    kGraphic_DrawString32f(g, font, brush, 300, 10, 0, 0, "peak 2");
    kGraphic_DrawString32f(g, font, brush, 500, 10, 90, 0, "turned");
    return plot;
}

// Builds and destroys the scene of `source` on one canvas per iteration; `expectFont` is whether
// its font is to be found.
void buildScenes(benchmark::State& state, kPlot source, bool expectFont)
{
    NoContextSurface surface;
    kDisplay2dCanvas canvas = nullptr;
    kDisplay2dCanvas_Construct(&canvas, &surface, 0);
    for (auto _ : state) {
        kObject data = nullptr;
        kData_Clone(&data, source);
        kDisplay2dScene scene = nullptr;
        kDisplay2dScene_Construct(&scene, canvas, nullptr, data, 0, 0);
        const bool found = scene && kDisplay2dScene_FontStatus(scene) == kOK;
        kDisplay2dScene_Destroy(scene);
        if (found != expectFont) {
            state.SkipWithError(expectFont ? "no font found" : "a font was found");
            break;
        }
    }
    kDisplay2dCanvas_Destroy(canvas);
    kData_Dispose(source);
}

void BM_SceneBuildFontFound(benchmark::State& state)
{
    buildScenes(state, textPlot(kFONT_FAMILY_SANS, kFONT_STYLE_NORMAL), true);
}

void BM_SceneBuildNoFontFound(benchmark::State& state)
{
    char folder[] = "/tmp/bench-fonts-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string configFile = std::string(folder) + "/fonts.conf";
    std::ofstream(configFile) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    setenv("FONTCONFIG_FILE", configFile.c_str(), 1);
    buildScenes(state, textPlot(kFONT_FAMILY_SERIF, kFONT_STYLE_BOLD | kFONT_STYLE_ITALIC), false);
    unsetenv("FONTCONFIG_FILE");
    std::remove(configFile.c_str());
    rmdir(folder);
}

} // namespace

BENCHMARK(BM_SceneBuildFontFound)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneBuildNoFontFound)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
