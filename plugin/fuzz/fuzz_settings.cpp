// Feeds arbitrary bytes to the "Settings.xml" reader as the server hands them over (no terminator);
// a document it accepts must give run configurations of every kind and survive a write and a
// second read unchanged.
#include "RunConfig.h"
#include "SensorGroupSettings.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string text(const SensorGroupSettings* settings)
{
    kChar* chars = nullptr;
    kSize length = 0;
    if (SensorGroupSettings_ToText(settings, &chars, &length) <= 0)
        std::abort();
    std::string copy(chars, length);
    kFree(chars);
    return copy;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialized = (Corra_Initialize(), true);
    (void)initialized;
    SensorGroupSettings* settings = nullptr;
    if (SensorGroupSettings_FromText(&settings, reinterpret_cast<const kChar*>(data), size) <= 0) {
        if (settings)
            std::abort(); // nothing half-made comes back
        return 0;
    }
    for (int mode : { kRUN_CONFIG_SENSOR, kRUN_CONFIG_GROUP, kRUN_CONFIG_ALL }) {
        RunConfig* config = nullptr;
        if (RunConfig_Create(&config, settings, mode, 0) <= 0)
            std::abort();
        for (kSize i = 0; i < RunConfig_Count(config); ++i)
            RunConfig_IsActive(config, i);
        RunConfig_Destroy(config);
    }
    const std::string written = text(settings);
    SensorGroupSettings* again = nullptr;
    if (SensorGroupSettings_FromText(&again, written.data(), written.size()) <= 0)
        std::abort();
    if (text(again) != written)
        std::abort();
    SensorGroupSettings_Destroy(again);
    SensorGroupSettings_Destroy(settings);
    return 0;
}
