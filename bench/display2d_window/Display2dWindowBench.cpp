// Run under Xvfb: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb bench_display2d_window
// [seconds per run, default 10] [capacity|paced|bare|demo [PNG of the demo views]: one run only]
//
// A producer thread hands a new 10k-point float array to a shown 800 x 600 kDisplay2dMfc 1,000 times a
// second. Two runs of the display:
// - capacity: the frame-rate info set to 50 / 50, so that the load does not pace it: how many scenes it
//   shows, how long each paint holds the UI thread and how late the UI thread answers;
// - paced: the default frame-rate info (1 to 50 frames/s by the machine's load).
// Beside them, in the same run, two bare QOpenGLWidgets repainted from a 20 ms timer: one drawing the whole
// strip, one drawing it as the display does (the thinned strip and one 4-pixel dot per lit pixel, line and
// point smoothing, alpha blending), the cost of those GL calls alone.
// A third part, "demo", has the load of the README demo's client views: two displays with titles, axes and
// legend on, each offered 100 plots a second of two lines of 201 filled circle markers (as the Free mode
// sends them); it reports the process's CPU and its UI thread's share, from /proc.
// Reported per run: scenes or frames per second; the UI thread's hold per paint (p50, p99, max: the time
// from the delivery of an update request or a display thread event to its return); the delay of an
// event posted every 10 ms to the UI thread (p50, p99). The machine's load (/proc/loadavg and the
// engine's own meter) is printed before and after.
// The heap is set for reuse as the client sets it; with TAVIN_DEFAULT_HEAP=1 it keeps the C library's
// defaults, which give the driver's per-frame buffers fresh pages every frame.
#include "HeapReuse.h"
#include "display2d/Display2dDecimation.h"
#include "display2d/kCpuLoad.h"
#include "display2d/kDisplay2d.h"

#include <GL/gl.h>
#include <QApplication>
#include <QScreen>
#include <QElapsedTimer>
#include <QFile>
#include <QOpenGLWidget>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <vexal/kDisplay2dMfc.h>
#include <vexal/kVisualizerMessages.h>

namespace {

constexpr int kPoints = 10000;

std::vector<float> strip(int phase)
{
    std::vector<float> v(kPoints);
    for (int i = 0; i < kPoints; ++i)
        v[i] = static_cast<float>(std::sin((i + phase) * 0.002) * 100 + (i % 17));
    return v;
}

double percentileOf(std::vector<double>& values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// The UI thread's latency: a timer posts an event stamped with its time every 10 ms.
class LatencyProbe : public QObject {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 777);
    struct Stamped : QEvent {
        explicit Stamped(std::chrono::steady_clock::time_point t)
            : QEvent(kType)
            , at(t)
        {
        }
        std::chrono::steady_clock::time_point at;
    };
    std::vector<double> delays_ms;
    std::atomic<bool> running { true };
    std::thread poster;
    LatencyProbe()
    {
        poster = std::thread([this] {
            while (running) {
                QCoreApplication::postEvent(this, new Stamped(std::chrono::steady_clock::now()));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    void stop()
    {
        running = false;
        poster.join();
    }
    bool event(QEvent* e) override
    {
        if (e->type() != kType)
            return QObject::event(e);
        const auto delay = std::chrono::steady_clock::now() - static_cast<Stamped*>(e)->at;
        delays_ms.push_back(std::chrono::duration<double, std::milli>(delay).count());
        return true;
    }
    double percentile(double p) { return percentileOf(delays_ms, p); }
};

// Times each paint the UI thread delivers: the outermost delivery of an update request (a window paints) or
// the display's thread event (which applies a scene and paints it).
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    std::vector<double> paints_ms;
    bool notify(QObject* receiver, QEvent* e) override
    {
        const QEvent::Type type = e->type();
        const bool paint = type == QEvent::UpdateRequest
            || type == vexal::MessageEventType(kDisplay2dMfc::WM_DISPLAY_THREAD_EVENT);
        if (!paint || depth_ > 0) {
            ++depth_;
            const bool result = QApplication::notify(receiver, e);
            --depth_;
            return result;
        }
        const auto start = std::chrono::steady_clock::now();
        ++depth_;
        const bool result = QApplication::notify(receiver, e);
        --depth_;
        paints_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        return result;
    }

private:
    int depth_ = 0;
};

struct HoldFigures {
    double p50 = 0, p99 = 0, max = 0;
};

HoldFigures holds(std::vector<double> values)
{
    HoldFigures h;
    h.p50 = percentileOf(values, 0.5);
    h.p99 = percentileOf(values, 0.99);
    h.max = values.empty() ? 0 : values.back();
    return h;
}

std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readLine().trimmed().toStdString();
}

void runFor(QApplication& app, double seconds)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000)
        app.processEvents(QEventLoop::AllEvents, 5);
}

class BareWidget : public QOpenGLWidget {
public:
    std::vector<float> xy;
    int frames = 0;
    explicit BareWidget(bool smooth)
        : smooth_(smooth)
    {
        const std::vector<float> y = strip(0);
        for (int i = 0; i < kPoints; ++i) {
            xy.push_back(static_cast<float>(i));
            xy.push_back(y[i]);
        }
    }
    void resizeGL(int width, int height) override
    {
        // What the display draws at this size: the strip thinned per column and one dot per lit pixel.
        const auto* points = reinterpret_cast<const kPoint32f*>(xy.data());
        thinned_.clear();
        dots_.clear();
        vexal::DecimateStrip(points, kPoints, kWorld, width, thinned_);
        vexal::DecimatePoints(points, kPoints, kWorld, width, height, dots_);
    }
    void paintGL() override
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(kWorld.x, kWorld.x + kWorld.width, kWorld.y, kWorld.y + kWorld.height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor4ub(255, 0, 0, 255);
        glEnableClientState(GL_VERTEX_ARRAY);
        if (smooth_) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
            glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
            glEnable(GL_LINE_SMOOTH);
            glEnable(GL_POINT_SMOOTH);
            glPointSize(4);
            glVertexPointer(2, GL_FLOAT, 0, thinned_.data());
            glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(thinned_.size()));
            glVertexPointer(2, GL_FLOAT, 0, dots_.data());
            glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(dots_.size()));
            glDisable(GL_LINE_SMOOTH);
            glDisable(GL_POINT_SMOOTH);
            glDisable(GL_BLEND);
        } else {
            glVertexPointer(2, GL_FLOAT, 0, xy.data());
            glDrawArrays(GL_LINE_STRIP, 0, kPoints);
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        ++frames;
    }

