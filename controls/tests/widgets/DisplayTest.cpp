/*
 * Drives a live image display and its helper widgets with synthetic input, then checks what they
 * report and what a grab of the window shows. A typical display test opens a Host, hands its
 * display an image, plot or graphic, lets pending events run with Settle, and compares pixels,
 * rectangles or callback records with values worked out by hand. Triggered menu actions and
 * SendMouse events act at once, while posted messages and layout need the event loop first.
 * Objects given to SetData pass to the display when it accepts them; those given to Draw stay with
 * the test.
 */
#include "CArrowIndicator.h"
#include "CZoomDlg.h"
#include "CachedScrollBar.h"
#include "HeapCount.h"
#include "common/SampleData.h"

#include <QBuffer>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <tuple>
#include <vexal/kDisplay.h>
#include <vexal/kDisplay2dMfc.h>
#include <vexal/kMultiView.h>
#include <vexal/kVisualizerMessages.h>

namespace {

// A top-level window holding one display, recording the messages the display posts to it.
class Host : public QWidget {
public:
    explicit Host(QSize client = { 300, 200 })
    {
        resize(client);
        display = new kDisplay();
        // The display is created as a child of this window and goes with it, which is why no test
        // deletes it. There is no layout: a test that resizes the host has to resize the display
        // too.
        display->Create(
            0, vexal::kWS_CHILD | vexal::kWS_VISIBLE, { 0, 0, client.width(), client.height() }, this, 0);
        show();
        QCoreApplication::processEvents();
    }
    bool event(QEvent* e) override
    {
        // The message is posted, so the count moves only while events are processed; call Settle
        // before reading sizeChanges.
        if (e->type() == vexal::MessageEventType(vexal::WM_IMAGE_SIZE_CHANGED))
            ++sizeChanges;
        return QWidget::event(e);
    }
    // Handling one event may post another, so a single round might stop halfway; five rounds let
    // such chains run out.
    void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    kDisplay* display;
    int sizeChanges = 0;
};

// A grey image whose pixel (x, y) is (x + y * step) & 255, or a fill value.
kImage Grey(int width, int height, int step = 1, int fill = -1)
{
    kImage image = nullptr;
    kImage_Construct(&image, kTYPE_8U, width, height);
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<k8u*>(kImage_RowAt(image, y));
        // A fill of 0 is a real fill (black); only a negative one selects the gradient. The
        // gradient wraps at 256: with step 1, pixel (200, 100) is 300 & 255 = 44.
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<k8u>(fill >= 0 ? fill : (x + y * step) & 255);
    }
    return image;
}

// The order of the items matters: the display numbers its layers by the order of the images in the
// plot, passing over graphics.
kPlot PlotOf(std::initializer_list<kObject> items)
{
    kPlot plot = nullptr;
    kPlot_Construct(&plot);
    for (kObject item : items)
        kPlot_Add(plot, item);
    return plot;
}

// Pixels come back with red in the lowest byte, green in the next and blue in bits 16 to 23, so
// 0x0000FF is pure red.
k32u Red(k32u rgb)
{
    return rgb & 0xFF;
}

class Recorder : public kVisualizerCallback {
public:
    kStatus CursorUpdated(kVisualizer* sender) override
    {
        kString text = nullptr;
        kString_Construct(&text, "");
        sender->CursorInfo(text);
        cursor = kString_Chars(text);
        kData_Dispose(text);
        return kOK;
    }
    kStatus ProfileUpdated(kVisualizer*) override
    {
        ++profiles;
        return kOK;
    }
    kStatus ProfileModeChanged(kVisualizer*) override
    {
        ++modeChanges;
        return kOK;
    }
    // Starts as a text the display doesn't send, so a callback that never came can't be taken for
    // an empty cursor text.
    std::string cursor = "unset";
    int profiles = 0;
    int modeChanges = 0;
};

// Sends the event synchronously, so its effects can be checked on the next line. The position is
// in widget coordinates. `button` is the one that changed and `buttons` those held afterwards: a
// press passes left for both, a drag passes no button with left held, and a release passes left
// with none held.
void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton,
    Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

// Searches the submenus too, as findChildren is recursive. Returns null when no entry carries the
// id, which the layer test uses to show that an entry is gone. An action without data reads as id
// 0.
QAction* ActionOf(QMenu* menu, int id)
{
    for (QAction* a : menu->findChildren<QAction*>())
        if (a->data().toInt() == id)
            return a;
    return nullptr;
}

TEST(Display, KeepsAnyObjectAndShowsWhatItCan)
{
    Host host;
    kDisplay* d = host.display;
    EXPECT_EQ(d->objectName(), QStringLiteral("Vantorix:kDisplay"));
    EXPECT_EQ(d->Type(), kVISUALIZER_DISPLAY);
    EXPECT_EQ(d->GetProportionalHeight(100), -1) << "no image yet";
    // An object that can't be drawn is still accepted and can be read back; it just leaves no
    // image present.
    ASSERT_EQ(d->SetData(sample::String("not an image")), kOK);
    void* copy = nullptr;
    ASSERT_EQ(d->CurrentData(&copy), kOK);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(kString_Chars(static_cast<kString>(copy)), "not an image");
    kData_Dispose(static_cast<kObject>(copy));
    EXPECT_EQ(d->IsImagePresent(), 0);

    kString info = nullptr;
    kString_Construct(&info, "old");
    EXPECT_EQ(d->ProfileInfo(info), kOK);
    EXPECT_STREQ(kString_Chars(info), "");
    kData_Dispose(info);

    ASSERT_EQ(d->SetData(Grey(40, 20)), kOK);
    host.Settle();
    EXPECT_EQ(d->GetImageSize(), QSize(40, 20));
    EXPECT_EQ(host.sizeChanges, 1);
    // Pixel (5, 2) holds 5 + 2 * 1 = 7, repeated in the three colour bytes because the image is
    // grey.
    EXPECT_EQ(d->GetPixel(5, 2), 7u | (7u << 8) | (7u << 16));
    // Column 40 is one past the last column, 39; outside the image the answer is 0.
    EXPECT_EQ(d->GetPixel(40, 0), 0u);
    // The image is 40 x 20, so a width of 80 goes with a height of 80 * 20 / 40 = 40, and a height
    // of 10 with a width of 10 * 40 / 20 = 20.
    EXPECT_EQ(d->GetProportionalHeight(80), 40);
    EXPECT_EQ(d->GetProportionalWidth(10), 20);
}

