/*
 * Paints the items of a graphic over an image view. DrawOverlayGraphic first gathers the resource
 * items into a table indexed by id, then walks the items again in order and hands each to an
 * ItemPainter. That class dispatches on the item's kind, finds pens, brushes, fonts and markers in
 * the table, and checks that counted data fits the item before reading it. Positions pass through
 * the shared OverlayView (offset first, then mapping) and are drawn with the caller's QPainter.
 * The free functions at the end hold the lookup, geometry and font arithmetic the painter relies
 * on.
 */
#include "DisplayOverlay.h"

#include "CBmpZoom.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace vexal {
namespace {

// Views an item as 32-bit words; OverlayResourceTable reads a resource's id from word 1.
const k32s* wordsOf(const void* item)
{
    return static_cast<const k32s*>(item);
}

// Whether `count` elements of `elementSize` bytes fit the item's data.
bool fits(const void* item, std::int64_t count, std::size_t elementSize)
{
    // Has to come before the cast, which would turn a negative count into a huge unsigned one.
    if (count < 0)
        return false;
    // The product may wrap, so it is divided back: 3 elements of 8 bytes need 24, and 24 / 8 is 3
    // again, while 2^61 elements of 8 bytes wrap to 0 and fail the comparison. elementSize must
    // not be 0.
    const std::uint64_t need = static_cast<std::uint64_t>(count) * elementSize;
    return need / elementSize == static_cast<std::uint64_t>(count) && need <= kGraphicItem_DataSize(item);
}

// Expects an item already known to be a brush, as OverlayResource ensures. The low byte of the
// converted colour is red, so 0x0000FF gives pure red.
QColor colourOf(const void* brush)
{
    const k32u rgb = kColor_ToRgb(static_cast<const kGraphicBrush*>(brush)->color);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// Draws one item at a time with resources from the table. It holds references only, so painter,
// view and table must outlive it, and it dereferences view_.mapping without a test because
// DrawOverlayGraphic has made one.
class ItemPainter {
public:
    ItemPainter(QPainter& painter, const OverlayView& view, const std::vector<const void*>& table)
        : p_(painter)
        , view_(view)
        , table_(table)
    {
    }

    void Draw(const void* item);

private:
    // The offset is subtracted in 64 bits, where it cannot overflow, and the result is clamped to
    // a quarter of the int range before narrowing, which leaves headroom for later int arithmetic.
    // The position stands for the centre of the image pixel.
    QPoint toView(std::int64_t x, std::int64_t y) const
    {
        if (view_.useOffset) {
            x -= view_.offsetX;
            y -= view_.offsetY;
        }
        return view_.mapping->ImageToView(
            { static_cast<int>(std::clamp<std::int64_t>(x, INT32_MIN / 4, INT32_MAX / 4)),
                static_cast<int>(std::clamp<std::int64_t>(y, INT32_MIN / 4, INT32_MAX / 4)) },
            PixelCorner::Centre);
    }
    // Keeps the fraction of the position and does not clamp; toViewWhole adds the clamp for
    // callers that need int pixels.
    QPointF toViewF(double x, double y) const
    {
        if (view_.useOffset) {
            x -= view_.offsetX;
            y -= view_.offsetY;
        }
        return view_.mapping->ImageToViewF({ x, y });
    }
    // A float position far outside the view (any finite value) still converts to a whole view
    // pixel: clamped to the range toView keeps, where it is off the window all the same.
    QPoint toViewWhole(double x, double y) const
    {
        const QPointF at = toViewF(x, y);
        return { static_cast<int>(
                     std::lround(std::clamp(at.x(), double(INT32_MIN / 4), double(INT32_MAX / 4)))),
            static_cast<int>(std::lround(std::clamp(at.y(), double(INT32_MIN / 4), double(INT32_MAX / 4)))) };
    }
    // Points of kinds 5, 6, 9, 10, 19 and 20 as whole image pixels (floats truncated).
    std::vector<QPoint> points(const void* data, bool floats, std::size_t first, std::size_t count) const
    {
        // Each point goes through toView, so the vector holds view positions ready to draw.
        // Nothing is bounds-checked here: drawShapes has already verified that count times points
        // fits. The memcpy avoids relying on the alignment of the item's data.
        std::vector<QPoint> out;
        out.reserve(count);
        for (std::size_t i = first; i < first + count; ++i) {
            if (floats) {
                kPoint32f pt;
                std::memcpy(&pt, static_cast<const k8u*>(data) + i * sizeof(pt), sizeof(pt));
                out.push_back(toView(truncated(pt.x), truncated(pt.y)));
            } else {
                kPoint32s pt;
                std::memcpy(&pt, static_cast<const k8u*>(data) + i * sizeof(pt), sizeof(pt));
                out.push_back(toView(pt.x, pt.y));
            }
        }
        return out;
    }
    // Drops the fraction towards zero: 3.7 becomes 3 and -3.7 becomes -3. NaN and infinities
    // become 0, and the clamp keeps the cast defined, since converting a double beyond the 64-bit
    // range is undefined. The bound of 1e12 still lies far outside what toView lets through.
    static std::int64_t truncated(double v)
    {
        if (!std::isfinite(v))
            return 0;
        return static_cast<std::int64_t>(std::clamp(v, -1e12, 1e12));
    }
    bool selectPenAndBrush(k32s penId, k32s brushId)
    {
        // A pen record has no colour of its own: it names a brush by id, so a pen takes two
        // lookups, and both must succeed before the painter's pen is changed.
        if (const void* pen = OverlayResource(table_, penId, kGRAPHIC_PEN)) {
            const auto* record = static_cast<const kGraphicPen*>(pen);
            if (const void* brush = OverlayResource(table_, record->brush, kGRAPHIC_BRUSH)) {
                // std::clamp would pass NaN on, hence the finite test first. The cast below drops
                // the fraction, so 2.9 gives 2 and 0.5 gives 0, which Qt draws as a cosmetic pen
                // one pixel wide.
                const float width
                    = std::isfinite(record->width) ? std::clamp(record->width, 0.f, 100.f) : 1.f;
                p_.setPen(QPen(colourOf(brush), static_cast<int>(width)));
            }
        }
        if (const void* brush = OverlayResource(table_, brushId, kGRAPHIC_BRUSH))
            p_.setBrush(colourOf(brush));
        return true;
    }
    void drawShapes(const void* item);
    void drawRects(const void* item);
    void drawTurned(const void* item);
    void drawPoints(const void* item);
    void drawString(const void* item);
    void drawImage(const void* item);

    QPainter& p_;
    const OverlayView& view_;
    const std::vector<const void*>& table_;
};

void ItemPainter::Draw(const void* item)
{
    const k32s kind = kGraphicItem_Kind(item);
    // Items change pen, brush and font, and drawString also moves and turns the coordinate system.
    // Saving here and restoring after the switch keeps one item's changes from reaching the next,
    // so the draw methods may return early without cleaning up.
    p_.save();
    switch (kind) {
    case kGRAPHIC_POLYLINES_32S:
    case kGRAPHIC_POLYLINES_32F:
    case kGRAPHIC_POLYGONS_32S:
    case kGRAPHIC_POLYGONS_32F:
        drawShapes(item);
        break;
    case kGRAPHIC_RECTS_32S:
    case kGRAPHIC_RECTS_32F:
    case kGRAPHIC_ELLIPSES_32S:
    case kGRAPHIC_ELLIPSES_32F:
        drawRects(item);
        break;
    case kGRAPHIC_ROTATED_RECTS_32S:
    case kGRAPHIC_ROTATED_RECTS_32F:
        drawTurned(item);
        break;
    case kGRAPHIC_POINTS_32S:
    case kGRAPHIC_POINTS_32F:
        drawPoints(item);
        break;
    case kGRAPHIC_STRING_32S:
    case kGRAPHIC_STRING_32F:
        drawString(item);
        break;
    case kGRAPHIC_IMAGE_32S:
    case kGRAPHIC_IMAGE_32F:
        drawImage(item);
        break;
    default:
        break; // resources, and kinds no display draws
    }
    p_.restore();
}

// Draws `count` polylines or polygons of `points` points each, stored one after the other. With 4
// points per shape, shape 2 starts at point 8.
void ItemPainter::drawShapes(const void* item)
{
    const auto* record = static_cast<const kGraphicShapes*>(item);
    const bool floats = record->kind == kGRAPHIC_POLYLINES_32F || record->kind == kGRAPHIC_POLYGONS_32F;
    const bool polygons = record->kind == kGRAPHIC_POLYGONS_32S || record->kind == kGRAPHIC_POLYGONS_32F;
    // Both factors are tested for sign on their own because two negative ones would give a
    // positive product: -2 shapes of -3 points would pass as 6. Widening to 64 bits before
    // multiplying keeps the product from overflowing.
    if (record->count < 0 || record->points < 0
        || !fits(item, std::int64_t(record->count) * record->points, sizeof(kPoint32s)))
        return;
    selectPenAndBrush(record->pen, record->brush);
    const void* data = kGraphicShapes_Data(item);
    for (k32s i = 0; i < record->count; ++i) {
        // A single point has no line to draw.
        if (record->points < 2)
            continue;
        const auto pts = points(data, floats, std::size_t(i) * record->points, std::size_t(record->points));
        if (polygons)
            p_.drawPolygon(pts.data(), static_cast<int>(pts.size()));
        else
            p_.drawPolyline(pts.data(), static_cast<int>(pts.size()));
    }
}

// Draws rectangles, or ellipses inscribed in them. CoveredViewRect turns each into the view pixels
// its image pixels cover, so the shape grows with the zoom and its outline stays inside the
// covered area.
void ItemPainter::drawRects(const void* item)
{
    const auto* record = static_cast<const kGraphicShapes*>(item);
    const bool floats = record->kind == kGRAPHIC_RECTS_32F || record->kind == kGRAPHIC_ELLIPSES_32F;
    const bool ellipses = record->kind == kGRAPHIC_ELLIPSES_32S || record->kind == kGRAPHIC_ELLIPSES_32F;
    if (!fits(item, record->count, sizeof(kRect32s)))
        return;
    selectPenAndBrush(record->pen, record->brush);
    const k8u* data = static_cast<const k8u*>(kGraphicShapes_Data(item));
    for (k32s i = 0; i < record->count; ++i) {
        std::int64_t x, y, w, h;
        if (floats) {
            kRect32f r;
            std::memcpy(&r, data + std::size_t(i) * sizeof(r), sizeof(r));
            // Position and size are truncated separately, so x = 1.6 with width 2.6 covers pixels
            // 1 and 2.
            x = truncated(r.x), y = truncated(r.y), w = truncated(r.width), h = truncated(r.height);
        } else {
            kRect32s r;
            std::memcpy(&r, data + std::size_t(i) * sizeof(r), sizeof(r));
            x = r.x, y = r.y, w = r.width, h = r.height;
        }
        const QRect box = CoveredViewRect(view_, x, y, w, h);
        // Zoomed out, both edges can map to the same view pixel, which leaves nothing to draw.
        if (box.isEmpty())
            continue;
        // A box of one pixel across is all outline.
        if (box.width() <= 1 || box.height() <= 1) {
            // Subtracting one below would leave such a box with no width or height, so it is
            // filled in the pen's colour instead.
            p_.fillRect(box, p_.pen().color());
            continue;
        }
        // The outline runs on the box's last pixels, as a rectangle of right and bottom exclusive.
        const QRect inner(box.left(), box.top(), box.width() - 1, box.height() - 1);
        if (ellipses)
            p_.drawEllipse(inner);
        else
            p_.drawRect(inner);
    }
}

// The corners are worked out in image pixels and then mapped one by one, so the polygon follows
// the view's offset and scale.
void ItemPainter::drawTurned(const void* item)
{
    const auto* record = static_cast<const kGraphicShapes*>(item);
    const bool floats = record->kind == kGRAPHIC_ROTATED_RECTS_32F;
    if (!fits(item, record->count, sizeof(kRotatedRect32s)))
        return;
    selectPenAndBrush(record->pen, record->brush);
    const k8u* data = static_cast<const k8u*>(kGraphicShapes_Data(item));
    for (k32s i = 0; i < record->count; ++i) {
        std::int64_t cx, cy, w, h;
        double angle;
        if (floats) {
            kRotatedRect32f r;
            std::memcpy(&r, data + std::size_t(i) * sizeof(r), sizeof(r));
            cx = truncated(r.xc), cy = truncated(r.yc), w = truncated(r.width), h = truncated(r.height);
            angle = std::isfinite(r.angle) ? r.angle : 0.0;
        } else {
            kRotatedRect32s r;
            std::memcpy(&r, data + std::size_t(i) * sizeof(r), sizeof(r));
            cx = r.xc, cy = r.yc, w = r.width, h = r.height, angle = r.angle;
        }
        // Limits values to 2^28 either way, so that centre plus turned half size in
        // TurnedRectCorners stays well inside the int range.
        auto clampInt = [](std::int64_t v) {
            return static_cast<int>(std::clamp<std::int64_t>(v, -(1 << 28), 1 << 28));
        };
        const auto corners = TurnedRectCorners(clampInt(cx), clampInt(cy), clampInt(w), clampInt(h), angle);
        QPolygon polygon;
        for (const QPoint& c : corners)
            polygon << toView(c.x(), c.y());
        p_.drawPolygon(polygon);
    }
}

// Draws a marker at each point, or joins the points in threes for triangles. Arms of crosses and
// plus signs are added in image pixels before toView, so they scale with the mapping; a circle's
// radius is applied after it and stays the same in view pixels.
void ItemPainter::drawPoints(const void* item)
{
    const auto* record = static_cast<const kGraphicPoints*>(item);
    const void* marker = OverlayResource(table_, record->marker, kGRAPHIC_MARKER);
    if (!marker || !fits(item, record->count, sizeof(kPoint32s)))
        return;
    selectPenAndBrush(record->pen, record->brush);
    const auto* m = static_cast<const kGraphicMarker*>(marker);
    // With the size held to 0..1000, the cast is defined and the arms stay short. A size of 5
    // gives s = 5 and h = 2, so a cross reaches 2 image pixels to each side of its point.
    const float size = std::isfinite(m->size) ? std::clamp(m->size, 0.f, 1000.f) : 0.f;
    const int s = static_cast<int>(size), h = s / 2;
    const bool floats = record->kind == kGRAPHIC_POINTS_32F;
    // Positions are kept within 2^28 either way so that adding or subtracting h below cannot
    // overflow an int.
    const auto pts = [&] {
        // Image positions, for the ends of crosses and the triangle corners.
        std::vector<QPoint> image;
        const k8u* data = static_cast<const k8u*>(kGraphicPoints_Data(item));
        for (k32s i = 0; i < record->count; ++i) {
            if (floats) {
                kPoint32f pt;
                std::memcpy(&pt, data + std::size_t(i) * sizeof(pt), sizeof(pt));
                image.emplace_back(
                    static_cast<int>(std::clamp<std::int64_t>(truncated(pt.x), -(1 << 28), 1 << 28)),
                    static_cast<int>(std::clamp<std::int64_t>(truncated(pt.y), -(1 << 28), 1 << 28)));
            } else {
                kPoint32s pt;
                std::memcpy(&pt, data + std::size_t(i) * sizeof(pt), sizeof(pt));
                image.emplace_back(
                    std::clamp(pt.x, -(1 << 28), 1 << 28), std::clamp(pt.y, -(1 << 28), 1 << 28));
            }
        }
        return image;
    }();
    switch (m->shape) {
    case kMARKER_CROSS:
        for (const QPoint& pt : pts) {
            p_.drawLine(toView(pt.x() - h, pt.y() - h), toView(pt.x() + h, pt.y() + h));
            p_.drawLine(toView(pt.x() + h, pt.y() - h), toView(pt.x() - h, pt.y() + h));
        }
        break;
    case kMARKER_PLUS:
        for (const QPoint& pt : pts) {
            p_.drawLine(toView(pt.x() - h, pt.y()), toView(pt.x() + h, pt.y()));
            p_.drawLine(toView(pt.x(), pt.y() + h), toView(pt.x(), pt.y() - h));
        }
        break;
    case kMARKER_CIRCLE:
        // Id 0 selects no brush, so the painter would still fill with whatever brush it had;
        // clearing it leaves an outline.
        if (record->brush == 0)
            p_.setBrush(Qt::NoBrush);
        for (const QPoint& pt : pts) {
            const QPoint c = toView(pt.x(), pt.y());
            if (s >= 1) {
                p_.drawEllipse(c, s, s);
            } else {
                p_.drawLine(c + QPoint(-1, -1), c + QPoint(1, -1));
                p_.drawLine(c + QPoint(-1, 1), c + QPoint(-1, -1));
            }
        }
        break;
    case kMARKER_TRIANGLE:
        // Each three consecutive points form one triangle, and a remainder is ignored: 7 points
        // give two triangles. Writing i + 2 < size rather than i < size - 2 avoids unsigned
        // wrap-around with fewer than two points.
        for (std::size_t i = 0; i + 2 < pts.size(); i += 3) {
            const QPoint a = toView(pts[i].x(), pts[i].y()), b = toView(pts[i + 1].x(), pts[i + 1].y()),
                         c = toView(pts[i + 2].x(), pts[i + 2].y());
            p_.drawLine(a, b);
            p_.drawLine(b, c);
            p_.drawLine(c, a);
        }
        break;
    default:
        break;
    }
}

// Draws one line of text at its anchor, turned about that anchor. The integer and float records
// are first read into common variables, and they differ afterwards only in how the position is
// mapped.
void ItemPainter::drawString(const void* item)
{
    const bool floats = kGraphicItem_Kind(item) == kGRAPHIC_STRING_32F;
    k32s fontId, brushId, alignment;
    double x, y, angle;
    const kChar* text;
    if (floats) {
        const auto* r = static_cast<const kGraphicString32f*>(item);
        fontId = r->font, brushId = r->brush, alignment = r->anchor;
        x = r->x, y = r->y, angle = r->angle;
        text = kGraphicString32f_Data(item);
    } else {
        const auto* r = static_cast<const kGraphicString32s*>(item);
        fontId = r->font, brushId = r->brush, alignment = r->anchor;
        x = r->x, y = r->y, angle = r->angle;
        text = kGraphicString32s_Data(item);
    }
    const void* font = OverlayResource(table_, fontId, kGRAPHIC_FONT);
    const void* brush = OverlayResource(table_, brushId, kGRAPHIC_BRUSH);
    const std::size_t bytes = kGraphicItem_DataSize(item);
    // QString::fromUtf8 reads up to the terminating zero, so one must be found within the item's
    // own data first.
    if (!font || !brush || !text || bytes == 0 || !std::memchr(text, 0, bytes))
        return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle))
        return;
    const QFont qfont = OverlayFont(*static_cast<const kGraphicFont*>(font), view_.dpiY);
    const QString string = QString::fromUtf8(text);
    const QFontMetrics metrics(qfont);
    const int width = metrics.horizontalAdvance(string);
    // Alignment 1 starts the text at the anchor, 0 centres it, and other values end it there. For
    // a text 80 pixels wide, left is 0, -40 or -80.
    const int left = alignment == 1 ? 0 : alignment == 0 ? -width / 2 : -width;
    // A float position keeps its fraction of a view pixel, while an integer one lands on the pixel
    // toView picks.
    const QPointF at = floats ? toViewF(x, y)
                              : QPointF(toView(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)));
    p_.setFont(qfont);
    p_.setPen(colourOf(brush));
    // The order matters: moving the origin to the anchor first makes the rotation turn the text
    // about the anchor instead of the view's corner.
    p_.translate(at);
    p_.rotate(-angle); // counter-clockwise, as a font's escapement
    // drawText takes the baseline, so going down by the ascent puts the top of the text at the
    // anchor.
    p_.drawText(QPoint(left, metrics.ascent()), string);
}

