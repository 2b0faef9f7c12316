// Scope guard over a platform lock: enters a kLock or kSemaphoreLock on construction
// and leaves it on destruction. A null handle guards nothing.
#ifndef TAVIN_COMMON_SAFE_KLOCK_H
#define TAVIN_COMMON_SAFE_KLOCK_H

#include <corra/types.h>

class safe_klock {
public:
    // Throws corra_exception when the lock cannot be entered.
    explicit safe_klock(kObject lock);
    // Never throws: a failed exit is printed on the console.
    ~safe_klock();

    safe_klock(const safe_klock&) = delete;
    safe_klock& operator=(const safe_klock&) = delete;

    bool Entered() const { return entered_; }

private:
    kObject lock_;
    bool entered_ = false;
};

#endif
