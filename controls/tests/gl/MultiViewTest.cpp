/*
 * Drives the container that hosts one visualizer window and, for the 2-D display, a second pane
 * with a splitter bar between the two. Container builds a real widget tree under a plain host and
 * tears it down through Destroy. The tests then change the primary display's profiling type, send
 * mouse events to the bar or resize the container window, and read the result back as child
 * geometry and visibility. The container is also called through its callback interface, as a
 * display would call it, to follow null profiles and cursor text.
 */
#include "common/SampleData.h"
#include "widgets/HeapCount.h"

#include <QTest>
#include <gtest/gtest.h>
#include <vexal/CSplitterBar.h>
#include <vexal/kDisplay2dMfc.h>
#include <vexal/kMultiView.h>
#include <vexal/kVisualizerMessages.h>

namespace {

constexpr unsigned kVisibleChild = vexal::kWS_CHILD | vexal::kWS_VISIBLE;

// The view stays null unless Construct succeeds, and Primary2d, Bar and Pane all go through it, so
// a test must assert status before it uses them.
struct Container {
    QWidget host;
    kMultiView* view = nullptr;

    explicit Container(kVisualizerType type, int width = 400, int height = 300)
    {
        host.resize(width, height);
        const kRect32s rect { 0, 0, width, height };
        status = kMultiView::Construct(&view, type, vexal::kWS_EX_CLIENTEDGE, kVisibleChild, &rect, &host, 7);
    }
    ~Container()
    {
        // Runs in the destructor's body, before the members go, so the host widget still exists
        // while the container is being destroyed.
        if (view)
            view->Destroy();
    }
    kDisplay2dMfc* Primary2d() const { return kDisplay2dMfc::FromVisualizer(view->Visualizer()); }
    CSplitterBar* Bar() const { return view->Window()->findChild<CSplitterBar*>(); }
    // The primary display is a direct child of the same window and of the same class, so the pane
    // is found by leaving that one out. Null means there is no second display.
    kDisplay2dMfc* Pane() const
    {
        for (kDisplay2dMfc* d : view->Window()->findChildren<kDisplay2dMfc*>(Qt::FindDirectChildrenOnly))
            if (d != Primary2d())
                return d;
        return nullptr;
    }
    kStatus status = kERROR;
};

TEST(MultiView, MakesTheBuiltInTypesAndRefusesTheOthersLeavingNothingBehind)
{
    for (kVisualizerType type : { kVISUALIZER_CHART, kVISUALIZER_PROPERTY_TABLE, kVISUALIZER_TEXT_VIEW,
             kVISUALIZER_DISPLAY_2D, kVISUALIZER_DISPLAY }) {
        Container c(type);
        ASSERT_EQ(c.status, kOK) << type;
        EXPECT_EQ(c.view->Visualizer()->Type(), type);
        EXPECT_EQ(c.view->Window()->parentWidget(), &c.host);
        EXPECT_EQ(c.view->Window()->windowTitle(), QStringLiteral("kMultiViewImpl"));
        EXPECT_EQ(kVisualizer_Window(c.view->Visualizer())->parentWidget(), c.view->Window());
    }
    HeapCount heap;
    for (int type : { 6, 7, -1 }) {
        QWidget host;
        // A marker that is neither null nor a real object tells "not written" apart from "written
        // with null"; it is compared, not dereferenced.
        kMultiView* view = reinterpret_cast<kMultiView*>(0x1);
        const kRect32s rect { 0, 0, 100, 100 };
        EXPECT_EQ(kMultiView::Construct(
                      &view, static_cast<kVisualizerType>(type), 0, kVisibleChild, &rect, &host, 0),
            kERROR)
            << type;
        EXPECT_EQ(view, reinterpret_cast<kMultiView*>(0x1)) << "not written on failure";
        EXPECT_TRUE(host.children().isEmpty()) << type;
    }
    EXPECT_EQ(heap.Live(), 0) << "the cursor text of refused containers is gone too";
    EXPECT_EQ(
        kMultiView::Construct(nullptr, kVISUALIZER_TEXT_VIEW, 0, 0, nullptr, nullptr, 0), kERROR_PARAMETER);
}

TEST(MultiView, PrimaryFillsTheContainerUntilAProfileModeShowsThePane)
{
    Container c(kVISUALIZER_DISPLAY_2D);
    ASSERT_EQ(c.status, kOK);
    QWidget* primary = kVisualizer_Window(c.view->Visualizer());
    ASSERT_NE(c.Pane(), nullptr);
    EXPECT_EQ(c.Pane()->ProfilingEnabled(), 0);
    EXPECT_EQ(c.Pane()->GridEnabled(), 1);
    EXPECT_EQ(primary->geometry(), QRect(0, 0, 400, 300));
    EXPECT_TRUE(c.Pane()->isHidden());
    EXPECT_TRUE(c.Bar()->isHidden());

    c.Primary2d()->SetProfilingType(kDISPLAY2D_PROFILING_VERTICAL);
    EXPECT_FALSE(c.Pane()->isHidden());
    EXPECT_FALSE(c.Bar()->isHidden());
    // The bar's centre stands at 4/10 of the height.
    EXPECT_EQ(c.Bar()->geometry(), QRect(0, 118, 400, 5));
    // The three heights fill the container exactly: the centre is 300 * 4 / 10 = 120, the 5-pixel
    // bar starts 2 above it at 118, and the pane gets 300 - 123 = 177.
    EXPECT_EQ(primary->geometry(), QRect(0, 0, 400, 118));
    EXPECT_EQ(c.Pane()->geometry(), QRect(0, 123, 400, 177));

    c.Primary2d()->SetProfilingType(4); // not a mode: the pane stays
    EXPECT_FALSE(c.Pane()->isHidden());
    c.Primary2d()->SetProfilingType(kDISPLAY2D_PROFILING_NONE);
    EXPECT_TRUE(c.Pane()->isHidden());
    EXPECT_TRUE(c.Bar()->isHidden());
    EXPECT_EQ(primary->geometry(), QRect(0, 0, 400, 300));
}

TEST(MultiView, DraggedBarKeepsItsProportionOnResizeAndAReleaseOutsideKeepsIt)
{
    Container c(kVISUALIZER_DISPLAY_2D);
    ASSERT_EQ(c.status, kOK);
    c.host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c.host));
    c.Primary2d()->SetProfilingType(kDISPLAY2D_PROFILING_HORIZONTAL);
    CSplitterBar* bar = c.Bar();

    // Drag the bar to 3/4 of the height (y = 225 in the container).
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(200, 2));
    EXPECT_TRUE(bar->IsDragging());
    // Mouse positions are relative to the bar, so the container's y is converted by subtracting
    // the bar's own. The release below reads bar->y() again because the move may already have
    // shifted the bar.
    QTest::mouseMove(bar, QPoint(200, 225 - bar->y()));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(200, 225 - bar->y()));
    EXPECT_FALSE(bar->IsDragging());
    // The centre of a 5-pixel bar lies 2 below its top, hence 225 - 2 = 223.
    EXPECT_EQ(bar->geometry(), QRect(0, 223, 400, 5));

    c.view->Window()->resize(400, 600);
    // The proportion is what is kept, not the pixel position: 3/4 of 600 is 450, which puts the
    // bar's top and the primary's height at 448.
    EXPECT_EQ(bar->geometry().center().y(), 450);
    QWidget* primary = kVisualizer_Window(c.view->Visualizer());
    EXPECT_EQ(primary->height(), bar->y());

    // A release outside the container ends the drag and leaves the bar.
    const QRect before = bar->geometry();
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(10, 2));
    // Local y 1000 is far below the 600-pixel container, whatever the bar's position.
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(10, 1000));
    EXPECT_FALSE(bar->IsDragging());
    EXPECT_EQ(bar->geometry(), before);
}