// Draws an embedded image with its top left at the item's position. Only the position goes through
// the mapping; the picture is drawn at the size CBmpZoom reports.
void ItemPainter::drawImage(const void* item)
{
    const bool floats = kGraphicItem_Kind(item) == kGRAPHIC_IMAGE_32F;
    k32s pixelType, width, height, stride;
    double x, y;
    const void* pixels;
    if (floats) {
        const auto* r = static_cast<const kGraphicImage32f*>(item);
        pixelType = r->pixelType, width = r->width, height = r->height, stride = r->stride;
        x = r->x, y = r->y;
        pixels = kGraphicImage32f_Data(item);
    } else {
        const auto* r = static_cast<const kGraphicImage32s*>(item);
        pixelType = r->pixelType, width = r->width, height = r->height, stride = r->stride;
        x = r->x, y = r->y;
        pixels = kGraphicImage32s_Data(item);
    }
    const kSize pixelSize = kType_Size(pixelType);
    // Width and height must be positive here because the height is negated below and both enter
    // the size check.
    if (!pixels || width <= 0 || height <= 0 || pixelSize == 0 || pixelSize > 4 || !std::isfinite(x)
        || !std::isfinite(y))
        return;
    const std::int64_t rowBytes = std::int64_t(width) * pixelSize;
    // A stride of 0 or less means packed rows: 100 pixels of 3 bytes give 300. A given stride must
    // be at least that long, and all rows together must fit the item, before any pixel is read.
    const std::int64_t useStride = stride > 0 ? stride : rowBytes;
    if (useStride < rowBytes || !fits(item, useStride * height, 1))
        return;
    CBmpZoom bitmap;
    bitmap.SetBayerDecodeMode(view_.bayerMode);
    bitmap.SetViewport({ 0, 0, width, height });
    // The graphic's rows run from the top.
    if (!bitmap.SetBitmap(
            pixels, width, -height, static_cast<int>(pixelSize * 8), static_cast<int>(useStride))
        || !bitmap.HasDisplayBits())
        return;
    // A depth not listed below leaves the format invalid, which makes the QImage null, and drawing
    // a null image paints nothing.
    QImage::Format format = QImage::Format_Invalid;
    switch (bitmap.GetDisplayBitsPerPixel()) {
    case 8:
        format = QImage::Format_Grayscale8;
        break;
    case 16:
        format = QImage::Format_RGB555;
        break;
    case 24:
        format = QImage::Format_BGR888;
        break;
    case 32:
        format = QImage::Format_RGB32;
        break;
    }
    // This constructor wraps the bitmap's buffer without copying it, so `bitmap` has to stay alive
    // and unchanged until drawImage is done.
    const QImage image(bitmap.GetDisplayBits(), bitmap.GetDisplayWidth(), bitmap.GetDisplayHeight(),
        bitmap.GetDisplayStride(), format);
    const QPoint at
        = floats ? toViewWhole(x, y) : toView(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
    p_.drawImage(at, image);
}

} // namespace

