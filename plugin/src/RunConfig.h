// Which sensors take part in a run started from a tree node, and the Free page's display request.
// Made by a node when a page that runs a mode is activated, parked in the client object's user data,
// borrowed by the Free and Capture start handlers.
#ifndef TAVINAPP_RUNCONFIG_H
#define TAVINAPP_RUNCONFIG_H

#include "SensorGroupSettings.h"

#include <atomic>
#include <corra/corra.h>

enum RunConfigMode : int {
    kRUN_CONFIG_SENSOR = 0, // one sensor chosen by serial number
    kRUN_CONFIG_GROUP = 1, // the sensors of one group chosen by its index
    kRUN_CONFIG_ALL = 2, // every sensor
};

struct RunConfigEntry {
    k32u serial;
    k32u group; // index of the group in the document
    k32u enabled;
};

struct RunConfig {
    int mode;
    k32u selector; // serial (mode 0) or group index (mode 1); not read in mode 2
    kArray1 entries; // RunConfigEntry records: every sensor of every group, in document order
    // Set by the UI thread's page timer, consumed by the processing thread.
    std::atomic<int> takeNext;
};

// A new configuration of `settings` for `mode` and `selector`; the caller destroys it.
kStatus RunConfig_Create(RunConfig** config, const SensorGroupSettings* settings, int mode, k32u selector);
// Replaces the entries with one per sensor of `settings` and sets mode and selector; the request is cleared.
kStatus RunConfig_Fill(RunConfig* config, const SensorGroupSettings* settings, int mode, k32u selector);
// Null is kOK.
kStatus RunConfig_Destroy(RunConfig* config);
// Number of entries; 0 for null.
kSize RunConfig_Count(const RunConfig* config);
// Serial of entry `index`; kSENSOR_UNASSIGNED when out of range.
k32u RunConfig_Serial(const RunConfig* config, kSize index);
// The first entry with `serial`; kERROR_NOT_FOUND (-984) when none has it.
kStatus RunConfig_Find(const RunConfig* config, k32u serial, kSize* index);
// 1 when entry `index` is assigned, enabled and selected by the mode, else 0.
int RunConfig_IsActive(const RunConfig* config, kSize index);
// Asks for the next frame to be shown (UI thread).
kStatus RunConfig_RequestNext(RunConfig* config);
// The pending request (1 or 0), which it clears (processing thread). Several requests count as one.
int RunConfig_TakeNext(RunConfig* config);

#endif
