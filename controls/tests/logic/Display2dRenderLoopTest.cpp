/*
 * Checks the path from SetData through the loop's build callback to TakeBuiltScene: which object
 * gets built, when, and how many events are posted. The first value of each array identifies it,
 * so the value last seen by the build callback tells which object survived. Three tests move time
 * by hand and keep one order: offer data, settle, advance the clock, settle again, then read the
 * counters. The release test has no manual clock and polls for the event in real time.
 */
#include "display2d/Display2dRenderLoop.h"

#include "display2d/kDisplay2dScene.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

kArray1 values(std::initializer_list<k32f> items)
{
    kArray1 a = nullptr;
    kArray1_Construct(&a, kTYPE_32F, items.size());
    k32f* data = static_cast<k32f*>(kArray1_Data(a));
    for (k32f v : items)
        *data++ = v;
    return a;
}

// Needs a scene whose data is a non-empty k32f array, as values() makes from at least one item;
// neither type nor length is checked.
k32f firstValueOf(kDisplay2dScene scene)
{
    return *static_cast<const k32f*>(kArray1_Data(kDisplay2dScene_Data(scene)));
}

// Scenes built without GL; counts builds and thread events. With a manual clock the loop's time
// stands still until the test moves it.
struct Harness {
    // Without a manual clock, settle() must not be called, since it dereferences the clock; use
    // waitForEvents() then.
    explicit Harness(std::shared_ptr<Display2dManualClock> manual = nullptr)
        : clock(std::move(manual))
        , loop(
              [this](kObject data, k32s demosaic, k32s valueMap, kDisplay2dScene* scene) {
                  // Counted before the scene is constructed, so a build that fails counts too.
                  ++builds;
                  lastFirstValue = *static_cast<const k32f*>(kArray1_Data(data));
                  return kDisplay2dScene_Construct(scene, nullptr, nullptr, data, demosaic, valueMap);
              },
              [this] { return load.load(); }, [this] { ++events; }, clock)
    {
    }
    std::shared_ptr<Display2dManualClock> clock;
    // Atomic because the loop's callbacks and the test's own thread both use these values.
    std::atomic<int> builds { 0 };
    std::atomic<int> events { 0 };
    std::atomic<k32f> lastFirstValue { 0 };
    std::atomic<double> load { 0.1 };
    // Declared last so that it is constructed after the counters and load its callbacks use, and
    // destroyed before them.
    Display2dRenderLoop loop;

