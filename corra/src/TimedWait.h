// A condition wait with the platform's time-out rule: negative waits without limit, 0 only
// checks, a positive value waits that many microseconds.
#ifndef CORRA_TIMEDWAIT_H
#define CORRA_TIMEDWAIT_H

#include <chrono>
#include <condition_variable>
#include <corra/types.h>
#include <mutex>

namespace corra {

// Longer waits are taken as infinite: adding them to the clock would overflow.
constexpr k64s kLongestWait_us = 1000000000000000LL;

// Waits until `ready` holds; false when the time-out passed first.
template <class Pred>
bool TimedWait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, k64s timeout_us, Pred ready)
{
    if (timeout_us < 0 || timeout_us > kLongestWait_us) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::microseconds(timeout_us), ready);
}

} // namespace corra

#endif
