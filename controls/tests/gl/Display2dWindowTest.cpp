/*
 * Runs the 2D display control in a real Qt window and checks it by its getters, by the engine
 * handle behind it and by pixels grabbed from its OpenGL widget. The Window2d fixture owns the
 * host widget and the control; tests that need frames or mouse input show it first. Data given to
 * SetData, from this thread or another, turns up on screen later, so tests poll an engine counter
 * or flag while Qt events run, and only then read pixels or data. The scroll bar arithmetic is
 * tested without a window, and the last test links two displays in one container.
 */
#include "common/GlTestSurface.h"
#include "common/SampleData.h"
#include "display2d/Display2dContextMenu.h"
#include "display2d/kDisplay2d.h"

#include <QOpenGLWidget>
#include <QScrollBar>
#include <QTest>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <vexal/kDisplay2dMfc.h>
#include <vexal/kMultiView.h>
#include <vexal/kTextView.h>
#include <vexal/kVisualizerMessages.h>

using vexal::testing::CountPixels;

namespace {

// A constructor can't return a failure, so the result of Construct is kept in status, which starts
// as kERROR. Check it before using d: the accessors below dereference d without a test.
struct Window2d {
    QWidget host;
    kDisplay2dMfc* d = nullptr;
    kStatus status = kERROR;
    explicit Window2d(int width = 800, int height = 600)
    {
        host.resize(width, height);
        const kRect32s rect { 0, 0, width, height };
        status = kDisplay2dMfc::Construct(&d, 0, vexal::kWS_CHILD | vexal::kWS_VISIBLE, &rect, &host, 0);
    }
    // The body runs before the members are destroyed, so the control goes while its parent host
    // still exists. If Construct left d null there is nothing to destroy.
    ~Window2d()
    {
        if (d)
            d->Destroy();
    }
    kDisplay2d engine() const { return static_cast<kDisplay2d>(d->DisplayControl()); }
    bool show()
    {
        // Returns false if the window is not exposed in time; a frame or an input event is only
        // meaningful after that.
        host.show();
        return QTest::qWaitForWindowExposed(&host);
    }
    // The cast is unchecked, so the plot widget has to be a QOpenGLWidget. The image has its top
    // row first, while plot coordinates run upwards.
    QImage frame() const { return static_cast<QOpenGLWidget*>(d->PlotWidget())->grabFramebuffer(); }
};

class Recorder : public kVisualizerCallback {
public:
    kStatus CursorUpdated(kVisualizer*) override { return kOK; }
    kStatus ProfileUpdated(kVisualizer*) override { return kOK; }
    // Reads the type back from the sender while the callback runs, so modes shows what the control
    // already reports at that moment, in call order.
    kStatus ProfileModeChanged(kVisualizer* sender) override
    {
        modes.push_back(kDisplay2dMfc::FromVisualizer(sender)->ProfilingType());
        return kOK;
    }
    std::vector<int> modes;
};

std::string profileInfo(kVisualizer* v)
{
    kString text = nullptr;
    // Starts from a non-empty text so that a ProfileInfo call that writes nothing returns "old"
    // and can't pass for the empty text expected in mode 4.
    kString_Construct(&text, "old");
    v->ProfileInfo(text);
    // Copies the characters before the string that owns them is disposed of.
    std::string s = kString_Chars(text);
    kData_Dispose(text);
    return s;
}

} // namespace

