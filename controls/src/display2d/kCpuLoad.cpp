/*
 * Measures processor load as the share of busy time between two readings of the kernel's counters.
 * Construction takes the first reading; each update takes another, compares the two and keeps the
 * newer, so a load covers the time since the previous call.
 */
#include "display2d/kCpuLoad.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>

struct kCpuLoadClass {
    std::string path;
    vexal::CpuSample last;
};

namespace vexal {

CpuSample ParseProcStat(const std::string& text)
{
    CpuSample sample;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The space after the name keeps out the lines of single processors, such as "cpu0".
        if (line.rfind("cpu ", 0) != 0)
            continue;
        std::istringstream fields(line.substr(4));
        k64u values[8] = {};
        int read = 0;
        for (; read < 8 && (fields >> values[read]); ++read) { }
        if (read < 5) // user, nice, system, idle, iowait at the least
            return sample;
        k64u total = 0;
        for (int i = 0; i < read; ++i)
            total += values[i];
        // Fields 100 0 50 800 50 give total 1000, idle 850 and busy 150.
        const k64u idle = values[3] + values[4];
        sample.valid = true;
        sample.total = total;
        sample.busy = total >= idle ? total - idle : 0;
        return sample;
    }
    return sample;
}

double CpuLoadBetween(const CpuSample& previous, const CpuSample& current)
{
    if (!previous.valid || !current.valid)
        return kCPU_LOAD_UNKNOWN;
    // Counters can go backwards (processors taken off line): no advance means no load to report.
    if (current.total <= previous.total || current.busy < previous.busy)
        return 0;
    // Busy going from 150 to 210 while the total goes from 1000 to 1100 gives 0.6.
    const double load = static_cast<double>(current.busy - previous.busy)
        / static_cast<double>(current.total - previous.total);
    return load > 1 ? 1 : load;
}

} // namespace vexal

namespace {

vexal::CpuSample sample(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return {};
    // One buffer is enough, since the summary line comes first in /proc/stat.
    char buffer[4096];
    const size_t length = std::fread(buffer, 1, sizeof(buffer) - 1, file);
    std::fclose(file);
    return vexal::ParseProcStat(std::string(buffer, length));
}

} // namespace

kStatus kCpuLoad_Construct(kCpuLoad* meter, const kChar* path)
{
    auto* made = new (std::nothrow) kCpuLoadClass();
    if (!made)
        return kERROR_MEMORY;
    made->path = path ? path : "/proc/stat";
    made->last = sample(made->path);
    *meter = made;
    return kOK;
}

kStatus kCpuLoad_Destroy(kCpuLoad meter)
{
    delete meter;
    return kOK;
}

kStatus kCpuLoad_Update(kCpuLoad meter, k64f* load)
{
    const vexal::CpuSample now = sample(meter->path);
    *load = vexal::CpuLoadBetween(meter->last, now);
    // A failed reading is kept as well, so the update after it also reports the unknown load.
    meter->last = now;
    return kOK;
}
