// Run under Xvfb: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb bench_display2d_window
// [seconds] A producer thread hands a new 10k-point float array to a shown 800 x 600 kDisplay2dMfc 1,000
// times a second. Reported: scenes shown per second, the load the engine's meter read, and the delay of an
// event posted every 10 ms to the UI thread (p50, p99); then the same for a bare QOpenGLWidget drawing the
// same strip from a 20 ms timer, and for a bare widget drawing it as the display does (the thinned strip
// and one 4-pixel dot per lit pixel, line and point smoothing on, alpha blending): the cost of those GL
// calls alone.
#include "display2d/Display2dDecimation.h"
#include "display2d/kCpuLoad.h"
#include "display2d/kDisplay2d.h"

#include <GL/gl.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLWidget>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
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
    double percentile(double p)
    {
        if (delays_ms.empty())
            return 0;
        std::sort(delays_ms.begin(), delays_ms.end());
        return delays_ms[std::min(delays_ms.size() - 1, static_cast<size_t>(p * delays_ms.size()))];
    }
};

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

struct BareFigures {
    double framesPerSecond;
    double p50;
    double p99;
};

// A bare widget repainted from a 20 ms timer while the UI thread's latency is probed.
BareFigures runBare(QApplication& app, double seconds, bool smooth)
{
    BareWidget bare(smooth);
    bare.resize(800, 600);
    bare.show();
    runFor(app, 0.5);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &bare, [&bare] { bare.update(); });
    timer.start(20);
    LatencyProbe probe;
    const int framesBefore = bare.frames;
    runFor(app, seconds);
    probe.stop();
    return { (bare.frames - framesBefore) / seconds, probe.percentile(0.5), probe.percentile(0.99) };
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;

    QWidget host;
    host.resize(800, 600);
    kDisplay2dMfc* display = nullptr;
    const kRect32s rect { 0, 0, 800, 600 };
    if (kDisplay2dMfc::Construct(&display, 0, vexal::kWS_CHILD | vexal::kWS_VISIBLE, &rect, &host, 0) != kOK)
        return 1;
    host.show();
    runFor(app, 0.5);
    kDisplay2d engine = static_cast<kDisplay2d>(display->DisplayControl());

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
    runFor(app, seconds);
    const k64u shown = kDisplay2d_ScenesShown(engine) - shownBefore;
    producing = false;
    producer.join();
    probe.stop();
    k64f load = 0;
    kCpuLoad_Update(meter, &load);
    std::printf("kDisplay2dMfc: %.1f scenes/s of %.0f offered/s, load %.2f, frame period %llu us, UI latency "
                "p50 %.2f ms "
                "p99 %.2f ms\n",
        shown / seconds, offered / seconds, load,
        static_cast<unsigned long long>(kDisplay2d_FramePeriod(engine)), probe.percentile(0.5),
        probe.percentile(0.99));
    const double displayP99 = probe.percentile(0.99);
    display->Destroy();

    const BareFigures bare = runBare(app, seconds, false);
    std::printf("bare QOpenGLWidget: %.1f frames/s, UI latency p50 %.2f ms p99 %.2f ms\n",
        bare.framesPerSecond, bare.p50, bare.p99);
    std::printf("latency p99 ratio %.2f\n", bare.p99 > 0 ? displayP99 / bare.p99 : 0.0);
    const BareFigures smooth = runBare(app, seconds, true);
    std::printf(
        "bare QOpenGLWidget, the display's smoothing: %.1f frames/s, UI latency p50 %.2f ms p99 %.2f ms\n",
        smooth.framesPerSecond, smooth.p50, smooth.p99);
    std::printf("latency p99 ratio to it %.2f\n", smooth.p99 > 0 ? displayP99 / smooth.p99 : 0.0);
    kCpuLoad_Destroy(meter);
    return 0;
}