TEST(Display2dWindow, ArrayFromAnotherThreadAppearsAsRedPointsAfterTheThreadEvent)
{
    kHeap_EnableAccounting();
    // The baseline is taken before the window exists and compared after the inner block has
    // closed, so the window, its queued data and its shown scene must all be gone by then.
    const k64u before = kHeap_AllocateCount();
    {
        Window2d display;
        ASSERT_EQ(kOK, display.status);
        EXPECT_EQ(QStringLiteral("Vantorix::kDisplay2d::kDisplay2dMfc"), display.d->objectName());
        ASSERT_TRUE(display.show());
        std::thread([&display] {
            // Each pass makes a new array and the test never disposes of it: SetData takes it
            // over. The join below means that all ten sends are done before the wait starts.
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(kOK, display.d->SetData(sample::Values16u({ 5, 65535, 7, 9, 2, 4 })));
        }).join();
        // Asks for two scenes, not ten, because newer data may replace an array before it is
        // shown. The macro runs the event loop between its checks, which lets the queued thread
        // events arrive.
        QTRY_VERIFY_WITH_TIMEOUT(kDisplay2d_ScenesShown(display.engine()) >= 2, 5000);
        const QImage image = display.frame();
        // The thresholds leave room for blended edges, and the count below only asks for more than
        // a trace of red.
        const int red
            = CountPixels(image, image.rect(), [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 60; });
        EXPECT_GT(red, 20);
        // CurrentData gives the caller an object to dispose of; without the dispose below, the
        // allocation count at the end would not match.
        void* data = nullptr;
        ASSERT_EQ(kOK, display.d->CurrentData(&data));
        ASSERT_NE(nullptr, data);
        kData_Dispose(static_cast<kObject>(data));
    }
    EXPECT_EQ(before, kHeap_AllocateCount()) << "replaced and shown objects are disposed of";
    kHeap_DisableAccounting();
}

TEST(Display2dWindow, StreamedMarkersAreFilledDiscsAtTheirPoints)
{
    Window2d display(400, 300);
    ASSERT_EQ(kOK, display.status);
    display.d->EnableAxes(0); // the plot fills the canvas: world units are pixels
    display.d->EnableLegend(1);
    ASSERT_TRUE(display.show());
    // The world rectangle equals the 400 x 300 window, which makes one unit one pixel. The
    // finished plot is handed to SetData and not disposed of here.
    auto plotAt = [](float shift) {
        kPlot plot = nullptr;
        kPlot_Construct(&plot);
        kPlot_SetWorld(plot, 0, 0, 400, 300);
        kGraphic g = nullptr;
        kPlot_AddGraphic(plot, "Line 0", &g);
        // The Add calls write the handles that the draw call then uses to pick its pen, brush and
        // marker.
        k32s pen = 0, brush = 0, marker = 0;
        kGraphic_AddPen(g, 0xFFFF0000, 1.0f, &pen);
        kGraphic_AddSolidBrush(g, 0xFFFF0000, &brush);
        kGraphic_AddMarker(g, kMARKER_CIRCLE, 6.0f, &marker);
        // The graphic supplies the storage for ten points, and the loop fills it in place.
        kPoint32f* points = nullptr;
        kGraphic_DrawPoints32f(g, pen, brush, marker, 10, &points);
        // The half puts each point on a pixel centre: x is 20.5, 50.5 and so on up to 290.5, and y
        // is 100.5.
        for (int i = 0; i < 10; ++i)
            points[i] = { 20.5f + 30 * i + shift, 100.5f };
        return plot;
    };
    // All five plots are alike, so it doesn't matter which of them the grabbed frame shows.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(kOK, display.d->SetData(plotAt(0)));
    QTRY_VERIFY_WITH_TIMEOUT(kDisplay2d_ScenesShown(display.engine()) >= 2, 5000);
    const QImage image = display.frame();
    // With the variable set, the frame is also saved for viewing; the checks don't depend on it.
    if (const char* dir = std::getenv("VEXAL_SCREENSHOT_DIR"))
        image.save(QString::fromLocal8Bit(dir) + QStringLiteral("/display2d-markers-window.png"));
    for (int i = 0; i < 10; ++i) {
        // World y 100.5 lies in pixel row 100 from the bottom, which is image row 199 from the
        // top. Marker 3, for example, is read at column 110.
        const QRgb centre = image.pixel(20 + 30 * i, 300 - 1 - 100);
        EXPECT_GT(qRed(centre), 200) << "marker " << i << " filled at its centre";
        EXPECT_LT(qGreen(centre), 60) << i;
    }
    // Column 35 is 15 pixels from the centres at 20 and 50, further than a marker of size 6
    // reaches.
    EXPECT_LT(qRed(image.pixel(35, 300 - 1 - 100)), 60) << "nothing between markers";
}

