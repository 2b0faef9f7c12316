/*
 * Times single modes of the Halvo pipe app by handing results straight to a pipe engine, with no
 * sockets involved. Pipeline builds the settings, run config and engine, and the app reaches that
 * config through a callback table. Each benchmark starts one mode by number, builds one input
 * result and feeds the same object through Process() on every iteration. The outputs are disposed
 * of inside the timed loop, so their release is part of the figures.
 */
#include "FreeMode.h"
#include "HalvoApp.h"
#include "RunConfig.h"
#include "SensorGroupSettings.h"

#include <ClientObject.h>
#include <benchmark/benchmark.h>
#include <corra/corra.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// A pipe engine running Halvo, with one enabled sensor 1001 parked as the Free page would.
class Pipeline {
public:
    Pipeline()
    {
        // The table holds a pointer to this object, so a Pipeline must stay where it was
        // constructed and not be copied or moved. The callback reads config_ when called, which is
        // why it can be set up before the config exists.
        table_.context = this;
        table_.GetUserData = [](void* context) -> void* { return static_cast<Pipeline*>(context)->config_; };
        SensorGroupSettings* settings = nullptr;
        SensorGroupSettings_CreateDefault(&settings, 1, 1);
        SensorSettings* sensor = SensorGroup_SensorAt(SensorGroupSettings_GroupAt(settings, 0), 0);
        // The same number that freeResult() writes into attribute 0; the two must stay equal for
        // the result to belong to this sensor.
        SensorSettings_SetSerialNumber(sensor, 1001);
        SensorSettings_SetEnabled(sensor, 1);
        RunConfig_Create(&config_, settings, kRUN_CONFIG_ALL, 0);
        SensorGroupSettings_Destroy(settings);
        kPipeApp app = kNULL;
        DescribePipeApp(&app);
        kPipeEngine_Create(&engine_);
        kPipeEngine_Init(engine_, &table_, kNULL);
        kPipeEngine_SetPipeApp(engine_, app);
        kArrayList_Construct(&inputs_, kTYPE_RESULT, 1);
    }
    ~Pipeline()
    {
        // The engine can still ask for the config through table_, so it is stopped and destroyed
        // first and the config goes last.
        Stop();
        kPipeEngine_Destroy(engine_);
        kObject_Destroy(inputs_);
        RunConfig_Destroy(config_);
    }

    bool Start(k32s mode)
    {
        kPipeOutput out;
        kPipeOutput_Clear(&out);
        // The engine is started only if the mode was accepted. Whatever starting puts out is
        // disposed of either way.
        bool ok = kPipeEngine_SetMode(engine_, mode) > 0 && kPipeEngine_Start(engine_, &out) > 0;
        kPipeOutput_Dispose(&out);
        return ok;
    }
    void Stop()
    {
        kPipeOutput out;
        kPipeOutput_Clear(&out);
        kPipeEngine_Stop(engine_, &out);
        kPipeOutput_Dispose(&out);
    }
    // Runs `input` (kept by the caller) and disposes of what it produced; the number of outputs.
    kSize Process(kObject input)
    {
        // The list is reused between calls, so the previous input has to leave it first. A return
        // of 0 covers both a failed run and a run that showed nothing.
        kArrayList_Clear(inputs_);
        kArrayList_Add(inputs_, &input);
        kPipeOutput out;
        kPipeOutput_Clear(&out);
        kSize count = 0;
        if (kPipeEngine_Process(engine_, inputs_, &out) > 0 && out.display[0])
            count = kArrayList_Count(out.display[0]);
        kPipeOutput_Dispose(&out);
        return count;
    }
    RunConfig* Config() { return config_; }

private:
    ClientObject table_ {};
    RunConfig* config_ = nullptr;
    kPipeEngine engine_ = kNULL;
    kArrayList inputs_ = kNULL;
};