TEST(Display, SixteenBitImagesAreFalseColouredAndArraysDrawnInPlace)
{
    Host host;
    kDisplay* d = host.display;
    kImage wide = nullptr;
    kImage_Construct(&wide, kTYPE_16U, 3, 1);
    const k16u values[3] = { 0, 1000, 65535 };
    std::memcpy(kImage_Data(wide), values, sizeof(values));
    ASSERT_EQ(d->SetData(wide), kOK);
    EXPECT_EQ(d->GetPixel(0, 0), 0u);
    // White for 1000 shows that 65535 is left out when the value range is found. If it counted as
    // the maximum, 1000 would lie near the dark end.
    EXPECT_EQ(d->GetPixel(1, 0), 0xFFFFFFu);
    EXPECT_EQ(d->GetPixel(2, 0), 0u) << "null is black";
    EXPECT_EQ(d->GetColorBits(), 32);

    kArray2 array = nullptr;
    kArray2_Construct(&array, kTYPE_8U, 2, 3); // two rows of three
    // Item 5 is row 1, column 2 (1 * 3 + 2), which is pixel (2, 1): array columns become x, so the
    // image is 3 wide and 2 high.
    static_cast<k8u*>(kArray2_Data(array))[5] = 99;
    ASSERT_EQ(d->SetData(array), kOK);
    EXPECT_EQ(d->GetImageSize(), QSize(3, 2));
    EXPECT_EQ(Red(d->GetPixel(2, 1)), 99u);
}

TEST(Display, PlotImagesBecomeLayersAndGraphicsOverlays)
{
    Host host;
    kDisplay* d = host.display;
    kGraphic graphic = nullptr;
    kGraphic_Construct(&graphic);
    // The graphic sits between the second and third image on purpose. It must become an overlay
    // without using up a layer number, so the image filled with 30 is still "Layer 3".
    ASSERT_EQ(d->SetData(PlotOf({ Grey(4, 4, 0, 10), Grey(4, 4, 0, 20), graphic, Grey(4, 4, 0, 30) })), kOK);
    EXPECT_EQ(d->LayerCount(), 3);
    EXPECT_EQ(d->OverlayCount(), 1);
    // The layer entries and check marks are brought up to date by this call, so it has to come
    // before each look at them.
    d->UpdateContextMenu();
    EXPECT_NE(ActionOf(d->ContextMenu(), kDisplay::ID_LAYER_FIRST + 2), nullptr);
    EXPECT_EQ(ActionOf(d->ContextMenu(), kDisplay::ID_LAYER_FIRST + 2)->text(), QStringLiteral("Layer 3"));
    ActionOf(d->ContextMenu(), kDisplay::ID_LAYER_FIRST + 2)->trigger();
    EXPECT_EQ(Red(d->GetPixel(0, 0)), 30u);
    d->UpdateContextMenu();
    EXPECT_TRUE(ActionOf(d->ContextMenu(), kDisplay::ID_LAYER_FIRST + 2)->isChecked());

    // Layer 3 was chosen above, but this plot has only two images. The choice must fall back to
    // the first one, and the overlay of the earlier plot must go.
    ASSERT_EQ(d->SetData(PlotOf({ Grey(4, 4, 0, 40), Grey(4, 4, 0, 50) })), kOK);
    EXPECT_EQ(d->LayerCount(), 2);
    EXPECT_EQ(d->CurrentLayer(), 0);
    EXPECT_EQ(Red(d->GetPixel(0, 0)), 40u) << "layer 1 of the new plot";
    EXPECT_EQ(d->OverlayCount(), 0);
    d->UpdateContextMenu();
    EXPECT_EQ(ActionOf(d->ContextMenu(), kDisplay::ID_LAYER_FIRST + 2), nullptr);

    // With one image there is nothing to choose between, so the layer count is 0 although the
    // image is shown.
    ASSERT_EQ(d->SetData(PlotOf({ Grey(4, 4, 0, 60) })), kOK);
    EXPECT_EQ(d->LayerCount(), 0);
    EXPECT_EQ(Red(d->GetPixel(0, 0)), 60u);
    ASSERT_EQ(d->SetData(PlotOf({})), kOK);
    EXPECT_EQ(d->LayerCount(), 0);
    EXPECT_EQ(Red(d->GetPixel(0, 0)), 60u) << "a plot without images draws nothing";
}

TEST(Display, VideoPauseKeepsThePictureButNotTheData)
{
    Host host;
    kDisplay* d = host.display;
    ASSERT_EQ(d->SetData(Grey(4, 4, 0, 11)), kOK);
    d->SetVideoPause(1);
    // While paused, the new image replaces the stored data but not the picture: the pixel stays at
    // 11 while CurrentData returns 99.
    ASSERT_EQ(d->SetData(Grey(4, 4, 0, 99)), kOK);
    EXPECT_EQ(Red(d->GetPixel(0, 0)), 11u);
    void* copy = nullptr;
    ASSERT_EQ(d->CurrentData(&copy), kOK);
    EXPECT_EQ(static_cast<k8u*>(kImage_Data(static_cast<kImage>(copy)))[0], 99);
    kData_Dispose(static_cast<kObject>(copy));
}

