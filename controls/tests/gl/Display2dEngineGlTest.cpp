/*
 * Drives the whole display on a framebuffer surface through its C functions and checks threading,
 * layout counts, pixel colours, page arithmetic and listeners. Each test builds its own Engine,
 * whose callback only counts notifications. Data given to kDisplay2d_SetData is taken up in three
 * steps: wait for that count, call kDisplay2d_ThreadEvent, then read results or pixels. Plot
 * rectangles count rows from the bottom and images from the top, hence the subtractions from 480.
 */
#include "Display2dGlFixture.h"
#include "display2d/kDisplay2d.h"

#include <QTest>
#include <atomic>
#include <thread>

using vexal::testing::CountPixels;
using vexal::testing::SameColor;

namespace {

struct Engine {
    FboSurface surface { 640, 480 };
    kDisplay2d display = nullptr;
    // Atomic, because the callback may count on a thread other than the one polling in
    // waitForEvent. It is never reset, so waiting for a second event takes waitForEvent(2).
    std::atomic<int> events { 0 };

    Engine()
    {
        // A lambda without captures converts to a plain function pointer, so the Engine reaches it
        // through the context argument. The display keeps this address: an Engine has to stay
        // where it was built.
        const kDisplay2dParams params = { &surface, 0,
            [](void* context) {
                ++static_cast<Engine*>(context)->events;
                return kOK;
            },
            this };
        EXPECT_EQ(kOK, kDisplay2d_Construct(&display, &params));
        kDisplay2d_Resize(display, 640, 480);
    }
    // The body runs before the members are destroyed, so the surface still exists while the
    // display lets go of it.
    ~Engine() { kDisplay2d_Destroy(display); }
    bool waitForEvent(int count = 1)
    {
        // Gives up after 500 rounds of 10 ms, about five seconds. qWait keeps the Qt event loop
        // running meanwhile, which a plain sleep would not.
        for (int i = 0; i < 500 && events.load() < count; ++i)
            QTest::qWait(10);
        return events.load() >= count;
    }
    kRect32s plot() const
    {
        kRect32s p {};
        kDisplay2d_PlotRect(display, &p);
        return p;
    }
};

} // namespace

TEST(Display2dEngine, ArrayFromAnotherThreadAppearsAsRedPointsAfterTheThreadEvent)
{
    Engine e;
    ASSERT_TRUE(e.surface.gl.isValid());
    std::thread producer([&] {
        kArray1 values = nullptr;
        kArray1_Construct(&values, kTYPE_32F, 50);
        k32f* v = static_cast<k32f*>(kArray1_Data(values));
        for (int i = 0; i < 50; ++i)
            v[i] = static_cast<k32f>((i * 7) % 13);
        kDisplay2d_SetData(e.display, values);
    });
    // Joined before the first ASSERT: a failing one returns from the test, and destroying a
    // joinable std::thread ends the process.
    producer.join();
    ASSERT_TRUE(e.waitForEvent());
    ASSERT_EQ(kOK, kDisplay2d_ThreadEvent(e.display));
    EXPECT_EQ(2u, kDisplay2d_ScenesShown(e.display)) << "the empty scene, then the array";
    const QImage image = e.surface.gl.image();
    const kRect32s p = e.plot();
    const QRect plotArea(p.x, 480 - p.y - p.height, p.width, p.height);
    const int red = CountPixels(image, plotArea, [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 60; });
    EXPECT_GT(red, 50 * 4) << "50 points of 4 pixels";
    EXPECT_EQ(1, kDisplay2d_AxesEnabled(e.display));
    EXPECT_GT(p.x, 20) << "room for the axis labels";
}

