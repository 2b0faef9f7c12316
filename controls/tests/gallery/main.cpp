// Shows every visualizer of the library with sample data. With --screenshot FILE it writes
// the window to a PNG file and exits (used under Xvfb to look at the views). With --image-display it
// shows the image display scenario alone, and its screenshot is of the whole screen.
#include "common/MeshSamples.h"
#include "common/SampleData.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include <vexal/kChart.h>
#include <vexal/kDisplay.h>
#include <vexal/kDisplay2dMfc.h>
#include <vexal/kMesh.h>
#include <vexal/kMultiView.h>
#include <vexal/kSubnetCtrl.h>
#include <vexal/kVisualizerMessages.h>

namespace {

// A fixed list for the selector, so it does not depend on the adapters of the machine. The first
// octet is in the high byte: the mask 0xFFFFFF00 is a 24-bit prefix.
std::vector<vexal::NetInterfaceAddress> galleryInterfaces()
{
    return {
        { "lo", true, true, 0x7F000001, 0xFF000000 },
        { "enp3s0", false, true, 0xC0A80A05, 0xFFFFFF00 },
        { "wlp2s0", false, true, 0x0A000217, 0xFF000000 },
    };
}

// Holds the window and the views placed in it. The destructor's body runs before any member goes,
// so the views are destroyed while their boxes and the window still exist.
struct Gallery {
    QWidget window;
    QGridLayout* grid = new QGridLayout(&window);
    std::vector<kMultiView*> views;
    // Declared after the window and so destroyed before it, while the box given to Create still
    // exists.
    kSubnetCtrl subnet { &galleryInterfaces };

    ~Gallery()
    {
        for (kMultiView* v : views)
            v->Destroy();
    }

    QGroupBox* Box(const char* title, int row, int column)
    {
        // The window is the parent, so Qt deletes the box with it.
        auto* box = new QGroupBox(QString::fromLatin1(title), &window);
        box->setLayout(new QVBoxLayout);
        grid->addWidget(box, row, column);
        return box;
    }

    // Makes a titled box with a view in it and records the view for the destructor. Returns null
    // on failure, so callers test the result or hand it to Offer, which accepts null.
    kMultiView* View(const char* title, kVisualizerType type, int row, int column)
    {
        QGroupBox* box = Box(title, row, column);
        kMultiView* view = nullptr;
        const kRect32s rect { 0, 0, 300, 220 };
        // The box is already in the grid at this point, so a failed view leaves an empty titled
        // box behind. The rectangle is only a starting size, as the layout below resizes the
        // view's window.
        if (!kSUCCESS(kMultiView::Construct(&view, type, vexal::kWS_EX_CLIENTEDGE,
                vexal::kWS_CHILD | vexal::kWS_VISIBLE, &rect, box, 0))) {
            std::fprintf(stderr, "cannot make a view of type %d\n", int(type));
            return nullptr;
        }
        box->layout()->addWidget(view->Window());
        views.push_back(view);
        return view;
    }

