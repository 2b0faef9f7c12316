/* Counts the platform objects and blocks made while a test runs, so a test can see what a
 * visualizer disposed of. */
#ifndef VEXAL_TESTS_HEAPCOUNT_H
#define VEXAL_TESTS_HEAPCOUNT_H

#include <corra/corra.h>

class HeapCount {
public:
    HeapCount()
    {
        kHeap_EnableAccounting();
        base_ = kHeap_AllocateCount();
    }
    ~HeapCount() { kHeap_DisableAccounting(); }
    long long Live() const
    {
        return static_cast<long long>(kHeap_AllocateCount()) - static_cast<long long>(base_);
    }

private:
    k64u base_;
};

/* What one string of `text` costs in live objects and blocks. */
inline long long StringCost(const char* text)
{
    const k64u before = kHeap_AllocateCount();
    kString s = nullptr;
    kString_Construct(&s, text);
    const long long cost = static_cast<long long>(kHeap_AllocateCount() - before);
    kData_Dispose(s);
    return cost;
}

#endif
