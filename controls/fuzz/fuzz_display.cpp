// The image display's data path for every object that arbitrary bytes deserialise to: the display
// (not shown) takes the object and converts it (false colour, demosaicing, its own Bayer decoding,
// layers of a plot, overlays from graphic records), lays it out for a zoom, paints into an image
// with the overlays, and cuts a profile where a click lands. No crash, no undefined behaviour, no
// read beyond what an object holds, no leak.
#include "FuzzObjects.h"

#include <QImage>
#include <QMouseEvent>
#include <vexal/kDisplay.h>

namespace {

void click(kDisplay& display, QPoint at)
{
    const QPointF position(at);
    QMouseEvent press(
        QEvent::MouseButtonPress, position, position, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&display, &press);
    QMouseEvent release(
        QEvent::MouseButtonRelease, position, position, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&display, &release);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::StartOffscreenApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<kObject> objects = fuzz::ReadObjects(data, size);
    if (objects.empty())
        return 0;
    // The last two bytes choose the modes, as the menu and the plug-in would.
    const unsigned a = fuzz::Byte(data, size, size - 1), b = fuzz::Byte(data, size, size - 2);
    kDisplay display;
    display.Create(0, 0, { 0, 0, 240, 180 }, nullptr, 0);
    static const int zooms[] = { kDisplay::ID_ZOOM_50, kDisplay::ID_ZOOM_100, kDisplay::ID_ZOOM_400,
        kDisplay::ID_ZOOM_FIT, kDisplay::ID_ZOOM_FIT_ASPECT, kDisplay::ID_ZOOM_200 };
    static const int demosaics[] = { kDisplay::ID_DEMOSAIC_NONE, kDisplay::ID_DEMOSAIC_BILINEAR,
        kDisplay::ID_DEMOSAIC_GRADIENT, kDisplay::ID_DEMOSAIC_REDUCE };
    static const int profiles[]
        = { kDisplay::ID_PROFILE_HORIZONTAL, kDisplay::ID_PROFILE_VERTICAL, kDisplay::ID_PROFILE_NONE };
    display.OnCommand(zooms[a % 6]);
    display.OnCommand(demosaics[(a / 6) % 4]);
    display.OnCommand(profiles[(a / 24) % 3]);
    display.SetBayerDecodeMode(b % 4);
    if (b & 0x80)
        display.SetScale(kDisplay::SCALE_ZOOM_AXES, 25 + (b & 0x3F) * 10);
    QImage image(display.size(), QImage::Format_RGB32);
    for (kObject object : objects) {
        kDisplay::CanVisualize(object);
        display.SetData(object); // taken in every case
        QCoreApplication::sendPostedEvents(&display);
        display.render(&image);
        click(display, QPoint(static_cast<int>(b % 240), static_cast<int>(a % 180)));
        QCoreApplication::sendPostedEvents(&display);
        display.render(&image);
        display.GetPixel(static_cast<int>(b % 64), static_cast<int>(a % 64));
        void* profile = nullptr;
        if (display.GetProfileData(&profile, nullptr) && profile)
            display.DestroyProfileData(profile);
        kString text = nullptr;
        if (kString_Construct(&text, "") > 0) {
            display.CursorInfo(text);
            kObject_Destroy(text);
        }
        if (display.LayerCount() > 1) {
            display.OnCommand(kDisplay::ID_LAYER_FIRST + 1);
            QCoreApplication::sendPostedEvents(&display);
            display.render(&image);
        }
    }
    return 0;
}