TEST(Display, DemosaicModesOfABayerImage)
{
    Host host({ 200, 200 });
    kDisplay* d = host.display;
    kImage mosaic = Grey(8, 6, 3);
    kImage_SetCfa(mosaic, kCFA_RGGB);
    ASSERT_EQ(d->SetData(mosaic), kOK);
    host.Settle();
    // Read after Settle, so that the message for the first image isn't counted as one for the
    // reduced size.
    const int changesBefore = host.sizeChanges;
    d->UpdateContextMenu();
    EXPECT_TRUE(ActionOf(d->ContextMenu(), kDisplay::ID_DEMOSAIC_REDUCE)->isEnabled());
    ActionOf(d->ContextMenu(), kDisplay::ID_DEMOSAIC_REDUCE)->trigger();
    host.Settle();
    // Each 2 x 2 cell of the mosaic becomes one pixel: 8 / 2 = 4 and 6 / 2 = 3. The host must be
    // told, as the shown size differs from that of the data.
    EXPECT_EQ(d->GetImageSize(), QSize(4, 3)) << "reduce halves the shown size";
    EXPECT_EQ(host.sizeChanges, changesBefore + 1);
    EXPECT_EQ(d->GetColorBits(), 32);
    ActionOf(d->ContextMenu(), kDisplay::ID_DEMOSAIC_BILINEAR)->trigger();
    // The size is right without Settle: the conversion is done within the trigger, and only the
    // message to the host is delayed.
    EXPECT_EQ(d->GetImageSize(), QSize(8, 6));
    EXPECT_EQ(d->GetDemosaicMode(), 1);
    d->UpdateContextMenu();
    EXPECT_TRUE(ActionOf(d->ContextMenu(), kDisplay::ID_DEMOSAIC_BILINEAR)->isChecked());

    // An image without a colour filter pattern has nothing to demosaic. The entries stay in the
    // menu but are disabled, while "none" and saving still work.
    ASSERT_EQ(d->SetData(Grey(8, 6)), kOK);
    d->UpdateContextMenu();
    for (int id :
        { kDisplay::ID_DEMOSAIC_BILINEAR, kDisplay::ID_DEMOSAIC_GRADIENT, kDisplay::ID_DEMOSAIC_REDUCE })
        EXPECT_FALSE(ActionOf(d->ContextMenu(), id)->isEnabled()) << "greyed for a plain image";
    EXPECT_TRUE(ActionOf(d->ContextMenu(), kDisplay::ID_DEMOSAIC_NONE)->isEnabled());
    EXPECT_TRUE(ActionOf(d->ContextMenu(), kDisplay::ID_SAVE_IMAGE)->isEnabled());
    // An action's parent is the menu that created it, so this checks that the layer entries live
    // in their own submenu.
    EXPECT_EQ(qobject_cast<QMenu*>(ActionOf(d->ContextMenu(), kDisplay::ID_LAYER_DEFAULT)->parent())->title(),
        QStringLiteral("Image Layer"));
}

TEST(Display, DemosaicedFramesShowTheirOwnPixelsScrolledAndResized)
{
    // Converted frames are handed to the bitmap in turn and shown where they lie at 100 %: each
    // frame, whatever its size, must show its own colours at the scrolled position.
    Host host({ 300, 200 });
    kDisplay* d = host.display;
    // The mode is chosen before there is any image and has to hold for each frame that follows.
    d->OnCommand(kDisplay::ID_DEMOSAIC_BILINEAR);
    auto* h = d->findChild<QScrollBar*>(QStringLiteral("HorizontalScrollBar"));
    auto* v = d->findChild<QScrollBar*>(QStringLiteral("VerticalScrollBar"));
    // The third frame has the size of the first but another step, so pixels left over from an
    // earlier frame of equal size would show up as wrong colours.
    for (auto [width, height, step] :
        { std::tuple { 640, 480, 3 }, std::tuple { 500, 300, 7 }, std::tuple { 640, 480, 5 } }) {
        kImage mosaic = Grey(width, height, step);
        kImage_SetCfa(mosaic, kCFA_GRBG);
        kImage expected = nullptr;
        ASSERT_EQ(kImage_Construct(&expected, kTYPE_RGB, width, height), kOK);
        // The reference has to be made before SetData, which hands the mosaic over to the display.
        ASSERT_EQ(kIpp_Demosaic(mosaic, expected, kDEMOSAIC_BILINEAR), kOK);
        ASSERT_EQ(d->SetData(mosaic), kOK);
        host.Settle();
        ASSERT_TRUE(h->isVisible() && v->isVisible());
        // Both frame sizes exceed the 300 x 200 window in both directions, so there is room to
        // scroll. The odd offsets 101 and 37 would expose a view that is aligned to even pixels or
        // to whole mosaic cells.
        h->setValue(101);
        v->setValue(37);
        host.Settle();
        const QImage shot = d->grab().toImage();
        for (QPoint view : { QPoint(0, 0), QPoint(13, 150), QPoint(250, 7) }) {
            const QPoint at = d->ViewToImage(view);
            // At 100 % a view point is moved by the scroll offsets alone: (13, 150) shows image
            // pixel (114, 187).
            ASSERT_EQ(at, view + QPoint(101, 37));
            const auto* p = static_cast<const k8u*>(kImage_At(expected, at.x(), at.y()));
            // The bytes of a pixel lie in the order blue, green, red, hence p[2] for red.
            EXPECT_EQ(shot.pixelColor(view), QColor(p[2], p[1], p[0]))
                << width << " x " << height << " at " << at.x() << "," << at.y();
        }
        kObject_Destroy(expected);
    }
}

