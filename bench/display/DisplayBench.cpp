// A 2048 x 2048 8-bit Bayer kImage offered by SetData to a shown kDisplay (1280 x 1024 client), each
// frame through the refresh and a synchronous repaint, at 100 % and Fit Window, demosaiced Bilinear
// and Gradient. Yardsticks in the same run: the bare kIpp_Demosaic of the frame and a memcpy of its
// 16 MiB output. Goal: 30 frames a second, and the display's own share (frame minus bare demosaic)
// within 4x the memcpy.
#include <QApplication>
#include <benchmark/benchmark.h>
#include <corra/corra.h>
#include <cstring>
#include <random>
#include <vector>
#include <vexal/kDisplay.h>
#include <vexal/kVisualizerMessages.h>

namespace {

constexpr kSize kSide = 2048;

kImage Mosaic()
{
    static kImage mosaic = [] {
        kImage m = nullptr;
        kImage_Construct(&m, kTYPE_8U, kSide, kSide);
        kImage_SetCfa(m, kCFA_RGGB);
        std::mt19937 random(1);
        auto* p = static_cast<k8u*>(kImage_Data(m));
        for (kSize i = 0; i < kSide * kSide; ++i)
            p[i] = static_cast<k8u>(random());
        return m;
    }();
    return mosaic;
}

void BM_Memcpy16MiB(benchmark::State& state)
{
    const kSize bytes = kSide * kSide * 4;
    std::vector<k8u> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void BM_BareDemosaic(benchmark::State& state)
{
    kImage full = nullptr;
    kImage_Construct(&full, kTYPE_RGB, kSide, kSide);
    for (auto _ : state) {
        if (kIpp_Demosaic(Mosaic(), full, static_cast<k32s>(state.range(0))) != kOK)
            state.SkipWithError("kIpp_Demosaic failed");
        benchmark::ClobberMemory();
    }
    kObject_Destroy(full);
}

// range(0): scale kind (1 = 100 %, 0 = Fit Window); range(1): demosaic mode (1 bilinear, 2 gradient).
void BM_DisplayFrame(benchmark::State& state)
{
    kDisplay display;
    display.Create(0, vexal::kWS_VISIBLE, { 0, 0, 1280, 1024 }, nullptr, 0);
    display.show();
    display.OnCommand(state.range(1) == 1 ? kDisplay::ID_DEMOSAIC_BILINEAR : kDisplay::ID_DEMOSAIC_GRADIENT);
    display.OnCommand(state.range(0) == 0 ? kDisplay::ID_ZOOM_FIT : kDisplay::ID_ZOOM_100);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        kObject frame = nullptr;
        kData_Clone(&frame, Mosaic());
        state.ResumeTiming();
        if (display.SetData(frame) != kOK)
            state.SkipWithError("SetData refused the frame");
        QCoreApplication::sendPostedEvents(&display);
        display.repaint();
    }
    state.counters["fps"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_Memcpy16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareDemosaic)
    ->ArgName("algorithm")
    ->Arg(kDEMOSAIC_BILINEAR)
    ->Arg(kDEMOSAIC_GRADIENT)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DisplayFrame)
    ->ArgNames({ "scale", "demosaic" })
    ->Args({ 1, 1 })
    ->Args({ 1, 2 })
    ->Args({ 0, 1 })
    ->Args({ 0, 2 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
