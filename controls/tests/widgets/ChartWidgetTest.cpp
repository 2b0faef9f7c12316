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
#include <corra/corra.h>
#include <gtest/gtest.h>
#include <thread>
#include <vexal/kChart.h>
#include <vexal/kVisualizerMessages.h>

using vexal::ChartAxis;

namespace {

class ShownChart : public ::testing::Test {
protected:
    void SetUp() override
    {
        const kRect32s rect { 0, 0, 480, 360 };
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
        QCoreApplication::sendPostedEvents(&chart);
    }

    QAction* Item(int id) const { return chart.PopupMenu()->findChild<QAction*>(QString::number(id)); }

    kChart chart;
    vexal::ChartWidget* kit = nullptr;
};

kArrayList SpotWidths(std::initializer_list<kSpotWidth> items)
{
    kArrayList list = nullptr;
    kArrayList_Construct(&list, kTYPE_SPOT_WIDTH, items.size());
    for (const kSpotWidth& item : items)
        kArrayList_Add(list, &item);
    return list;
}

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
    ASSERT_NE(Item(vexal::ID_CHART_SAVE_DATA), nullptr);
    EXPECT_EQ(Item(vexal::ID_CHART_SAVE_DATA)->text(), QStringLiteral("Sa&ve Data..."));
    chart.UpdateMenu();
    EXPECT_TRUE(Item(vexal::ID_CHART_ZOOM_100)->isChecked());
    EXPECT_FALSE(Item(vexal::ID_CHART_STOP_OPERATION)->isEnabled());
    EXPECT_TRUE(Item(vexal::ID_CHART_STYLE_DEFAULT)->isChecked());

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
    chart.OnCommand(vexal::ID_CHART_ENABLE_GRID);
    chart.UpdateMenu();
    EXPECT_TRUE(Item(vexal::ID_CHART_ZOOM_400)->isChecked());
    EXPECT_FALSE(Item(vexal::ID_CHART_STOP_OPERATION)->isEnabled()) << "a zoom step ends the operation";
    EXPECT_FALSE(Item(vexal::ID_CHART_ENABLE_GRID)->isChecked());
    EXPECT_EQ(chart.GetShowXGrid() + chart.GetShowYGrid(), 0);
}

