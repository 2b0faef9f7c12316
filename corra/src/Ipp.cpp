// kIpp: demosaicing (Demosaic.cpp), nearest-neighbour resampling and mirroring.
#include "Image.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace corra {

kStatus demosaic(const Image& src, Image& dst, k32s algorithm);

namespace {

// Source index of destination index i: floor(i * scale + shift), clamped to [0, limit).
kSize sampleIndex(kSize i, k64f scale, k64f shift, kSize limit)
{
    // With a scale of 0.5 and no shift, index 3 gives 1.5 and so source index 1.
    const k64f v = std::floor(static_cast<k64f>(i) * scale + shift);
    // Written as a negation so that a NaN also ends up at 0, along with negative values.
    if (!(v > 0))
        return 0;
    // Compared before the cast, because converting a double that does not fit the integer type is
    // undefined. `limit` must be at least 1, or the subtraction wraps.
    if (v >= static_cast<k64f>(limit - 1))
        return limit - 1;
    return static_cast<kSize>(v);
}

// Copies whole pixels as integers of the same size, so the bits stay unchanged. Each entry of
// `columns` must already be within the source row.
template <class Pixel> void resampleRow(const k8u* srcRow, k8u* dstRow, const kSize* columns, kSize width)
{
    const Pixel* s = reinterpret_cast<const Pixel*>(srcRow);
    Pixel* d = reinterpret_cast<Pixel*>(dstRow);
    for (kSize x = 0; x < width; ++x)
        d[x] = s[columns[x]];
}

void reversePixels(k8u* row, kSize width, kSize size)
{
    // Also keeps width - 1 from wrapping when the width is 0.
    if (width < 2)
        return;
    // Holds one pixel, so `size` must not exceed 256; kIpp_Mirror refuses larger pixels before it
    // calls this.
    k8u tmp[256];
    for (kSize a = 0, b = width - 1; a < b; ++a, --b) {
        std::memcpy(tmp, row + a * size, size);
        std::memcpy(row + a * size, row + b * size, size);
        std::memcpy(row + b * size, tmp, size);
    }
}

} // namespace

} // namespace corra

using namespace corra;

extern "C" {

kStatus kIpp_Demosaic(kImage src, kImage dst, k32s algorithm)
{
    const Image* s = asImage(src);
    Image* d = asImage(dst);
    // Two non-null handles mean that one has the wrong type; otherwise at least one was null.
    if (!s || !d)
        return (src && dst) ? kERROR_TYPE : kERROR_HANDLE;
    return demosaic(*s, *d, algorithm);
}

kStatus kIpp_ResizeShift(
    kImage src, kImage dst, k64f xScale, k64f yScale, k64f xShift, k64f yShift, k32s interpolation)
{
    const Image* s = asImage(src);
    Image* d = asImage(dst);
    if (!s || !d)
        return (src && dst) ? kERROR_TYPE : kERROR_HANDLE;
    // 0 is accepted as another way to ask for nearest neighbour.
    if (interpolation != 0 && interpolation != kINTERPOLATION_NEAREST)
        return kERROR_NOTIMPL;
    if (s->pixelType() != d->pixelType() || !std::isfinite(xScale) || !std::isfinite(yScale)
        || !std::isfinite(xShift) || !std::isfinite(yShift))
        return kERROR_PARAMETER;
    // The destination decides how much is computed, and the scales lead from destination to
    // source: with xScale 2, column 3 reads source column 6, which shrinks the picture.
    const kSize w = d->width(), h = d->height();
    if (w == 0 || h == 0)
        return kOK;
    // sampleIndex needs a limit of at least 1. An empty destination has already returned kOK, even
    // when the source is empty too.
    if (s->width() == 0 || s->height() == 0)
        return kERROR_PARAMETER;

    // The column mapping is the same for each row, so it is worked out once and kept in a table.
    std::unique_ptr<kSize[]> columns(new (std::nothrow) kSize[w]);
    if (!columns)
        return kERROR_MEMORY;
    for (kSize x = 0; x < w; ++x)
        columns[x] = sampleIndex(x, xScale, xShift, s->width());
    const kSize size = s->pixelSize();
    for (kSize y = 0; y < h; ++y) {
        const k8u* from = s->row(sampleIndex(y, yScale, yShift, s->height()));
        k8u* to = d->row(y);
        // Only the pixel size matters for copying; pixel types of equal size share one case.
        switch (size) {
        case 1:
            resampleRow<k8u>(from, to, columns.get(), w);
            break;
        case 2:
            resampleRow<k16u>(from, to, columns.get(), w);
            break;
        case 4:
            resampleRow<k32u>(from, to, columns.get(), w);
            break;
        case 8:
            resampleRow<k64u>(from, to, columns.get(), w);
            break;
        default:
            for (kSize x = 0; x < w; ++x)
                std::memcpy(to + x * size, from + columns[x] * size, size);
            break;
        }
    }
    return kOK;
}

kStatus kIpp_Mirror(kImage src, kImage dst, k32s axis)
{
    Image* s = asImage(src);
    // A null `dst` asks for mirroring in place.
    Image* d = dst ? asImage(dst) : s;
    if (!s || !d)
        return src ? kERROR_TYPE : kERROR_HANDLE;
    if (axis != kMIRROR_ROWS && axis != kMIRROR_COLUMNS && axis != kMIRROR_BOTH)
        return kERROR_PARAMETER;
    const kSize w = s->width(), h = s->height(), size = s->pixelSize();
    // Strides may differ, since pixels are reached row by row through row().
    if (d->pixelType() != s->pixelType() || d->width() != w || d->height() != h)
        return kERROR_PARAMETER;
    if (size > 256)
        return kERROR_NOTIMPL;
    const kSize rowBytes = w * size;
    const bool rows = axis != kMIRROR_COLUMNS;
    const bool columns = axis != kMIRROR_ROWS;
    if (w == 0 || h == 0)
        return kOK;

    // A separate destination gets its rows in their final order during the copy, so no swap is
    // needed there.
    if (d != s) {
        for (kSize y = 0; y < h; ++y) {
            std::memcpy(d->row(rows ? h - 1 - y : y), s->row(y), rowBytes);
        }
    } else if (rows) {
        std::vector<k8u> tmp;
        try {
            tmp.resize(rowBytes);
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        }
        // Swaps from the outside in: of 5 rows, 0 and 4 change places, then 1 and 3, and row 2
        // stays.
        for (kSize a = 0, b = h - 1; a < b; ++a, --b) {
            std::memcpy(tmp.data(), d->row(a), rowBytes);
            std::memcpy(d->row(a), d->row(b), rowBytes);
            std::memcpy(d->row(b), tmp.data(), rowBytes);
        }
    }
    // Runs on the destination after the rows are in place, so both the copied and the in-place
    // case share it.
    if (columns) {
        for (kSize y = 0; y < h; ++y)
            reversePixels(d->row(y), w, size);
    }
    return kOK;
}

} // extern "C"