std::vector<const void*> OverlayResourceTable(kGraphic graphic)
{
    // Entry 0 is a null filler, so ids index the table directly and id 0 can mean "none".
    std::vector<const void*> table(1, nullptr);
    const kSize count = kGraphic_Count(graphic);
    for (kSize i = 0; i < count; ++i) {
        const void* item = kGraphic_At(graphic, i);
        const k32s kind = kGraphicItem_Kind(item);
        if (kind < kGRAPHIC_BRUSH || kind > kGRAPHIC_MARKER)
            continue;
        // The next id has to equal the table's current size. Ids 1, 2, 4 fill entries 1 and 2 and
        // stop at 4, where 3 was due; resources after that are not entered, so lookups of them
        // give null.
        if (wordsOf(item)[1] != static_cast<k32s>(table.size()))
            break;
        // The table stores the pointer only and owns nothing, so it is usable no longer than the
        // graphic's items.
        table.push_back(item);
    }
    return table;
}

const void* OverlayResource(const std::vector<const void*>& table, k32s id, k32s kind)
{
    // The sign is tested before the cast to an unsigned index.
    if (id <= 0 || static_cast<std::size_t>(id) >= table.size())
        return nullptr;
    const void* item = table[static_cast<std::size_t>(id)];
    // The kind check is what makes the callers' static_cast to a record type valid: a brush id
    // that names a pen gives null.
    return kGraphicItem_Kind(item) == kind ? item : nullptr;
}