private:
    static constexpr kRect32f kWorld { 0, -150, kPoints, 300 };
    bool smooth_;
    std::vector<kPoint32f> thinned_;
    std::vector<kPoint32f> dots_;
};

struct RunFigures {
    double perSecond = 0; // scenes or frames
    double p50 = 0; // UI latency
    double p99 = 0;
    HoldFigures hold;
    double load = 0; // the engine's meter over the run
    k64u period_us = 0;
    double offered = 0;
};

// A bare widget repainted from a 20 ms timer while the UI thread's latency is probed.
RunFigures runBare(TimingApplication& app, double seconds, bool smooth)
{
    BareWidget bare(smooth);
    bare.resize(800, 600);
    bare.show();
    runFor(app, 0.5);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &bare, [&bare] { bare.update(); });
    timer.start(20);
    kCpuLoad meter = nullptr;
    kCpuLoad_Construct(&meter, nullptr);
    LatencyProbe probe;
    const int framesBefore = bare.frames;
    app.paints_ms.clear();
    runFor(app, seconds);
    probe.stop();
    RunFigures f;
    f.perSecond = (bare.frames - framesBefore) / seconds;
    f.p50 = probe.percentile(0.5);
    f.p99 = probe.percentile(0.99);
    f.hold = holds(app.paints_ms);
    kCpuLoad_Update(meter, &f.load);
    kCpuLoad_Destroy(meter);
    return f;
}

// CPU seconds of the process and of its UI thread (this thread) so far, from /proc.
struct CpuTimes {
    double process = 0;
    double ui = 0;
};

double ticksOf(const char* path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = file.readAll();
    // Fields after the command name in parentheses: utime and stime are the 14th and 15th.
    const int close = line.lastIndexOf(')');
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / sysconf(_SC_CLK_TCK);
}

CpuTimes cpuTimes()
{
    CpuTimes t;
    t.process = ticksOf("/proc/self/stat");
    const std::string task = "/proc/self/task/" + std::to_string(gettid()) + "/stat";
    t.ui = ticksOf(task.c_str());
    return t;
}

// A plot as the Free mode sends it: two lines of 201 points, each a graphic of filled circles.
kPlot freePlot(int frame, int device)
{
    kPlot plot = nullptr;
    kPlot_Construct(&plot);
    const kColor colors[2] = { 0xFFFF0000, 0xFF00FF00 };
    for (int n = 0; n < 2; ++n) {
        kGraphic g = nullptr;
        kPlot_AddGraphic(plot, n == 0 ? "Line 0" : "Line 1", &g);
        k32s pen = 0, brush = 0, marker = 0;
        kGraphic_AddPen(g, colors[n], 1.0f, &pen);
        kGraphic_AddSolidBrush(g, colors[n], &brush);
        kGraphic_AddMarker(g, kMARKER_CIRCLE, 6.0f, &marker);
        kPoint32f* points = nullptr;
        kGraphic_DrawPoints32f(g, pen, brush, marker, 201, &points);
        for (int p = 0; p < 201; ++p) {
            const double x = -400.0 + 4.0 * p;
            const double z = device == 0
                ? 200.0 + 40.0 * std::sin(2 * 3.14159265 * (x / 400.0 + frame / 100.0))
                : 150.0 + (std::fabs(x + 300.0 - std::fmod(4.0 * frame, 600.0)) < 60 ? 80 : 0);
            points[p] = { static_cast<float>(x), static_cast<float>(z - 100.0 * n) };
        }
    }
    kPlot_SetWorld(plot, -500.0f, -500.0f, 1000.0f, 1000.0f);
    kPlot_SetTitles(plot, "Ranges", "X(mm)", "Z(mm)");
    return plot;
}