TEST(Display, ZoomLayoutAndBackground)
{
    Host host({ 500, 400 });
    kDisplay* d = host.display;
    ASSERT_EQ(d->SetData(Grey(640, 480)), kOK);
    // At 200 % the image takes 1280 x 960 view pixels, far more than the 500 x 400 window, so both
    // bars are needed.
    d->SetScale(kDisplay::SCALE_ZOOM, 200);
    host.Settle();
    auto* h = d->findChild<QScrollBar*>(QStringLiteral("HorizontalScrollBar"));
    auto* v = d->findChild<QScrollBar*>(QStringLiteral("VerticalScrollBar"));
    ASSERT_TRUE(h && v);
    EXPECT_TRUE(h->isVisible());
    EXPECT_TRUE(v->isVisible());
    h->setValue(100);
    // Scroll positions count view pixels: 100 of them at 200 % are 50 image pixels.
    EXPECT_EQ(d->ViewToImage({ 0, 0 }), QPoint(50, 0)) << "scrolling moves the view";

    ASSERT_EQ(d->SetData(Grey(100, 100, 0, 200)), kOK);
    d->SetScale(kDisplay::SCALE_ZOOM, 100);
    host.Settle();
    EXPECT_FALSE(h->isVisible());
    // The space left over is split evenly: (500 - 100) / 2 = 200 and (400 - 100) / 2 = 150.
    EXPECT_EQ(d->DrawnImageRect(), QRect(200, 150, 100, 100)) << "centred";
    const QImage shot = d->grab().toImage();
    // Point (10, 10) lies outside the image rectangle and shows the background; (250, 200) lies in
    // its middle.
    EXPECT_EQ(shot.pixel(10, 10), d->palette().color(QPalette::Dark).rgb());
    EXPECT_EQ(shot.pixelColor(250, 200), QColor(200, 200, 200));

    ASSERT_EQ(d->SetData(Grey(400, 100)), kOK);
    host.resize(200, 200);
    d->resize(200, 200);
    ActionOf(d->ContextMenu(), kDisplay::ID_ZOOM_FIT_ASPECT)->trigger();
    host.Settle();
    // The tighter direction sets the scale: 200 / 400 = 0.5 for the width against 200 / 100 = 2
    // for the height. The image becomes 200 x 50, and (200 - 50) / 2 = 75 rows stay free above it.
    EXPECT_EQ(d->DrawnImageRect(), QRect(0, 75, 200, 50));
    kDisplay::Scale scale;
    int percent;
    d->GetScale(scale, percent);
    EXPECT_EQ(scale, kDisplay::SCALE_FIT_KEEP_ASPECT);
    d->SetScale(kDisplay::SCALE_ZOOM, 20000);
    d->GetScale(scale, percent);
    EXPECT_EQ(percent, 10000) << "zoom is bounded";
}

TEST(Display, CursorTextProfileAndMouseCallback)
{
    Host host({ 300, 200 });
    kDisplay* d = host.display;
    Recorder recorder;
    d->SetCallback(&recorder);
    ASSERT_EQ(d->SetData(Grey(100, 50, 2)), kOK); // centred at (100, 75)
    host.Settle();
    ASSERT_EQ(d->DrawnImageRect(), QRect(100, 75, 100, 50));

    SendMouse(d, QEvent::MouseMove, { 103, 85 });
    // View point (103, 85) less the image origin (100, 75) is pixel (3, 10), whose grey is 3 + 10
    // * 2 = 23. The numbers are padded to fixed widths, so the spaces count.
    EXPECT_EQ(recorder.cursor, "x =   3, y =  10, color = ( 23, 23, 23)");
    SendMouse(d, QEvent::MouseMove, { 20, 20 });
    EXPECT_EQ(recorder.cursor, "") << "off the image the cursor text is cleared";

    ActionOf(d->ContextMenu(), kDisplay::ID_PROFILE_HORIZONTAL)->trigger();
    EXPECT_EQ(recorder.modeChanges, 1);
    EXPECT_EQ(d->GetImageProfileMode(), kDisplay::PROFILE_HORIZONTAL);
    // Row 85 - 75 = 10 of the image is picked. A horizontal profile has one item per column, hence
    // 100 items, with the column as x and the grey as y.
    SendMouse(d, QEvent::MouseButtonPress, { 130, 85 }, Qt::LeftButton, Qt::LeftButton);
    EXPECT_GE(recorder.profiles, 1);
    void* profile = nullptr;
    ASSERT_EQ(d->Profile(&profile), kOK);
    ASSERT_NE(profile, nullptr);
    ASSERT_EQ(kArray1_Length(static_cast<kArray1>(profile)), 100u);
    const auto* items = static_cast<const kPoint64f*>(kArray1_Data(static_cast<kArray1>(profile)));
    EXPECT_EQ(items[7].x, 7.0);
    // The grey is 7 + 10 * 2.
    EXPECT_EQ(items[7].y, 27.0) << "grey of (7, 10)";
    kData_Dispose(static_cast<kObject>(profile));
    // Dragging moves the row; after the release it stays.
    SendMouse(d, QEvent::MouseMove, { 130, 95 }, Qt::NoButton, Qt::LeftButton);
    kPoint32s at {};
    d->GetProfileLocation(&at);
    // The drag ends at view row 95, which is image row 95 - 75 = 20.
    EXPECT_EQ(at.y, 20);
    SendMouse(d, QEvent::MouseButtonRelease, { 130, 95 }, Qt::LeftButton, Qt::NoButton);
    // No button is held here. Were the profile still being dragged, it would move to row 105 - 75
    // = 30.
    SendMouse(d, QEvent::MouseMove, { 130, 105 });
    d->GetProfileLocation(&at);
    EXPECT_EQ(at.y, 20);
    void* data = nullptr;
    EXPECT_EQ(d->GetProfileData(&data, &at), 1);
    d->DestroyProfileData(data);
    // The recorder is declared after the host and so is destroyed first; the display must not be
    // left with a pointer to it.
    d->SetCallback(nullptr);
}