    // Polls for about three seconds at least before giving up; more events than asked for also
    // count as success.
    bool waitForEvents(int count)
    {
        for (int i = 0; i < 300 && events.load() < count; ++i)
            std::this_thread::sleep_for(10ms);
        return events.load() >= count;
    }
    // Until the loop has seen the clock and every hand-over so far and waits again.
    bool settle()
    {
        const k64u polls = clock->Polls();
        for (int i = 0; i < 5000; ++i) {
            // Blocked alone is not enough: it could still describe the wait from before the latest
            // offer or clock step. A poll newer than the count read on entry rules that out.
            if (clock->Polls() > polls && clock->Blocked())
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Hands over the values first to first + count - 1 in rising order, so offer(3, 1) gives 3 and
    // offer(1, 2) leaves 2 as the newest.
    void offer(int first, int count)
    {
        for (int i = first; i < first + count; ++i)
            ASSERT_EQ(kOK, loop.SetData(values({ static_cast<k32f>(i) })));
    }
};

} // namespace

TEST(Display2dRenderLoop, OnlyTheNewestObjectIsBuiltAndTheOlderSceneGoes)
{
    Harness h(std::make_shared<Display2dManualClock>());
    ASSERT_EQ(kOK, h.loop.Start());
    ASSERT_TRUE(h.settle());
    // Both within one frame period: the loop is waiting for its first frame.
    h.offer(1, 2);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(0, h.builds.load()) << "nothing is built before the frame is due";
    h.clock->Advance(20000);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(1, h.builds.load()) << "the first object was disposed of unseen";
    EXPECT_EQ(2, h.lastFirstValue.load());
    EXPECT_EQ(1, h.events.load());

    // Two more scenes, neither taken: the second replaces the first and no second event is posted.
    h.offer(3, 1);
    h.clock->Advance(20000);
    ASSERT_TRUE(h.settle());
    h.offer(4, 1);
    h.clock->Advance(20000);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(3, h.builds.load());
    EXPECT_EQ(1, h.events.load()) << "one event for scenes built before the window took one";
    // The taken scene belongs to the test, which destroys it. Scenes 2, 3 and 4 were built in
    // turn, and only 4 is left to take.
    kDisplay2dScene scene = h.loop.TakeBuiltScene();
    ASSERT_NE(nullptr, scene) << "the newer scene replaced the untaken one";
    EXPECT_EQ(4, firstValueOf(scene));
    EXPECT_EQ(nullptr, h.loop.TakeBuiltScene());
    kDisplay2dScene_Destroy(scene);

    h.offer(5, 1);
    h.clock->Advance(20000);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(2, h.events.load()) << "taking the scene re-arms the event";
    kDisplay2dScene_Destroy(h.loop.TakeBuiltScene());
    h.loop.Release();
}

TEST(Display2dRenderLoop, OneBuildPerFramePeriodWhateverTheFloodAndThePeriodFollowsTheLoad)
{
    Harness h(std::make_shared<Display2dManualClock>());
    h.load = 0.9; // busy: the period grows by half at each second
    ASSERT_EQ(kOK, h.loop.Start());
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(20000u, h.loop.Period());
    h.offer(0, 100);
    ASSERT_TRUE(h.settle());
    // Stops at 19999 of 20000 microseconds, so the next step of 1 shows that a frame is due
    // exactly when the period is reached.
    h.clock->Advance(19999);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(0, h.builds.load()) << "one microsecond before the first frame";
    h.clock->Advance(1);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(1, h.builds.load());
    EXPECT_EQ(99, h.lastFirstValue.load());

    // 49 more periods, each flooded: exactly one build per period; the last frame is at one second.
    for (int frame = 1; frame < 50; ++frame) {
        h.offer(100 * frame, 20);
        ASSERT_TRUE(h.settle());
        EXPECT_EQ(frame, h.builds.load()) << "the flood waits for the frame";
        h.clock->Advance(20000);
        ASSERT_TRUE(h.settle());
        ASSERT_EQ(frame + 1, h.builds.load()) << "frame " << frame;
        EXPECT_EQ(100 * frame + 19, h.lastFirstValue.load());
    }
    // The first frame was at 20000 and 49 more followed, which puts the clock at 1000000
    // microseconds; 20000 grown by half is 30000.
    EXPECT_EQ(30000u, h.loop.Period()) << "a busy machine lowers the rate by a third after a second";

    // The frame already started keeps the old period; the one after it takes the new one.
    h.offer(5000, 1);
    h.clock->Advance(20000);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(51, h.builds.load());
    h.offer(6000, 1);
    h.clock->Advance(20000);
    ASSERT_TRUE(h.settle());
    // The last frame was at 1020000, so the next is due at 1050000; the clock now reads 1040000,
    // and the 10000 below reach it.
    EXPECT_EQ(51, h.builds.load()) << "20 ms is no longer a frame";
    h.clock->Advance(10000);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(52, h.builds.load());
    EXPECT_EQ(52u, h.loop.Builds());
    EXPECT_EQ(1, h.events.load()) << "nothing was taken: one event for all";
    kDisplay2dScene_Destroy(h.loop.TakeBuiltScene());
}

TEST(Display2dRenderLoop, ReleaseDisposesOfWhatWasNotTakenAndNeverHangs)
{
    kHeap_EnableAccounting();
    const k64u before = kHeap_AllocateCount();
    {
        // The inner block destroys the harness before the allocations are counted again, so
        // whatever it still held would show in the comparison.
        Harness h;
        ASSERT_EQ(kOK, h.loop.Start());
        h.loop.SetData(values({ 1, 2, 3 }));
        ASSERT_TRUE(h.waitForEvents(1));
        h.loop.EndWithFailure(); // the thread is gone
        EXPECT_FALSE(h.loop.Running());
        h.loop.SetData(values({ 4 })); // fills the one wake-up slot with nobody to take it
        const auto start = std::chrono::steady_clock::now();
        h.loop.Release();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
    EXPECT_EQ(before, kHeap_AllocateCount()) << "built scene and pending data were disposed of";
    kHeap_DisableAccounting();
}

TEST(Display2dRenderLoop, AFloodFromAnotherThreadNeverBlocksTheCaller)
{
    Harness h(std::make_shared<Display2dManualClock>());
    ASSERT_EQ(kOK, h.loop.Start());
    const auto start = std::chrono::steady_clock::now();
    std::thread producer([&] {
        for (int i = 0; i < 2000; ++i)
            h.loop.SetData(values({ static_cast<k32f>(i) }));
    });
    producer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ASSERT_TRUE(h.settle());
    // The manual clock has not moved, so the flood stays within the first period however long the
    // 2000 calls took in real time.
    EXPECT_EQ(0, h.builds.load()) << "the whole flood came within the first frame period";
    h.clock->Advance(20000);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(1, h.builds.load());
    EXPECT_EQ(1999, h.lastFirstValue.load()) << "the newest object is shown in the end";
    kDisplay2dScene_Destroy(h.loop.TakeBuiltScene());
}
