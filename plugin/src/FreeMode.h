// The "Free" mode: per sensor a profile plot "S/N<serial> Prof." and, once every active sensor has
// reported the same frame, the "Properties" text of all of them. Frames are shown at the pace of the
// Free page's requests (RunConfig_RequestNext), not at the data rate.
#ifndef TAVINAPP_FREEMODE_H
#define TAVINAPP_FREEMODE_H

#include "RunConfig.h"

#include <corra/corra.h>

// One record per run-configuration entry, in its order.
struct FreeSensorRecord {
    int received;
    kString text;
};

struct FreeContext {
    RunConfig* runConfig; // borrowed from the page through the client object
    kArrayList points; // kPoint32f, reused for every profile line
    kArray1 sensors; // FreeSensorRecord
    k64u expectedFrame;
    k64u lastFrame;
};

// Room for "S/N%u Prof." with any 32-bit serial.
constexpr kSize kFREE_PROFILE_NAME_CAPACITY = 32;
// "S/N<serial> Prof.": the label of a sensor's profile plot and the name of the view that shows it.
kStatus FreeProfileName(k32u serial, kChar* name, kSize capacity);

// Colour of profile line n is entry n mod 8.
extern const kColor kFREE_LINE_COLORS[8];

// Takes the run configuration parked in the client object (the engine's owner); kERROR when there is none.
kStatus FreeStart(void** context, kPipeEngine engine);
kStatus FreeStop(void* context);
// The frame gate; always kOK.
kStatus FreeProcess(void* context, kPipeEngine engine, void* reserved, kArrayList inputs);
// Sends the sensor's plot and, when complete, the "Properties" text; kERROR_NOT_FOUND for a device
// outside the configuration.
kStatus FreeProcessFrame(FreeContext* context, kPipeEngine engine, kResult result);
// The plot of batch 0's profile: one point graphic "Line <n>" per line with valid points.
kStatus FreeSendPlot(FreeContext* context, kResult result, kPlot* plot);
// True when a result of id 1 has the shape that FreeProcessFrame reads: at least one batch, every
// stamp a kArray1 of stamp records or of at least four 64-bit words, batch 0's profile a kArray3 of
// 16-bit signed (x, z) pairs.
bool FreeResultIsWellFormed(kResult result);

#endif
