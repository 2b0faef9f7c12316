/*
 * Keeps a flat list of the configured sensors, answers which of them the current selection covers,
 * and carries the request for the next frame. RunConfig_Fill copies serial, group and enabled
 * state out of the nested settings, so later queries don't touch the settings. RunConfig_Find
 * turns a serial into an index, which RunConfig_IsActive then tests against mode and selector. The
 * request flag is atomic, so one thread can set it while another takes it.
 */
#include "RunConfig.h"

#include <new>

namespace {

// Null means that there is no configuration or no array yet. The index itself is passed on
// unchecked, so it must be below RunConfig_Count.
const RunConfigEntry* entryAt(const RunConfig* config, kSize index)
{
    if (!config || !config->entries)
        return nullptr;
    return static_cast<const RunConfigEntry*>(kArray1_At(config->entries, index));
}

} // namespace

kStatus RunConfig_Create(RunConfig** config, const SensorGroupSettings* settings, int mode, k32u selector)
{
    if (!config || !settings)
        return kERROR_PARAMETER;
    *config = nullptr;
    void* block = nullptr;
    if (kMalloc(sizeof(RunConfig), &block) <= 0 || !block)
        return kERROR_MEMORY;
    // kMalloc returns raw memory, so the atomic flag has to be constructed in place;
    // RunConfig_Destroy calls the destructor by hand for the same reason.
    RunConfig* result = new (block) RunConfig { 0, 0, kNULL, { 0 } };
    kStatus status = RunConfig_Fill(result, settings, mode, selector);
    if (status <= 0) {
        RunConfig_Destroy(result);
        return status;
    }
    *config = result;
    return kOK;
}

kStatus RunConfig_Fill(RunConfig* config, const SensorGroupSettings* settings, int mode, k32u selector)
{
    if (!config || !settings)
        return kERROR_PARAMETER;
    if (config->entries) {
        kStatus status = kObject_Destroy(config->entries);
        // Cleared even when the destroy failed, so that the old handle is not destroyed a second
        // time.
        config->entries = kNULL;
        if (status <= 0)
            return status;
    }
    config->mode = 0;
    config->selector = 0;
    // A request made for the previous content is dropped.
    config->takeNext.store(0);

    const kSize count = SensorGroupSettings_SensorTotal(settings);
    kStatus status = kArray1_ConstructRecords(&config->entries, sizeof(RunConfigEntry), count);
    if (status > 0)
        status = kArray1_Zero(config->entries);
    if (status <= 0)
        return status;
    kSize index = 0;
    for (kSize g = 0; g < SensorGroupSettings_GroupCount(settings); ++g) {
        const SensorGroup* group = SensorGroupSettings_GroupAt(settings, g);
        // The index runs on across groups: with groups of 2 and 3 sensors, the first sensor of
        // group 1 gets index 2. The total used for the array must equal the sum of the group
        // counts.
        for (kSize i = 0; i < SensorGroup_SensorCount(group); ++i, ++index) {
            const SensorSettings* sensor = SensorGroup_SensorAt(group, i);
            auto* entry = static_cast<RunConfigEntry*>(kArray1_At(config->entries, index));
            entry->serial = sensor->SerialNumber;
            entry->group = static_cast<k32u>(g);
            entry->enabled = sensor->Enabled;
        }
    }
    config->selector = selector;
    config->mode = mode;
    return kOK;
}

kStatus RunConfig_Destroy(RunConfig* config)
{
    if (!config)
        return kOK;
    kStatus status = config->entries ? kObject_Destroy(config->entries) : kOK;
    config->~RunConfig();
    kFree(config);
    return status;
}

kSize RunConfig_Count(const RunConfig* config)
{
    return (config && config->entries) ? kArray1_Count(config->entries) : 0;
}

k32u RunConfig_Serial(const RunConfig* config, kSize index)
{
    const RunConfigEntry* entry = entryAt(config, index);
    return entry ? entry->serial : kSENSOR_UNASSIGNED;
}

kStatus RunConfig_Find(const RunConfig* config, k32u serial, kSize* index)
{
    if (!index)
        return kERROR_PARAMETER;
    // A null configuration counts as empty and gives kERROR_NOT_FOUND. For duplicate serials the
    // first entry wins, and *index is left alone when nothing matches.
    const kSize count = RunConfig_Count(config);
    for (kSize i = 0; i < count; ++i) {
        if (entryAt(config, i)->serial == serial) {
            *index = i;
            return kOK;
        }
    }
    return kERROR_NOT_FOUND;
}

int RunConfig_IsActive(const RunConfig* config, kSize index)
{
    const RunConfigEntry* entry = entryAt(config, index);
    if (!entry || entry->serial == kSENSOR_UNASSIGNED || entry->enabled == 0)
        return 0;
    // The selector is a group index in group mode and a serial in sensor mode, and is ignored when
    // all are selected. In group mode, selector 1 covers the enabled sensors of the second group.
    switch (config->mode) {
    case kRUN_CONFIG_ALL:
        return 1;
    case kRUN_CONFIG_GROUP:
        return entry->group == config->selector ? 1 : 0;
    case kRUN_CONFIG_SENSOR:
        return entry->serial == config->selector ? 1 : 0;
    default:
        return 0;
    }
}

kStatus RunConfig_RequestNext(RunConfig* config)
{
    if (!config)
        return kERROR_PARAMETER;
    // A flag, not a counter: several requests before the next take count as one. The release order
    // pairs with the acquire in RunConfig_TakeNext.
    config->takeNext.store(1, std::memory_order_release);
    return kOK;
}

int RunConfig_TakeNext(RunConfig* config)
{
    // Reading and clearing in one step gives each request to one taker and loses none that arrives
    // in between.
    return config ? config->takeNext.exchange(0, std::memory_order_acq_rel) : 0;
}
