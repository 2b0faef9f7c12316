/*
 * Checks how sensor group settings are flattened into a run configuration and which of its entries
 * a mode makes active. Settings are parsed from generated text or built by default, then turned
 * into a RunConfig whose entries follow the sensors group by group. The mode and its selector
 * decide the active flags. A separate request for the next run is held in the same object, and
 * refilling it clears that request.
 */
#include "RunConfig.h"

#include "SensorGroupSettings.h"
#include "SettingsDocuments.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// unique_ptr skips the deleter for a null pointer, so a failed creation needs no special handling.
struct SettingsDeleter {
    void operator()(SensorGroupSettings* s) const { SensorGroupSettings_Destroy(s); }
};
// Tests declare the settings owner before the configuration owner, so the configuration is
// destroyed first.
struct ConfigDeleter {
    void operator()(RunConfig* c) const { RunConfig_Destroy(c); }
};
using SettingsPtr = std::unique_ptr<SensorGroupSettings, SettingsDeleter>;
using ConfigPtr = std::unique_ptr<RunConfig, ConfigDeleter>;

// Group 0: 1001 (enabled), 1002 (disabled). Group 1: 2001 (enabled), unassigned (enabled), 2003 (enabled).
SettingsPtr twoGroups()
{
    // The enabled but unassigned sensor at entry 3 separates the two conditions for activity:
    // being enabled is not enough without a serial.
    const std::string text = settingsDocument({ {
        { "Group 0", { { "A", 1001, 1 }, { "B", 1002, 0 } } },
        { "Group 1", { { "A", 2001, 1 }, { "B", 0xFFFFFFFFu, 1 }, { "C", 2003, 1 } } },
    } });
    SensorGroupSettings* settings = nullptr;
    // ASSERT macros cannot be used in a function that returns a value, so a failure is only
    // recorded here and callers test the pointer for null.
    EXPECT_EQ(SensorGroupSettings_FromText(&settings, text.data(), text.size()), kOK);
    return SettingsPtr(settings);
}

// Mode and selector are passed on unchecked, which lets a test hand in a mode that does not exist.
ConfigPtr makeConfig(const SensorGroupSettings* settings, int mode, k32u selector)
{
    RunConfig* config = nullptr;
    EXPECT_EQ(RunConfig_Create(&config, settings, mode, selector), kOK);
    return ConfigPtr(config);
}

// Collects the flags as integers, so one vector comparison shows the whole pattern and also fixes
// active as exactly 1.
std::vector<int> activity(const RunConfig* config)
{
    std::vector<int> active;
    for (kSize i = 0; i < RunConfig_Count(config); ++i)
        active.push_back(RunConfig_IsActive(config, i));
    return active;
}

} // namespace

TEST(RunConfig, HasOneEntryPerSensorInDocumentOrder)
{
    SettingsPtr settings = twoGroups();
    ASSERT_NE(settings, nullptr);
    ConfigPtr config = makeConfig(settings.get(), kRUN_CONFIG_ALL, 0);
    ASSERT_EQ(RunConfig_Count(config.get()), 5u);
    const k32u serials[] = { 1001, 1002, 2001, 0xFFFFFFFFu, 2003 };
    const k32u groups[] = { 0, 0, 1, 1, 1 };
    for (kSize i = 0; i < 5; ++i) {
        // The group is read from the raw entry, while the serial goes through its accessor.
        auto* entry = static_cast<const RunConfigEntry*>(kArray1_At(config->entries, i));
        EXPECT_EQ(RunConfig_Serial(config.get(), i), serials[i]);
        EXPECT_EQ(entry->group, groups[i]);
    }
    // Index 5 is one past the end. The answer equals the serial of entry 3, so it cannot tell a
    // bad index from an unassigned sensor.
    EXPECT_EQ(RunConfig_Serial(config.get(), 5), kSENSOR_UNASSIGNED);
}