kResult freeResult(kSize points)
{
    kResult result = kNULL;
    kResult_Construct(&result, kRESULT_ID_FREE, 5, 2);
    kResult_SetAttr(result, 0, 1001);
    kArray1 stamp = kNULL;
    kArray1_Construct(&stamp, kTYPE_STAMP, 1);
    kArray3 profile = kNULL;
    kArray3_Construct(&profile, kTYPE_16S, 1, points, 2);
    auto* values = static_cast<k16s*>(kArray3_Data(profile));
    for (kSize p = 0; p < points; ++p) {
        // Points are stored as pairs. The first value runs from -1000 to 999 and then starts over,
        // so point 2000 is -1000 again.
        values[2 * p] = static_cast<k16s>(p % 2000 - 1000);
        // Every 50th point is a null, starting with point 0, which makes 41 gaps in 2048 points.
        // The others climb from 1 to 699 and wrap at 700.
        values[2 * p + 1] = (p % 50 == 0) ? k16S_NULL : static_cast<k16s>(p % 700);
    }
    kResult_SetItem(result, 0, stamp);
    kResult_SetItem(result, 1, profile);
    return result;
}

void setFrame(kResult result, k64u frame)
{
    // Writes into the result in place, so item 0 has to be a stamp array, as freeResult() makes
    // it.
    static_cast<kStamp*>(kArray1_At(kResult_Item(result, 0), 0))->frame = frame;
}

// Every result shown: the page's request is pending each time.
void BM_FreeShown(benchmark::State& state)
{
    Pipeline pipeline;
    if (!pipeline.Start(2))
        state.SkipWithError("start failed");
    kResult result = freeResult(static_cast<kSize>(state.range(0)));
    k64u frame = 1;
    for (auto _ : state) {
        // Renewed for each result inside the timed loop, so the cost of asking is measured too.
        RunConfig_RequestNext(pipeline.Config());
        setFrame(result, ++frame);
        benchmark::DoNotOptimize(pipeline.Process(result));
    }
    kData_Dispose(result);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FreeShown)->Arg(256)->Arg(2048);

// No request: the gate drops the result.
void BM_FreeGated(benchmark::State& state)
{
    Pipeline pipeline;
    if (!pipeline.Start(2))
        state.SkipWithError("start failed");
    kResult result = freeResult(2048);
    k64u frame = 1;
    for (auto _ : state) {
        setFrame(result, ++frame);
        benchmark::DoNotOptimize(pipeline.Process(result));
    }
    kData_Dispose(result);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FreeGated);

void BM_VideoFrame(benchmark::State& state)
{
    Pipeline pipeline;
    if (!pipeline.Start(1))
        state.SkipWithError("start failed");
    kResult result = kNULL;
    kResult_Construct(&result, kRESULT_ID_VIDEO, 2, 1);
    kArray2 pixels = kNULL;
    // 480 rows of 640 one-byte pixels, 307200 bytes, which is the amount counted per iteration
    // below.
    kArray2_Construct(&pixels, kTYPE_8U, 480, 640);
    kResult_SetItem(result, 0, pixels);
    for (auto _ : state)
        benchmark::DoNotOptimize(pipeline.Process(result));
    kData_Dispose(result);
    state.SetBytesProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_VideoFrame);

// One 2048-point Free result cloned and written to the capture file per input.
void BM_CaptureMessage(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    char pattern[] = "/tmp/halvo-bench-XXXXXX";
    // mkdtemp() replaces the X characters in place, so `pattern` must be a writable array and
    // afterwards holds the real folder name.
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    fs::current_path(pattern);
    {
        // The inner block ends the Pipeline, and with it the running mode, before the working
        // directory is restored and the folder removed.
        Pipeline pipeline;
        if (!pipeline.Start(4))
            state.SkipWithError("start failed");
        kResult result = freeResult(2048);
        for (auto _ : state)
            benchmark::DoNotOptimize(pipeline.Process(result));
        kData_Dispose(result);
    }
    fs::current_path(previous);
    fs::remove_all(pattern);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CaptureMessage);

} // namespace

BENCHMARK_MAIN();
