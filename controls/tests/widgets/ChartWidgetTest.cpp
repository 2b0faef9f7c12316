// kChart on the library's own kit, shown on the offscreen platform: the popup menu's states,
// rubber-band and automatic zoom, data from a worker thread, and the painted pixels.
#include "ChartWidget.h"

#include "ChartMenu.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cmath>
#include <corra/corra.h>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <vexal/kChart.h>
#include <vexal/kVisualizerMessages.h>

using vexal::ChartAxis;

namespace {

// Each test gets a newly built, shown chart, so ranges, grid and running operation never carry
// over from one to the next. Tests send commands and data through chart, and use kit, the widget
// behind it, for simulated mouse input and for reading ranges, pixels and series.
class ShownChart : public ::testing::Test {
protected:
    void SetUp() override
    {
        const kRect32s rect { 0, 0, 480, 360 };
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so the tests use chart and
        // kit without checking them again.
        ASSERT_TRUE(chart.CreateEx(0, vexal::kWS_VISIBLE, &rect, nullptr, 0));
        chart.SetXAxisFormatString("%.2f");
        chart.SetYAxisFormatString("%.2f");
        chart.show();
        kit = static_cast<vexal::ChartWidget*>(chart.Graph());
        ASSERT_NE(kit, nullptr);
    }

    void Show(kObject data)
    {
        ASSERT_EQ(chart.SetData(data), kOK);
        // Delivers the events posted to the chart at once, without running an event loop, so the
        // caller can read the new series on its next line.
        QCoreApplication::sendPostedEvents(&chart);
    }

    // Finds a menu action by its object name, which is the command id in decimal. The result is
    // null when the menu has no such action.
    QAction* Item(int id) const { return chart.PopupMenu()->findChild<QAction*>(QString::number(id)); }