std::array<QPoint, 4> TurnedRectCorners(int cx, int cy, int width, int height, double angle)
{
    // Integer halves: a width of 5 gives hw = 2, so the corners lie 4 apart.
    const int hw = width / 2, hh = height / 2;
    const double a = angle * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    // Listed in order around the rectangle, so joining neighbours gives its sides and not its
    // diagonals.
    const QPoint offsets[4] = { { -hw, -hh }, { hw, -hh }, { hw, hh }, { -hw, hh } };
    std::array<QPoint, 4> out;
    for (int i = 0; i < 4; ++i) {
        // For width 4 and height 2 turned by 90 degrees, the first offset (-2, -1) becomes (1,
        // -2).
        const double dx = offsets[i].x(), dy = offsets[i].y();
        // A hair of tolerance so that 90 degrees does not floor 1 - 1e-16 to 0.
        const double x = std::floor(dx * c - dy * s + 1e-9), y = std::floor(dx * s + dy * c + 1e-9);
        out[i] = QPoint(cx + static_cast<int>(x), cy + static_cast<int>(y));
    }
    return out;
}

QRect CoveredViewRect(
    const OverlayView& view, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height)
{
    // In 64 bits, then clamped: the offset is the caller's and the rectangle the data's, so
    // either may be anywhere in the int range. Far beyond the view is as good as the bound.
    static constexpr std::int64_t kBound = INT32_MAX / 4;
    auto bounded = [](std::int64_t v) { return std::clamp<std::int64_t>(v, -kBound, kBound); };
    x = bounded(x), y = bounded(y), width = bounded(width), height = bounded(height);
    if (view.useOffset) {
        // Bounded again because the subtraction can leave the range the first clamp established.
        x = bounded(x - view.offsetX);
        y = bounded(y - view.offsetY);
    }
    const std::int64_t w = width == 0 ? 1 : width, h = height == 0 ? 1 : height;
    const QPoint a = view.mapping->ImageToView({ static_cast<int>(x), static_cast<int>(y) });
    // Maps the exclusive far corner, where the first pixel not covered begins. At scale 2 without
    // a shift, x = 3 and w = 2 give edges 6 and 10, so the box is 4 wide. A negative size puts
    // this corner before the first, which normalized() swaps back.
    const QPoint b
        = view.mapping->ImageToView({ static_cast<int>(bounded(x + w)), static_cast<int>(bounded(y + h)) });
    return QRect(a, QSize(b.x() - a.x(), b.y() - a.y())).normalized();
}