TEST(RunConfig, ModesSelectTheActiveSensors)
{
    SettingsPtr settings = twoGroups();
    ASSERT_NE(settings, nullptr);
    struct Case {
        const char* what;
        int mode;
        k32u selector;
        std::vector<int> active;
    };
    // The selector's meaning depends on the mode: it is ignored for all (12345 changes nothing),
    // picks a group, or is compared with serials. Selection never overrides the other conditions,
    // so 1002 stays inactive because it is disabled, and 0xFFFFFFFF activates nothing although
    // entry 3 is enabled and carries it.
    const Case cases[] = {
        { "all: assigned and enabled ones", kRUN_CONFIG_ALL, 12345, { 1, 0, 1, 0, 1 } },
        { "group 0", kRUN_CONFIG_GROUP, 0, { 1, 0, 0, 0, 0 } },
        { "group 1 without its unassigned sensor", kRUN_CONFIG_GROUP, 1, { 0, 0, 1, 0, 1 } },
        { "a group that does not exist", kRUN_CONFIG_GROUP, 2, { 0, 0, 0, 0, 0 } },
        { "one sensor", kRUN_CONFIG_SENSOR, 2003, { 0, 0, 0, 0, 1 } },
        { "a disabled sensor", kRUN_CONFIG_SENSOR, 1002, { 0, 0, 0, 0, 0 } },
        { "a serial no sensor carries", kRUN_CONFIG_SENSOR, 4242, { 0, 0, 0, 0, 0 } },
        { "the unassigned serial", kRUN_CONFIG_SENSOR, 0xFFFFFFFFu, { 0, 0, 0, 0, 0 } },
        { "an unknown mode", 7, 0, { 0, 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigPtr config = makeConfig(settings.get(), c.mode, c.selector);
        EXPECT_EQ(activity(config.get()), c.active);
    }
}

TEST(RunConfig, FindGivesTheFirstEntryOfASerial)
{
    // B and C both keep the default unassigned serial, the one value that valid settings may
    // repeat. The search must stop at B, index 1.
    const std::string text = settingsDocument({ { { "Group 0", { { "A", 1001 }, { "B" }, { "C" } } } } });
    SensorGroupSettings* raw = nullptr;
    ASSERT_EQ(SensorGroupSettings_FromText(&raw, text.data(), text.size()), kOK);
    SettingsPtr settings(raw);
    ConfigPtr config = makeConfig(raw, kRUN_CONFIG_ALL, 0);
    // 99 matches no entry, so a search that reports success without writing the index is caught.
    kSize index = 99;
    EXPECT_EQ(RunConfig_Find(config.get(), 0xFFFFFFFFu, &index), kOK);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(RunConfig_Find(config.get(), 1001, &index), kOK);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(RunConfig_Find(config.get(), 5, &index), kERROR_NOT_FOUND);
    EXPECT_EQ(RunConfig_Find(nullptr, 1001, &index), kERROR_NOT_FOUND);
}

TEST(RunConfig, SettingsWithoutSensorsGiveNoEntries)
{
    SensorGroupSettings* raw = nullptr;
    // Two groups without sensors are valid settings, so creation succeeds with zero entries and
    // index 0 is already out of range.
    ASSERT_EQ(SensorGroupSettings_CreateDefault(&raw, 2, 0), kOK);
    SettingsPtr settings(raw);
    ConfigPtr config = makeConfig(raw, kRUN_CONFIG_ALL, 0);
    EXPECT_EQ(RunConfig_Count(config.get()), 0u);
    EXPECT_EQ(RunConfig_IsActive(config.get(), 0), 0);
}

TEST(RunConfig, RefillReplacesEntriesAndClearsTheRequest)
{
    SettingsPtr settings = twoGroups();
    ASSERT_NE(settings, nullptr);
    ConfigPtr config = makeConfig(settings.get(), kRUN_CONFIG_ALL, 0);
    // The request is made before the refill, so the final 0 proves that filling dropped it.
    RunConfig_RequestNext(config.get());
    SensorGroupSettings* small = nullptr;
    ASSERT_EQ(SensorGroupSettings_CreateDefault(&small, 1, 2), kOK);
    SettingsPtr smallOwner(small);
    ASSERT_EQ(RunConfig_Fill(config.get(), small, kRUN_CONFIG_GROUP, 0), kOK);
    // 2 rather than 7 shows that the five old entries were replaced, not extended.
    EXPECT_EQ(RunConfig_Count(config.get()), 2u);
    EXPECT_EQ(config->mode, kRUN_CONFIG_GROUP);
    EXPECT_EQ(RunConfig_TakeNext(config.get()), 0);
}

TEST(RunConfig, RequestIsTakenOnceHoweverOftenItWasMade)
{
    SettingsPtr settings = twoGroups();
    ASSERT_NE(settings, nullptr);
    ConfigPtr config = makeConfig(settings.get(), kRUN_CONFIG_ALL, 0);
    EXPECT_EQ(RunConfig_TakeNext(config.get()), 0);
    // Requests are a flag, not a counter: three of them yield one successful take, and the next
    // take finds nothing.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RunConfig_RequestNext(config.get()), kOK);
    EXPECT_EQ(RunConfig_TakeNext(config.get()), 1);
    EXPECT_EQ(RunConfig_TakeNext(config.get()), 0);
    EXPECT_EQ(RunConfig_TakeNext(nullptr), 0);
}