    kChart chart;
    // Set in SetUp from chart.Graph(); the fixture does not delete it.
    vexal::ChartWidget* kit = nullptr;
};

kArrayList SpotWidths(std::initializer_list<kSpotWidth> items)
{
    // Construct writes the new list through this pointer, and the item count is given up front as
    // the third argument.
    kArrayList list = nullptr;
    kArrayList_Construct(&list, kTYPE_SPOT_WIDTH, items.size());
    for (const kSpotWidth& item : items)
        kArrayList_Add(list, &item);
    return list;
}

// The value at index i is (i * 7 + offset) % 50, so for an offset of 0 or more the values lie in 0
// to 49. Offset 0 gives 0, 7, 14. Tests repeat this formula to know where a point must be drawn,
// so a change here has to be made there too.
kArrayList Values(int count, int offset)
{
    kArrayList list = nullptr;
    kArrayList_Construct(&list, kTYPE_32S, static_cast<kSize>(count));
    for (k32s i = 0; i < count; ++i) {
        const k32s v = (i * 7 + offset) % 50;
        kArrayList_Add(list, &v);
    }
    return list;
}

TEST_F(ShownChart, TheMenuChecksAndEnablesItsItemsByTheChartsState)
{
    // Fatal, because the next line dereferences the action.
    ASSERT_NE(Item(vexal::ID_CHART_SAVE_DATA), nullptr);
    EXPECT_EQ(Item(vexal::ID_CHART_SAVE_DATA)->text(), QStringLiteral("Sa&ve Data..."));
    // The item states are read only after UpdateMenu, here and after each group of commands below.
    chart.UpdateMenu();
    EXPECT_TRUE(Item(vexal::ID_CHART_ZOOM_100)->isChecked());
    EXPECT_FALSE(Item(vexal::ID_CHART_STOP_OPERATION)->isEnabled());
    EXPECT_TRUE(Item(vexal::ID_CHART_STYLE_DEFAULT)->isChecked());

    // Three commands in a row, each changing a different part of the menu: the running operation,
    // the grid and the style. The style items exclude each other, so choosing one must clear the
    // default.
    chart.OnCommand(vexal::ID_CHART_BEGIN_ZOOM);
    chart.OnCommand(vexal::ID_CHART_ENABLE_GRID);
    chart.OnCommand(vexal::ID_CHART_STYLE_CONNECTED_DOT);
    chart.UpdateMenu();
    EXPECT_FALSE(Item(vexal::ID_CHART_BEGIN_ZOOM)->isEnabled());
    EXPECT_TRUE(Item(vexal::ID_CHART_BEGIN_PAN)->isEnabled());
    EXPECT_TRUE(Item(vexal::ID_CHART_STOP_OPERATION)->isEnabled());
    EXPECT_FALSE(Item(vexal::ID_CHART_ZOOM_100)->isChecked()) << "free zoom";
    EXPECT_TRUE(Item(vexal::ID_CHART_ENABLE_GRID)->isChecked());
    EXPECT_FALSE(Item(vexal::ID_CHART_STYLE_DEFAULT)->isChecked());
    EXPECT_TRUE(Item(vexal::ID_CHART_STYLE_CONNECTED_DOT)->isChecked());

    chart.OnCommand(vexal::ID_CHART_ZOOM_400);
    // The same command a second time switches the grid off again.
    chart.OnCommand(vexal::ID_CHART_ENABLE_GRID);
    chart.UpdateMenu();
    EXPECT_TRUE(Item(vexal::ID_CHART_ZOOM_400)->isChecked());
    EXPECT_FALSE(Item(vexal::ID_CHART_STOP_OPERATION)->isEnabled()) << "a zoom step ends the operation";
    EXPECT_FALSE(Item(vexal::ID_CHART_ENABLE_GRID)->isChecked());
    // One sum covers both axes: the command has to clear the X and the Y grid.
    EXPECT_EQ(chart.GetShowXGrid() + chart.GetShowYGrid(), 0);
}

TEST_F(ShownChart, ARubberBandNarrowsTheRangeAndAutoZoomFitsTheData)
{
    Show(Values(40, 3));
    // A copy of the range from before the zoom, which the expected limits are worked out from.
    const vexal::ChartAxisState before = kit->Axis(ChartAxis::X);
    chart.OnCommand(vexal::ID_CHART_BEGIN_ZOOM);
    const QRectF plot = kit->PlotRect();
    // The drag runs from 25% to 50% of the plot's width, so the new X range must be the second
    // quarter of the old one. From 0 to 40, that would be 10 to 20.
    const QPoint from = (plot.topLeft() + QPointF(plot.width() * 0.25, plot.height() * 0.25)).toPoint();
    const QPoint to = (plot.topLeft() + QPointF(plot.width() * 0.5, plot.height() * 0.75)).toPoint();
    QTest::mousePress(kit, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(kit, to);
    QTest::mouseRelease(kit, Qt::LeftButton, Qt::NoModifier, to);
    const vexal::ChartAxisState& x = kit->Axis(ChartAxis::X);
    const double quarter = (before.max - before.min) / 4;
    // The mouse positions are whole pixels, so the limits may be off by a small part of a quarter.
    EXPECT_NEAR(x.min, before.min + quarter, quarter * 0.05);
    EXPECT_NEAR(x.max, before.min + 2 * quarter, quarter * 0.05);
    EXPECT_EQ(chart.ZoomLevel(), kChart::ZOOM_FREE);

    // A click without a drag does not zoom.
    QTest::mouseClick(kit, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_NEAR(kit->Axis(ChartAxis::X).max, before.min + 2 * quarter, quarter * 0.05);

    // Auto zoom is sent while the zoom operation is still on, and must end it as well as fit the
    // range.
    chart.OnCommand(vexal::ID_CHART_AUTO_ZOOM);
    EXPECT_EQ(kit->Axis(ChartAxis::X).min, 0);
    // The 40 values are plotted against their indices, so X runs from 0 to 39.
    EXPECT_EQ(kit->Axis(ChartAxis::X).max, 39);
    EXPECT_EQ(kit->GetOperation(), vexal::ChartOperation::None);
}

TEST_F(ShownChart, APanDragMovesTheRangesWithTheMouse)
{
    Show(Values(40, 3));
    chart.OnCommand(vexal::ID_CHART_BEGIN_PAN);
    const vexal::ChartAxisState before = kit->Axis(ChartAxis::X);
    const QRectF plot = kit->PlotRect();
    const QPoint from = plot.center().toPoint();
    // Moves along X only, by a whole number of pixels, so the expected shift needs no allowance
    // for rounding the distance.
    const QPoint to = from + QPoint(60, 0);
    QTest::mousePress(kit, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(kit, to);
    QTest::mouseRelease(kit, Qt::LeftButton, Qt::NoModifier, to);
    // The pixels are turned into axis units by the plot's width. On a plot 400 pixels wide with a
    // range of 40, 60 pixels are 6 units. Dragging right brings lower values into view, so the
    // shift is subtracted.
    const double shift = 60 / plot.width() * (before.max - before.min);
    EXPECT_NEAR(kit->Axis(ChartAxis::X).min, before.min - shift, shift * 0.05);
    // A pan keeps the extent; the tolerance covers only floating-point error.
    EXPECT_NEAR(kit->Axis(ChartAxis::X).max - kit->Axis(ChartAxis::X).min, before.max - before.min, 1e-9);
    EXPECT_EQ(chart.ZoomLevel(), kChart::ZOOM_FREE);
}

TEST_F(ShownChart, TheCursorReadsOutTheValuesUnderTheMouseInTheAxisFormats)
{
    // Fixed ranges around the tested value, so that 2.5 and -1.25 lie inside the plot whatever the
    // chart's defaults.
    chart.SetXAxisScale(0, 10);
    chart.SetYAxisScale(-5, 5);
    const QPoint over = kit->ToPixel(2.5, -1.25).toPoint();
    QTest::mouseMove(kit, over);
    EXPECT_TRUE(kit->CursorText().isEmpty()) << "no read-out before the cursor operation";
    chart.OnCommand(vexal::ID_CHART_CURSOR);
    // The pointer already rests at this place from the move above, so it goes one pixel aside
    // first to make the next move a real change of position.
    QTest::mouseMove(kit, over + QPoint(1, 0));
    QTest::mouseMove(kit, over);
    // The expected text comes from the value at the whole pixel, not from 2.5 and -1.25, since
    // rounding to a pixel shifts the value a little.
    const kPoint64f at = kit->ToValue(over);
    EXPECT_EQ(kit->CursorText().toStdString(),
        "x: " + vexal::chart::FormatValue("%.2f", at.x) + "  y: " + vexal::chart::FormatValue("%.2f", at.y));
    EXPECT_NEAR(at.x, 2.5, 0.05);
    // The widget's corner lies in the margin outside the plot, where there is no value to read
    // out.
    QTest::mouseMove(kit, QPoint(1, 1));
    EXPECT_TRUE(kit->CursorText().isEmpty()) << "outside the plot area";
}

TEST_F(ShownChart, SavesItsSeriesAsCsvAndReportsAFailure)
{
    // Values 0, 7 and 14 at x 0, 1 and 2, which become the three rows expected below.
    Show(Values(3, 0));
    QTemporaryDir dir;
    const std::string path = dir.filePath("series.csv").toStdString();
    ASSERT_TRUE(chart.SaveData(path, false));
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(),
        QByteArray("series,x,y\r\nSeries 0: Values,0,0\r\nSeries 0: Values,1,7\r\n"
                   "Series 0: Values,2,14\r\n"));
    // The parent folder does not exist, so the file cannot be created and the call has to return
    // false.
    EXPECT_FALSE(chart.SaveData(dir.filePath("no/such/folder.csv").toStdString(), false));
}

TEST_F(ShownChart, DataFromAWorkerThreadWhileTheWindowTakesItDoesNotDeadlock)
{
    std::atomic<bool> done { false };
    std::atomic<int> accepted { 0 };
    // The worker hands over 300 lists while this thread handles events, so both sides reach the
    // chart's data at the same time. The counters are atomic because both threads use them.
    std::thread worker([&] {
        for (int i = 0; i < 300; ++i)
            if (chart.SetData(Values(200, i)) > 0)
                ++accepted;
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    // Events must keep being handled here while the worker runs: a SetData call that needs the
    // window thread would otherwise wait for a thread that is itself waiting.
    while (!done && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Read before the join, since done is always true after it.
    const bool finished = done;
    // The join comes before the ASSERT, which returns from the test on failure: destroying a
    // thread that is still joinable ends the program.
    worker.join();
    ASSERT_TRUE(finished) << "the worker did not finish within 20 s";
    // Delivers what the worker posted after the last pass of the loop.
    QCoreApplication::sendPostedEvents(&chart);
    EXPECT_EQ(accepted, 300);
    // Each list replaces the one before, so one curve of 200 points remains rather than 300 curves
    // or a longer one.
    EXPECT_EQ(kit->GetCurveCount(), 1);
    EXPECT_EQ(kit->GetSeriesPoints(0).size(), 200u);
}

TEST_F(ShownChart, APaintLaysOutThePlotOnceWhateverThePointCount)
{
    // The layout measures every Y tick label; done per point, a paint of 50,000 points took
    // seconds on the window thread.
    chart.ShowGrid(1);
    std::vector<std::size_t> layouts;
    for (int count : { 10, 10000 }) {
        Show(Values(count, 1));
        // The counter only grows, so the difference around the grab is the number of layouts made
        // by that paint. It is taken before the ToPixel call below.
        const std::size_t before = kit->PlotRectCount();
        const QImage image = chart.grab().toImage();
        layouts.push_back(kit->PlotRectCount() - before);
        const int middle = count / 2;
        // Works out the middle point's value again with the formula of Values: index 5 of 10 gives
        // 36, and index 5000 of 10000 gives 1.
        const QPoint dot = kit->ToPixel(middle, (middle * 7 + 1) % 50).toPoint();
        EXPECT_EQ(image.pixelColor(dot), QColor(255, 0, 0)) << count << " points: the series is drawn";
    }
    EXPECT_EQ(layouts[0], 1u);
    EXPECT_EQ(layouts[1], 1u);
}

// SetRange accepts any finite range with a finite extent, also one narrower than the plot's size
// in pixels over DBL_MAX: its points still land across the plot, not all at one pixel, on either axis.
TEST_F(ShownChart, PointsOfTheNarrowestAcceptedRangeLandAcrossThePlot)
{
    // For a plot 400 pixels wide, 400 / 1e-307 is 4e309, above the largest double of about
    // 1.8e308. A scale factor worked out first would be infinite.
    constexpr double kExtent = 1e-307; // size / extent overflows a double
    for (const ChartAxis narrow : { ChartAxis::X, ChartAxis::Y }) {
        SCOPED_TRACE(narrow == ChartAxis::X ? "narrow X" : "narrow Y");
        const bool narrowX = narrow == ChartAxis::X;
        // Three points: the narrow coordinate at the range's start, middle and end, the other
        // at 10, 25 and 40 of 0 to 50.
        auto point = [&](double along, double other) {
            return narrowX ? kPoint64f { along, other } : kPoint64f { other, along };
        };
        // Gives the chart a series 0, whose points the next line replaces.
        Show(Values(3, 1));
        kit->SetData(0, { point(0, 10), point(kExtent / 2, 25), point(kExtent, 40) }, false, false);
        kit->SetRange(narrow, 0, kExtent);
        kit->SetRange(narrowX ? ChartAxis::Y : ChartAxis::X, 0, 50);
        // Compared exactly: had the range been refused or adjusted, the pixel checks below would
        // test something else.
        ASSERT_EQ(kit->Axis(narrow).max, kExtent) << "the range is accepted";
        const QRectF plot = kit->PlotRect();
        const kPoint64f first = point(0, 10), middle = point(kExtent / 2, 25), last = point(kExtent, 40);
        const QPointF firstPixel = kit->ToPixel(first.x, first.y);
        const QPointF middlePixel = kit->ToPixel(middle.x, middle.y);
        const QPointF lastPixel = kit->ToPixel(last.x, last.y);
        if (narrowX) {
            EXPECT_NEAR(firstPixel.x(), plot.left(), 0.5);
            EXPECT_NEAR(lastPixel.x(), plot.right(), 0.5);
        } else {
            // Pixel rows count downwards, so the start of a Y range is at the plot's bottom and
            // its end at the top.
            EXPECT_NEAR(firstPixel.y(), plot.bottom(), 0.5);
            EXPECT_NEAR(lastPixel.y(), plot.top(), 0.5);
        }
        // Half the extent and 25 of 0 to 50 are both halfway, so the middle point is at the plot's
        // centre in both passes.
        EXPECT_NEAR(middlePixel.x(), plot.center().x(), 0.5);
        EXPECT_NEAR(middlePixel.y(), plot.center().y(), 0.5);
        const QImage image = chart.grab().toImage();
        EXPECT_EQ(image.pixelColor(middlePixel.toPoint()), QColor(255, 0, 0))
            << "the series drawn through the middle";
    }
}

// A point beyond an axis's range, however far (a huge finite value whose pixel overflows, or an
// infinite one), lies beyond the plot's edge on its own side; one with no place (NaN) still gets a
// finite pixel.
TEST(ChartFrame, APointFarOutsideTheRangeLiesBeyondTheEdgeOnItsOwnSide)
{
    const vexal::ChartAxisState unit; // 0 to 1
    const QRectF plot(40, 10, 400, 300);
    // The frame is built from a rectangle and two axis states alone, so this test needs no window.
    // With both axes from 0 to 1, the value 0.5 lies at x 240 and y 160.
    const vexal::ChartWidget::Frame frame(plot, unit, unit);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kHuge = std::numeric_limits<double>::max();
    // The finite values fall on both sides of the overflow: 1e300 * 400 is still a finite pixel,
    // while 1e308 * 400 is not.
    for (const double far : { kInf, kHuge, 1e308, 1e300, -1e300, -1e308, -kHuge, -kInf }) {
        SCOPED_TRACE(far);
        const QPointF onX = frame.ToPixel(far, 0.5);
        if (far > 0)
            EXPECT_GT(onX.x(), plot.right()) << "right of the plot";
        else
            EXPECT_LT(onX.x(), plot.left()) << "left of the plot";
        // The other coordinate must be unaffected by the far one.
        EXPECT_DOUBLE_EQ(onX.y(), plot.center().y());
        // On Y the sides are reversed, as larger values have smaller pixel rows.
        const QPointF onY = frame.ToPixel(0.5, far);
        if (far > 0)
            EXPECT_LT(onY.y(), plot.top()) << "above the plot";
        else
            EXPECT_GT(onY.y(), plot.bottom()) << "below the plot";
        EXPECT_DOUBLE_EQ(onY.x(), plot.center().x());
    }
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    for (const QPointF p : { frame.ToPixel(kNaN, 0.5), frame.ToPixel(0.5, kNaN), frame.ToPixel(kNaN, kNaN) })
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y())) << p.x() << ", " << p.y();
}

// Where the red of a line crosses a column (or a row) of the image: the centre of its redness.
static double RedCentre(const QImage& image, int at, bool column, int from, int to)
{
    // The mean of the pixel indices weighted by redness, which places a smoothed line to a
    // fraction of a pixel. Redness 100, 200 and 100 at 10, 11 and 12 gives 11; 0, 100 and 100
    // gives 11.5.
    double weight = 0, sum = 0;
    for (int i = from; i <= to; ++i) {
        const QColor c = column ? image.pixelColor(at, i) : image.pixelColor(i, at);
        const double red = std::max(0, c.red() - c.green()); // not the grey grid nor the white axes
        weight += red;
        sum += red * i;
    }
    // Without any red the result is -1, which is no pixel index, and the division by zero is
    // avoided.
    return weight > 0 ? sum / weight : -1;
}

// A line from the plot's middle to a point far outside the range leaves the plot where its true
// direction takes it, however far the point (its pixel may overflow), and nothing of it is drawn on
// the other side of the middle.
TEST_F(ShownChart, ALineToAPointFarOutsideTheRangeLeavesThePlotWhereItsDirectionTakesIt)
{
    Show(Values(3, 1));
    kit->SetSeriesType(0, vexal::ChartSeriesType::Line);
    kit->SetSeriesLineSize(0, 3);
    kit->SetRange(ChartAxis::X, 0, 1);
    kit->SetRange(ChartAxis::Y, 0, 1);
    const QRectF plot = kit->PlotRect();
    const QPointF middle = kit->ToPixel(0.5, 0.5);
    const QColor inner(0, 0, 0);
    struct Case {
        kPoint64f far;
        // Found from the slope seen from (0.5, 0.5). For the far point (0.5 + 1e300, 0.5 +
        // 0.5e300) the slope is 0.5, so over the half width of 0.5 the line rises 0.25 and leaves
        // at (1, 0.75).
        kPoint64f crossing; // where the line meets the plot's edge
    } cases[] = {
        { { 1e308, 0.5 }, { 1, 0.5 } }, { { 0.5, -1e308 }, { 0.5, 0 } },
        { { 1e9, 1e3 }, { 1, 0.5 } }, // flat: 1e-6 of a unit up over the plot's half width
        { { 1e308, 1e304 }, { 1, 0.5 } }, { { 0.5 + 1e300, 0.5 + 0.5e300 }, { 1, 0.75 } },
        { { 0.5 - 1e300, 0.5 - 0.25e300 }, { 0, 0.375 } }, { { 0.5 + 1e-300, -1e308 }, { 0.5, 0 } }, // steep
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.far.x << ", " << c.far.y);
        kit->SetData(0, { { 0.5, 0.5 }, c.far }, false, false);
        const QImage image = chart.grab().toImage();
        const QPointF edge = kit->ToPixel(c.crossing.x, c.crossing.y);
        // Sampled 4 pixels inside the edge the line crosses, across the line.
        const bool vertical = c.crossing.x == 0 || c.crossing.x == 1;
        // A line leaving by the left or right edge is sampled down a column, and one leaving by
        // the top or bottom along a row, so the sample always cuts across it.
        if (vertical) {
            const int column = static_cast<int>(std::lround(edge.x() + (edge.x() > middle.x() ? -4 : 4)));
            // Interpolates between middle and edge at the column's centre, hence the 0.5. With the
            // middle at (240, 160), the edge at (440, 85) and column 436, this is 160 - 196.5 /
            // 200 * 75, about 86.3. The check takes 0.5 off again because RedCentre counts pixel
            // indices, not centres.
            const double expected = middle.y()
                + (column + 0.5 - middle.x()) / (edge.x() - middle.x()) * (edge.y() - middle.y());
            EXPECT_NEAR(
                RedCentre(image, column, true, int(plot.top()), int(plot.bottom())), expected - 0.5, 1);
            // The column mirrored about the middle: 436 becomes 44 when the middle is at 240.
            const int behind = static_cast<int>(std::lround(2 * middle.x() - column));
            EXPECT_EQ(image.pixelColor(behind, int(middle.y())), inner) << "nothing on the other side";
        } else {
            const int row = static_cast<int>(std::lround(edge.y() + (edge.y() > middle.y() ? -4 : 4)));
            const double expected
                = middle.x() + (row + 0.5 - middle.y()) / (edge.y() - middle.y()) * (edge.x() - middle.x());
            EXPECT_NEAR(RedCentre(image, row, false, int(plot.left()), int(plot.right())), expected - 0.5, 1);
            const int behind = static_cast<int>(std::lround(2 * middle.y() - row));
            EXPECT_EQ(image.pixelColor(int(middle.x()), behind), inner) << "nothing on the other side";
        }
    }

    // Out through the top to a far point and back in: each segment keeps its direction, and nothing
    // is drawn between where the line leaves and where it comes back.
    kit->SetData(0, { { 0.25, 0.5 }, { 0.5, 1e300 }, { 0.75, 0.5 } }, false, false);
    const QImage image = chart.grab().toImage();
    // A row halfway between the middle and the top, which both segments cross.
    const int row = static_cast<int>(kit->ToPixel(0.5, 0.75).y());
    // Each half of the row is measured on its own, as one mean over both segments would fall
    // between them.
    EXPECT_NEAR(
        RedCentre(image, row, false, int(plot.left()), int(middle.x())), kit->ToPixel(0.25, 0).x() - 0.5, 1);
    EXPECT_NEAR(
        RedCentre(image, row, false, int(middle.x()), int(plot.right())), kit->ToPixel(0.75, 0).x() - 0.5, 1);
    EXPECT_EQ(image.pixelColor(int(middle.x()), int(plot.top()) + 1), inner) << "nothing between";
}

TEST_F(ShownChart, PaintsABlackBackgroundGridLinesAndSeriesAtTheirPoints)
{
    chart.ShowGrid(1);
    // Centre 10..20, sum 100..200, width 1..5: the sums lie far from the other two series.
    Show(SpotWidths(
        { { (1u << 24) | 2560, 10, 100 }, { (5u << 24) | 5120, 20, 200 }, { (3u << 24) | 3840, 30, 150 } }));
    const QImage image = chart.grab().toImage();
    const QRectF plot = kit->PlotRect();
    // A pixel in the margin, outside the plot.
    EXPECT_EQ(image.pixelColor(2, 2), QColor(0, 0, 0)) << "background";

    const vexal::ChartAxisState& x = kit->Axis(ChartAxis::X);
    // Works out the tick positions from the current range with the chart's own functions, so the
    // test does not depend on fixed tick values.
    const std::vector<double> ticks
        = vexal::chart::Ticks(x.min, x.max, vexal::chart::TickStep(x.max - x.min));
    // Fatal, because ticks[1] and ticks[2] are read below.
    ASSERT_GE(ticks.size(), 3u);
    // The second tick is used because the first may lie on the plot's edge. The row is 3 pixels
    // above the bottom, clear of the axis line.
    const int gridX = static_cast<int>(std::round(kit->ToPixel(ticks[1], 0).x()));
    const int gridY = static_cast<int>(plot.bottom() - 3);
    EXPECT_EQ(image.pixelColor(gridX, gridY), QColor(80, 80, 80)) << "grid line at x " << ticks[1];
    const int betweenX = static_cast<int>(std::round(kit->ToPixel((ticks[1] + ticks[2]) / 2, 0).x()));
    EXPECT_EQ(image.pixelColor(betweenX, gridY), QColor(0, 0, 0)) << "plot area between grid lines";

    // The third item of the list: its second member, 30, is the x and its last, 150, the sum.
    const QPoint point = kit->ToPixel(30, 150).toPoint();
    EXPECT_EQ(image.pixelColor(point), QColor(0, 128, 0)) << "the sum series' point (30, 150)";
}

} // namespace