TEST(MultiView, NullProfileLeavesThePaneAndCursorTextReachesTheInfoCallback)
{
    Container c(kVISUALIZER_DISPLAY_2D);
    ASSERT_EQ(c.status, kOK);
    // The callback interface is reached by a cast at run time, which gives null if the object
    // behind the view does not implement it.
    auto* callback = dynamic_cast<kVisualizerCallback*>(c.view);
    ASSERT_NE(callback, nullptr);
    c.Pane()->SetData(sample::Values16u({ 1, 2, 3 }));
    void* paneData = nullptr;
    // Each poll first disposes the object the previous one obtained, because the wait macro
    // evaluates its expression repeatedly. The object of the last poll stays in paneData for the
    // caller to dispose.
    const auto paneShows = [&] {
        kData_Dispose(static_cast<kObject>(paneData));
        paneData = nullptr;
        return c.Pane()->CurrentData(&paneData) == kOK && paneData;
    };
    QTRY_VERIFY_WITH_TIMEOUT(paneShows(), 5000);
    kData_Dispose(static_cast<kObject>(paneData));
    paneData = nullptr;
    // With a profile mode and no image the display's profile is null.
    c.Primary2d()->SetProfilingType(kDISPLAY2D_PROFILING_HORIZONTAL);
    EXPECT_EQ(callback->ProfileUpdated(c.view->Visualizer()), kOK);
    // Lets the event loop run, so that an update queued by the callback would have reached the
    // pane before it is inspected.
    QTest::qWait(50);
    ASSERT_EQ(c.Pane()->CurrentData(&paneData), kOK);
    ASSERT_NE(paneData, nullptr) << "a null profile does not clear the pane";
    kData_Dispose(static_cast<kObject>(paneData));

    // Static, because a lambda that converts to a plain function pointer can't capture. They are
    // assigned again below since statics keep their values when the test is repeated in one
    // process.
    static int calls = 0;
    static kStatus answer = kOK;
    calls = 0;
    answer = kOK;
    EXPECT_EQ(callback->CursorUpdated(c.view->Visualizer()), kOK);
    EXPECT_EQ(calls, 0) << "no callback set";
    ASSERT_EQ(c.view->SetInfoCallback([](const char* text) -> kStatus {
        ++calls;
        return text ? answer : kERROR;
    }),
        kOK);
    EXPECT_EQ(callback->CursorUpdated(c.view->Visualizer()), kOK);
    answer = kERROR_STATE;
    // The callback's own status comes back through CursorUpdated, so a failure in it is not
    // swallowed.
    EXPECT_EQ(callback->CursorUpdated(c.view->Visualizer()), kERROR_STATE);
    EXPECT_EQ(calls, 2);
}

TEST(MultiView, ResizeLaysOutThePrimaryAndDestroyLeavesNothing)
{
    QWidget host;
    kMultiView* view = nullptr;
    // No rectangle is given here; the container gets its size from the resize below.
    ASSERT_EQ(kMultiView::Construct(&view, kVISUALIZER_TEXT_VIEW, 0, kVisibleChild, nullptr, &host, 0), kOK);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    view->Window()->resize(200, 100);
    EXPECT_EQ(kVisualizer_Window(view->Visualizer())->geometry(), QRect(0, 0, 200, 100));
    EXPECT_EQ(view->Destroy(), kOK);
    // No events are processed after Destroy, so the widgets have to be gone on return and not
    // merely scheduled for deletion.
    EXPECT_TRUE(host.findChildren<QWidget*>().isEmpty());
}

} // namespace
