// The 2-D display engine's render thread: takes the newest data object handed over from any
// thread, builds a scene from it at most once per frame period, and tells the window's thread.
// The frame rate adapts between its limits to the machine's load, once a second.
#ifndef VEXAL_DISPLAY2D_RENDERLOOP_H
#define VEXAL_DISPLAY2D_RENDERLOOP_H

#include "display2d/Display2dLoopClock.h"
#include "display2d/Display2dViewMath.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class VEXAL_API Display2dRenderLoop {
public:
    // Builds a scene and takes the data in every case; no GL.
    using Builder
        = std::function<kStatus(kObject data, k32s demosaic, k32s valueMap, kDisplay2dScene* scene)>;
    using LoadSource = std::function<double()>;
    using Notify = std::function<void()>;

    // The clock defaults to the steady clock; a test passes one it moves by hand.
    Display2dRenderLoop(Builder builder, LoadSource load, Notify threadEvent,
        std::shared_ptr<Display2dLoopClock> clock = nullptr);
    ~Display2dRenderLoop();

    kStatus Start();
    // Stops and joins the thread, then disposes of what was not taken. Never waits for a wake-up
    // slot: one already pending is enough, even for a thread that ended on a failure.
    void Release();

    // Any thread. Keeps only the newest object; never blocks on the render thread's work.
    kStatus SetData(kObject data);
    // The window's thread: the newest built scene (the caller owns it), or null. Taking it also
    // re-arms the thread event: one event is posted for any number of scenes built before a take,
    // so the window never draws twice for one scene.
    kDisplay2dScene TakeBuiltScene();

    void SetModes(k32s demosaic, k32s valueMap);
    void SetFrameRateInfo(const kDisplay2dFrameRateInfo& info);
    kDisplay2dFrameRateInfo FrameRateInfo() const;
    k64u Period() const { return period_.load(); }
    // Scenes built since the start (failed builds included).
    k64u Builds() const { return builds_.load(); }
    bool Running() const { return running_.load(); }
    // Ends the thread as a failing platform call would (for tests of release).
    void EndWithFailure();

private:
    void run();

    Builder builder_;
    LoadSource load_;
    Notify threadEvent_;
    std::shared_ptr<Display2dLoopClock> clock_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool wakePending_ = false; // the one-slot wake-up queue
    bool stop_ = false;
    bool newData_ = false;
    bool fail_ = false;
    kObject pending_ = nullptr;
    kDisplay2dScene built_ = nullptr;
    bool eventPosted_ = false; // a thread event is on its way and nobody has taken the scene yet
    kDisplay2dFrameRateInfo info_ { 1.0, 50.0, 0.6, 0.8 };
    k32s demosaic_ = 0;
    k32s valueMap_ = 0;
    std::atomic<k64u> period_ { 20000 };
    std::atomic<bool> running_ { false };
    std::atomic<k64u> builds_ { 0 };
    std::thread thread_;
};

#endif
