/*
 * Enters the lock through the call that fits the handle's type, and leaves it the same way when
 * the guard goes.
 */
#include "safe_klock.h"

#include "CheckStatus.h"

#include <corra/object.h>
#include <corra/threads.h>

safe_klock::safe_klock(kObject lock)
    : lock_(lock)
{
    if (!lock_)
        return;
    if (kObject_Is(lock_, kTYPE_LOCK))
        CheckStatus(kLock_Enter(lock_), "safe_klock::safe_klock", __LINE__);
    else if (kObject_Is(lock_, kTYPE_SEMAPHORE_LOCK))
        CheckStatus(kSemaphoreLock_Enter(lock_), "safe_klock::safe_klock", __LINE__);
    // CheckStatus throws when an enter fails, so this line is then skipped; the destructor does
    // not run either, since construction never finished.
    entered_ = true;
}

safe_klock::~safe_klock()
{
    if (!lock_ || !entered_)
        return;
    kStatus status = kOK;
    if (kObject_Is(lock_, kTYPE_LOCK))
        status = kLock_Exit(lock_);
    else if (kObject_Is(lock_, kTYPE_SEMAPHORE_LOCK))
        status = kSemaphoreLock_Exit(lock_);
    // A destructor must not throw (it may run while another exception unwinds).
    if (status <= 0)
        kPrintf("Exception: safe_klock::~safe_klock:%u(%s)\n", unsigned(__LINE__), StatusText(status));
}
