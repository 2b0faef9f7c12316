/*
 * Answers questions about the image under a world point: the text of one pixel, a plot of the
 * whole row or column through it, or a small plot of the pixels around it. Each query takes the
 * item's profile source and rectangle, and pixelAt turns the point into a column and row. No
 * source, or a point outside the image, gives kOK with empty text or a null plot, so callers must
 * look at the output as well as the status. A plot is built in a local handle and reaches the
 * caller only after its last step succeeded.
 */
#include "display2d/kDisplay2dProfiler.h"

#include "display2d/kDisplay2dImageItem.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

struct kDisplay2dProfilerClass {
    k32s unused = 0;
};

namespace {

// Copies the bytes instead of dereferencing a cast pointer, so a sample may sit at an unaligned
// address.
template <typename T> T read(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// A sample as a float and whether it is null.
bool sampleOf(kType type, const void* p, float* value)
{
    switch (type) {
    // The 8-bit types have no null value: all their samples are valid.
    case kTYPE_8U:
        *value = read<k8u>(p);
        return true;
    case kTYPE_8S:
        *value = read<k8s>(p);
        return true;
    case kTYPE_16U:
        *value = read<k16u>(p);
        return read<k16u>(p) != k16U_NULL;
    case kTYPE_16S:
        *value = read<k16s>(p);
        return read<k16s>(p) != k16S_NULL;
    case kTYPE_32U:
        *value = static_cast<float>(read<k32u>(p));
        // The null test reads the integer again, because a large 32-bit value is rounded as a
        // float and neighbours of the null could look equal to it.
        return read<k32u>(p) != k32U_NULL;
    case kTYPE_32S:
        *value = static_cast<float>(read<k32s>(p));
        return read<k32s>(p) != k32S_NULL;
    case kTYPE_32F:
        *value = read<k32f>(p);
        return read<k32f>(p) != k32F_NULL && !std::isnan(*value);
    case kTYPE_64U:
        *value = static_cast<float>(read<k64u>(p));
        return read<k64u>(p) != k64U_NULL;
    case kTYPE_64S:
        *value = static_cast<float>(read<k64s>(p));
        return read<k64s>(p) != k64S_NULL;
    case kTYPE_64F: {
        // The null test below uses the unclamped double; the clamp keeps the conversion inside the
        // float range, so 1e300 is reported as about 3e38.
        const k64f v = read<k64f>(p);
        *value = static_cast<float>(std::clamp(v, -3.0e38, 3.0e38));
        return v != k64F_NULL && !std::isnan(v);
    }
    default:
        return false;
    }
}

// Column and row are -1 when inside is false, so test inside before casting them to kSize.
struct Pixel {
    k64s column;
    k64s row;
    bool inside;
};

// Scales the offset from the rectangle's corner to pixels and floors it: 4 pixels over x = 10,
// width 8 put x = 13 in column floor(4 * 3 / 8) = 1. With the absolute extents a negative width or
// height still counts up from the corner.
Pixel pixelAt(kImage image, const kRect32f& rect, double x, double y)
{
    const double w = static_cast<double>(kImage_Width(image)), h = static_cast<double>(kImage_Height(image));
    const double c = std::floor(w * (x - rect.x) / std::fabs(rect.width));
    const double r = std::floor(h * (y - rect.y) / std::fabs(rect.height));
    // Tested as doubles, before the casts. A rectangle of zero extent gives infinity or NaN above,
    // which fails here and counts as outside; the far edge is outside too.
    const bool inside = c >= 0 && r >= 0 && c < w && r < h;
    return { inside ? static_cast<k64s>(c) : -1, inside ? static_cast<k64s>(r) : -1, inside };
}

struct Channel {
    const char* name;
    int byte; // -1: the pixel type itself
    kColor color;
};

// The byte offsets follow the blue, green, red, alpha memory order that
// kDisplay2dProfiler_FormatValue also reads.
std::vector<Channel> channelsOf(kType type)
{
    if (type == kTYPE_ARGB || type == kTYPE_COLOR)
        return { { "Red", 2, 0xFFFF0000 }, { "Green", 1, 0xFF008000 }, { "Blue", 0, 0xFF0000FF },
            { "Alpha", 3, 0xFFFFFFFF } };
    if (type == kTYPE_RGB)
        return { { "Red", 2, 0xFFFF0000 }, { "Green", 1, 0xFF008000 }, { "Blue", 0, 0xFF0000FF } };
    return { { "Value", -1, 0xFFFF0000 } };
}

// Adds one graphic with a line through `count` samples and a circle on sample `own`. The distance
// `step` in bytes lets the same loop walk along a row (pixel size) or down a column (stride). The
// points are written straight into the storage that the draw calls return.
kStatus addLine(kPlot plot, const Channel& channel, kType type, const k8u* first, kSize count, kSize step,
    float start, float spacing, kSize own)
{
    kGraphic g = nullptr;
    kStatus status = kPlot_AddGraphic(plot, channel.name, &g);
    k32s pen = 0, brush = 0, marker = 0;
    if (status == kOK)
        status = kGraphic_AddPen(g, channel.color, 1.0f, &pen);
    if (status == kOK)
        status = kGraphic_AddSolidBrush(g, 0xFF90EE90, &brush);
    if (status == kOK)
        status = kGraphic_AddMarker(g, kMARKER_CIRCLE, 6.0f, &marker);
    kPoint32f* points = nullptr;
    if (status == kOK)
        status = kGraphic_DrawPolyline32f(g, pen, count, &points);
    if (status != kOK)
        return status;
    float x = start;
    for (kSize i = 0; i < count; ++i) {
        const k8u* p = first + i * step;
        float value = 0;
        const bool valid = channel.byte < 0 ? sampleOf(type, p, &value) : (value = p[channel.byte], true);
        // A null sample keeps its place along the axis with a null y, which the scene treats as a
        // gap in the line.
        points[i] = { x, valid ? value : k32F_NULL };
        x += spacing;
    }
    if (own < count && points[own].y != k32F_NULL) {
        kPoint32f* mark = nullptr;
        status = kGraphic_DrawPoints32f(g, 0, brush, marker, 1, &mark);
        if (status == kOK)
            *mark = points[own];
    }
    return status;
}

// Builds the profile of a row when `rows` is true, else of a column.
kStatus lineProfile(kDisplay2dImageItem item, double x, double y, bool rows, kPlot* out)
{
    *out = nullptr;
    kImage source = kDisplay2dImageItem_ProfileSource(item);
    if (!source)
        return kOK;
    const kRect32f rect = kDisplay2dImageItem_Rectangle(item);
    const Pixel pixel = pixelAt(source, rect, x, y);
    if (!pixel.inside)
        return kOK;
    const kType type = kImage_PixelType(source);
    // Relies on the scalar type codes being consecutive. Checked before the plot exists, so there
    // is nothing to undo.
    if (!(type >= kTYPE_8U && type <= kTYPE_64F) && type != kTYPE_COLOR && type != kTYPE_RGB
        && type != kTYPE_ARGB)
        return kERROR_NOTIMPL;
    const double minimum = kDisplay2dImageItem_Minimum(item), maximum = kDisplay2dImageItem_Maximum(item);
    // A flat range, such as 5 to 5, gets a span of 1 so that the plot's world keeps a height.
    const double span = maximum > minimum ? maximum - minimum : 1;
    const kSize count = rows ? kImage_Width(source) : kImage_Height(source);
    const double extent = std::fabs(rows ? rect.width : rect.height);
    const double origin = rows ? rect.x : rect.y;
    const float spacing = static_cast<float>(extent / count);
    const k8u* first = static_cast<const k8u*>(rows ? kImage_At(source, 0, static_cast<kSize>(pixel.row))
                                                    : kImage_At(source, static_cast<kSize>(pixel.column), 0));
    const kSize step = rows ? kImage_PixelSize(source) : kImage_Stride(source);

    kPlot plot = nullptr;
    kStatus status = kPlot_Construct(&plot);
    for (const Channel& channel : channelsOf(type)) {
        if (status != kOK)
            break;
        status = addLine(plot, channel, type, first, count, step, static_cast<float>(origin), spacing,
            static_cast<kSize>(rows ? pixel.column : pixel.row));
    }
    // The margin is 0.05 world units at both ends of the axis and 5 % of the span above and below:
    // values from 0 to 200 give a world from -10 with height 220.
    if (status == kOK)
        status
            = kPlot_SetWorld(plot, static_cast<k32f>(origin - 0.05), static_cast<k32f>(minimum - 0.05 * span),
                static_cast<k32f>(extent + 0.1), static_cast<k32f>(1.1 * span));
    // The first character of each title is read to see whether it is empty, so the item must
    // supply strings, not null.
    const char* axis = rows ? kDisplay2dImageItem_XTitle(item) : kDisplay2dImageItem_YTitle(item);
    const char* value = kDisplay2dImageItem_ZTitle(item);
    const char* title = kDisplay2dImageItem_ProfilerTitle(item);
    if (status == kOK)
        status = kPlot_SetTitles(plot, *title ? title : (rows ? "Column vs Value" : "Row vs Value"),
            *axis ? axis : (rows ? "Column" : "Row"), *value ? value : "Value");
    if (status != kOK) {
        kData_Dispose(plot);
        return status;
    }
    *out = plot;
    return kOK;
}

} // namespace

kStatus kDisplay2dProfiler_Construct(kDisplay2dProfiler* profiler)
{
    auto* made = new (std::nothrow) kDisplay2dProfilerClass();
    if (!made)
        return kERROR_MEMORY;
    *profiler = made;
    return kOK;
}

kStatus kDisplay2dProfiler_Destroy(kDisplay2dProfiler profiler)
{
    delete profiler;
    return kOK;
}

kStatus kDisplay2dProfiler_FormatValue(
    kDisplay2dProfiler, kType type, const void* p, kChar* text, kSize capacity)
{
    float ignored;
    // Colour types must bypass the null test, since sampleOf returns false for them and they would
    // print as NaN.
    const bool isScalar = type >= kTYPE_8U && type <= kTYPE_64F;
    if (isScalar && !sampleOf(type, p, &ignored))
        return kStrPrintf(text, capacity, "NaN");
    switch (type) {
    case kTYPE_8U:
        return kStrPrintf(text, capacity, "%d", read<k8u>(p));
    case kTYPE_8S:
        return kStrPrintf(text, capacity, "%d", read<k8s>(p));
    case kTYPE_16U:
        return kStrPrintf(text, capacity, "%d", read<k16u>(p));
    case kTYPE_16S:
        return kStrPrintf(text, capacity, "%d", read<k16s>(p));
    case kTYPE_32U:
        return kStrPrintf(text, capacity, "%u", read<k32u>(p));
    case kTYPE_32S:
        return kStrPrintf(text, capacity, "%d", read<k32s>(p));
    case kTYPE_32F:
        return kStrPrintf(text, capacity, "%g", read<k32f>(p));
    case kTYPE_64U:
        return kStrPrintf(text, capacity, "%" PRIu64, read<k64u>(p));
    case kTYPE_64S:
        return kStrPrintf(text, capacity, "%" PRId64, read<k64s>(p));
    case kTYPE_64F:
        return kStrPrintf(text, capacity, "%g", read<k64f>(p));
    case kTYPE_COLOR:
    case kTYPE_ARGB: {
        // Printed from the last byte to the first: bytes 10, 20, 30, 255 give (255,30,20,10).
        const k8u* b = static_cast<const k8u*>(p);
        return kStrPrintf(text, capacity, "(%d,%d,%d,%d)", b[3], b[2], b[1], b[0]);
    }
    case kTYPE_RGB: {
        const k8u* b = static_cast<const k8u*>(p);
        return kStrPrintf(text, capacity, "(%d,%d,%d)", b[2], b[1], b[0]);
    }
    default:
        return kERROR_NOTIMPL;
    }
}

kStatus kDisplay2dProfiler_PixelInfo(
    kDisplay2dProfiler profiler, kDisplay2dImageItem item, k64f x, k64f y, kChar* text, kSize capacity)
{
    // Cleared first, so the early returns below leave an empty string.
    if (capacity > 0)
        text[0] = 0;
    kImage source = kDisplay2dImageItem_ProfileSource(item);
    if (!source)
        return kOK;
    const Pixel pixel = pixelAt(source, kDisplay2dImageItem_Rectangle(item), x, y);
    if (!pixel.inside)
        return kOK;
    return kDisplay2dProfiler_FormatValue(profiler, kImage_PixelType(source),
        kImage_At(source, static_cast<kSize>(pixel.column), static_cast<kSize>(pixel.row)), text, capacity);
}

kStatus kDisplay2dProfiler_XProfile(kDisplay2dProfiler, kDisplay2dImageItem item, k64f x, k64f y, kPlot* plot)
{
    return lineProfile(item, x, y, true, plot);
}

kStatus kDisplay2dProfiler_YProfile(kDisplay2dProfiler, kDisplay2dImageItem item, k64f x, k64f y, kPlot* plot)
{
    return lineProfile(item, x, y, false, plot);
}

// The picture supplies the colours of the area and the source supplies the numbers written over
// them.
kStatus kDisplay2dProfiler_XYProfile(
    kDisplay2dProfiler profiler, kDisplay2dImageItem item, k64f x, k64f y, k32s signX, k32s signY, kPlot* out)
{
    *out = nullptr;
    kImage source = kDisplay2dImageItem_ProfileSource(item);
    kImage picture = kDisplay2dImageItem_Picture(item);
    if (!source || !picture)
        return kOK;
    const kRect32f rect = kDisplay2dImageItem_Rectangle(item);
    const Pixel pixel = pixelAt(source, rect, x, y);
    const kSize width = kImage_Width(source), height = kImage_Height(source);
    // Picture and source are indexed with the same column and row, so their sizes must agree.
    if (!pixel.inside || kImage_Width(picture) != width || kImage_Height(picture) != height)
        return kOK;
    const k64s m = std::min<k64s>(7, static_cast<k64s>(width)),
               n = std::min<k64s>(7, static_cast<k64s>(height));
    // Centres the window on the pixel, then shifts it to stay inside: with 100 columns, column 1
    // starts at 0 and column 98 at 93. Since m is at most the width, the upper limit is not below
    // 0.
    const k64s firstColumn = std::clamp<k64s>(pixel.column - m / 2, 0, static_cast<k64s>(width) - m);
    const k64s firstRow = std::clamp<k64s>(pixel.row - n / 2, 0, static_cast<k64s>(height) - n);
    const double dx = std::fabs(rect.width) / width, dy = std::fabs(rect.height) / height;
    const double originX = rect.x + static_cast<double>(firstColumn) / width * std::fabs(rect.width);
    const double originY = rect.y + static_cast<double>(firstRow) / height * std::fabs(rect.height);

    kPlot plot = nullptr;
    kImage area = nullptr;
    kGraphic values = nullptr;
    k32s font = 0, brush = 0;
    kStatus status = kPlot_Construct(&plot);
    if (status == kOK)
        status = kImage_Construct(
            &area, kImage_PixelType(picture), static_cast<kSize>(m), static_cast<kSize>(n));
    if (status == kOK)
        status = kGraphic_Construct(&values);
    if (status == kOK)
        status = kGraphic_AddFont(values, 1, 1, 7.0f, &font);
    if (status == kOK)
        status = kGraphic_AddSolidBrush(values, 0xFF0000FF, &brush);
    const kSize pixelSize = kImage_PixelSize(picture);
    for (k64s r = 0; r < n && status == kOK; ++r) {
        std::memcpy(kImage_RowAt(area, static_cast<kSize>(r)),
            kImage_At(picture, static_cast<kSize>(firstColumn), static_cast<kSize>(firstRow + r)),
            static_cast<kSize>(m) * pixelSize);
        for (k64s c = 0; c < m && status == kOK; ++c) {
            kChar text[256];
            status = kDisplay2dProfiler_FormatValue(profiler, kImage_PixelType(source),
                kImage_At(source, static_cast<kSize>(firstColumn + c), static_cast<kSize>(firstRow + r)),
                text, sizeof(text));
            // Half a pixel moves the text to the middle of its cell: origin 186, dx 2 and c = 3
            // give x = 193.
            if (status == kOK)
                status = kGraphic_DrawString32f(values, font, brush,
                    static_cast<k32f>(originX + dx / 2 + c * dx),
                    static_cast<k32f>(originY + dy / 2 + r * dy), 0, 0, text);
        }
    }
    // The plot takes the object over once it is added. Clearing the local handle keeps the failure
    // path from disposing of it twice.
    if (status == kOK && (status = kPlot_Add(plot, area)) == kOK)
        area = nullptr;
    if (status == kOK && (status = kPlot_Add(plot, values)) == kOK)
        values = nullptr;
    // The origin stays at the lower corner; a negative sign turns the direction of the axis, so
    // signX -1 with 7 pixels of size 2 gives width -14.
    if (status == kOK)
        status = kPlot_SetWorld(plot, static_cast<k32f>(originX), static_cast<k32f>(originY),
            static_cast<k32f>(signX * m * dx), static_cast<k32f>(signY * n * dy));
    if (status != kOK) {
        kData_Dispose(plot);
        kData_Dispose(area);
        kData_Dispose(values);
        return status;
    }
    *out = plot;
    return kOK;
}
