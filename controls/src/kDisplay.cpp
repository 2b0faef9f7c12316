// kDisplay, data side: accepted objects, layers, overlays, false colour, demosaicing, JPEG.
#include "CArrowIndicator.h"
#include "DisplayHook.h"
#include "DisplaySelectionTracker.h"
#include "FalseColor.h"
#include "JpegDecoder.h"
#include "VisualizerRules.h"
#include "kDisplayPrivate.h"

#include <QCoreApplication>
#include <new>
#include <vexal/kVisualizerMessages.h>

namespace {

// Takes images, arrays, plots, graphics and JPEG data and turns them into one stored bitmap plus a
// list of overlays for the widget to show. SetData keeps the object and Refresh sorts it by type;
// image draws are demosaiced or false-coloured where needed and end in StoreBitmapLocked, while
// graphics are copied into the overlays. Three locks guard the shared state and nest in the order
// data, image, overlay. Drawing does not paint directly: it posts messages to the widget, and a
// size change is also posted to the parent.
bool isShownAsIs(kType pixelType)
{
    return pixelType == kTYPE_8U || pixelType == kTYPE_RGB || pixelType == kTYPE_ARGB;
}

// Parameters as the display keeps them: without useOffset, the image's own size and no exposure.
tagIMAGEPARAMS storedParams(const tagIMAGEPARAMS& given, int width, int height)
{
    tagIMAGEPARAMS p = given;
    if (!p.useOffset) {
        p.offsetX = p.offsetY = 0;
        p.width = p.width2 = width;
        p.height = p.height2 = height;
        p.exposure = -1;
    }
    return p;
}

// Points `target` (held in `held`) at the pixels a demosaic or false-colour conversion writes into: `pixels`,
// sized for the image (four bytes a pixel, its own stride, never the mosaic's). The converted image is then
// handed to the bitmap in exchange for the buffer it showed before, so a stream of frames is neither copied
// again nor allocated anew.
kStatus conversionTarget(
    ObjectHolder& held, std::vector<k8u>& pixels, kType pixelType, kSize width, kSize height, kImage* target)
{
    // The product is formed in 64 bits and checked before anything is allocated: 40000 x 40000
    // pixels need 6,400,000,000 bytes, which 32 bits cannot hold.
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 4;
    if (bytes > CBmpZoom::kMaxBufferBytes)
        return kERROR_MEMORY;
    try {
        // The buffer only grows here, so a smaller frame reuses the room of a larger one.
        if (pixels.size() < bytes)
            pixels.resize(bytes);
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    kStatus status = kOK;
    if (!held.IsValid())
        status = kImage_Construct(held.HandlePtr(), pixelType, 0, 0);
    // Attached anew on each call: a resize or the swap with the bitmap may have changed the
    // buffer, and the pointer, type and size from the last call would be stale.
    if (kSUCCESS(status))
        status = kImage_Attach(held, pixels.data(), pixelType, width, height, width * 4);
    if (kSUCCESS(status))
        *target = held;
    return status;
}

} // namespace

kDisplay::kDisplay()
    : d_(std::make_unique<kDisplayPrivate>())
{
    setObjectName(QString::fromLatin1(vexal::kCLASS_DISPLAY));
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt does not erase the background of an opaque widget, so painting has to cover the whole
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

kDisplay::~kDisplay()
{
    kDisplay_UnregisterWindow(this);
    delete d_->indicator;
    d_->indicator = nullptr;
    {
        std::lock_guard<std::recursive_mutex> data(d_->dataLock);
        // The layers are plain pointers into the current plot, so they go before the plot is
        // disposed.
        d_->layers.clear();
        if (d_->current)
            kData_Dispose(d_->current);
        d_->current = nullptr;
    }
    {
        OverlayLockGuard overlay(d_->overlayLock);
        d_->overlays.clear();
    }
}

int kDisplay::CanVisualize(void* data)
{
    return vexal::DisplayCanVisualize(static_cast<kObject>(data));
}

// On success the display owns data and disposes it at the next SetData or in the destructor. If
// disposing the old object fails, the old one remains current and data is not taken over.
kStatus kDisplay::SetData(void* data)
{
    {
        std::lock_guard<std::recursive_mutex> lock(d_->dataLock);
        if (d_->current) {
            const kStatus status = kData_Dispose(d_->current);
            if (!kSUCCESS(status))
                return status;
        }
        // The layers point into the disposed object.
        d_->layers.clear();
        d_->current = static_cast<kObject>(data);
    }
    Refresh();
    return kOK;
}

kStatus kDisplay::SetCallback(kVisualizerCallback* callback)
{
    d_->callback = callback;
    return kOK;
}

kStatus kDisplay::CurrentData(void** data)
{
    std::lock_guard<std::recursive_mutex> lock(d_->dataLock);
    return vexal::CloneShown(d_->current, data);
}

kStatus kDisplay::Profile(void** data)
{
    if (!data)
        return kERROR_PARAMETER;
    // The profile belongs to the image lock, which is also held while StoreBitmapLocked has it
    // recomputed.
    std::lock_guard<std::mutex> lock(d_->imageLock);
    return vexal::CloneShown(d_->profile.Get(), data);
}

// Redraws the current object from scratch, under the data lock so that SetData on another thread
// cannot dispose it halfway. With no object it returns at once, leaving bitmap and overlays as
// they are.
void kDisplay::Refresh()
{
    {
        std::lock_guard<std::recursive_mutex> lock(d_->dataLock);
        kObject data = d_->current;
        if (!data)
            return;
        // All zero means useOffset is off, so storedParams fills in the image's own size.
        tagIMAGEPARAMS defaults {};
        if (kObject_Is(data, kTYPE_ARRAY2)) {
            d_->layers.clear();
            ClearOverlay();
            DrawArray(data, defaults, 1);
        } else if (kObject_Is(data, kTYPE_IMAGE)) {
            d_->layers.clear();
            ClearOverlay();
            Draw(data, defaults, 1);
        } else if (kObject_Is(data, kTYPE_PLOT)) {
            ClearOverlay();
            std::vector<kImage> images;
            const kSize count = kPlot_Count(data);
            for (kSize i = 0; i < count; ++i) {
                kObject item = kPlot_At(data, i);
                // A null item ends the walk, and items after it are not looked at.
                if (!item)
                    break;
                if (kObject_Type(item) == kTYPE_IMAGE)
                    images.push_back(item);
                else if (kObject_Type(item) == kTYPE_GRAPHIC)
                    Draw(item, DRAW_APPEND, 0);
            }
            // Two or more images become selectable layers, of which one is drawn. The chosen index
            // survives a new plot if it still fits: index 2 is kept with three images but falls
            // back to 0 with two. A single image is drawn without becoming a layer.
            if (images.size() >= 2) {
                d_->layers = images;
                if (d_->layerIndex >= d_->layers.size())
                    d_->layerIndex = 0;
                Draw(d_->layers[d_->layerIndex], defaults, 0);
            } else {
                d_->layers.clear();
                if (images.size() == 1)
                    Draw(images.front(), defaults, 0);
            }
        } else {
            d_->layers.clear();
        }
    }
    PostMessage(WM_UPDATE_DISPLAY);
}

kStatus kDisplay::Draw(void* image, tagIMAGEPARAMS& params, int repaint)
{
    // A pause holds back only draws that ask for a repaint. Images of a plot come from Refresh
    // with repaint 0 and are stored even while paused.
    if (d_->videoPause && repaint)
        return kOK;
    kImage source = static_cast<kImage>(image);
    if (!source || !kObject_Is(source, kTYPE_IMAGE))
        return kERROR_PARAMETER;
    bool sizeChanged = false;
    {
        // Held through conversion and storing, because the conversion buffer, the bitmap and the
        // parameters have to change together.
        std::lock_guard<std::mutex> lock(d_->imageLock);
        d_->cfa = kImage_Cfa(source);
        const kSize width = kImage_Width(source), height = kImage_Height(source);
        const kType pixelType = kImage_PixelType(source);
        kImage shown = source;
        kStatus status = kOK;
        // Modes 1 and 2 demosaic at full size. Any mode other than 1, 2 or 3 passes the mosaic to
        // the bitmap unconverted.
        if (d_->cfa && (d_->demosaicMode == 1 || d_->demosaicMode == 2)) {
            status = conversionTarget(d_->converted, d_->convertedPixels, kTYPE_RGB, width, height, &shown);
            if (kSUCCESS(status))
                status = kIpp_Demosaic(
                    source, shown, d_->demosaicMode == 1 ? kDEMOSAIC_BILINEAR : kDEMOSAIC_GRADIENT);
        } else if (d_->cfa && d_->demosaicMode == 3) {
            // Each 2 x 2 cell becomes one pixel, so 640 x 480 is shown as 320 x 240; an odd last
            // column or row is dropped by the integer division.
            status = conversionTarget(
                d_->converted, d_->convertedPixels, kTYPE_ARGB, width / 2, height / 2, &shown);
            if (kSUCCESS(status))
                status = kIpp_Demosaic(source, shown, kDEMOSAIC_REDUCE);
        } else if (!d_->cfa && !isShownAsIs(pixelType)) {
            status = conversionTarget(d_->converted, d_->convertedPixels, kTYPE_RGB, width, height, &shown);
            if (kSUCCESS(status))
                status = vexal::FalseColorMap(source, shown);
        }
        if (!kSUCCESS(status))
            return status;
        // A converted image is taken over by the bitmap; the caller's image is copied.
        std::vector<k8u>* handOver = shown != source ? &d_->convertedPixels : nullptr;

        const int shownWidth = static_cast<int>(kImage_Width(shown));
        const int shownHeight = static_cast<int>(kImage_Height(shown));
        const int bits = static_cast<int>(kImage_PixelSize(shown) * 8);
        // Uses the size after conversion, so a reduced mosaic is stored with its halved width and
        // height.
        d_->params = storedParams(params, shownWidth, shownHeight);
        if (!StoreBitmapLocked(kImage_Data(shown), shownWidth, shownHeight, bits,
                static_cast<int>(kImage_Stride(shown)), &sizeChanged, handOver))
            return kERROR;
    }
    // Posted after the image lock is released; the parameters and the bitmap are already in place
    // when the messages are handled.
    PostDrawn(sizeChanged, repaint);
    return kOK;
}

kStatus kDisplay::DrawArray(void* array, tagIMAGEPARAMS& params, int repaint)
{
    kArray2 data = static_cast<kArray2>(array);
    if (!data || !kObject_Is(data, kTYPE_ARRAY2))
        return kERROR_PARAMETER;
    ObjectHolder wrapper;
    const kType itemType = kArray2_ItemType(data);
    // Dimension 0 counts rows and dimension 1 columns, so the height comes first in the array's
    // shape.
    const kSize width = kArray2_Length(data, 1), height = kArray2_Length(data, 0);
    kStatus status = kImage_Construct(wrapper.HandlePtr(), itemType, 0, 0);
    if (kSUCCESS(status))
        status = kImage_Attach(
            wrapper, kArray2_Data(data), itemType, width, height, width * kArray2_ItemSize(data));
    if (kSUCCESS(status))
        status = Draw(wrapper.Get(), params, repaint);
    return status;
}

kStatus kDisplay::DrawJPEG(const void* bytes, unsigned size, tagIMAGEPARAMS& params, int repaint)
{
    if (d_->videoPause && repaint)
        return kOK;
    // Decoding fills a local image before the lock is taken, so other users of the bitmap do not
    // wait for it.
    vexal::JpegImage jpeg;
    if (!kSUCCESS(vexal::JpegDecode(bytes, size, &jpeg)))
        return kERROR;
    bool sizeChanged = false;
    {
        std::lock_guard<std::mutex> lock(d_->imageLock);
        // Parameters are not stored for a JPEG.
        if (!StoreBitmapLocked(
                jpeg.pixels.data(), jpeg.width, jpeg.height, jpeg.channels * 8, 0, &sizeChanged))
            return kERROR;
    }
    PostDrawn(sizeChanged, repaint);
    return kOK;
}

// The caller must hold the image lock. With handOver the pixel buffer is exchanged with the
// bitmap's; without it the bits are copied. On failure the recorded size and *sizeChanged are left
// alone.
bool kDisplay::StoreBitmapLocked(const void* bits, int width, int height, int bitsPerPixel, int stride,
    bool* sizeChanged, std::vector<k8u>* handOver)
{
    // The negative height follows the Windows bitmap convention for rows stored from the top down.
    const int stored = handOver ? d_->bitmap.SwapBitmap(*handOver, width, -height, bitsPerPixel, stride)
                                : d_->bitmap.SetBitmap(bits, width, -height, bitsPerPixel, stride);
    if (!stored)
        return false;
    *sizeChanged = width != d_->imageWidth || height != d_->imageHeight;
    if (*sizeChanged) {
        d_->imageWidth = width;
        d_->imageHeight = height;
        d_->imageBits = bitsPerPixel;
    }
    // A line profile depends on the pixels, so it is recomputed for each new image even when the
    // size is unchanged.
    if (d_->profileMode == PROFILE_HORIZONTAL || d_->profileMode == PROFILE_VERTICAL)
        ComputeProfileLocked();
    return true;
}

void kDisplay::PostDrawn(bool sizeChanged, int repaint)
{
    // The parent and the layout hear only of a new size, so a stream of equal frames causes no
    // layout work.
    if (sizeChanged) {
        PostToParent(vexal::WM_IMAGE_SIZE_CHANGED);
        PostMessage(WM_UPDATE_LAYOUT, 1);
    }
    PostMessage(WM_UPDATE_PIXEL_INFO);
    PostMessage(WM_UPDATE_EXPOSURE_INFO);
    if (repaint)
        PostMessage(WM_UPDATE_DISPLAY);
}

// Keeps its own copy of the graphic, so the caller's may change or go afterwards. A null graphic
// with DRAW_REPLACE or DRAW_SET just empties the overlays. Unlike an image, a graphic is ignored
// during a pause whatever repaint says.
kStatus kDisplay::Draw(void* graphic, DrawOp op, int repaint)
{
    if (d_->videoPause)
        return kOK;
    kGraphic given = static_cast<kGraphic>(graphic);
    if (given && !kObject_Is(given, kTYPE_GRAPHIC))
        return kERROR_PARAMETER;
    {
        // Image lock before overlay lock; taking them the other way round elsewhere could
        // deadlock.
        std::lock_guard<std::mutex> image(d_->imageLock);
        OverlayLockGuard overlay(d_->overlayLock);
        if (op == DRAW_REPLACE || op == DRAW_SET)
            d_->overlays.clear();
        if (given) {
            ObjectHolder copy;
            kStatus status = kGraphic_Create(copy.HandlePtr());
            if (kSUCCESS(status))
                status = kGraphic_Copy(copy, given);
            if (!kSUCCESS(status))
                return status;
            try {
                d_->overlays.push_back(std::move(copy));
            } catch (const std::bad_alloc&) {
                return kERROR_MEMORY;
            }
        }
    }
    if (repaint)
        PostMessage(WM_UPDATE_DISPLAY);
    return kOK;
}

void kDisplay::ClearOverlay()
{
    OverlayLockGuard overlay(d_->overlayLock);
    d_->overlays.clear();
}

int kDisplay::OverlayCount()
{
    OverlayLockGuard overlay(d_->overlayLock);
    return static_cast<int>(d_->overlays.size());
}

void kDisplay::SetVideoPause(int pause)
{
    d_->videoPause = pause;
}

int kDisplay::GetVideoPause() const
{
    return d_->videoPause;
}

void kDisplay::SetBayerDecodeMode(unsigned mode)
{
    {
        std::lock_guard<std::mutex> lock(d_->imageLock);
        // The bitmap holds this mode itself, so a repaint is requested without drawing the image
        // again.
        d_->bitmap.SetBayerDecodeMode(mode);
    }
    update();
}

unsigned kDisplay::GetBayerDecodeMode()
{
    std::lock_guard<std::mutex> lock(d_->imageLock);
    return d_->bitmap.GetBayerDecodeMode();
}

QSize kDisplay::GetImageSize()
{
    std::lock_guard<std::mutex> lock(d_->imageLock);
    return { d_->imageWidth, d_->imageHeight };
}

int kDisplay::GetColorBits()
{
    std::lock_guard<std::mutex> lock(d_->imageLock);
    return d_->bitmap.GetDisplayBitsPerPixel();
}

int kDisplay::IsImagePresent()
{
    std::lock_guard<std::mutex> lock(d_->imageLock);
    return d_->bitmap.HasSource() ? 1 : 0;
}

int kDisplay::SaveImage(const char* path)
{
    std::lock_guard<std::mutex> lock(d_->imageLock);
    return kSUCCESS(d_->bitmap.SaveImage(path)) ? 1 : 0;
}

k32u kDisplay::GetPixel(int x, int y)
{
    std::lock_guard<std::mutex> lock(d_->imageLock);
    k32u value = 0;
    // A pixel that cannot be read gives 0, the same as a pixel whose value is 0.
    return d_->bitmap.GetSrcPixel(x, y, &value) ? value : 0;
}

// Height that keeps the image's proportions at the given width, or -1 without an image: a 640 x
// 480 image at width 320 gives 240. The product is taken in 64 bits so that large sizes do not
// overflow.
int kDisplay::GetProportionalHeight(int width)
{
    const int frame = 0; // the window has no frame of its own
    std::lock_guard<std::mutex> lock(d_->imageLock);
    if (d_->imageWidth <= 0 || d_->imageHeight <= 0)
        return -1;
    return static_cast<int>(std::int64_t(width - frame) * d_->imageHeight / d_->imageWidth + frame);
}

int kDisplay::GetProportionalWidth(int height)
{
    const int frame = 0;
    std::lock_guard<std::mutex> lock(d_->imageLock);
    if (d_->imageWidth <= 0 || d_->imageHeight <= 0)
        return -1;
    // Rounded towards zero: a 640 x 480 image at height 200 gives 266.
    return static_cast<int>(std::int64_t(height - frame) * d_->imageWidth / d_->imageHeight + frame);
}

// Gives 0 for a single image, since only plots with at least two images fill the layers.
int kDisplay::LayerCount()
{
    std::lock_guard<std::recursive_mutex> lock(d_->dataLock);
    return static_cast<int>(d_->layers.size());
}

int kDisplay::CurrentLayer()
{
    std::lock_guard<std::recursive_mutex> lock(d_->dataLock);
    // The index is kept when the layers are cleared, so it means something only while LayerCount
    // is above 0.
    return static_cast<int>(d_->layerIndex);
}

int kDisplay::GetDemosaicMode()
{
    std::lock_guard<std::mutex> lock(d_->imageLock);
    return d_->demosaicMode;
}

void kDisplay::SetDemosaicMode(int mode)
{
    // The image lock is released before the refresh takes the data lock (data lock first).
    {
        std::lock_guard<std::mutex> lock(d_->imageLock);
        d_->demosaicMode = mode;
    }
    // The mode takes effect inside Draw, so the current object has to be drawn again. An image
    // passed straight to Draw is not kept as the current object and keeps its old conversion until
    // it is drawn anew.
    Refresh();
    update();
}

void kDisplay::ShowLayer(std::size_t index)
{
    // Held across the draw because the layer belongs to the current plot, which SetData could
    // otherwise dispose meanwhile.
    std::lock_guard<std::recursive_mutex> lock(d_->dataLock);
    if (index >= d_->layers.size())
        return;
    // Stored before drawing, so a choice made during a pause, when Draw returns early, is used by
    // the next Refresh.
    d_->layerIndex = index;
    tagIMAGEPARAMS zero {};
    Draw(d_->layers[index], zero, 1);
}

void kDisplay::PostMessage(int message, std::uintptr_t wParam)
{
    // Qt takes ownership of the event and deletes it after delivery. postEvent may be called from
    // any thread and returns before the message is handled, so posting under a lock does not run
    // the handler there.
    QCoreApplication::postEvent(this, new vexal::kMessageEvent(message, wParam));
}

void kDisplay::PostToParent(int message)
{
    // Loaded once, so the test and the post use the same pointer even if another thread changes
    // the parent.
    if (QWidget* parent = d_->parent.load())
        QCoreApplication::postEvent(parent, new vexal::kMessageEvent(message));
}
