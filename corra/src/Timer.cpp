// kTimer: microseconds on the monotonic clock.
#include "Object.h"

#include <chrono>
#include <corra/threads.h>

namespace corra {
namespace {

using Clock = std::chrono::steady_clock;

// Measures time from start() to now, or to stop(), and compares it with a total given at start.
// While running, elapsed() reads the monotonic clock; once stopped it returns the frozen value.
// The C functions below turn the handle into a Timer first and answer false, 0 or kERROR_HANDLE
// when that fails.
class Timer final : public Object {
public:
    Timer()
        : Object(kTYPE_TIMER)
    {
    }

    void start(k64u total_us)
    {
        total_ = total_us;
        start_ = Clock::now();
        running_ = true;
    }

    void stop()
    {
        // elapsed() must be read while running_ is still true, otherwise it would return the old
        // frozen_ value. A second stop keeps the first result.
        if (running_)
            frozen_ = elapsed();
        running_ = false;
    }

    k64u elapsed() const
    {
        if (!running_)
            return frozen_; // 0 for a timer never started
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count();
        return us > 0 ? static_cast<k64u>(us) : 0;
    }

    bool running() const { return running_; }
    k64u total() const { return total_; }

private:
    Clock::time_point start_ {};
    k64u total_ = 0;
    k64u frozen_ = 0;
    bool running_ = false;
};

Timer* timer(kTimer handle)
{
    return as<Timer>(handle, kTYPE_TIMER);
}

} // namespace
} // namespace corra

using namespace corra;

extern "C" {

kStatus kTimer_Construct(kTimer* t)
{
    return construct<Timer>(t);
}

kStatus kTimer_Start(kTimer t, k64u total_us)
{
    Timer* tm = timer(t);
    if (!tm)
        return kERROR_HANDLE;
    tm->start(total_us);
    return kOK;
}

kStatus kTimer_Stop(kTimer t)
{
    Timer* tm = timer(t);
    if (!tm)
        return kERROR_HANDLE;
    tm->stop();
    return kOK;
}

kBool kTimer_IsRunning(kTimer t)
{
    Timer* tm = timer(t);
    return (tm && tm->running()) ? kTRUE : kFALSE;
}

kBool kTimer_IsExpired(kTimer t)
{
    Timer* tm = timer(t);
    // Before any start both values are 0, so the timer already counts as expired. A total of 0
    // expires at once too.
    return (tm && tm->elapsed() >= tm->total()) ? kTRUE : kFALSE;
}

k64u kTimer_ElapsedTime(kTimer t)
{
    Timer* tm = timer(t);
    return tm ? tm->elapsed() : 0;
}

k64u kTimer_RemainingTime(kTimer t)
{
    Timer* tm = timer(t);
    if (!tm)
        return 0;
    // Read once, so the comparison and the subtraction use the same instant and the unsigned
    // result cannot wrap.
    const k64u elapsed = tm->elapsed();
    return elapsed < tm->total() ? tm->total() - elapsed : 0;
}

kStatus kTimer_Destroy(kTimer t)
{
    if (t && !timer(t))
        return kERROR_HANDLE;
    return kObject_Destroy(t);
}

} // extern "C"