struct DemoFigures {
    double processCores = 0;
    double uiCores = 0;
    double scenesPerSecond = 0;
};

DemoFigures runDemo(TimingApplication& app, double seconds, const char* screenshot = nullptr)
{
    QWidget host;
    host.resize(800, 900);
    kDisplay2dMfc* views[2] = {};
    for (int i = 0; i < 2; ++i) {
        const kRect32s rect { 0, 450 * i, 800, 450 };
        if (kDisplay2dMfc::Construct(&views[i], 0, vexal::kWS_CHILD | vexal::kWS_VISIBLE, &rect, &host, 0)
            != kOK)
            std::exit(1);
        views[i]->EnableTitles(1);
        views[i]->EnableAxes(1);
        views[i]->EnableLegend(1);
    }
    host.show();
    runFor(app, 0.5);
    std::atomic<bool> producing { true };
    std::thread producer([&] {
        auto next = std::chrono::steady_clock::now();
        int frame = 0;
        while (producing) {
            ++frame;
            for (int i = 0; i < 2; ++i)
                views[i]->SetData(freePlot(frame, i));
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    });
    runFor(app, 0.5);
    k64u shownBefore = 0;
    for (kDisplay2dMfc* v : views)
        shownBefore += kDisplay2d_ScenesShown(static_cast<kDisplay2d>(v->DisplayControl()));
    const CpuTimes before = cpuTimes();
    const auto start = std::chrono::steady_clock::now();
    runFor(app, seconds);
    const CpuTimes after = cpuTimes();
    if (screenshot)
        // Read back from the X server: what the window shows. QWidget::grab() composes the views'
        // framebuffers with their alpha, which the window itself ignores.
        QGuiApplication::primaryScreen()->grabWindow(host.winId()).save(QString::fromLocal8Bit(screenshot));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    k64u shown = 0;
    for (kDisplay2dMfc* v : views)
        shown += kDisplay2d_ScenesShown(static_cast<kDisplay2d>(v->DisplayControl()));
    producing = false;
    producer.join();
    for (kDisplay2dMfc* v : views)
        v->Destroy();
    return { (after.process - before.process) / elapsed, (after.ui - before.ui) / elapsed,
        (shown - shownBefore) / elapsed };
}

// The display under a flood of arrays; capacity: frame-rate info 50 / 50.
RunFigures runDisplay(TimingApplication& app, double seconds, bool capacity)
{
    QWidget host;
    host.resize(800, 600);
    kDisplay2dMfc* display = nullptr;
    const kRect32s rect { 0, 0, 800, 600 };
    if (kDisplay2dMfc::Construct(&display, 0, vexal::kWS_CHILD | vexal::kWS_VISIBLE, &rect, &host, 0) != kOK)
        std::exit(1);
    kDisplay2d engine = static_cast<kDisplay2d>(display->DisplayControl());
    if (capacity) {
        const kDisplay2dFrameRateInfo fixed { 50.0, 50.0, 0.6, 0.8 };
        kDisplay2d_SetFrameRateInfo(engine, &fixed);
    }
    host.show();
    runFor(app, 0.5);

    std::atomic<bool> producing { true };
    std::atomic<long> offered { 0 };
    std::thread producer([&] {
        auto next = std::chrono::steady_clock::now();
        int phase = 0;
        while (producing) {
            kArray1 a = nullptr;
            kArray1_Construct(&a, kTYPE_32F, kPoints);
            const std::vector<float> y = strip(phase += 7);
            std::copy(y.begin(), y.end(), static_cast<float*>(kArray1_Data(a)));
            display->SetData(a);
            ++offered;
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    });
    // Warm-up with data, as the bare widgets have: the first scenes build the driver's shaders.
    runFor(app, 0.5);
    offered = 0;
    kCpuLoad meter = nullptr;
    kCpuLoad_Construct(&meter, nullptr);
    LatencyProbe probe;
    const k64u shownBefore = kDisplay2d_ScenesShown(engine);
    app.paints_ms.clear();
    runFor(app, seconds);
    const k64u shown = kDisplay2d_ScenesShown(engine) - shownBefore;
    producing = false;
    producer.join();
    probe.stop();
    RunFigures f;
    f.perSecond = shown / seconds;
    f.offered = offered / seconds;
    f.p50 = probe.percentile(0.5);
    f.p99 = probe.percentile(0.99);
    f.hold = holds(app.paints_ms);
    f.period_us = kDisplay2d_FramePeriod(engine);
    kCpuLoad_Update(meter, &f.load);
    kCpuLoad_Destroy(meter);
    display->Destroy();
    return f;
}

void printDisplay(const char* name, const RunFigures& f)
{
    std::printf("%s: %.1f scenes/s of %.0f offered/s, frame period %llu us, meter load %.2f\n"
                "    paint hold p50 %.2f ms p99 %.2f ms max %.2f ms; UI latency p50 %.2f ms p99 %.2f ms\n",
        name, f.perSecond, f.offered, static_cast<unsigned long long>(f.period_us), f.load, f.hold.p50,
        f.hold.p99, f.hold.max, f.p50, f.p99);
}

void printBare(const char* name, const RunFigures& f)
{
    std::printf("%s: %.1f frames/s, meter load %.2f\n"
                "    paint hold p50 %.2f ms p99 %.2f ms max %.2f ms; UI latency p50 %.2f ms p99 %.2f ms\n",
        name, f.perSecond, f.load, f.hold.p50, f.hold.p99, f.hold.max, f.p50, f.p99);
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    const char* defaultHeap = std::getenv("TAVIN_DEFAULT_HEAP");
    const bool reuseHeap = !(defaultHeap && std::strcmp(defaultHeap, "1") == 0);
    if (reuseHeap)
        KeepFreedHeapForReuse();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TimingApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const std::string only = argc > 2 ? argv[2] : "";

    std::printf(
        "load before: %s (of %u cores); heap: %s\n", loadAverage().c_str(), std::thread::hardware_concurrency(),
        reuseHeap ? "kept for reuse, as the client sets it" : "the C library's defaults");
    if (only == "capacity") {
        printDisplay("kDisplay2dMfc, capacity (50 / 50)", runDisplay(app, seconds, true));
        std::printf("load after: %s\n", loadAverage().c_str());
        return 0;
    }
    if (only == "paced") {
        printDisplay("kDisplay2dMfc, paced (1 to 50 by load)", runDisplay(app, seconds, false));
        std::printf("load after: %s\n", loadAverage().c_str());
        return 0;
    }
    if (only == "demo") {
        const DemoFigures demo = runDemo(app, seconds, argc > 3 ? argv[3] : nullptr);
        std::printf(
            "demo views (2 x 100 plots/s of 2 x 201 circles): process %.2f cores, UI thread %.2f cores, "
            "%.1f scenes/s in all\n",
            demo.processCores, demo.uiCores, demo.scenesPerSecond);
        std::printf("load after: %s\n", loadAverage().c_str());
        return 0;
    }
    if (only == "bare") {
        printBare("bare QOpenGLWidget as the display draws", runBare(app, seconds, true));
        std::printf("load after: %s\n", loadAverage().c_str());
        return 0;
    }
    const RunFigures capacity = runDisplay(app, seconds, true);
    printDisplay("kDisplay2dMfc, capacity (50 / 50)", capacity);
    const RunFigures plain = runBare(app, seconds, false);
    printBare("bare QOpenGLWidget, whole strip", plain);
    const RunFigures smooth = runBare(app, seconds, true);
    printBare("bare QOpenGLWidget as the display draws", smooth);
    const RunFigures paced = runDisplay(app, seconds, false);
    printDisplay("kDisplay2dMfc, paced (1 to 50 by load)", paced);
    std::printf("capacity against the bare widget drawing as the display does:\n"
                "    scenes/s %.1f (goal >= 47.5); UI latency p99 ratio %.2f (goal <= 1.5); longest paint "
                "ratio %.2f (goal <= 1.5)\n",
        capacity.perSecond, ratio(capacity.p99, smooth.p99), ratio(capacity.hold.max, smooth.hold.max));
    std::printf(
        "    against the bare widget drawing the whole strip: UI latency p99 ratio %.2f, longest paint "
        "ratio %.2f\n",
        ratio(capacity.p99, plain.p99), ratio(capacity.hold.max, plain.hold.max));
    const DemoFigures demo = runDemo(app, seconds);
    std::printf("demo views (2 x 100 plots/s of 2 x 201 circles): process %.2f cores, UI thread %.2f cores, "
                "%.1f scenes/s in all\n",
        demo.processCores, demo.uiCores, demo.scenesPerSecond);
    std::printf("load after: %s\n", loadAverage().c_str());
    return 0;
}
