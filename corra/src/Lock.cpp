// kLock (re-entrant) and kSemaphoreLock (binary).
#include "Object.h"

#include <atomic>
#include <condition_variable>
#include <corra/threads.h>
#include <mutex>
#include <thread>

namespace corra {
namespace {

// A recursive mutex with a record of its owner, kept so that exit() can tell whether the calling
// thread may unlock.
class Lock final : public Object {
public:
    Lock()
        : Object(kTYPE_LOCK)
    {
    }

    kStatus enter()
    {
        // Taken before depth_ is touched, which makes the plain int safe to change.
        mutex_.lock();
        // Only the outermost enter stores the owner; a nested one takes depth_ from 1 to 2 and
        // leaves it.
        if (depth_++ == 0)
            owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return kOK;
    }

    kStatus exit()
    {
        // Unlocking a mutex held by another thread is undefined; refuse it instead.
        if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id())
            return kERROR_PARAMETER;
        // The owner is cleared before the last unlock. Done afterwards, it could wipe the id that
        // the next thread has just stored. After two enters, the first exit leaves depth_ at 1 and
        // keeps the owner.
        if (--depth_ == 0)
            owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
        return kOK;
    }

private:
    std::recursive_mutex mutex_;
    // Atomic because exit() reads it without holding the mutex. Relaxed order is enough: a thread
    // compares with its own id, which no other thread stores.
    std::atomic<std::thread::id> owner_ {};
    int depth_ = 0; // touched only by the owner
};

// Held/free flag under a mutex, so that another thread may exit it.
class SemaphoreLock final : public Object {
public:
    SemaphoreLock()
        : Object(kTYPE_SEMAPHORE_LOCK)
    {
    }

    // Not re-entrant: a second enter by the same thread blocks until some other thread exits.
    kStatus enter()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is tested again after each wake-up, as wake-ups can be spurious or another
        // thread may have taken the lock first.
        freed_.wait(lock, [this] { return !held_; });
        held_ = true;
        return kOK;
    }

    kStatus exit()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Extra exits are refused, not counted, so the lock stays binary.
            if (!held_)
                return kERROR_PARAMETER;
            held_ = false;
        }
        // Sent after the mutex is released, so the woken thread does not run straight into it.
        freed_.notify_one();
        return kOK;
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    bool held_ = false;
};

} // namespace
} // namespace corra

using namespace corra;

extern "C" {

kStatus kLock_Create(kLock* lock)
{
    return construct<Lock>(lock);
}

// Changes nothing; it reports whether the handle is a lock.
kStatus kLock_Init(kLock lock)
{
    return as<Lock>(lock, kTYPE_LOCK) ? kOK : kERROR_HANDLE;
}

kStatus kLock_Construct(kLock* lock)
{
    return construct<Lock>(lock);
}

kStatus kLock_Enter(kLock lock)
{
    Lock* l = as<Lock>(lock, kTYPE_LOCK);
    return l ? l->enter() : kERROR_HANDLE;
}

kStatus kLock_Exit(kLock lock)
{
    Lock* l = as<Lock>(lock, kTYPE_LOCK);
    return l ? l->exit() : kERROR_HANDLE;
}

kStatus kLock_Destroy(kLock lock)
{
    // Keeps this call from destroying an object of another type. A null handle is passed on, and
    // kObject_Destroy decides its status.
    if (lock && !as<Lock>(lock, kTYPE_LOCK))
        return kERROR_HANDLE;
    return kObject_Destroy(lock);
}

kStatus kSemaphoreLock_Construct(kSemaphoreLock* lock)
{
    return construct<SemaphoreLock>(lock);
}

kStatus kSemaphoreLock_Enter(kSemaphoreLock lock)
{
    SemaphoreLock* l = as<SemaphoreLock>(lock, kTYPE_SEMAPHORE_LOCK);
    return l ? l->enter() : kERROR_HANDLE;
}

kStatus kSemaphoreLock_Exit(kSemaphoreLock lock)
{
    SemaphoreLock* l = as<SemaphoreLock>(lock, kTYPE_SEMAPHORE_LOCK);
    return l ? l->exit() : kERROR_HANDLE;
}

kStatus kSemaphoreLock_Destroy(kSemaphoreLock lock)
{
    if (lock && !as<SemaphoreLock>(lock, kTYPE_SEMAPHORE_LOCK))
        return kERROR_HANDLE;
    return kObject_Destroy(lock);
}

} // extern "C"
