// The render loop's time: the steady clock, or a clock that a test moves by hand, so that frame
// pacing can be checked exactly rather than against the machine's speed.
#ifndef VEXAL_DISPLAY2D_LOOPCLOCK_H
#define VEXAL_DISPLAY2D_LOOPCLOCK_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <corra/corra.h>
#include <functional>
#include <mutex>
#include <vexal/VexalExport.h>

class VEXAL_API Display2dLoopClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Display2dLoopClock() = default;
    virtual TimePoint Now() = 0;
    // With `lock` held: waits on `wake` until `woken()` holds or this clock reaches `deadline`.
    virtual void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
        TimePoint deadline, const std::function<bool()>& woken)
        = 0;
};

// The machine's steady clock.
class VEXAL_API Display2dSteadyClock : public Display2dLoopClock {
public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, TimePoint deadline,
        const std::function<bool()>& woken) override
    {
        wake.wait_until(lock, deadline, woken);
    }
};

// A clock that stands still until Advance moves it. A waiting loop notices a move within a
// millisecond of real time; Blocked tells that it sits in a wait that only a move or a wake-up ends.
class VEXAL_API Display2dManualClock : public Display2dLoopClock {
public:
    TimePoint Now() override { return TimePoint(std::chrono::microseconds(now_us_.load())); }
    void Advance(k64u microseconds) { now_us_ += static_cast<k64s>(microseconds); }
    bool Blocked() const { return blocked_.load(); }
    // Looks at the time and the wake-up so far: one that begins after a call of Polls has seen
    // everything done before it.
    k64u Polls() const { return polls_.load(); }

    void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, TimePoint deadline,
        const std::function<bool()>& woken) override
    {
        for (;;) {
            ++polls_;
            if (woken() || Now() >= deadline)
                return;
            blocked_ = true;
            wake.wait_for(lock, std::chrono::milliseconds(1));
            blocked_ = false;
        }
    }

private:
    std::atomic<k64s> now_us_ { 1000000 };
    std::atomic<bool> blocked_ { false };
    std::atomic<k64u> polls_ { 0 };
};

#endif