TEST(Display2dWindow, SwitchesProfilesAndTheChecksOfItsType)
{
    Window2d display;
    ASSERT_EQ(kOK, display.status);
    Recorder recorder;
    display.d->SetCallback(&recorder);
    kRect32s bare {}, titled {};
    // Measured before titles and axes are switched on, as the reference for the height check
    // below.
    kDisplay2d_PlotRect(display.engine(), &bare);
    display.d->EnableTitles(1);
    display.d->EnableAxes(1);
    display.d->EnableLegend(1);
    // Any non-zero value should read back as 1, hence the 5.
    display.d->MaintainAspect(5);
    kDisplay2d_PlotRect(display.engine(), &titled);
    EXPECT_EQ(1, display.d->TitlesEnabled());
    EXPECT_EQ(1, display.d->AxesEnabled());
    EXPECT_EQ(1, display.d->LegendEnabled());
    EXPECT_EQ(1, display.d->AspectMaintained());
    EXPECT_LT(titled.height, bare.height) << "titles take room from the plot";

    // Indexed by the profiling type; type 4 has an empty text.
    const char* names[] = { "None", "Horizontal", "Vertical", "Area", "" };
    for (int mode = 0; mode <= 4; ++mode) {
        display.d->SetProfilingType(mode);
        EXPECT_EQ(names[mode], profileInfo(display.d)) << mode;
    }
    // One callback for each of the five calls, the first one with 0 included. Compared before the
    // next SetProfilingType, which would add another entry.
    EXPECT_EQ((std::vector<int> { 0, 1, 2, 3, 4 }), recorder.modes);
    display.d->SetProfilingType(1);
    // Starts non-null so that the null below proves that Profile wrote to it. Having no profile is
    // still reported as kOK.
    void* profile = reinterpret_cast<void*>(1);
    EXPECT_EQ(kOK, display.d->Profile(&profile));
    EXPECT_EQ(nullptr, profile) << "no background image";

    kTextView text;
    // FromVisualizer works as a checked downcast: another kind of visualizer and a null pointer
    // both give null.
    EXPECT_EQ(nullptr, kDisplay2dMfc::FromVisualizer(&text));
    EXPECT_EQ(display.d, kDisplay2dMfc::FromVisualizer(display.d));
    EXPECT_EQ(nullptr, kDisplay2dMfc::FromVisualizer(nullptr));
}

TEST(Display2dWindow, ContextMenuModel)
{
    Window2d display;
    ASSERT_EQ(kOK, display.status);
    ContextMenu* menu = display.d->BuildContextMenu();
    const auto& items = menu->Items();
    // Skips entries with id 0, so a result always has an id that can be passed to Dispatch. It
    // points into the menu's own list, and is null if no text matches.
    auto find = [&](const char* text) -> const ContextMenu::Item* {
        for (const auto& item : items)
            if (item.text == text && item.id != 0)
                return &item;
        return nullptr;
    };
    ASSERT_NE(nullptr, find("Save Image"));
    EXPECT_FALSE(find("Save Image")->enabled) << "no background image";
    EXPECT_TRUE(find("Axes")->checked);
    EXPECT_TRUE(find("Auto Size Canvas")->checked);
    EXPECT_EQ(kDisplay2dMfc::ID_CONTEXT_ITEM_BEGIN + 2, static_cast<int>(items[1].id))
        << "ids after the first + 1";
    EXPECT_EQ(kERROR, menu->Dispatch(1)) << "an unknown id";
    // Dispatch acts on the control itself, so the effect is read from the control's getters and
    // not from the menu's check marks.
    EXPECT_EQ(kOK, menu->Dispatch(find("Grid")->id));
    EXPECT_EQ(1, display.d->GridEnabled());
    EXPECT_EQ(kOK, menu->Dispatch(find("Area")->id));
    EXPECT_EQ(3, display.d->ProfilingType());

    ContextMenu* full = nullptr;
    // Room for 97 ids: the 98th AddItem fails and ends the loop. The bound of 200 stops the loop
    // if the limit is never enforced, and the count then fails the check.
    ASSERT_EQ(kOK, ContextMenu::Construct(&full, 100, 97));
    int accepted = 0;
    while (full->AddItem("x", 0, nullptr, nullptr, true, false) == kOK && accepted < 200)
        ++accepted;
    EXPECT_EQ(97, accepted) << "refused after 97 ids";
    full->Destroy();
}

