/*
 * Runs a thread that turns the newest data object into a scene, with one slot on each side:
 * SetData fills pending_, run builds from it into built_, and TakeBuiltScene empties that.
 * Whatever is displaced from a slot is disposed of outside the lock. One mutex guards the slots,
 * flags and settings, while the period and counters are atomics that can be read without it. Each
 * wake-up sets wakePending_ under the lock before notifying, so it is not lost when the thread is
 * not yet waiting.
 */
#include "display2d/Display2dRenderLoop.h"

#include "display2d/kCpuLoad.h"
#include "display2d/kDisplay2dScene.h"

#include <chrono>

Display2dRenderLoop::Display2dRenderLoop(
    Builder builder, LoadSource load, Notify threadEvent, std::shared_ptr<Display2dLoopClock> clock)
    : builder_(std::move(builder))
    , load_(std::move(load))
    , threadEvent_(std::move(threadEvent))
    , clock_(clock ? std::move(clock) : std::make_shared<Display2dSteadyClock>())
{
}

Display2dRenderLoop::~Display2dRenderLoop()
{
    Release();
}

kStatus Display2dRenderLoop::Start()
{
    if (thread_.joinable())
        return kOK;
    try {
        // Set before the thread exists: a thread that ended at once would otherwise have its false
        // overwritten by this true.
        running_ = true;
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        running_ = false;
        return kERROR_OS;
    }
    return kOK;
}

void Display2dRenderLoop::Release()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
        wakePending_ = true; // added without waiting: a full slot already wakes the thread
    }
    wake_.notify_all();
    // Waits for a build in progress to finish, so Release must not be called from the render
    // thread itself, for instance inside the thread event.
    if (thread_.joinable())
        thread_.join();
    kObject pending = nullptr;
    kDisplay2dScene built = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        pending = pending_;
        built = built_;
        pending_ = nullptr;
        built_ = nullptr;
    }
    kDisplay2dScene_Destroy(built);
    kData_Dispose(pending);
}

// Takes ownership of the object. The status returned concerns only the disposal of the one it
// replaced, not the building of this one.
kStatus Display2dRenderLoop::SetData(kObject data)
{
    kObject replaced = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        replaced = pending_;
        pending_ = data;
        newData_ = true;
        wakePending_ = true;
    }
    wake_.notify_one();
    // Disposed of outside the lock: an object arriving faster than the frames goes unseen.
    return replaced ? kData_Dispose(replaced) : kOK;
}

kDisplay2dScene Display2dRenderLoop::TakeBuiltScene()
{
    std::lock_guard<std::mutex> guard(lock_);
    kDisplay2dScene scene = built_;
    built_ = nullptr;
    eventPosted_ = false;
    return scene;
}

void Display2dRenderLoop::SetModes(k32s demosaic, k32s valueMap)
{
    // Read together with the data when a frame starts, so a build already under way keeps the
    // modes it began with.
    std::lock_guard<std::mutex> guard(lock_);
    demosaic_ = demosaic;
    valueMap_ = valueMap;
}

void Display2dRenderLoop::SetFrameRateInfo(const kDisplay2dFrameRateInfo& info)
{
    std::lock_guard<std::mutex> guard(lock_);
    info_ = info;
}

kDisplay2dFrameRateInfo Display2dRenderLoop::FrameRateInfo() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return info_;
}

// Leaves the pending object and the built scene in place for Release to dispose of.
void Display2dRenderLoop::EndWithFailure()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        fail_ = true;
        wakePending_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Display2dRenderLoop::run()
{
    using std::chrono::microseconds;
    using std::chrono::seconds;
    Display2dLoopClock& clock = *clock_;
    k64u period;
    {
        std::lock_guard<std::mutex> guard(lock_);
        period = vexal::FramePeriod(info_.maxRate);
    }
    period_ = period;
    auto frameEnd = clock.Now() + microseconds(period);
    auto secondEnd = clock.Now() + seconds(1);
    bool dataWaiting = false;
    for (;;) {
        std::unique_lock<std::mutex> guard(lock_);
        // Wait for a wake-up (or a second); once data waits, only until the frame is due.
        const auto deadline
            = dataWaiting ? std::min(frameEnd, clock.Now() + seconds(1)) : clock.Now() + seconds(1);
        clock.WaitUntil(wake_, guard, deadline, [this] { return wakePending_; });
        wakePending_ = false;
        if (stop_ || fail_)
            break;
        dataWaiting = newData_;
        const auto now = clock.Now();
        // Too early for a frame: newData_ and pending_ stay set, and the next wait ends at
        // frameEnd. With a period of 20000, data arriving 5 ms into a frame is built about 15 ms
        // later, or a newer object in its place.
        if (now < frameEnd)
            continue;
        bool adapt = false;
        if (now >= secondEnd) {
            secondEnd = now + seconds(1);
            adapt = true;
        }
        // Counted from now and not from the old deadline, so a late frame is not followed by a
        // burst to catch up. Build time falls within the period, and a period adapted below
        // applies from the next frame.
        frameEnd = now + microseconds(period);
        const kDisplay2dFrameRateInfo info = info_;
        kObject data = nullptr;
        k32s demosaic = 0, valueMap = 0;
        if (newData_) {
            data = pending_;
            pending_ = nullptr;
            demosaic = demosaic_;
            valueMap = valueMap_;
        }
        newData_ = false;
        // The load source and the builder run unlocked, so SetData and TakeBuiltScene need not
        // wait for them.
        guard.unlock();

        if (adapt) {
            period = vexal::AdaptPeriod(period, load_ ? load_() : kCPU_LOAD_UNKNOWN, info);
            period_ = period;
        }
        dataWaiting = false;
        if (!data)
            continue;
        kDisplay2dScene scene = nullptr;
        // A failed build still empties the slot and counts; a take then yields null.
        if (builder_(data, demosaic, valueMap, &scene) != kOK)
            scene = nullptr;
        ++builds_;
        kDisplay2dScene older = nullptr;
        bool post = false;
        {
            std::lock_guard<std::mutex> relock(lock_);
            older = built_;
            built_ = scene;
            post = !eventPosted_;
            eventPosted_ = true;
        }
        // Destroyed here, off the window's thread: a scene the window never took costs it nothing.
        kDisplay2dScene_Destroy(older);
        // Called without the lock, so the callback may itself call TakeBuiltScene.
        if (post && threadEvent_)
            threadEvent_();
    }
    running_ = false;
}
