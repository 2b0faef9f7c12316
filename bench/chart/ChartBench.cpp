// kChart (800 x 600 client, axes, grid, legend) painting one line series of n points into an
// image, beside a bare QPainter drawing the same points as a polyline (same pen, antialiased) into
// an image of the same size, with the pixel positions worked out beforehand. Goal: at 50,000
// points the chart's paint takes at most twice the bare polyline. The chart used to lay its plot
// area out (every Y tick label formatted and measured) once per point.
#include "ChartWidget.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>
#include <vector>
#include <vexal/kChart.h>

namespace {

constexpr int kWidth = 800, kHeight = 600;

// A noisy wave over x = 0 .. n - 1.
std::vector<kPoint64f> series(std::size_t n)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> noise(-10, 10);
    std::vector<kPoint64f> points(n);
    for (std::size_t i = 0; i < n; ++i)
        points[i] = { double(i), 100 * std::sin(double(i) * 12.0 / double(n)) + noise(random) };
    return points;
}

struct Chart {
    kChart chart;
    vexal::ChartWidget* kit = nullptr;
    explicit Chart(std::size_t n)
    {
        const kRect32s rect { 0, 0, kWidth, kHeight };
        chart.CreateEx(0, 0, &rect, nullptr, 0);
        kit = static_cast<vexal::ChartWidget*>(chart.Graph());
        chart.SetXAxisFormatString("%.0f");
        chart.SetYAxisFormatString("%.1f");
        chart.ShowGrid(1);
        chart.ShowLegend(1);
        const std::vector<kPoint64f> points = series(n);
        const int s = chart.AddDataSeries("Series 0: Values", 0xFFFF0000u);
        chart.SetChartType(s, kChart::CHART_TYPE_LINE, false);
        chart.NewDataPoints(s, static_cast<int>(n), points.data());
        chart.SetXAxisScale(-0.05 * double(n), 1.05 * double(n));
        chart.SetYAxisScale(-130, 130);
    }
};

void BM_ChartPaint(benchmark::State& state)
{
    Chart c(static_cast<std::size_t>(state.range(0)));
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        c.kit->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["layouts_per_paint"]
        = benchmark::Counter(double(c.kit->PlotRectCount()), benchmark::Counter::kAvgIterations);
}

void BM_BarePolyline(benchmark::State& state)
{
    Chart c(static_cast<std::size_t>(state.range(0)));
    const QRectF plot = c.kit->PlotRect();
    std::vector<QPointF> pixels;
    for (const kPoint64f& p : c.kit->Series()[0].points)
        pixels.push_back(c.kit->ToPixel(p.x, p.y));
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::black);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setClipRect(plot);
        painter.setPen(QPen(QColor(255, 0, 0), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(pixels.data(), static_cast<int>(pixels.size()));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

BENCHMARK(BM_BarePolyline)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChartPaint)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
