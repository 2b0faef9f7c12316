#include "display2d/Display2dRenderLoop.h"

#include "display2d/kDisplay2dScene.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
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

// Scenes built without GL; counts builds and thread events.
struct Harness {
    std::atomic<int> builds { 0 };
    std::atomic<int> events { 0 };
    std::atomic<k32f> lastFirstValue { 0 };
    Display2dRenderLoop loop { [this](kObject data, k32s demosaic, k32s valueMap, kDisplay2dScene* scene) {
                                  ++builds;
                                  lastFirstValue = *static_cast<const k32f*>(kArray1_Data(data));
                                  return kDisplay2dScene_Construct(
                                      scene, nullptr, nullptr, data, demosaic, valueMap);
                              },
        [] { return 0.1; }, [this] { ++events; } };

    bool waitForEvents(int count)
    {
        for (int i = 0; i < 300 && events.load() < count; ++i)
            std::this_thread::sleep_for(10ms);
        return events.load() >= count;
    }
};

} // namespace

TEST(Display2dRenderLoop, OnlyTheNewestObjectIsBuiltAndTheOlderSceneGoes)
{
    Harness h;
    ASSERT_EQ(kOK, h.loop.Start());
    // Both within one frame period (the first frame waits 20 ms).
    ASSERT_EQ(kOK, h.loop.SetData(values({ 1 })));
    ASSERT_EQ(kOK, h.loop.SetData(values({ 2 })));
    ASSERT_TRUE(h.waitForEvents(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(1, h.builds.load()) << "the first object was disposed of unseen";
    EXPECT_EQ(2, h.lastFirstValue.load());

    ASSERT_EQ(kOK, h.loop.SetData(values({ 3 })));
    ASSERT_TRUE(h.waitForEvents(2));
    kDisplay2dScene scene = h.loop.TakeBuiltScene();
    ASSERT_NE(nullptr, scene) << "the newer scene replaced the untaken one";
    EXPECT_EQ(3, h.lastFirstValue.load());
    EXPECT_EQ(nullptr, h.loop.TakeBuiltScene());
    kDisplay2dScene_Destroy(scene);
    h.loop.Release();
}

TEST(Display2dRenderLoop, ReleaseDisposesOfWhatWasNotTakenAndNeverHangs)
{
    kHeap_EnableAccounting();
    const k64u before = kHeap_AllocateCount();
    {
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
    Harness h;
    ASSERT_EQ(kOK, h.loop.Start());
    const auto start = std::chrono::steady_clock::now();
    std::thread producer([&] {
        for (int i = 0; i < 2000; ++i)
            h.loop.SetData(values({ static_cast<k32f>(i) }));
    });
    producer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ASSERT_TRUE(h.waitForEvents(1));
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(1999, h.lastFirstValue.load()) << "the newest object is shown in the end";
    EXPECT_LT(h.builds.load(), 200) << "at most one build per frame";
    kDisplay2dScene_Destroy(h.loop.TakeBuiltScene());
}