double OverlayFontPoints(double size)
{
    return std::clamp(size, 1.0, 200.0);
}

int OverlayFontCellHeight(double points, double dpiY)
{
    const double cell = points * dpiY / 72;
    // 12 points at 96 dpi give 16 and 10 points give 13.33, cut to 13. The cap of 1e6 keeps the
    // cast in range, and a result that is not finite counts as 1.
    return std::isfinite(cell) ? std::max(1, static_cast<int>(std::min(cell, 1e6))) : 1;
}

QFont OverlayFont(const kGraphicFont& f, double dpiY)
{
    QFont font(f.family ? QStringLiteral("Sans Serif") : QStringLiteral("Serif"));
    // Style is compared with one value at a time, so a font is bold or italic but not both.
    font.setWeight(f.style == kFONT_STYLE_BOLD ? QFont::Bold : QFont::Normal);
    font.setItalic(f.style == kFONT_STYLE_ITALIC);
    // std::clamp would let NaN through, so a size that is not finite is replaced by 1 before
    // OverlayFontPoints sees it.
    const int cell = OverlayFontCellHeight(OverlayFontPoints(std::isfinite(f.size) ? f.size : 1.0), dpiY);
    // The size names the cell, ascent and descent together, as a font height does where these
    // graphics come from; Qt's pixel size is the em, a fifth or so smaller for common faces. The
    // proportion is read at a large size, where hinting does not round it.
    constexpr int kReference = 1000;
    font.setPixelSize(kReference);
    const QFontMetricsF metrics(font);
    const double line = metrics.ascent() + metrics.descent();
    // If ascent and descent add up to 1200 at the reference size, a cell of 24 gives an em of 20.
    // The int product holds, as a cell is at most 1e6 and 1e6 * 1000 is below the int limit.
    // Without usable metrics the cell height itself serves as the em.
    const double em = line > 0 ? cell * kReference / line : cell;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(em))));
    return font;
}

void DrawOverlayGraphic(QPainter& painter, kGraphic graphic, const OverlayView& view)
{
    if (!graphic || !view.mapping || !view.mapping->IsValid())
        return;
    // Built from the whole graphic before anything is drawn, so an item may use a resource that
    // comes after it in the list.
    const std::vector<const void*> table = OverlayResourceTable(graphic);
    ItemPainter items(painter, view, table);
    const kSize count = kGraphic_Count(graphic);
    for (kSize i = 0; i < count; ++i)
        items.Draw(kGraphic_At(graphic, i));
}

} // namespace vexal
