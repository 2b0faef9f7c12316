// The machine's processor load between two samples of the first "cpu" line of /proc/stat.
#ifndef VEXAL_DISPLAY2D_CPULOAD_H
#define VEXAL_DISPLAY2D_CPULOAD_H

#include "display2d/Display2dTypes.h"

#include <string>

typedef struct kCpuLoadClass* kCpuLoad;

/* Load reported when /proc/stat cannot be read: between the two thresholds, so the frame period
 * stays as it is. */
#define kCPU_LOAD_UNKNOWN 0.7

/* `path` null reads /proc/stat. Takes a first sample. */
VEXAL_API kStatus kCpuLoad_Construct(kCpuLoad* meter, const kChar* path);
VEXAL_API kStatus kCpuLoad_Destroy(kCpuLoad meter);
/* Load (0..1) since the last sample, then a new sample. */
VEXAL_API kStatus kCpuLoad_Update(kCpuLoad meter, k64f* load);

namespace vexal {

struct CpuSample {
    bool valid = false;
    k64u busy = 0;
    k64u total = 0; // the first eight fields
};

/* The first "cpu" line: total = user .. steal, idle = idle + iowait, busy = total - idle. */
VEXAL_API CpuSample ParseProcStat(const std::string& text);
/* 0 when the total did not advance or went backwards; kCPU_LOAD_UNKNOWN without two samples. */
VEXAL_API double CpuLoadBetween(const CpuSample& previous, const CpuSample& current);

} // namespace vexal

#endif