    // Passes `data` on and settles who owns it. A positive result from SetData means that the view
    // has taken it; with any other result, or with no view, it is disposed of here. Either way the
    // caller must not dispose of it afterwards.
    void Offer(kMultiView* view, kObject data)
    {
        if (!view || view->Visualizer()->SetData(data) <= 0)
            kData_Dispose(data);
    }
};

/* A plot of three series (a profile line, its peaks as dots, a fitted line) and text labels. */
kPlot ChartSample()
{
    kPlot plot = nullptr;
    kPlot_Construct(&plot);
    kPlot_SetTitles(plot, "Profile", "Position (mm)", "Height (mm)");
    kPlot_SetWorld(plot, -1, -2, 22, 5.5f);
    // 41 samples spaced 0.5 apart run from 0 to 20, the same span as the fitted line further down.
    kPoint32f profile[41];
    for (int i = 0; i <= 40; ++i)
        profile[i] = { i * 0.5f, static_cast<k32f>(std::sin(i * 0.3) + 0.3 * std::cos(i * 0.9)) };
    // The peaks and the valley: samples higher (lower) than both neighbours beyond +-1.
    std::vector<kPoint32f> extremes;
    // The first and last samples are left out because each test reads both neighbours. The
    // comparison is strict on the left only, so a flat top of two equal samples counts once, at
    // its first sample.
    for (int i = 1; i < 40; ++i) {
        const k32f y = profile[i].y;
        const bool peak = y > profile[i - 1].y && y >= profile[i + 1].y && y > 1;
        const bool valley = y < profile[i - 1].y && y <= profile[i + 1].y && y < -1;
        if (peak || valley)
            extremes.push_back(profile[i]);
    }

    kGraphic g = nullptr;
    k32s pen = 0, brush = 0, marker = 0, font = 0;
    kPoint32f* p = nullptr;
    kPlot_AddGraphic(plot, "Profile", &g);
    kGraphic_AddPen(g, 0xFF40A0FFu, 2, &pen);
    // The call hands back room for its points through `p`, and they are written afterwards. The
    // count asked for must match the number copied: 41 here, extremes.size() for the dots.
    kGraphic_DrawPolyline32f(g, pen, 41, &p);
    std::copy(std::begin(profile), std::end(profile), p);
    kPlot_AddGraphic(plot, "Extremes", &g);
    kGraphic_AddPen(g, 0xFFFFFF00u, 1, &pen);
    kGraphic_AddMarker(g, kMARKER_CIRCLE, 3, &marker);
    kGraphic_DrawPoints32f(g, pen, 0, marker, extremes.size(), &p);
    std::copy(extremes.begin(), extremes.end(), p);
    kPlot_AddGraphic(plot, "Fit", &g);
    kGraphic_AddPen(g, 0xFFFF4040u, 1, &pen);
    kGraphic_DrawPolyline32f(g, pen, 2, &p);
    p[0] = { 0, -0.6f };
    p[1] = { 20, 0.8f };
    // Each graphic replaces the labels of the one before, so the texts go with the last.
    kGraphic_AddFont(g, kFONT_FAMILY_SANS, kFONT_STYLE_NORMAL, 8, &font);
    kGraphic_AddSolidBrush(g, 0xFFFFFFFFu, &brush);
    // Every extreme lies beyond +-1, so the sign of y is enough to tell a peak from a valley. A
    // peak at 1.20 has its label's bottom at 1.35; a valley at -1.20 has its label's top at -1.35.
    for (const kPoint32f& e : extremes) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", e.y);
        const bool peak = e.y > 0;
        kGraphic_DrawString32f(
            g, font, brush, e.x, e.y + (peak ? 0.15f : -0.15f), 0, peak ? kANCHOR_BOTTOM : kANCHOR_TOP, text);
    }
    return plot;
}

