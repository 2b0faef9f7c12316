// Shows every visualizer of the library with sample data. With --screenshot FILE it writes
// the window to a PNG file and exits (used under Xvfb to look at the views).
#include "common/SampleData.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QPixmap>
#include <QVBoxLayout>
#include <cstdio>
#include <vector>
#include <vexal/kDisplay2dMfc.h>
#include <vexal/kMultiView.h>
#include <vexal/kSubnetCtrl.h>
#include <vexal/kVisualizerMessages.h>

namespace {

std::vector<vexal::NetInterfaceAddress> galleryInterfaces()
{
    return {
        { "lo", true, true, 0x7F000001, 0xFF000000 },
        { "enp3s0", false, true, 0xC0A80A05, 0xFFFFFF00 },
        { "wlp2s0", false, true, 0x0A000217, 0xFF000000 },
    };
}

struct Gallery {
    QWidget window;
    QGridLayout* grid = new QGridLayout(&window);
    std::vector<kMultiView*> views;
    kSubnetCtrl subnet { &galleryInterfaces };

    ~Gallery()
    {
        for (kMultiView* v : views)
            v->Destroy();
    }

    QGroupBox* Box(const char* title, int row, int column)
    {
        auto* box = new QGroupBox(QString::fromLatin1(title), &window);
        box->setLayout(new QVBoxLayout);
        grid->addWidget(box, row, column);
        return box;
    }

    kMultiView* View(const char* title, kVisualizerType type, int row, int column)
    {
        QGroupBox* box = Box(title, row, column);
        kMultiView* view = nullptr;
        const kRect32s rect { 0, 0, 300, 220 };
        if (!kSUCCESS(kMultiView::Construct(&view, type, vexal::kWS_EX_CLIENTEDGE,
                vexal::kWS_CHILD | vexal::kWS_VISIBLE, &rect, box, 0))) {
            std::fprintf(stderr, "cannot make a view of type %d\n", int(type));
            return nullptr;
        }
        box->layout()->addWidget(view->Window());
        views.push_back(view);
        return view;
    }

    void Offer(kMultiView* view, kObject data)
    {
        if (!view || view->Visualizer()->SetData(data) <= 0)
            kData_Dispose(data);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int shotAt = args.indexOf(QStringLiteral("--screenshot"));

    Gallery g;
    g.window.setWindowTitle(QStringLiteral("Vexal gallery"));
    g.window.resize(1200, 760);

    kMultiView* text = g.View("Text view (4)", kVISUALIZER_TEXT_VIEW, 0, 0);
    g.Offer(text,
        sample::String("Sensor 1234: running\nExposure: 120 us\nFrames: 40213\nDropped: 0\n"
                       "Encoder: 1048576\nInputs: 0x0003"));

    kMultiView* props = g.View("Property table (3): name/value lists", kVISUALIZER_PROPERTY_TABLE, 0, 1);
    g.Offer(props,
        sample::NameValueList({ { "Serial", "1234" }, { "Mode", "Free" }, { "Exposure", "120" },
            { "Frame rate", "200.0" }, { "Temperature", "41.5" } }));

    kMultiView* points = g.View("Property table (3): 32-bit float points", kVISUALIZER_PROPERTY_TABLE, 0, 2);
    g.Offer(points,
        sample::Points32f({ { 1.5f, 2.25f }, { k32F_NULL, 4.0f }, { -3.0f, 0.5f }, { 10.0f, 20.0f } }));

    kMultiView* stats = g.View("Property table (3): distributions", kVISUALIZER_PROPERTY_TABLE, 1, 0);
    g.Offer(stats,
        sample::Distributions({ sample::Distribution("Prof: pipeline", 140, 1000000, 100, 200, 150),
            sample::Distribution("Frames", 7, 12, 1, 9, 5) }));

    kMultiView* plot = g.View("2-D display (5) with profile pane", kVISUALIZER_DISPLAY_2D, 1, 1);
    if (plot) {
        kDisplay2dMfc* display = kDisplay2dMfc::FromVisualizer(plot->Visualizer());
        display->EnableTitles(1);
        display->EnableAxes(1);
        display->EnableLegend(1);
        g.Offer(plot, sample::Values16u({ 100, 120, 65535, 180, 175, 150 }));
        display->SetProfilingType(kDISPLAY2D_PROFILING_HORIZONTAL);
    }

    QGroupBox* subnetBox = g.Box("Network-interface selector", 1, 2);
    g.subnet.Create(QRect(10, 30, 340, 100), subnetBox, 1);

    g.window.show();
    // Let the views take their data (the text view hands over every 50 ms).
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 400)
        app.processEvents(QEventLoop::AllEvents, 50);

    if (shotAt >= 0 && shotAt + 1 < args.size()) {
        const QString file = args[shotAt + 1];
        if (!g.window.grab().save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        return 0;
    }
    return app.exec();
}