TEST(Display2dWindow, ScrollBarPagesAndPositions)
{
    // Start and size are fractions of the reference rectangle, scaled by 2000. Size 0.2 gives page
    // 400 and start 0.1 gives position 200; mirrored, it is (1 - 0.1 - 0.2) * 2000 = 1400. A
    // negative size swaps which direction is mirrored. A page covering the whole reference, or a
    // value that isn't finite, disables the bar.
    struct Case {
        double start, size;
        bool vertical;
        bool enabled;
        int page, position;
    } cases[] = {
        { 0.25, 0.5, false, true, 1000, 500 }, // fitted: half the reference rectangle
        { 0.25, 0.5, true, true, 1000, 500 },
        { 0.1, 0.2, false, true, 400, 200 },
        { 0.1, 0.2, true, true, 400, 1400 }, // upright y: mirrored
        { 0.1, -0.2, true, true, 400, 200 },
        { 0.1, -0.2, false, true, 400, 1400 },
        { 0, 1, false, false, 0, 0 }, // zoomed out to 50 %: the whole reference
        { 0.1, std::nan(""), false, false, 0, 0 },
        { std::nan(""), 0.5, true, false, 0, 0 },
        { std::numeric_limits<double>::infinity(), 0.5, false, false, 0, 0 },
    };
    for (const Case& c : cases) {
        const vexal::ScrollBarState s = kDisplay2dMfc::ScrollBarFor(c.start, c.size, c.vertical);
        EXPECT_EQ(c.enabled, s.enabled);
        // A disabled bar has no defined page or position here, so the zeros in the table are not
        // compared.
        if (!c.enabled)
            continue;
        EXPECT_EQ(c.page, s.page) << c.start << " " << c.size;
        EXPECT_EQ(c.position, s.position) << c.start << " " << c.size << " " << c.vertical;
    }
}