// The image display scenario: a false-colour 16-bit image with overlays, a row profile in the
// pane below and the exposure indicator. Its screenshot is of the whole screen, as the indicator
// is a window of its own.
int showImageDisplay(QApplication& app, const QString& shotFile)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Vexal gallery: image display"));
    window.resize(760, 620);
    window.move(40, 40);
    auto* layout = new QVBoxLayout(&window);
    kMultiView* view = nullptr;
    const kRect32s rect { 0, 0, 740, 600 };
    if (!kSUCCESS(kMultiView::Construct(&view, kVISUALIZER_DISPLAY, vexal::kWS_EX_CLIENTEDGE,
            vexal::kWS_CHILD | vexal::kWS_VISIBLE, &rect, &window, 0)))
        return 1;
    layout->addWidget(view->Window());
    // The cast relies on the type passed to Construct, kVISUALIZER_DISPLAY.
    auto* display = static_cast<kDisplay*>(view->Visualizer());

    const int w = 360, h = 240;
    kImage heights = nullptr;
    kImage_Construct(&heights, kTYPE_16U, w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<k16u*>(kImage_RowAt(heights, y));
        for (int x = 0; x < w; ++x) {
            const double dx = x - 200.0, dy = y - 110.0;
            // Rings that fade with distance from (200, 110), on a slope rising to the right. At
            // the centre the value is 30000 + 25000 + 40 * 200 = 63000. The clamp below keeps the
            // conversion to 16 bits in range wherever the sum goes further.
            const double v = 30000
                + 25000 * std::cos(std::sqrt(dx * dx + dy * dy) / 18.0)
                    * std::exp(-(dx * dx + dy * dy) / 40000.0)
                + 40 * x;
            // The strict comparisons give a block of 39 x 39 null pixels, x 21 to 59 and y 181 to
            // 219. The "no data" label is placed just below it, at y 224.
            row[x] = (x > 20 && x < 60 && y > 180 && y < 220)
                ? k16U_NULL
                : static_cast<k16u>(std::clamp(v, 0.0, 65000.0));
        }
    }
    kPlot plot = nullptr;
    kPlot_Construct(&plot);
    kPlot_Add(plot, heights);
    kGraphic marks = nullptr;
    kPlot_AddGraphic(plot, "marks", &marks);
    k32s white = 0, yellowPen = 0, redPen = 0, font = 0, cross = 0, circle = 0;
    kGraphic_AddSolidBrush(marks, 0xFFFFFFFFu, &white);
    kGraphic_AddPen(marks, 0xFFFFFF00u, 2, &yellowPen);
    kGraphic_AddPen(marks, 0xFFFF3030u, 1, &redPen);
    kGraphic_AddFont(marks, 1, 1, 10, &font);
    kGraphic_AddMarker(marks, kMARKER_CROSS, 8, &cross);
    kGraphic_AddMarker(marks, kMARKER_CIRCLE, 5, &circle);
    kRect32s* box = nullptr;
    kGraphic_DrawRects32s(marks, yellowPen, 0, 1, &box);
    // Centred on the rings: 150 + 50 = 200 and 60 + 50 = 110. The 50 x 50 ellipse at (175, 85) has
    // the same centre.
    box[0] = { 150, 60, 100, 100 };
    kRect32s* ring = nullptr;
    kGraphic_DrawEllipses32s(marks, redPen, 0, 1, &ring);
    ring[0] = { 175, 85, 50, 50 };
    kRotatedRect32s* turned = nullptr;
    kGraphic_DrawRotatedRects32s(marks, redPen, 0, 1, &turned);
    turned[0] = { 300, 60, 60, 16, 30 };
    kPoint32s* line = nullptr;
    kGraphic_DrawPolyline32s(marks, yellowPen, 5, &line);
    const kPoint32s path[5] = { { 10, 20 }, { 60, 40 }, { 100, 25 }, { 130, 70 }, { 170, 30 } };
    std::copy(path, path + 5, line);
    kPoint32s* crosses = nullptr;
    kGraphic_DrawPoints32s(marks, redPen, 0, cross, 3, &crosses);
    crosses[0] = { 40, 120 }, crosses[1] = { 70, 140 }, crosses[2] = { 100, 120 };
    kPoint32s* dots = nullptr;
    kGraphic_DrawPoints32s(marks, yellowPen, white, circle, 2, &dots);
    dots[0] = { 300, 180 }, dots[1] = { 330, 200 };
    kGraphic_DrawString32s(marks, font, white, 150, 44, 0, 1, "Target 1");
    kGraphic_DrawString32s(marks, font, white, 24, 224, 0, 1, "no data");
    // The same ownership rule as in Gallery::Offer: the plot is still ours unless the result is
    // positive.
    if (display->SetData(plot) <= 0)
        kData_Dispose(plot);

    display->EnableExposureIndicator(1);
    tagIMAGEPARAMS params { 1, 0, 0, w, h, w, h, 110 };
    display->Draw(heights, params, 1);
    window.show();
    window.activateWindow();
    QElapsedTimer t;
    t.start();
    // Layout and painting arrive through the event loop, which app.exec() has not started yet, so
    // it is run by hand for a while. The click below needs the view in its place, as its position
    // is worked out from the view.
    while (t.elapsed() < 300)
        app.processEvents(QEventLoop::AllEvents, 50);
    display->OnCommand(kDisplay::ID_PROFILE_HORIZONTAL);
    // A posted event must be on the heap, since Qt deletes it after delivery. It waits for the
    // next processEvents, so the click sent below reaches the display first.
    QCoreApplication::postEvent(display, new vexal::kMessageEvent(kDisplay::WM_APP_ACTIVE, 1));
    // The image's ring centre, so the row clicked is 110, through the highest part of the pattern.
    const QPoint row = display->ImageToView({ 200, 110 }, kDisplay::CENTER);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(row), QPointF(display->mapToGlobal(row)),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns and takes no ownership, which is why these events can
    // live on the stack. The press lists the left button as held; the release lists none.
    QCoreApplication::sendEvent(display, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(row), QPointF(display->mapToGlobal(row)),
        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(display, &release);
    t.restart();
    while (t.elapsed() < 500)
        app.processEvents(QEventLoop::AllEvents, 50);

    int result = 0;
    if (!shotFile.isEmpty()) {
        // A failed save only sets the result instead of returning, so the view is still destroyed
        // below.
        if (!QGuiApplication::primaryScreen()->grabWindow(0).save(shotFile, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(shotFile));
            result = 1;
        }
    } else {
        result = app.exec();
    }
    // No Gallery looks after this view, so it is destroyed by hand, before its parent window goes
    // out of scope.
    view->Destroy();
    return result;
}

