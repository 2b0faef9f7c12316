/*
 * Works out where image and scroll bars go, then converts points between image and view.
 * ComputeDisplayLayout turns one input into a layout, and a DisplayMapping copies what it needs
 * from that same input and layout. Nothing here keeps state between calls, so a changed size, zoom
 * or scroll position needs a new layout and a new mapping.
 */
#include "DisplayLayout.h"

#include <algorithm>
#include <cstdint>

namespace vexal {

QSize FitKeepAspectSize(QSize client, QSize image)
{
    if (image.width() <= 0 || image.height() <= 0)
        return { 0, 0 };
    // The smaller ratio makes both sides fit: a client of 400 x 300 and an image of 800 x 400 give
    // min(0.5, 0.75) = 0.5, so 400 x 200.
    const double s
        = std::min(double(client.width()) / image.width(), double(client.height()) / image.height());
    const int w = std::min(client.width(), static_cast<int>(image.width() * s));
    const int h = std::min(client.height(), static_cast<int>(image.height() * s));
    return { std::max(w, 0), std::max(h, 0) };
}

DisplayLayout ComputeDisplayLayout(const DisplayLayoutInput& in)
{
    DisplayLayout out;
    const int kind = in.kind;
    const int zw = in.zoomed.width(), zh = in.zoomed.height();
    const bool hasImage = in.image.width() > 0 && in.image.height() > 0;
    int W = std::max(in.client.width(), 0), H = std::max(in.client.height(), 0);

    if (hasImage) {
        // Whole view pixels per source pixel: an image 100 wide zoomed to 800 gives 8. When zoomed
        // out the division gives 0, which is raised to 1.
        out.pixelWidth = std::max(1, in.image.width() ? zw / in.image.width() : 1);
        out.pixelHeight = std::max(1, in.image.height() ? zh / in.image.height() : 1);
    }

    // Kind 3 is let through without an image, so its area beside the axes is still laid out.
    if (!hasImage && kind != 3) {
        out.imageRect = QRect();
        out.rangeX = out.rangeY = 0;
        out.pixelWidth = out.pixelHeight = 1;
    } else if (kind == 0) {
        out.imageRect = QRect(0, 0, W, H);
        out.rangeX = W;
        out.rangeY = H;
    } else {
        out.rangeX = zw;
        out.rangeY = zh;
        if (kind == 3) {
            // Kind 3 takes the cell size from the percentage instead of the zoomed size; 250
            // percent gives 2.
            out.pixelWidth = out.pixelHeight = std::max(1, in.percent / 100);
            W -= in.axesMargin;
            H -= in.axesMargin;
        }
        // A bar on one axis takes room from the other and can force the second bar. With 16-pixel
        // bars, a client of 200 x 100 and a zoomed size of 190 x 120, the height needs a vertical
        // bar; that leaves 184 of width, less than 190, so a horizontal bar follows.
        if (W < zw) {
            out.horizontalBar = true;
            H -= in.horizontalBarHeight;
            if (H < zh) {
                out.verticalBar = true;
                W -= in.verticalBarWidth;
            }
        } else if (H < zh) {
            out.verticalBar = true;
            W -= in.verticalBarWidth;
            if (W < zw) {
                out.horizontalBar = true;
                H -= in.horizontalBarHeight;
            }
        }
        W = std::max(W, 0);
        H = std::max(H, 0);
        if (kind == 3) {
            out.imageRect = QRect(in.axesMargin, 0, W, H);
        } else {
            // A zoomed image smaller than the room is centred: 300 in 400 starts at 50. A larger
            // one fills the room and is scrolled.
            const int left = zw < W ? (W - zw) / 2 : 0, width = zw < W ? zw : W;
            const int top = zh < H ? (H - zh) / 2 : 0, height = zh < H ? zh : H;
            out.imageRect = QRect(left, top, width, height);
        }
    }

    // The bars are placed from the full client size, since W and H have already been reduced by
    // margins and bars.
    const int clientW = std::max(in.client.width(), 0), clientH = std::max(in.client.height(), 0);
    const int barRight = out.verticalBar ? clientW - in.verticalBarWidth : clientW;
    const int barBottom = out.horizontalBar ? clientH - in.horizontalBarHeight : clientH;
    if (out.horizontalBar) {
        out.horizontalBarRect = QRect(0, barBottom, std::max(barRight, 0), in.horizontalBarHeight);
        // The last position shows the image's end: range 190 with 184 visible allows 0 to 6. The
        // inner max keeps the upper limit from falling below 0, which std::clamp requires.
        out.scrollX = std::clamp(in.scrollX, 0, std::max(out.rangeX - out.imageRect.width(), 0));
    } else {
        // Without a bar, kind 3 keeps the caller's position unclamped, while the other kinds go
        // back to 0.
        out.scrollX = kind == 3 ? in.scrollX : 0;
    }
    if (out.verticalBar) {
        out.verticalBarRect = QRect(barRight, 0, in.verticalBarWidth, std::max(barBottom, 0));
        out.scrollY = std::clamp(in.scrollY, 0, std::max(out.rangeY - out.imageRect.height(), 0));
    } else {
        out.scrollY = kind == 3 ? in.scrollY : 0;
    }
    if (out.horizontalBar && out.verticalBar)
        out.corner = QRect(barRight, barBottom, in.verticalBarWidth, in.horizontalBarHeight);

    out.viewport = QRect(out.scrollX, out.scrollY, out.imageRect.width(), out.imageRect.height());
    return out;
}

QRect DrawnImageRect(const DisplayLayout& layout, QSize displaySize, bool hasImage)
{
    if (!hasImage || layout.imageRect.isEmpty() || displaySize.isEmpty())
        return QRect();
    // Display bits smaller than the image rectangle keep their own size; larger ones are cut at
    // its edges.
    const QRect drawn(layout.imageRect.topLeft(), displaySize);
    return drawn.intersected(layout.imageRect);
}

DisplayMapping::DisplayMapping(const DisplayLayoutInput& in, const DisplayLayout& layout)
    : kind_(in.kind)
    , percent_(in.percent)
    , imageW_(in.image.width())
    , imageH_(in.image.height())
    , zoomW_(in.zoomed.width())
    , zoomH_(in.zoomed.height())
    , left_(layout.imageRect.left())
    , top_(layout.imageRect.top())
    , scrollX_(layout.scrollX)
    , scrollY_(layout.scrollY)
    , pixelW_(layout.pixelWidth)
    , pixelH_(layout.pixelHeight)
{
}

bool DisplayMapping::IsValid() const
{
    if (imageW_ <= 0 || imageH_ <= 0)
        return false;
    // Kind 3 converts by percentage alone, so its zoomed size plays no part in validity.
    return kind_ == 3 ? percent_ > 0 : (zoomW_ > 0 && zoomH_ > 0);
}

QPoint DisplayMapping::ImageToView(QPoint image, PixelCorner corner) const
{
    if (!IsValid())
        return { -1, -1 };
    // Products are formed in 64 bits because position times zoomed size can exceed int: 50000 *
    // 50000 is 2500000000.
    std::int64_t x, y;
    if (kind_ == 3) {
        x = std::int64_t(image.x()) * percent_ / 100;
        y = std::int64_t(image.y()) * percent_ / 100;
    } else {
        x = std::int64_t(image.x()) * zoomW_ / imageW_;
        y = std::int64_t(image.y()) * zoomH_ / imageH_;
    }
    x += left_ - scrollX_;
    y += top_ - scrollY_;
    // Cells one view pixel wide or high add nothing on that axis, so its corners coincide.
    const int addX = pixelW_ > 1 ? pixelW_ : 0, addY = pixelH_ > 1 ? pixelH_ : 0;
    switch (corner) {
    case PixelCorner::TopLeft:
        break;
    case PixelCorner::TopRight:
        x += addX;
        break;
    case PixelCorner::BottomRight:
        x += addX;
        y += addY;
        break;
    case PixelCorner::BottomLeft:
        y += addY;
        break;
    case PixelCorner::Centre:
        x += pixelW_ / 2;
        y += pixelH_ / 2;
        break;
    }
    // Limiting to half the int range lets callers add or subtract two such coordinates without
    // overflow.
    return { static_cast<int>(std::clamp<std::int64_t>(x, INT32_MIN / 2, INT32_MAX / 2)),
        static_cast<int>(std::clamp<std::int64_t>(y, INT32_MIN / 2, INT32_MAX / 2)) };
}

QPoint DisplayMapping::ViewToImage(QPoint view) const
{
    if (!IsValid())
        return { -1, -1 };
    // The inverse order of ImageToView: scroll and offset are undone first, then the scale. At 800
    // percent in kind 3, a distance of 17 gives 1700 / 800 = 2. The result isn't limited to the
    // image, so callers must check its range.
    const std::int64_t vx = std::int64_t(view.x()) + scrollX_ - left_;
    const std::int64_t vy = std::int64_t(view.y()) + scrollY_ - top_;
    std::int64_t x, y;
    if (kind_ == 3) {
        x = vx * 100 / percent_;
        y = vy * 100 / percent_;
    } else {
        x = vx * imageW_ / zoomW_;
        y = vy * imageH_ / zoomH_;
    }
    return { static_cast<int>(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX)),
        static_cast<int>(std::clamp<std::int64_t>(y, INT32_MIN, INT32_MAX)) };
}

QPointF DisplayMapping::ImageToViewF(QPointF image) const
{
    if (!IsValid())
        return { -1, -1 };
    // The scale stays fractional and the result is not rounded, so positions inside a pixel
    // survive: 2.5 at 800 percent lies 20 view pixels from the image's origin.
    double sx, sy;
    if (kind_ == 3) {
        sx = sy = percent_ / 100.0;
    } else {
        sx = double(zoomW_) / imageW_;
        sy = double(zoomH_) / imageH_;
    }
    return { image.x() * sx + left_ - scrollX_, image.y() * sy + top_ - scrollY_ };
}

} // namespace vexal