TEST(Display2dWindow, WheelStepsBelowANotchDoNotZoomAndAnySizeStopsAtTheLimits)
{
    Window2d display(400, 300);
    ASSERT_TRUE(display.show());
    kRect32s plot {};
    kDisplay2d_PlotRect(display.engine(), &plot);
    kDisplay2d_MoveCursor(display.engine(), plot.x + plot.width / 2, plot.y + plot.height / 2);
    kRect64f before {}, after {};
    kDisplay2d_PageInfo(display.engine(), &before);
    // An angle delta of 60 is half of the usual 120 for one wheel notch. sendEvent delivers it
    // before returning, so the page can be read at once.
    QWheelEvent small(QPointF(200, 150), QPointF(200, 150), QPoint(), QPoint(0, 60), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(display.d->PlotWidget(), &small);
    kDisplay2d_PageInfo(display.engine(), &after);
    // Compared exactly: with no zoom step the width must not be recomputed at all.
    EXPECT_EQ(before.width, after.width);
    kDisplay2d_MoveCursor(display.engine(), plot.x + plot.width / 2, plot.y + plot.height / 2);
    // Far more steps than the range holds, so the result is the limit: 1/1024 of the first width.
    // A page of 0.5 would end at about 0.00049.
    kDisplay2d_WheelScroll(display.engine(), 1000000);
    kDisplay2d_PageInfo(display.engine(), &after);
    EXPECT_NEAR(before.width / 1024, after.width, 1e-9);
    kDisplay2d_WheelScroll(display.engine(), -1000000);
    kDisplay2d_PageInfo(display.engine(), &after);
    // Zooming out stops at the whole reference rectangle, not at the width the test began with.
    EXPECT_NEAR(1, after.width, 1e-9);
}

TEST(Display2dWindow, ABarThatIsNoLongerNeededDropsItsThumb)
{
    Window2d display(400, 300);
    display.d->EnableScrollBars(1);
    ASSERT_TRUE(display.show());
    auto* horizontal = display.d->findChild<QScrollBar*>(QStringLiteral("horizontalScrollBar"));
    auto* vertical = display.d->findChild<QScrollBar*>(QStringLiteral("verticalScrollBar"));
    ASSERT_TRUE(horizontal && vertical);
    kRect32s plot {};
    kDisplay2d_PlotRect(display.engine(), &plot);
    kDisplay2d_MoveCursor(display.engine(), plot.x + plot.width / 2, plot.y + plot.height / 2);
    // Three steps in make the page smaller than the reference on both axes, so both bars need a
    // range.
    kDisplay2d_WheelScroll(display.engine(), 3);
    for (QScrollBar* bar : { horizontal, vertical }) {
        EXPECT_TRUE(bar->isEnabled()) << "zoomed in: part of the picture is hidden";
        EXPECT_GT(bar->maximum(), 0);
    }
    // Zoomed out to the limit: the whole picture shows. The bars used to keep their last range
    // and drew a thumb as if part of it were hidden.
    kDisplay2d_WheelScroll(display.engine(), -1000000);
    for (QScrollBar* bar : { horizontal, vertical }) {
        EXPECT_FALSE(bar->isEnabled());
        // The page is now the full reference, the case ScrollBarFor reports as disabled. Range and
        // value must both be cleared, since a disabled bar can still draw a thumb.
        EXPECT_EQ(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), 0);
    }
}

TEST(Display2dWindow, DestroyedWhileDataStreamsIn)
{
    // The outcome depends on timing, so the sequence runs three times. There is no final check:
    // the test passes if no late event reaches a destroyed control.
    for (int round = 0; round < 3; ++round) {
        auto display = std::make_unique<Window2d>(300, 200);
        ASSERT_TRUE(display->show());
        std::atomic<bool> stop { false };
        // The producer uses this plain pointer, which is valid only until the reset below. Keep
        // checks that return early above the thread start, because leaving with an unjoined thread
        // ends the program.
        kDisplay2dMfc* target = display->d;
        std::thread producer([&] {
            while (!stop.load())
                target->SetData(sample::Values16u({ 1, 2, 3, 4, 5, 6, 7, 8 }));
        });
        // Runs the event loop, so scenes are delivered while new data keeps coming.
        QTest::qWait(80);
        stop = true;
        // Must come before the reset, or the producer could call SetData on a destroyed control.
        producer.join();
        display.reset(); // thread events may still be queued for it
        // Gives events that were queued before the reset their chance to be delivered.
        QTest::qWait(30);
    }
}