TEST_F(ShownChart, ARubberBandNarrowsTheRangeAndAutoZoomFitsTheData)
{
    Show(Values(40, 3));
    const vexal::ChartAxisState before = kit->Axis(ChartAxis::X);
    chart.OnCommand(vexal::ID_CHART_BEGIN_ZOOM);
    const QRectF plot = kit->PlotRect();
    const QPoint from = (plot.topLeft() + QPointF(plot.width() * 0.25, plot.height() * 0.25)).toPoint();
    const QPoint to = (plot.topLeft() + QPointF(plot.width() * 0.5, plot.height() * 0.75)).toPoint();
    QTest::mousePress(kit, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(kit, to);
    QTest::mouseRelease(kit, Qt::LeftButton, Qt::NoModifier, to);
    const vexal::ChartAxisState& x = kit->Axis(ChartAxis::X);
    const double quarter = (before.max - before.min) / 4;
    EXPECT_NEAR(x.min, before.min + quarter, quarter * 0.05);
    EXPECT_NEAR(x.max, before.min + 2 * quarter, quarter * 0.05);
    EXPECT_EQ(chart.ZoomLevel(), kChart::ZOOM_FREE);

    // A click without a drag does not zoom.
    QTest::mouseClick(kit, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_NEAR(kit->Axis(ChartAxis::X).max, before.min + 2 * quarter, quarter * 0.05);

    chart.OnCommand(vexal::ID_CHART_AUTO_ZOOM);
    EXPECT_EQ(kit->Axis(ChartAxis::X).min, 0);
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
    const QPoint to = from + QPoint(60, 0);
    QTest::mousePress(kit, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(kit, to);
    QTest::mouseRelease(kit, Qt::LeftButton, Qt::NoModifier, to);
    const double shift = 60 / plot.width() * (before.max - before.min);
    EXPECT_NEAR(kit->Axis(ChartAxis::X).min, before.min - shift, shift * 0.05);
    EXPECT_NEAR(kit->Axis(ChartAxis::X).max - kit->Axis(ChartAxis::X).min, before.max - before.min, 1e-9);
    EXPECT_EQ(chart.ZoomLevel(), kChart::ZOOM_FREE);
}

TEST_F(ShownChart, TheCursorReadsOutTheValuesUnderTheMouseInTheAxisFormats)
{
    chart.SetXAxisScale(0, 10);
    chart.SetYAxisScale(-5, 5);
    const QPoint over = kit->ToPixel(2.5, -1.25).toPoint();
    QTest::mouseMove(kit, over);
    EXPECT_TRUE(kit->CursorText().isEmpty()) << "no read-out before the cursor operation";
    chart.OnCommand(vexal::ID_CHART_CURSOR);
    QTest::mouseMove(kit, over + QPoint(1, 0));
    QTest::mouseMove(kit, over);
    const kPoint64f at = kit->ToValue(over);
    EXPECT_EQ(kit->CursorText().toStdString(),
        "x: " + vexal::chart::FormatValue("%.2f", at.x) + "  y: " + vexal::chart::FormatValue("%.2f", at.y));
    EXPECT_NEAR(at.x, 2.5, 0.05);
    QTest::mouseMove(kit, QPoint(1, 1));
    EXPECT_TRUE(kit->CursorText().isEmpty()) << "outside the plot area";
}

TEST_F(ShownChart, SavesItsSeriesAsCsvAndReportsAFailure)
{
    Show(Values(3, 0));
    QTemporaryDir dir;
    const std::string path = dir.filePath("series.csv").toStdString();
    ASSERT_TRUE(chart.SaveData(path, false));
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(),
        QByteArray("series,x,y\r\nSeries 0: Values,0,0\r\nSeries 0: Values,1,7\r\n"
                   "Series 0: Values,2,14\r\n"));
    EXPECT_FALSE(chart.SaveData(dir.filePath("no/such/folder.csv").toStdString(), false));
}

TEST_F(ShownChart, DataFromAWorkerThreadWhileTheWindowTakesItDoesNotDeadlock)
{
    std::atomic<bool> done { false };
    std::atomic<int> accepted { 0 };
    std::thread worker([&] {
        for (int i = 0; i < 300; ++i)
            if (chart.SetData(Values(200, i)) > 0)
                ++accepted;
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const bool finished = done;
    worker.join();
    ASSERT_TRUE(finished) << "the worker did not finish within 20 s";
    QCoreApplication::sendPostedEvents(&chart);
    EXPECT_EQ(accepted, 300);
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
        const std::size_t before = kit->PlotRectCount();
        const QImage image = chart.grab().toImage();
        layouts.push_back(kit->PlotRectCount() - before);
        const int middle = count / 2;
        const QPoint dot = kit->ToPixel(middle, (middle * 7 + 1) % 50).toPoint();
        EXPECT_EQ(image.pixelColor(dot), QColor(255, 0, 0)) << count << " points: the series is drawn";
    }
    EXPECT_EQ(layouts[0], 1u);
    EXPECT_EQ(layouts[1], 1u);
}

// SetRange accepts any finite range with a finite extent, also one narrower than the plot's width
// in pixels over DBL_MAX: its points still land across the plot, not all at one pixel.
TEST_F(ShownChart, PointsOfTheNarrowestAcceptedRangeLandAcrossThePlot)
{
    Show(Values(3, 1));
    constexpr double kExtent = 1e-307; // width / extent overflows a double
    kit->SetData(0, { { 0, 10 }, { kExtent / 2, 25 }, { kExtent, 40 } }, false, false);
    kit->SetRange(ChartAxis::X, 0, kExtent);
    kit->SetRange(ChartAxis::Y, 0, 50);
    ASSERT_EQ(kit->Axis(ChartAxis::X).max, kExtent) << "the range is accepted";
    const QRectF plot = kit->PlotRect();
    const QPointF first = kit->ToPixel(0, 10), middle = kit->ToPixel(kExtent / 2, 25),
                  last = kit->ToPixel(kExtent, 40);
    EXPECT_NEAR(first.x(), plot.left(), 0.5);
    EXPECT_NEAR(middle.x(), plot.center().x(), 0.5);
    EXPECT_NEAR(last.x(), plot.right(), 0.5);
    EXPECT_NEAR(middle.y(), plot.center().y(), 0.5);
    const QImage image = chart.grab().toImage();
    EXPECT_EQ(image.pixelColor(middle.toPoint()), QColor(255, 0, 0)) << "the series drawn through the middle";
}

TEST_F(ShownChart, PaintsABlackBackgroundGridLinesAndSeriesAtTheirPoints)
{
    chart.ShowGrid(1);
    // Centre 10..20, sum 100..200, width 1..5: the sums lie far from the other two series.
    Show(SpotWidths(
        { { (1u << 24) | 2560, 10, 100 }, { (5u << 24) | 5120, 20, 200 }, { (3u << 24) | 3840, 30, 150 } }));
    const QImage image = chart.grab().toImage();
    const QRectF plot = kit->PlotRect();
    EXPECT_EQ(image.pixelColor(2, 2), QColor(0, 0, 0)) << "background";

    const vexal::ChartAxisState& x = kit->Axis(ChartAxis::X);
    const std::vector<double> ticks
        = vexal::chart::Ticks(x.min, x.max, vexal::chart::TickStep(x.max - x.min));
    ASSERT_GE(ticks.size(), 3u);
    const int gridX = static_cast<int>(std::round(kit->ToPixel(ticks[1], 0).x()));
    const int gridY = static_cast<int>(plot.bottom() - 3);
    EXPECT_EQ(image.pixelColor(gridX, gridY), QColor(80, 80, 80)) << "grid line at x " << ticks[1];
    const int betweenX = static_cast<int>(std::round(kit->ToPixel((ticks[1] + ticks[2]) / 2, 0).x()));
    EXPECT_EQ(image.pixelColor(betweenX, gridY), QColor(0, 0, 0)) << "plot area between grid lines";

    const QPoint point = kit->ToPixel(30, 150).toPoint();
    EXPECT_EQ(image.pixelColor(point), QColor(0, 128, 0)) << "the sum series' point (30, 150)";
}

} // namespace
