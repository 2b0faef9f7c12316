#include "HeapReuse.h"

#include <malloc.h>

namespace {
// Blocks up to this size come from the heap, not from a mapping of their own: the largest value
// the C library itself moves its threshold up to.
constexpr int kMmapThreshold_bytes = 32 << 20;
// Free memory at the heap's top is given back only beyond this: room for a frame's buffers with
// a margin, and a bound on what an idle program keeps.
constexpr int kTrimThreshold_bytes = 64 << 20;
}

void KeepFreedHeapForReuse()
{
    // Fixing either value also stops the library's own adjustment of both, so both are set.
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold_bytes);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold_bytes);
}