TEST(Display2dWindow, TypeFiveContainerShowsTheProfilePaneWithARowProfile)
{
    QWidget host;
    host.resize(500, 400);
    kMultiView* view = nullptr;
    const kRect32s rect { 0, 0, 500, 400 };
    ASSERT_EQ(kOK,
        kMultiView::Construct(
            &view, kVISUALIZER_DISPLAY_2D, 0, vexal::kWS_CHILD | vexal::kWS_VISIBLE, &rect, &host, 1));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The container holds two displays as direct children. Visualizer returns the one that takes
    // the data, so the other one is the profile pane.
    kDisplay2dMfc* primary = kDisplay2dMfc::FromVisualizer(view->Visualizer());
    kDisplay2dMfc* pane = nullptr;
    for (kDisplay2dMfc* d : view->Window()->findChildren<kDisplay2dMfc*>(Qt::FindDirectChildrenOnly))
        if (d != primary)
            pane = d;
    ASSERT_NE(nullptr, pane);

    kImage image = nullptr;
    ASSERT_EQ(kOK, kImage_Construct(&image, kTYPE_16U, 64, 48));
    for (k32u x = 0; x < 64; ++x)
        *static_cast<k16u*>(kImage_At(image, x, 24)) = static_cast<k16u>(100 * x);
    primary->SetData(image);
    kDisplay2d engine = static_cast<kDisplay2d>(primary->DisplayControl());
    // A profile needs a background image, so the mode switch and the click wait until the engine
    // has one.
    QTRY_VERIFY_WITH_TIMEOUT(kDisplay2d_BackgroundValid(engine) == 1, 5000);

    primary->SetProfilingType(kDISPLAY2D_PROFILING_HORIZONTAL);
    EXPECT_FALSE(pane->isHidden());
    // A left click in the middle of the plot puts the profile cursor there.
    QWidget* plot = primary->PlotWidget();
    QTest::mousePress(plot, Qt::LeftButton, {}, plot->rect().center());
    QTest::mouseRelease(plot, Qt::LeftButton, {}, plot->rect().center());
    kDisplay2d paneEngine = static_cast<kDisplay2d>(pane->DisplayControl());
    QTRY_VERIFY_WITH_TIMEOUT(kDisplay2d_LayerCount(paneEngine) == 1, 5000);
    kString name = nullptr;
    kString_Construct(&name, "");
    kDisplay2d_LayerName(paneEngine, 0, name);
    EXPECT_STREQ("Value", kString_Chars(name)) << "the row profile's one line";
    kObject_Destroy(name);

    // Images streamed in after that bring their row profile made on the render thread: the pane
    // shows each new one, and the window's thread cuts nothing.
    const k64u cuts = kDisplay2d_ProfileCuts(engine);
    for (k16u serial = 1; serial <= 3; ++serial) {
        // Read before SetData: afterwards the new scene might already be counted, and the wait
        // would then look for one more.
        const k64u paneScenes = kDisplay2d_ScenesShown(paneEngine);
        kImage next = nullptr;
        ASSERT_EQ(kOK, kImage_Construct(&next, kTYPE_16U, 64, 48));
        // All rows are equal, so the expected value doesn't depend on which row the cursor picked.
        // Column 5 of image 2 holds 100 * 5 + 2 = 502.
        for (k32u y = 0; y < 48; ++y)
            for (k32u x = 0; x < 64; ++x)
                *static_cast<k16u*>(kImage_At(next, x, y)) = static_cast<k16u>(100 * x + serial);
        primary->SetData(next);
        QTRY_VERIFY_WITH_TIMEOUT(kDisplay2d_ScenesShown(paneEngine) > paneScenes, 5000);
        void* shown = nullptr;
        ASSERT_EQ(kOK, kDisplay2d_Data(paneEngine, &shown));
        ASSERT_NE(nullptr, shown);
        kGraphic values = kPlot_At(static_cast<kPlot>(shown), 0);
        // The graphic can hold other items too, so the profile line is found by its kind. Its
        // point 5 belongs to image column 5.
        const void* line = nullptr;
        for (kSize i = 0; i < kGraphic_Count(values); ++i)
            if (kGraphicItem_Kind(kGraphic_At(values, i)) == kGRAPHIC_POLYLINES_32F)
                line = kGraphic_At(values, i);
        ASSERT_NE(nullptr, line);
        EXPECT_EQ(100 * 5 + serial, static_cast<const kPoint32f*>(kGraphicShapes_Data(line))[5].y)
            << "the row of the new image";
        kData_Dispose(static_cast<kObject>(shown));
    }
    EXPECT_EQ(cuts, kDisplay2d_ProfileCuts(engine));
    view->Destroy();
}
