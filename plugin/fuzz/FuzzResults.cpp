// Feeds arbitrary results to the plug-in's processing modes as the data channels hand them over:
// the input is a stream of serialised results (what a channel parses), run one call at a time
// through the real pipe engine in the mode the first byte chooses (Video, Free, Calibration,
// Capture), with a run configuration of two active sensors (1001, 1002). The Free mode's shape
// check (FreeResultIsWellFormed) and plot (FreeSendPlot) and the capture writer
// (CaptureProcess) see every result. Whatever the results hold, the modes send what is
// well-formed, drop the rest, and never crash or leak; the capture file is written in a folder
// of this run's own and removed (the run changes into it: give libFuzzer absolute paths).
#include "CaptureMode.h"
#include "FreeMode.h"
#include "HalvoApp.h"
#include "RunConfig.h"
#include "SensorGroupSettings.h"

#include <ClientObject.h>
#include <corra/corra.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

struct Plugin {
    ClientObject table {};
    void* userData = nullptr;
    RunConfig* config = nullptr;
    kPipeEngine engine = kNULL;
    std::filesystem::path folder;

    Plugin()
    {
        Corra_Initialize();
        // The capture mode writes into the current folder.
        char pattern[] = "/tmp/fuzz-results-XXXXXX";
        if (!::mkdtemp(pattern) || ::chdir(pattern) != 0)
            std::abort();
        folder = pattern;
        table.context = this;
        table.SetUserData = [](void* context, void* data) -> kStatus {
            static_cast<Plugin*>(context)->userData = data;
            return kOK;
        };
        table.GetUserData = [](void* context) -> void* { return static_cast<Plugin*>(context)->userData; };
        SensorGroupSettings* settings = nullptr;
        if (SensorGroupSettings_CreateDefault(&settings, 1, 2) <= 0)
            std::abort();
        for (kSize i = 0; i < 2; ++i) {
            SensorSettings* sensor = SensorGroup_SensorAt(SensorGroupSettings_GroupAt(settings, 0), i);
            SensorSettings_SetSerialNumber(sensor, k32u(1001 + i));
            SensorSettings_SetEnabled(sensor, 1);
        }
        if (RunConfig_Create(&config, settings, kRUN_CONFIG_ALL, 0) <= 0)
            std::abort();
        SensorGroupSettings_Destroy(settings);
        ClientObject_SetUserData(&table, config);
        kPipeApp app = kNULL;
        if (DescribePipeApp(&app) <= 0 || kPipeEngine_Create(&engine) <= 0
            || kPipeEngine_Init(engine, &table, kNULL) <= 0 || kPipeEngine_SetPipeApp(engine, app) <= 0)
            std::abort();
        std::atexit([] { std::filesystem::remove_all(instance()->folder); });
    }

    static Plugin* instance()
    {
        static Plugin* plugin = new Plugin; // lives for the whole run
        return plugin;
    }
};

void clearFolder(const std::filesystem::path& folder)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove(entry.path(), ignored);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Plugin* plugin = Plugin::instance();
    if (size < 1)
        return 0;
    kPipeApp app = kPipeEngine_PipeApp(plugin->engine);
    const k32s mode = k32s(data[0] % kPipeApp_ModeCount(app));
    kPipeOutput output;
    kPipeOutput_Clear(&output);
    if (kPipeEngine_SetMode(plugin->engine, mode) <= 0 || kPipeEngine_Start(plugin->engine, &output) <= 0)
        std::abort();
    kPipeOutput_Dispose(&output);

    kMemory memory = kNULL;
    kSerializer serializer = kNULL;
    if (kMemory_Construct(&memory, const_cast<uint8_t*>(data + 1), size - 1) <= 0
        || kSerializer_Construct(&serializer, memory) <= 0)
        std::abort();
    for (int i = 0; i < 16; ++i) {
        kResult result = kNULL;
        if (kResult_Create(&result) <= 0)
            std::abort();
        if (kResult_Parse(result, serializer) <= 0) {
            kData_Dispose(result);
            break;
        }
        // What the client's channel does before the pipe engine sees it.
        kData_SetLabel(result, "0");
        kArrayList inputs = kNULL;
        if (kArrayList_Construct(&inputs, kTYPE_RESULT, 1) <= 0 || kArrayList_Add(inputs, &result) <= 0)
            std::abort();
        kPipeOutput_Clear(&output);
        kPipeEngine_Process(plugin->engine, inputs, &output);
        kPipeOutput_Dispose(&output);
        kData_Dispose(inputs);
    }
    kObject_Destroy(serializer);
    kObject_Destroy(memory);

    kPipeOutput_Clear(&output);
    kPipeEngine_Stop(plugin->engine, &output);
    kPipeOutput_Dispose(&output);
    clearFolder(plugin->folder);
    return 0;
}