// Counts finished selections. The display passes back the `user` pointer it was given, which is
// how the static function finds its object; other events are ignored.
struct Selections {
    int done = 0;
    static void OnMouse(void* user, kDisplay::Event event, unsigned, QPoint)
    {
        if (event == kDisplay::EVENT_SELECTION_DONE)
            ++static_cast<Selections*>(user)->done;
    }
};

TEST(Display, SelectionDragAndEscape)
{
    Host host({ 300, 200 });
    kDisplay* d = host.display;
    ASSERT_EQ(d->SetData(Grey(640, 480)), kOK);
    host.Settle();
    Selections selections;
    d->SetMouseCallback(&selections, &Selections::OnMouse);
    d->BeginSelection();
    SendMouse(d, QEvent::MouseButtonPress, { 50, 40 }, Qt::LeftButton, Qt::LeftButton);
    // Dragged up and to the left, so the end lies before the start. The result must still have its
    // origin at the smaller corner, (10, 20), and a positive size: 50 - 10 = 40 by 40 - 20 = 20.
    SendMouse(d, QEvent::MouseMove, { 10, 20 }, Qt::NoButton, Qt::LeftButton);
    SendMouse(d, QEvent::MouseButtonRelease, { 10, 20 }, Qt::LeftButton, Qt::NoButton);
    kRect32s r {};
    ASSERT_EQ(d->GetSelectionData(&r), kOK);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 20);
    EXPECT_EQ(r.width, 40);
    EXPECT_EQ(r.height, 20);
    EXPECT_EQ(selections.done, 1);

    d->BeginSelection();
    SendMouse(d, QEvent::MouseButtonPress, { 60, 60 }, Qt::LeftButton, Qt::LeftButton);
    QKeyEvent escape(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    // Escape acts on the key release. It drops the selection under way, so the mouse release that
    // follows must not finish one.
    QCoreApplication::sendEvent(d, &escape);
    SendMouse(d, QEvent::MouseButtonRelease, { 70, 70 }, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(selections.done, 1) << "Escape sends nothing";
    // BeginSelection isn't called again here. The new selection runs from x = 5 to x = 25, a width
    // of 20.
    SendMouse(d, QEvent::MouseButtonPress, { 5, 5 }, Qt::LeftButton, Qt::LeftButton);
    SendMouse(d, QEvent::MouseButtonRelease, { 25, 15 }, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(selections.done, 2) << "still armed: the next press starts a new selection";
    ASSERT_EQ(d->GetSelectionData(&r), kOK);
    EXPECT_EQ(r.width, 20);
}

// The view rectangle of pixels in `colour` within the display's grab.
QRect PixelsOf(QWidget* w, QColor colour)
{
    const QImage shot = w->grab().toImage();
    // A null rectangle united with another gives the other, so the box grows from the first match
    // and stays empty without one. Only exact matches count, so blended edge pixels are left out.
    QRect box;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) == colour)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(Display, OverlayShapesCoverTheirPixels)
{
    Host host({ 300, 200 });
    kDisplay* d = host.display;
    // Filled with black, so that the pure colours searched for below can come only from the
    // overlay.
    ASSERT_EQ(d->SetData(Grey(100, 80, 0, 0)), kOK);
    host.Settle();
    const QPoint origin = d->DrawnImageRect().topLeft();

    kGraphic graphic = nullptr;
    kGraphic_Construct(&graphic);
    k32s brush = 0, pen = 0;
    kGraphic_AddSolidBrush(graphic, 0xFFFF0000u, &brush);
    kGraphic_AddPen(graphic, 0xFFFF0000u, 1, &pen);
    kRect32s* rect = nullptr;
    kGraphic_DrawRects32s(graphic, pen, brush, 1, &rect);
    *rect = { 2, 3, 0, 0 };
    ASSERT_EQ(d->Draw(graphic, kDisplay::DRAW_REPLACE, 1), kOK);
    host.Settle();
    EXPECT_EQ(PixelsOf(d, Qt::red), QRect(origin + QPoint(2, 3), QSize(1, 1)));
    d->SetScale(kDisplay::SCALE_ZOOM, 200);
    host.Settle();
    EXPECT_EQ(PixelsOf(d, Qt::red).size(), QSize(2, 2)) << "2 x 2 view pixels at 200 %";

    d->SetScale(kDisplay::SCALE_ZOOM, 100);
    kGraphic turned = nullptr;
    kGraphic_Construct(&turned);
    kGraphic_AddSolidBrush(turned, 0xFF00FF00u, &brush);
    kGraphic_AddPen(turned, 0xFF00FF00u, 1, &pen);
    kRotatedRect32s* rr = nullptr;
    kGraphic_DrawRotatedRects32s(turned, pen, brush, 1, &rr);
    *rr = { 50, 40, 10, 2, 90 };
    ASSERT_EQ(d->Draw(turned, kDisplay::DRAW_REPLACE, 1), kOK);
    host.Settle();
    const QRect green = PixelsOf(d, Qt::green);
    EXPECT_EQ(green.width(), 3) << "2 wide, outline included";
    EXPECT_EQ(green.height(), 11) << "10 high, outline included";

    // A string whose font is missing draws nothing; with its font it draws.
    kGraphic text = nullptr;
    kGraphic_Construct(&text);
    kGraphic_AddSolidBrush(text, 0xFF0000FFu, &brush);
    // No font was added to this graphic, so index 7 refers to nothing. The string must be skipped
    // without making Draw fail.
    kGraphic_DrawString32s(text, 7, brush, 10, 10, 0, 1, "Missing font");
    ASSERT_EQ(d->Draw(text, kDisplay::DRAW_REPLACE, 1), kOK);
    host.Settle();
    EXPECT_TRUE(PixelsOf(d, Qt::blue).isEmpty());
    k32s font = 0;
    kGraphic_AddFont(text, 1, 0, 12, &font);
    kGraphic_DrawString32s(text, font, brush, 10, 10, 0, 1, "With font");
    ASSERT_EQ(d->Draw(text, kDisplay::DRAW_REPLACE, 1), kOK);
    host.Settle();
    const QRect blue = PixelsOf(d, Qt::blue);
    EXPECT_FALSE(blue.isEmpty());
    EXPECT_GE(blue.left(), origin.x() + 10) << "left-aligned at its position";
    // Each Draw above replaced the overlay before it, so three graphics in four calls leave one.
    EXPECT_EQ(d->OverlayCount(), 1);
    ActionOf(d->ContextMenu(), kDisplay::ID_CLEAR_OVERLAY)->trigger();
    EXPECT_EQ(d->OverlayCount(), 0);
    for (kGraphic g : { graphic, turned, text })
        kObject_Destroy(g);
}

// A string's size names its cell, the line from the top of the ascent to the bottom of the
// descent (size x dpi / 72 pixels), not Qt's em: the ink of "Hg" takes the share of the cell that
// the face gives it.
TEST(Display, OverlayTextFillsTheCellItsSizeNames)
{
    Host host({ 300, 240 });
    kDisplay* d = host.display;
    ASSERT_EQ(d->SetData(Grey(240, 180, 0, 0)), kOK);
    host.Settle();
    const int dpi = d->logicalDpiY();
    for (const double points : { 24.0, 36.0 }) {
        // "Hg" reaches from the top of a capital to the bottom of a descender, which makes its ink
        // height a good measure of the cell.
        kGraphic text = nullptr;
        kGraphic_Construct(&text);
        k32s brush = 0, font = 0;
        kGraphic_AddSolidBrush(text, 0xFF0000FFu, &brush);
        kGraphic_AddFont(text, 1, 0, static_cast<k32f>(points), &font);
        kGraphic_DrawString32s(text, font, brush, 10, 10, 0, 1, "Hg");
        ASSERT_EQ(d->Draw(text, kDisplay::DRAW_REPLACE, 1), kOK);
        host.Settle();
        const QImage shot = d->grab().toImage();
        QRect ink;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Glyph edges are blended with the black image, so a tolerant test for blue is
                // used here instead of an exact match.
                if (c.blue() > 96 && c.red() < 64 && c.green() < 64)
                    ink |= QRect(x, y, 1, 1);
            }
        // The face's own proportion of the ink of "Hg" to its line, read at a large size.
        QFont face(QStringLiteral("Sans Serif"));
        // At 1000 pixels the rounding of the metrics hardly matters, and the ratio can be applied
        // to the small sizes under test.
        face.setPixelSize(1000);
        const QFontMetricsF metrics(face);
        const double share = metrics.tightBoundingRect(QStringLiteral("Hg")).height()
            / (metrics.ascent() + metrics.descent());
        // At 96 dpi, for example, 24 points give a cell of 24 * 96 / 72 = 32 pixels and 36 points
        // one of 48.
        const double cell = std::floor(points * dpi / 72);
        EXPECT_NEAR(ink.height(), share * cell, 2.0) << points << " pt: cell " << cell;
        kObject_Destroy(text);
    }
}