/* A 16-bit height image with a ridge and a few missing (null) pixels, shown in false colour. */
kImage ImageSample()
{
    kImage image = nullptr;
    kImage_Construct(&image, kTYPE_16U, 160, 120);
    for (k32u y = 0; y < 120; ++y)
        for (k32u x = 0; x < 160; ++x) {
            // The crest swings 20 pixels either side of x = 80 as y changes. x is unsigned, so it
            // is converted before 80 is subtracted; otherwise it would wrap left of the crest. The
            // largest possible value is 200 + 3000 + 4 * 119 = 3676, well inside 16 bits.
            const double ridge
                = std::exp(-std::pow((static_cast<double>(x) - 80 - 20 * std::sin(y * 0.08)) / 18, 2));
            *static_cast<k16u*>(kImage_At(image, x, y)) = static_cast<k16u>(200 + 3000 * ridge + 4 * y);
        }
    // Runs after the fill, which would otherwise overwrite the nulls: 15 pixels of row 30, x 120
    // to 134.
    for (k32u x = 120; x < 135; ++x)
        *static_cast<k16u*>(kImage_At(image, x, 30)) = k16U_NULL;
    kData_SetLabel(image, "Heights");
    return image;
}

// A click in the middle of the display's plot places the profile cursor there.
void ClickMiddle(kDisplay2dMfc* display)
{
    QWidget* plot = display->PlotWidget();
    // The centre is in the plot widget's own coordinates, and the events go to that widget, not to
    // the display around it. It depends on the widget's current size, so the window must have been
    // laid out before this is called.
    const QPointF at = QRectF(plot->rect()).center();
    QMouseEvent press(
        QEvent::MouseButtonPress, at, plot->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(plot, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, plot->mapToGlobal(at), Qt::LeftButton, {}, {});
    QCoreApplication::sendEvent(plot, &release);
}

} // namespace