TEST(Display2dEngine, ASceneBringsItsDecorationLaidOutAndThePaintLaysOutOnlyForAViewOfItsOwn)
{
    Engine e;
    ASSERT_TRUE(e.surface.gl.isValid());
    kDisplay2d_EnableTitles(e.display, 1);
    kDisplay2d_EnableGrid(e.display, 1);
    ASSERT_EQ(kOK, kDisplay2d_Repaint(e.display));
    // Read after a first paint, so the layout of the empty scene with its titles and grid is
    // already in the count.
    const k64u before = kDisplay2d_DecorationLayouts(e.display);
    std::thread producer([&] {
        kArray1 values = nullptr;
        kArray1_Construct(&values, kTYPE_32F, 500);
        k32f* v = static_cast<k32f*>(kArray1_Data(values));
        for (int i = 0; i < 500; ++i)
            v[i] = static_cast<k32f>(i % 37) * 1000;
        kDisplay2d_SetData(e.display, values);
    });
    producer.join();
    ASSERT_TRUE(e.waitForEvent());
    ASSERT_EQ(kOK, kDisplay2d_ThreadEvent(e.display));
    ASSERT_EQ(2u, kDisplay2d_ScenesShown(e.display));
    ASSERT_EQ(kOK, kDisplay2d_Repaint(e.display));
    EXPECT_EQ(before, kDisplay2d_DecorationLayouts(e.display))
        << "the new world's ticks, labels and titles came laid out with the scene";
    const QImage image = e.surface.gl.image();
    const kRect32s p = e.plot();
    EXPECT_GT(CountPixels(image, QRect(p.x - 20, 480 - p.y + 8, p.width + 40, 20),
                  [](QRgb c) { return qRed(c) > 150; }),
        20)
        << "labels of the new world drawn";
    // A view of the window's own (a zoom) is laid out at its paint, once.
    ASSERT_EQ(kOK, kDisplay2d_Zoom(e.display, 2, 2));
    ASSERT_EQ(kOK, kDisplay2d_Repaint(e.display));
    ASSERT_EQ(kOK, kDisplay2d_Repaint(e.display));
    EXPECT_EQ(before + 1, kDisplay2d_DecorationLayouts(e.display));
}

TEST(Display2dEngine, FrameAndAxisColoursAtTheirPixels)
{
    Engine e;
    ASSERT_TRUE(e.surface.gl.isValid());
    ASSERT_EQ(kOK, kDisplay2d_Repaint(e.display));
    const QImage image = e.surface.gl.image();
    const kRect32s p = e.plot();
    const int midY = 480 - (p.y + p.height / 2);
    EXPECT_TRUE(SameColor(qRgb(0xDC, 0xDC, 0xDC), image.pixel(p.x - 1, midY), 8)) << "inner frame";
    EXPECT_TRUE(SameColor(qRgb(0x40, 0x40, 0x40), image.pixel(p.x - 2, midY), 8)) << "outer frame";
    EXPECT_TRUE(SameColor(qRgb(0, 0, 0), image.pixel(p.x + p.width / 2, midY))) << "plot background";
    // Major ticks below the plot reach 5 pixels down in the axis colour.
    const int tickRow = 480 - (p.y - 4);
    // The first row under the plot is 480 - p.y, so tickRow is the fifth: with p.y = 50 they are
    // 430 and 434. Ticks shorter than 5 pixels would leave it dark.
    EXPECT_GT(CountPixels(image, QRect(p.x, tickRow, p.width, 1), [](QRgb c) { return qRed(c) > 150; }), 3);
    // Labels: some white text under the axis.
    EXPECT_GT(CountPixels(image, QRect(p.x - 20, 480 - p.y + 8, p.width + 40, 20),
                  [](QRgb c) { return qRed(c) > 150; }),
        20);
}

