// kIpp_Demosaic on a 2048 x 2048 mosaic, each algorithm, next to a plain memcpy of the 16 MiB that the
// full-size algorithms write: the goal is bilinear within 4x and gradient within 8x of that copy.
#include <benchmark/benchmark.h>
#include <corra/corra.h>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Times the colour conversion of a mosaic against a plain copy, both reported as bytes written per
// second so that the figures compare directly. The first conversion run builds the mosaic and both
// destinations before its timed loop; later runs share them and overwrite their destination.
constexpr kSize kSide = 2048;

struct Images {
    kImage mosaic = nullptr;
    kImage full = nullptr;
    kImage half = nullptr;
    Images()
    {
        kImage_Construct(&mosaic, kTYPE_8U, kSide, kSide);
        kImage_SetCfa(mosaic, kCFA_RGGB);
        // The fixed seed gives the same mosaic in each process, so separate runs stay comparable.
        std::mt19937 random(1);
        auto* p = static_cast<k8u*>(kImage_Data(mosaic));
        for (kSize i = 0; i < kSide * kSide; ++i)
            p[i] = static_cast<k8u>(random());
        kImage_Construct(&full, kTYPE_RGB, kSide, kSide);
        kImage_Construct(&half, kTYPE_RGB, kSide / 2, kSide / 2);
    }
    ~Images()
    {
        kObject_Destroy(mosaic);
        kObject_Destroy(full);
        kObject_Destroy(half);
    }
};

Images& images()
{
    static Images instance;
    return instance;
}

void BM_Memcpy16MiB(benchmark::State& state)
{
    const kSize bytes = kSide * kSide * 4;
    // Filling both buffers here touches their pages before the timing starts.
    std::vector<k8u> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Demosaic(benchmark::State& state)
{
    const k32s algorithm = static_cast<k32s>(state.range(0));
    Images& im = images();
    kImage dst = algorithm == kDEMOSAIC_REDUCE ? im.half : im.full;
    for (auto _ : state) {
        if (kIpp_Demosaic(im.mosaic, dst, algorithm) != kOK)
            state.SkipWithError("kIpp_Demosaic failed");
        benchmark::DoNotOptimize(kImage_Data(dst));
        benchmark::ClobberMemory();
    }
    // Uses the destination's own size: 1024 x 1024 x 4 = 4 MiB an iteration for the reduced image,
    // 16 MiB for the full one.
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * kImage_Width(dst) * kImage_Height(dst) * 4));
}

} // namespace

// CPU time covers the whole process, including other threads, while wall time sets the rates.
BENCHMARK(BM_Memcpy16MiB)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Demosaic)
    ->ArgName("algorithm")
    ->Arg(kDEMOSAIC_REDUCE)
    ->Arg(kDEMOSAIC_BILINEAR)
    ->Arg(kDEMOSAIC_GRADIENT)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK_MAIN();