// Float positions are any finite value: one far outside the int range is off the window, not a
// conversion fault, and the image beside it still draws where it is placed.
TEST(Display, FloatImagesAnywhereInTheFloatRangeDrawOnlyWhereTheyFall)
{
    Host host({ 300, 200 });
    kDisplay* d = host.display;
    ASSERT_EQ(d->SetData(Grey(100, 80, 0, 0)), kOK);
    host.Settle();
    const QPoint origin = d->DrawnImageRect().topLeft();

    kGraphic graphic = nullptr;
    kGraphic_Construct(&graphic);
    // The first two positions are beyond what a 32-bit int can hold, about 2.1e9 either way. They
    // come before the visible image, so trouble with them would also keep that one from being
    // drawn.
    for (const kRect32f rect : { kRect32f { 7.9e20f, -3e9f, 2, 2 }, kRect32f { -3.4e38f, 3.4e38f, 2, 2 },
             kRect32f { 5, 6, 2, 2 } }) {
        void* pixels = nullptr;
        ASSERT_EQ(kGraphic_DrawImage32f(graphic, kTYPE_32U, 2, 2, &rect, &pixels), kOK);
        // Each image has 2 x 2 = 4 pixels, filled through the pointer that DrawImage32f hands out.
        std::fill_n(static_cast<k32u*>(pixels), 4, 0xFFFF00FFu);
    }
    ASSERT_EQ(d->Draw(graphic, kDisplay::DRAW_REPLACE, 1), kOK);
    host.Settle();
    EXPECT_EQ(PixelsOf(d, Qt::magenta), QRect(origin + QPoint(5, 6), QSize(2, 2)));
    kObject_Destroy(graphic);
}