int main(int argc, char** argv)
{
    // OpenGL views keep their lists and textures when a view moves to another window.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Must come after the attribute above, which Qt wants set before the application object
    // exists.
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // -1 when the option is absent. The file name is the argument after it; when that is missing,
    // the tests of shotAt + 1 fail and the gallery stays open as if no screenshot had been asked
    // for.
    const int shotAt = args.indexOf(QStringLiteral("--screenshot"));
    if (args.contains(QStringLiteral("--image-display")))
        return showImageDisplay(app, shotAt >= 0 && shotAt + 1 < args.size() ? args[shotAt + 1] : QString());

    // Declared after the application and so destroyed before it, as widgets must not outlive the
    // QApplication.
    Gallery g;
    g.window.setWindowTitle(QStringLiteral("Vexal gallery"));
    g.window.resize(1200, 1000);

    kMultiView* text = g.View("Text view (4)", kVISUALIZER_TEXT_VIEW, 0, 0);
    g.Offer(text,
        sample::String("Sensor 1234: running\nExposure: 120 us\nFrames: 40213\nDropped: 0\n"
                       "Encoder: 1048576\nInputs: 0x0003"));

    kMultiView* props = g.View("Property table (3): name/value lists", kVISUALIZER_PROPERTY_TABLE, 0, 1);
    g.Offer(props,
        sample::NameValueList({ { "Serial", "1234" }, { "Mode", "Free" }, { "Exposure", "120" },
            { "Frame rate", "200.0" }, { "Temperature", "41.5" } }));

    kMultiView* points = g.View("Property table (3): 32-bit float points", kVISUALIZER_PROPERTY_TABLE, 0, 2);
    // The second point has a null x beside a valid y, so the table also has a missing value to
    // show.
    g.Offer(points,
        sample::Points32f({ { 1.5f, 2.25f }, { k32F_NULL, 4.0f }, { -3.0f, 0.5f }, { 10.0f, 20.0f } }));

    kMultiView* stats = g.View("Property table (3): distributions", kVISUALIZER_PROPERTY_TABLE, 1, 0);
    g.Offer(stats,
        sample::Distributions({ sample::Distribution("Prof: pipeline", 140, 1000000, 100, 200, 150),
            sample::Distribution("Frames", 7, 12, 1, 9, 5) }));

    kMultiView* plot = g.View("2-D display (5): titles, axes, grid, legend", kVISUALIZER_DISPLAY_2D, 1, 1);
    // The display is used directly here, so a failed view has to be skipped; Offer alone would
    // cope with null.
    if (plot) {
        kDisplay2dMfc* display = kDisplay2dMfc::FromVisualizer(plot->Visualizer());
        display->EnableTitles(1);
        display->EnableAxes(1);
        display->EnableGrid(1);
        display->EnableLegend(1);
        g.Offer(plot, ChartSample());
    }

    kMultiView* picture
        = g.View("2-D display (5): image, profile cursor and pane", kVISUALIZER_DISPLAY_2D, 2, 1);
    // Stays null if the view could not be made, and is tested again below before the profile
    // cursor is placed.
    kDisplay2dMfc* pictureDisplay = picture ? kDisplay2dMfc::FromVisualizer(picture->Visualizer()) : nullptr;
    if (pictureDisplay) {
        pictureDisplay->SetProfilingType(kDISPLAY2D_PROFILING_HORIZONTAL);
        g.Offer(picture, ImageSample());
    }

    kMultiView* chartView = g.View("Chart (2): three series with labels", kVISUALIZER_CHART, 2, 0);
    if (chartView) {
        auto* chart = static_cast<kChart*>(chartView->Visualizer());
        chart->ShowGrid(1);
        g.Offer(chartView, ChartSample());
    }

    kMultiView* meshView = g.View("Mesh view (0): terrain coloured by height", kVISUALIZER_MESH, 2, 2);
    g.Offer(meshView, sample::Terrain(60, 60, [](std::size_t j, std::size_t i) {
        // A bump in the middle of the grid with ripples along j. The indices are unsigned, so they
        // become double before 30 is subtracted. At j = i = 30 the height is 40 + 4 * sin(10),
        // about 37.8, cut to 37.
        const double x = (double(j) - 30) / 8, z = (double(i) - 30) / 8;
        return k16s(40 * std::exp(-(x * x + z * z) / 2) + 4 * std::sin(double(j) / 3));
    }));

    QGroupBox* subnetBox = g.Box("Network-interface selector", 1, 2);
    // Placed in the box by an explicit rectangle; unlike the views, it is not added to the box's
    // layout.
    g.subnet.Create(QRect(10, 30, 340, 100), subnetBox, 1);

    g.window.show();
    // Let the views take their data (the text view hands over every 50 ms).
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 400)
        app.processEvents(QEventLoop::AllEvents, 50);
    if (pictureDisplay) {
        pictureDisplay->EnableAxes(1);
        // Comes after the first run of the event loop, when the plot widget has its final size,
        // and is followed by another so that the result of the click is painted.
        ClickMiddle(pictureDisplay);
        t.restart();
        while (t.elapsed() < 300)
            app.processEvents(QEventLoop::AllEvents, 50);
    }
    if (meshView) {
        static_cast<kMesh*>(meshView->Visualizer())->CreateColorRamp();
        app.processEvents();
    }

    if (shotAt >= 0 && shotAt + 1 < args.size()) {
        const QString file = args[shotAt + 1];
        // grab renders the window's own widgets, not the screen, so other windows do not show in
        // the picture. Returning from here lets the Gallery destroy its views.
        if (!g.window.grab().save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        return 0;
    }
    return app.exec();
}
