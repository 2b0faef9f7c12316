// The "Capture" mode: records every input, with the time since the start of the recording, into a
// capture file "Capture_<local time>.kdat" in the current directory, one serialised kMsg per input.
// Stamp times are ticks of 1/1.024 us, the unit in which the simulator plays them back.
#ifndef TAVINAPP_CAPTUREMODE_H
#define TAVINAPP_CAPTUREMODE_H

#include "RunConfig.h"

#include <corra/corra.h>
#include <ctime>

constexpr kSize kCAPTURE_NAME_CAPACITY = 256;

struct CaptureContext {
    RunConfig* runConfig; // borrowed; kept, not used
    kSerializer serializer;
    kFile file;
    int openFailed;
    kTimer timer;
    kPipeEngine engine; // for reports from the stop handler
    k64u writeFailures;
    kChar fileName[kCAPTURE_NAME_CAPACITY + 16]; // room for a "_<n>" suffix
};

// "Capture_%04d_%02d_%02d__%02d_%02d_%02d.kdat" of `time`.
kStatus CaptureFileName(const std::tm& time, kChar* name, kSize capacity);
// Recording time in ticks of 1/1.024 us.
k64u CaptureTicks(k64u elapsed_us);

// Opens the file (reporting a failure through the engine's text) and starts the timer; kERROR
// without a run configuration parked in the client object.
kStatus CaptureStart(void** context, kPipeEngine engine);
// Creates the capture file exclusively, adding "_2", "_3", ... when the name is taken.
kStatus CaptureOpenFile(CaptureContext* context);
kStatus CaptureProcess(void* context, kPipeEngine engine, void* reserved, kArrayList inputs);
// Closes the file; the first failure of closing is returned.
kStatus CaptureStop(void* context);

#endif
