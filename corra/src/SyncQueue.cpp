// kSyncQueue: a bounded ring of fixed-size items with blocking, timed Add and Remove.
#include "Object.h"
#include "TimedWait.h"

#include <chrono>
#include <condition_variable>
#include <corra/threads.h>
#include <cstring>
#include <mutex>
#include <vector>

namespace corra {
namespace {

// mutex_ guards ring_, head_ and count_. Items are copied in and out byte by byte, so the queue
// keeps no pointer to the caller's memory.
class SyncQueue final : public Object {
public:
    SyncQueue()
        : Object(kTYPE_SYNC_QUEUE)
    {
    }

    // Must succeed before any add or remove, since both take indexes modulo capacity_.
    kStatus init(kType itemType, kSize capacity)
    {
        itemSize_ = kType_Size(itemType);
        if (itemSize_ == 0)
            return kERROR_TYPE;
        // The division keeps itemSize_ * capacity from overflowing: with a 64-bit size and 8-byte
        // items, the largest capacity that passes is 2^61 - 1.
        if (capacity == 0 || capacity > SIZE_MAX / itemSize_)
            return kERROR_PARAMETER;
        try {
            ring_.resize(itemSize_ * capacity);
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        }
        capacity_ = capacity;
        return kOK;
    }

    kStatus add(const void* item, k64s timeout_us)
    {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!TimedWait(lock, notFull_, timeout_us, [this] { return count_ < capacity_; }))
                return kERROR_TIMEOUT;
            // The free slot follows the oldest items and wraps: with capacity 4, head_ 3 and
            // count_ 2, slots 3 and 0 are taken and the item goes to slot 1.
            std::memcpy(&ring_[((head_ + count_) % capacity_) * itemSize_], item, itemSize_);
            ++count_;
        }
        // Notified after the lock is released, so the woken thread need not wait for it; one item
        // can satisfy only one remover.
        notEmpty_.notify_one();
        return kOK;
    }

    kStatus remove(void* item, k64s timeout_us)
    {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!TimedWait(lock, notEmpty_, timeout_us, [this] { return count_ > 0; }))
                return kERROR_TIMEOUT;
            // The item is copied out before head_ moves on and count_ drops, all under one lock,
            // so no add can overwrite the slot meanwhile.
            std::memcpy(item, &ring_[head_ * itemSize_], itemSize_);
            head_ = (head_ + 1) % capacity_;
            --count_;
        }
        notFull_.notify_one();
        return kOK;
    }

    kSize count()
    {
        // The count may be out of date once the lock is released, so it cannot promise that a
        // following add or remove will not wait.
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

    // Read without the lock because init sets it once and nothing changes it afterwards.
    kSize capacity() const { return capacity_; }

private:
    std::mutex mutex_;
    // Two conditions, so that an add wakes a thread waiting to remove and not another one waiting
    // for room.
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    std::vector<k8u> ring_;
    kSize itemSize_ = 0;
    kSize capacity_ = 0;
    kSize head_ = 0;
    kSize count_ = 0;
};

} // namespace
} // namespace corra

using namespace corra;

extern "C" {

kStatus kSyncQueue_Construct(kSyncQueue* queue, kType itemType, kSize capacity)
{
    kStatus status = construct<SyncQueue>(queue);
    if (status > 0)
        status = as<SyncQueue>(*queue, kTYPE_SYNC_QUEUE)->init(itemType, capacity);
    // When init refuses the type or capacity, the object already exists and is destroyed here; the
    // test of `queue` covers a null argument.
    if (status <= 0 && queue)
        kDestroy(queue);
    return status;
}

kStatus kSyncQueue_Add(kSyncQueue queue, const void* item, k64s timeout_us)
{
    SyncQueue* q = as<SyncQueue>(queue, kTYPE_SYNC_QUEUE);
    if (!q)
        return kERROR_HANDLE;
    if (!item)
        return kERROR_PARAMETER;
    return q->add(item, timeout_us);
}

kStatus kSyncQueue_Remove(kSyncQueue queue, void* item, k64s timeout_us)
{
    SyncQueue* q = as<SyncQueue>(queue, kTYPE_SYNC_QUEUE);
    if (!q)
        return kERROR_HANDLE;
    if (!item)
        return kERROR_PARAMETER;
    return q->remove(item, timeout_us);
}

kSize kSyncQueue_Count(kSyncQueue queue)
{
    SyncQueue* q = as<SyncQueue>(queue, kTYPE_SYNC_QUEUE);
    return q ? q->count() : 0;
}

kSize kSyncQueue_Capacity(kSyncQueue queue)
{
    SyncQueue* q = as<SyncQueue>(queue, kTYPE_SYNC_QUEUE);
    // init refuses a capacity of 0, so for a constructed queue 0 can only mean a bad handle.
    return q ? q->capacity() : 0;
}

kStatus kSyncQueue_Destroy(kSyncQueue queue)
{
    // A handle of another type is refused here, before the general destroy could act on it; null
    // is passed on.
    if (queue && !as<SyncQueue>(queue, kTYPE_SYNC_QUEUE))
        return kERROR_HANDLE;
    return kObject_Destroy(queue);
}

} // extern "C"
