/*
 * The image display's geometry without a window: the zoom or fit size for a scale kind, where
 * the image and the scroll bars go in the client area, and the conversions between image pixels
 * and view (client) pixels. Rectangles are QRects (left, top, width, height).
 */
#ifndef VEXAL_DISPLAYLAYOUT_H
#define VEXAL_DISPLAYLAYOUT_H

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <vexal/VexalExport.h>

namespace vexal {

/* Scale kinds of the display. */
enum class DisplayScale : int { FitWindow = 0, Zoom = 1, FitKeepAspect = 2, ZoomWithAxes = 3 };

/* The point of a pixel's cell that a conversion picks. */
enum class PixelCorner : int { TopLeft = 0, TopRight = 1, BottomRight = 2, BottomLeft = 3, Centre = 4 };

/** Zoom limits shared by the dialog, the display and its bitmap. */
constexpr int kMinZoomPercent = 1;
constexpr int kMaxZoomPercent = 10000;

/** The fit size of kind 2: the image scaled by the smaller client/image ratio. */
VEXAL_API QSize FitKeepAspectSize(QSize client, QSize image);

struct DisplayLayoutInput {
    int kind = 1;
    int percent = 100;
    QSize client;
    QSize image; // source pixels; 0 x 0 = no image
    QSize zoomed; // the bitmap's zoomed size
    int verticalBarWidth = 16;
    int horizontalBarHeight = 16;
    int scrollX = 0, scrollY = 0;
    int axesMargin = 0; // kind 3: room left of and below the image
};

struct DisplayLayout {
    QRect imageRect; // where the image may appear
    int rangeX = 0, rangeY = 0; // scroll ranges in view pixels
    int pixelWidth = 1, pixelHeight = 1; // view size of one source pixel
    bool horizontalBar = false, verticalBar = false;
    QRect horizontalBarRect, verticalBarRect, corner;
    int scrollX = 0, scrollY = 0; // clamped positions
    QRect viewport; // the bitmap's viewport in zoomed pixels
};

/** Places image and scroll bars for the given state. */
VEXAL_API DisplayLayout ComputeDisplayLayout(const DisplayLayoutInput& in);

/** Where the display bits appear: at the image rectangle's corner, clipped to it. */
VEXAL_API QRect DrawnImageRect(const DisplayLayout& layout, QSize displaySize, bool hasImage);

/* Image <-> view conversions of one layout. */
class VEXAL_API DisplayMapping {
public:
    DisplayMapping() = default;
    DisplayMapping(const DisplayLayoutInput& in, const DisplayLayout& layout);

    /** Image position to view; (-1, -1) while the image or zoomed size is 0. */
    QPoint ImageToView(QPoint image, PixelCorner corner = PixelCorner::TopLeft) const;
    /** View position to image; (-1, -1) while the image or zoomed size is 0. */
    QPoint ViewToImage(QPoint view) const;
    /** Floating-point conversion for overlay coordinates (no corner). */
    QPointF ImageToViewF(QPointF image) const;
    /** Whether the conversions are defined (image and zoomed size both nonzero). */
    bool IsValid() const;

private:
    int kind_ = 1, percent_ = 100;
    int imageW_ = 0, imageH_ = 0, zoomW_ = 0, zoomH_ = 0;
    int left_ = 0, top_ = 0, scrollX_ = 0, scrollY_ = 0;
    int pixelW_ = 1, pixelH_ = 1;
};

} // namespace vexal

#endif