TEST(Display, JpegsDrawAndBadOnesLeaveThePicture)
{
    Host host;
    kDisplay* d = host.display;
    QImage colour(20, 10, QImage::Format_RGB32);
    colour.fill(qRgb(0, 0, 250));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(colour.save(&buffer, "JPG", 95));
    tagIMAGEPARAMS params {};
    ASSERT_EQ(d->DrawJPEG(bytes.constData(), static_cast<unsigned>(bytes.size()), params, 1), kOK);
    EXPECT_EQ(d->GetImageSize(), QSize(20, 10));
    // JPEG is lossy, so blue may differ a little from the 250 that was saved.
    EXPECT_NEAR(double((d->GetPixel(5, 5) >> 16) & 0xFF), 250, 12);
    EXPECT_EQ(d->GetColorBits(), 24);
    // The first third of a valid file has a proper start but ends early; it has to be refused just
    // like bytes that are no JPEG at all.
    EXPECT_EQ(d->DrawJPEG(bytes.constData(), static_cast<unsigned>(bytes.size() / 3), params, 1), kERROR);
    EXPECT_EQ(d->DrawJPEG("garbage", 7, params, 1), kERROR);
    EXPECT_EQ(d->GetImageSize(), QSize(20, 10)) << "the previous image stays";
}

TEST(Display, HookOutlivesTheFirstOfTwoDisplays)
{
    // Needs every earlier display in the process to be gone, since the hook and the count are
    // shared by all of them.
    ASSERT_FALSE(kDisplay_HookInstalled());
    // Made with new to choose the order of destruction: as locals, the second host would go first.
    auto* first = new Host();
    auto* second = new Host();
    EXPECT_TRUE(kDisplay_HookInstalled());
    EXPECT_EQ(kDisplay_RegisteredCount(), 2);
    delete first;
    EXPECT_TRUE(kDisplay_HookInstalled());
    EXPECT_EQ(kDisplay_RegisteredCount(), 1);
    delete second;
    EXPECT_FALSE(kDisplay_HookInstalled());
}

TEST(Display, ExposureIndicatorFollowsTheWindow)
{
    Host host({ 300, 200 });
    kDisplay* d = host.display;
    kImage image = Grey(100, 50);
    tagIMAGEPARAMS params { 1, 0, 0, 100, 50, 100, 50, 20 };
    ASSERT_EQ(d->Draw(image, params, 1), kOK);
    d->EnableExposureIndicator(1);
    // The indicator shows only while the application counts as active. Posting the message sets
    // that state without depending on the real window focus.
    QCoreApplication::postEvent(d, new vexal::kMessageEvent(kDisplay::WM_APP_ACTIVE, 1));
    host.Settle();
    auto* indicator = dynamic_cast<CArrowIndicator*>(d->ExposureIndicator());
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->Text(), QStringLiteral("Exposure = 20"));
    // The image is centred at (100, 75) and 100 wide, so the tip touches its right edge at x =
    // 200, 20 rows below its top.
    const QPoint tip = d->mapToGlobal(QPoint(200, 95));
    EXPECT_EQ(indicator->Tip(), tip);
    host.move(host.pos() + QPoint(40, 30));
    // A window move may be reported late, so the new position is polled for.
    QTRY_COMPARE_WITH_TIMEOUT(indicator->Tip(), d->mapToGlobal(QPoint(200, 95)), 2000);
    // Without this check the test would also pass if the window had never moved.
    EXPECT_NE(indicator->Tip(), tip);
    QCoreApplication::postEvent(d, new vexal::kMessageEvent(kDisplay::WM_APP_ACTIVE, 0));
    host.Settle();
    EXPECT_FALSE(indicator->isVisible()) << "hidden while the application is inactive";
    kObject_Destroy(image);
}

TEST(Display, SetDataFromTwoThreadsWhileTheWindowPaintsAndListsLayers)
{
    Host host({ 200, 150 });
    kDisplay* d = host.display;
    d->SetImageProfileMode(kDisplay::PROFILE_HORIZONTAL);
    std::atomic<bool> stop { false };
    std::atomic<int> offered { 0 };
    auto feed = [&](int seed) {
        for (int i = 0; i < 60 && !stop; ++i) {
            // Every third item is a plot with two layers and the rest are single images of
            // changing width, so layers, sizes and the menu keep changing under the painting.
            kObject data = i % 3 == 0 ? PlotOf({ Grey(30, 20, seed), Grey(30, 20, seed + 1) })
                                      : Grey(40 + i % 5, 30, seed);
            // A result of 0 or less means the display didn't take the object, so it still belongs
            // to this thread.
            if (d->SetData(data) <= 0)
                kData_Dispose(data);
            ++offered;
        }
    };
    std::thread a(feed, 1), b(feed, 2);
    QElapsedTimer timer;
    timer.start();
    // This thread has to keep painting and handling events while the feeders run. The loop ends
    // after 2 * 60 = 120 offers, or after 20 seconds so that a stall is reported as a count that
    // is too low.
    while (offered < 120 && timer.elapsed() < 20000) {
        d->UpdateContextMenu();
        d->repaint();
        QCoreApplication::processEvents();
    }
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(offered.load(), 120) << "no deadlock";
}