TEST(Display2dEngine, ViewOperationsAndPixelInfo)
{
    Engine e;
    kImage image = nullptr;
    ASSERT_EQ(kOK, kImage_Construct(&image, kTYPE_16U, 100, 50));
    *static_cast<k16u*>(kImage_At(image, 0, 0)) = 1234;
    kDisplay2d_SetData(e.display, image);
    ASSERT_TRUE(e.waitForEvent());
    ASSERT_EQ(kOK, kDisplay2d_ThreadEvent(e.display));
    ASSERT_EQ(1, kDisplay2d_BackgroundValid(e.display));

    kRect64f page {};
    kDisplay2d_PageInfo(e.display, &page);
    EXPECT_NEAR(0.25, page.x, 1e-6) << "the fitted page is half the reference rectangle";
    EXPECT_NEAR(0.5, page.width, 1e-6);
    EXPECT_NEAR(-0.5, page.height, 1e-6) << "rows run downward";

    kString text = nullptr;
    kString_Construct(&text, "");
    // World (0.5, 0.5): the first pixel; reference is twice the world around its centre.
    kRect64f data {};
    kDisplay2d_DataRect(e.display, &data);
    // The image has 100 columns, so 0.005 of the data's width is the middle of the first one.
    ASSERT_EQ(kOK, kDisplay2d_PixelInfo(e.display, data.x + 0.005 * data.width, data.y, text));
    EXPECT_NE(nullptr, std::strstr(kString_Chars(text), "value = 1234")) << kString_Chars(text);
    ASSERT_EQ(kOK, kDisplay2d_PixelInfo(e.display, data.x - 0.02, data.y, text));
    EXPECT_STREQ("", kString_Chars(text)) << "beyond the world";
    kObject_Destroy(text);

    // Asked 40 times, to show that the limit holds when it has already been reached: 0.5 / 1024 is
    // about 0.00049.
    for (int i = 0; i < 40; ++i)
        kDisplay2d_Zoom(e.display, 1e6, 1e6);
    kDisplay2d_PageInfo(e.display, &page);
    EXPECT_NEAR(0.5 / 1024, page.width, 1e-9) << "zoom stops at 1/1024 of the fitted extent";
    // The factor applies to the fitted page, not the current one: 0.01 taken from the present
    // 0.00049 would give about 0.049, far from the limit of 1 expected here.
    kDisplay2d_Zoom(e.display, 0.01, 0.01);
    kDisplay2d_PageInfo(e.display, &page);
    EXPECT_NEAR(1, page.width, 1e-9) << "and at twice it";
    kDisplay2d_Scroll(e.display, -1, 0.7);
    kRect64f after {};
    kDisplay2d_PageInfo(e.display, &after);
    EXPECT_EQ(page.x, after.x) << "a negative fraction leaves the axis";

    void* plot = nullptr;
    EXPECT_EQ(kERROR, kDisplay2d_Profile(e.display, &plot)) << "profiling off";
    kDisplay2d_SetProfiling(e.display, 1);
    kDisplay2d_Zoom(e.display, 1, 1);
    ASSERT_EQ(kOK, kDisplay2d_XProfile(e.display, 0.5, 0.5, &plot));
    ASSERT_NE(nullptr, plot);
    EXPECT_EQ(1u, kPlot_Count(static_cast<kPlot>(plot)));
    kData_Dispose(static_cast<kObject>(plot));
}

TEST(Display2dEngine, ListenersAreCalledPerEntryAndRemovedTogether)
{
    Engine e;
    // Static because the listener function must be a lambda without captures. It is set to 0 again
    // below, since the initialiser runs once per process and the test may be repeated.
    static int pages = 0;
    pages = 0;
    const kDisplay2dListenerFunctions functions = { nullptr, nullptr,
        [](void*, kDisplay2d, const kRect64f*) { ++pages; }, nullptr, nullptr, nullptr };
    kDisplay2dListener listener = nullptr;
    ASSERT_EQ(kOK, kDisplay2dListener_Construct(&listener, &functions, nullptr));
    kDisplay2d_AddListener(e.display, listener);
    kDisplay2d_AddListener(e.display, listener);
    kDisplay2d_Zoom(e.display, 2, 2);
    EXPECT_EQ(2, pages) << "added twice, told twice";
    kDisplay2d_RemoveListener(e.display, listener);
    // Goes back from 2 to 1, so the page really changes and a copy left in the list would be told.
    kDisplay2d_Zoom(e.display, 1, 1);
    EXPECT_EQ(2, pages) << "both copies removed";
    kDisplay2dListener_Destroy(listener);
}