TEST(Display, InAContainerVerticalShowsTheProfilePaneAndNoneHidesIt)
{
    QWidget host;
    host.resize(400, 300);
    kMultiView* view = nullptr;
    const kRect32s rect { 0, 0, 400, 300 };
    ASSERT_EQ(kMultiView::Construct(&view, kVISUALIZER_DISPLAY, vexal::kWS_EX_CLIENTEDGE,
                  vexal::kWS_CHILD | vexal::kWS_VISIBLE, &rect, &host, 0),
        kOK);
    host.show();
    auto* display = static_cast<kDisplay*>(view->Visualizer());
    ASSERT_EQ(display->Type(), kVISUALIZER_DISPLAY);
    kDisplay2dMfc* pane = view->Window()->findChild<kDisplay2dMfc*>();
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(display->SetData(Grey(64, 48, 2)), kOK);
    // The pane exists from the start but stays hidden while no profile mode is chosen, leaving the
    // whole 400 x 300 to the image.
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->isHidden());
    EXPECT_EQ(display->geometry(), QRect(0, 0, 400, 300));

    ActionOf(display->ContextMenu(), kDisplay::ID_PROFILE_VERTICAL)->trigger();
    EXPECT_FALSE(pane->isHidden());
    EXPECT_LT(display->height(), 300);
    EXPECT_GT(pane->geometry().top(), display->geometry().bottom());
    // A click on the image sends its column's profile to the pane.
    const QPoint inside = display->DrawnImageRect().center();
    SendMouse(display, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    SendMouse(display, QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
    // The pane shows it once its render thread has built the scene.
    void* shown = nullptr;
    // Polled repeatedly, so each call first releases the copy the call before it obtained. The
    // last copy is kept for the length check and released after it.
    const auto paneShows = [&] {
        kData_Dispose(static_cast<kObject>(shown));
        shown = nullptr;
        return pane->CurrentData(&shown) == kOK && shown;
    };
    QTRY_VERIFY_WITH_TIMEOUT(paneShows(), 5000);
    EXPECT_EQ(kArray1_Length(static_cast<kArray1>(shown)), 48u) << "one item per image row";
    kData_Dispose(static_cast<kObject>(shown));

    ActionOf(display->ContextMenu(), kDisplay::ID_PROFILE_NONE)->trigger();
    EXPECT_TRUE(pane->isHidden());
    // Hiding the pane must give its space back to the image.
    EXPECT_EQ(display->geometry(), QRect(0, 0, 400, 300));
    view->Destroy();
}

TEST(CachedScrollBar, LooksLikeAPlainScrollBarAndFollowsItsChanges)
{
    // A hovered bar is drawn in another style, which would make the two differ.
    QCursor::setPos(1200, 1000); // no bar is hovered
    QWidget host;
    host.setGeometry(10, 10, 60, 300);
    QScrollBar plain(Qt::Vertical, &host);
    CachedScrollBar cached(Qt::Vertical, &host);
    plain.setGeometry(0, 0, 17, 300);
    cached.setGeometry(30, 0, 17, 300);
    host.show();
    QCoreApplication::processEvents();
    QImage before;
    for (int value : { 0, 0, 600 }) { // the second look comes from the pixmap
        // Both bars get the same settings, and the plain one serves as the reference, so the
        // comparison holds whatever style is in use.
        for (QScrollBar* bar : { &plain, static_cast<QScrollBar*>(&cached) }) {
            bar->setRange(0, 1000);
            bar->setPageStep(100);
            bar->setValue(value);
        }
        const QImage shot = host.grab().toImage();
        EXPECT_EQ(shot.copy(30, 0, 17, 300), shot.copy(0, 0, 17, 300)) << "value " << value;
        // Guards against both bars failing to repaint, which the comparison above wouldn't notice.
        if (value == 600)
            EXPECT_NE(shot.copy(30, 0, 17, 300), before) << "the slider moved";
        before = shot.copy(30, 0, 17, 300);
    }
}

TEST(ZoomDialog, RefusesZoomsOutsideItsRange)
{
    for (const char* entered : { "0", "-5", "20000" }) {
        CZoomDlg dialog(nullptr);
        dialog.findChild<QLineEdit*>(QStringLiteral("1000"))->setText(QString::fromLatin1(entered));
        QString message;
        // accept is expected to open a modal message box and block in it. The timer is set
        // beforehand, fires inside the box's own event loop, keeps the text and closes the box so
        // that accept can return.
        QTimer::singleShot(0, &dialog, [&message] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                message = box->text();
                box->accept();
            }
        });
        dialog.show();
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible()) << entered;
        // 0 is QDialog::Rejected, so a refused value leaves the dialog open and without a result.
        EXPECT_EQ(dialog.result(), 0) << entered;
        // For 20000, which is too large and not too small, only the refusal is checked.
        if (std::string(entered) != "20000") {
            EXPECT_EQ(message, QStringLiteral("Zoom must be larger than 0")) << entered;
        }
    }
    CZoomDlg dialog(nullptr);
    dialog.findChild<QLineEdit*>(QStringLiteral("1000"))->setText(QStringLiteral("250"));
    dialog.show();
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.ZoomPercent(), 250);
}

TEST(ArrowIndicator, IsTallerThanItsTextAndPointsAtItsTip)
{
    const ArrowShape none = ArrowShapeFor(true, 50, 13);
    EXPECT_EQ(none.width, 0);
    const ArrowShape s = ArrowShapeFor(false, 50, 13);
    EXPECT_GT(s.height, 13);
    // An odd height has a middle row, where the tip can sit with as many rows above it as below.
    EXPECT_EQ(s.height % 2, 1);
    EXPECT_EQ(s.outline.boundingRect().left(), 0);
    CArrowIndicator arrow;
    arrow.Create();
    arrow.SetText(QStringLiteral("Exposure = 12"));
    EXPECT_GT(arrow.height(), arrow.fontMetrics().height());
    arrow.MoveTo({ 300, 200 });
    // The arrow starts one pixel to the right of its tip and is centred on it: a height of 21
    // would give y = 200 - 10 = 190, with row 200 in the middle.
    EXPECT_EQ(arrow.x(), 301);
    EXPECT_EQ(arrow.y(), 200 - arrow.height() / 2);
    EXPECT_EQ(arrow.objectName(), QStringLiteral("Vantorix:ArrowIndicator"));
}

} // namespace
