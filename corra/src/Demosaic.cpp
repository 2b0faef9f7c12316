// kIpp_Demosaic: colour from an 8-bit Bayer mosaic.
//
// Every algorithm has one exact per-pixel definition (see corra/image.h). Border pixels take the
// general, bounds-checked path; the interior runs a branch-free kernel per row with the row's
// colour layout fixed, so both paths give the same numbers. Large images are split by rows over
// the cores.
#include "DemosaicSimd.h"
#include "Image.h"
#include "ParallelRows.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace corra {

namespace {

enum Colour : k8u { kRed = 0, kGreen = 1, kBlue = 2 };

// Colour of each position of the top-left 2x2 cell, index (y & 1) * 2 + (x & 1).
struct Pattern {
    Colour at[4];
    Colour colour(kSize x, kSize y) const { return at[((y & 1) << 1) | (x & 1)]; }
};

bool patternOf(k32s cfa, Pattern* pattern)
{
    switch (cfa) {
    case kCFA_BGGR:
        *pattern = { { kBlue, kGreen, kGreen, kRed } };
        return true;
    case kCFA_GBRG:
        *pattern = { { kGreen, kBlue, kRed, kGreen } };
        return true;
    case kCFA_GRBG:
        *pattern = { { kGreen, kRed, kBlue, kGreen } };
        return true;
    case kCFA_RGGB:
        *pattern = { { kRed, kGreen, kGreen, kBlue } };
        return true;
    default:
        return false;
    }
}

inline k32u pack(unsigned r, unsigned g, unsigned b)
{
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

inline void store(k8u* row, kSize x, k32u pixel)
{
    std::memcpy(row + x * 4, &pixel, 4);
}

// Rounded mean of n (1..4) non-negative samples; constant divisors keep the border path cheap.
inline int meanOf(int sum, int n)
{
    switch (n) {
    case 1:
        return sum;
    case 2:
        return (sum + 1) / 2;
    case 3:
        return (sum + 1) / 3;
    case 4:
        return (sum + 2) / 4;
    default:
        return n ? (sum + n / 2) / n : 0;
    }
}

// Rounded mean of n (1..4) signed terms, halves away from zero.
inline int divRound(int sum, int n)
{
    return sum >= 0 ? meanOf(sum, n) : -meanOf(-sum, n);
}

inline k8u clampByte(int v)
{
    return static_cast<k8u>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

struct Mosaic {
    const k8u* data;
    kSize stride;
    kSize width;
    kSize height;
    Pattern pattern;
    const k8u* row(kSize y) const { return data + y * stride; }
    int at(kSize x, kSize y) const { return data[y * stride + x]; }
};

// Row layout: the colour (red or blue) that shares the row with green, and the parity of its columns.
struct RowLayout {
    Colour colour;
    kSize parity;
};

RowLayout rowLayout(const Pattern& p, kSize y)
{
    const Colour even = p.at[(y & 1) << 1];
    const Colour odd = p.at[((y & 1) << 1) | 1];
    return even == kGreen ? RowLayout { odd, 1 } : RowLayout { even, 0 };
}

// ---- bilinear ---------------------------------------------------------------------------------

// The definition: a missing colour is the rounded mean of its samples in the 3x3 neighbourhood.
k32u bilinearAt(const Mosaic& m, kSize x, kSize y)
{
    int sum[3] = { 0, 0, 0 };
    int count[3] = { 0, 0, 0 };
    const kSize x0 = x ? x - 1 : 0, x1 = x + 1 < m.width ? x + 1 : x;
    const kSize y0 = y ? y - 1 : 0, y1 = y + 1 < m.height ? y + 1 : y;
    for (kSize ny = y0; ny <= y1; ++ny) {
        const k8u* row = m.row(ny);
        for (kSize nx = x0; nx <= x1; ++nx) {
            if (nx == x && ny == y)
                continue;
            const Colour c = m.pattern.colour(nx, ny);
            sum[c] += row[nx];
            ++count[c];
        }
    }
    int v[3];
    for (int c = 0; c < 3; ++c)
        v[c] = meanOf(sum[c], count[c]);
    v[m.pattern.colour(x, y)] = m.at(x, y);
    return pack(v[kRed], v[kGreen], v[kBlue]);
}

template <bool RowIsRed>
void bilinearScalar(const k8u* u, const k8u* c, const k8u* d, k8u* out, kSize x0, kSize x1, kSize parity)
{
    auto emit = [out](kSize x, unsigned rowColour, unsigned g, unsigned other) {
        store(out, x, RowIsRed ? pack(rowColour, g, other) : pack(other, g, rowColour));
    };
    kSize x = x0;
    if ((x & 1) != parity && x < x1) { // start on a colour site so the loop body is fixed
        emit(x, (c[x - 1] + c[x + 1] + 1) >> 1, c[x], (u[x] + d[x] + 1) >> 1);
        ++x;
    }
    for (; x + 1 < x1; x += 2) {
        emit(x, c[x], (c[x - 1] + c[x + 1] + u[x] + d[x] + 2) >> 2,
            (u[x - 1] + u[x + 1] + d[x - 1] + d[x + 1] + 2) >> 2);
        const kSize g = x + 1;
        emit(g, (c[g - 1] + c[g + 1] + 1) >> 1, c[g], (u[g] + d[g] + 1) >> 1);
    }
    if (x < x1)
        emit(x, c[x], (c[x - 1] + c[x + 1] + u[x] + d[x] + 2) >> 2,
            (u[x - 1] + u[x + 1] + d[x - 1] + d[x + 1] + 2) >> 2);
}

// First column at or after x0 whose output is 16-byte aligned, for streaming stores; x1 when none is.
kSize alignedColumn(const k8u* out, kSize x0, kSize x1)
{
    for (kSize x = x0; x < x1 && x < x0 + 4; ++x) {
        if ((reinterpret_cast<uintptr_t>(out + x * 4) & 15) == 0)
            return x;
    }
    return x1;
}

template <bool RowIsRed>
void bilinearInterior(
    const k8u* u, const k8u* c, const k8u* d, k8u* out, kSize x0, kSize x1, kSize parity, bool stream)
{
    kSize x = x0;
    if (stream) {
        x = alignedColumn(out, x0, x1);
        bilinearScalar<RowIsRed>(u, c, d, out, x0, x, parity);
    }
    x = simd::bilinear(u, c, d, out, x, x1, parity, RowIsRed, stream);
    bilinearScalar<RowIsRed>(u, c, d, out, x, x1, parity);
}

void bilinearRows(const Mosaic& m, const Image& dst, kSize y0, kSize y1, bool stream)
{
    const kSize w = m.width, h = m.height;
    for (kSize y = y0; y < y1; ++y) {
        k8u* out = dst.row(y);
        if (y == 0 || y + 1 >= h || w < 3) {
            for (kSize x = 0; x < w; ++x)
                store(out, x, bilinearAt(m, x, y));
            continue;
        }
        store(out, 0, bilinearAt(m, 0, y));
        const RowLayout layout = rowLayout(m.pattern, y);
        if (layout.colour == kRed)
            bilinearInterior<true>(
                m.row(y - 1), m.row(y), m.row(y + 1), out, 1, w - 1, layout.parity, stream);
        else
            bilinearInterior<false>(
                m.row(y - 1), m.row(y), m.row(y + 1), out, 1, w - 1, layout.parity, stream);
        store(out, w - 1, bilinearAt(m, w - 1, y));
    }
}

// ---- gradient ---------------------------------------------------------------------------------

// Green at every site, following the direction of the smaller green difference.
int greenAt(const Mosaic& m, kSize x, kSize y)
{
    if (m.pattern.colour(x, y) == kGreen)
        return m.at(x, y);
    const bool horizontal = x > 0 && x + 1 < m.width;
    const bool vertical = y > 0 && y + 1 < m.height;
    if (horizontal && vertical) {
        const int l = m.at(x - 1, y), r = m.at(x + 1, y), t = m.at(x, y - 1), b = m.at(x, y + 1);
        const int dh = std::abs(l - r), dv = std::abs(t - b);
        if (dh < dv)
            return (l + r + 1) >> 1;
        if (dv < dh)
            return (t + b + 1) >> 1;
        return (l + r + t + b + 2) >> 2;
    }
    int sum = 0, count = 0;
    if (x > 0)
        sum += m.at(x - 1, y), ++count;
    if (x + 1 < m.width)
        sum += m.at(x + 1, y), ++count;
    if (y > 0)
        sum += m.at(x, y - 1), ++count;
    if (y + 1 < m.height)
        sum += m.at(x, y + 1), ++count;
    return meanOf(sum, count);
}

// Green of row y into g.
void greenRow(const Mosaic& m, kSize y, k8u* g)
{
    const kSize w = m.width, h = m.height;
    const k8u* c = m.row(y);
    if (y == 0 || y + 1 >= h || w < 3) {
        for (kSize x = 0; x < w; ++x)
            g[x] = static_cast<k8u>(greenAt(m, x, y));
        return;
    }
    const k8u* u = m.row(y - 1);
    const k8u* d = m.row(y + 1);
    const kSize parity = rowLayout(m.pattern, y).parity;
    g[0] = static_cast<k8u>(greenAt(m, 0, y));
    g[w - 1] = static_cast<k8u>(greenAt(m, w - 1, y));
    for (kSize x = simd::green(u, c, d, g, 1, w - 1, parity); x + 1 < w; ++x) {
        if ((x & 1) != parity) {
            g[x] = c[x];
            continue;
        }
        const int l = c[x - 1], r = c[x + 1], t = u[x], b = d[x];
        const int dh = std::abs(l - r), dv = std::abs(t - b);
        g[x] = static_cast<k8u>(
            dh < dv ? (l + r + 1) >> 1 : (dv < dh ? (t + b + 1) >> 1 : (l + r + t + b + 2) >> 2));
    }
}

// Green of rows y - 1, y and y + 1; the outer ones are null outside the image.
struct GreenWindow {
    const k8u* row[3];
};

// Red and blue: green plus the mean colour difference of the colour's samples in the 3x3 neighbourhood.
k32u gradientAt(const Mosaic& m, const GreenWindow& green, kSize x, kSize y)
{
    int sum[3] = { 0, 0, 0 };
    int count[3] = { 0, 0, 0 };
    const kSize x0 = x ? x - 1 : 0, x1 = x + 1 < m.width ? x + 1 : x;
    const kSize y0 = y ? y - 1 : 0, y1 = y + 1 < m.height ? y + 1 : y;
    for (kSize ny = y0; ny <= y1; ++ny) {
        const k8u* row = m.row(ny);
        const k8u* g = green.row[ny + 1 - y];
        for (kSize nx = x0; nx <= x1; ++nx) {
            if (nx == x && ny == y)
                continue;
            const Colour c = m.pattern.colour(nx, ny);
            sum[c] += row[nx] - g[nx];
            ++count[c];
        }
    }
    const int g = green.row[1][x];
    int v[3];
    v[kGreen] = g;
    for (Colour c : { kRed, kBlue })
        v[c] = count[c] ? clampByte(g + divRound(sum[c], count[c])) : 0;
    v[m.pattern.colour(x, y)] = m.at(x, y);
    return pack(v[kRed], v[kGreen], v[kBlue]);
}

template <bool RowIsRed>
void gradientScalar(const k8u* u, const k8u* c, const k8u* d, const k8u* gu, const k8u* gc, const k8u* gd,
    k8u* out, kSize x0, kSize x1, kSize parity)
{
    for (kSize x = x0; x < x1; ++x) {
        const int g = gc[x];
        int rowColour, other;
        if ((x & 1) == parity) {
            rowColour = c[x];
            other = clampByte(g
                + divRound(
                    u[x - 1] - gu[x - 1] + u[x + 1] - gu[x + 1] + d[x - 1] - gd[x - 1] + d[x + 1] - gd[x + 1],
                    4));
        } else {
            rowColour = clampByte(g + divRound(c[x - 1] - gc[x - 1] + c[x + 1] - gc[x + 1], 2));
            other = clampByte(g + divRound(u[x] - gu[x] + d[x] - gd[x], 2));
        }
        store(out, x, RowIsRed ? pack(rowColour, g, other) : pack(other, g, rowColour));
    }
}

template <bool RowIsRed>
void gradientInterior(const k8u* u, const k8u* c, const k8u* d, const k8u* gu, const k8u* gc, const k8u* gd,
    k8u* out, kSize x0, kSize x1, kSize parity, bool stream)
{
    kSize x = x0;
    if (stream) {
        x = alignedColumn(out, x0, x1);
        gradientScalar<RowIsRed>(u, c, d, gu, gc, gd, out, x0, x, parity);
    }
    x = simd::gradient(u, c, d, gu, gc, gd, out, x, x1, parity, RowIsRed, stream);
    gradientScalar<RowIsRed>(u, c, d, gu, gc, gd, out, x, x1, parity);
}

// Rows [y0, y1) of the result. Green is made row by row in a window of three rows just ahead of its
// use, so it stays in the cache and each band needs only 3 rows of memory (two rows are made twice
// at the band's edges).
kStatus gradientRows(const Mosaic& m, const Image& dst, kSize y0, kSize y1, bool stream)
{
    const kSize w = m.width, h = m.height;
    std::unique_ptr<k8u[]> buffer(new (std::nothrow) k8u[3 * w]);
    if (!buffer)
        return kERROR_MEMORY;
    k8u* slots[3] = { buffer.get(), buffer.get() + w, buffer.get() + 2 * w };
    // slots[i] holds the green of row y - 1 + i.
    if (y0 > 0)
        greenRow(m, y0 - 1, slots[0]);
    greenRow(m, y0, slots[1]);
    for (kSize y = y0; y < y1; ++y) {
        if (y + 1 < h)
            greenRow(m, y + 1, slots[2]);
        const GreenWindow green { { y > 0 ? slots[0] : nullptr, slots[1], y + 1 < h ? slots[2] : nullptr } };
        k8u* out = dst.row(y);
        if (y == 0 || y + 1 >= h || w < 3) {
            for (kSize x = 0; x < w; ++x)
                store(out, x, gradientAt(m, green, x, y));
        } else {
            store(out, 0, gradientAt(m, green, 0, y));
            const RowLayout layout = rowLayout(m.pattern, y);
            if (layout.colour == kRed)
                gradientInterior<true>(m.row(y - 1), m.row(y), m.row(y + 1), slots[0], slots[1], slots[2],
                    out, 1, w - 1, layout.parity, stream);
            else
                gradientInterior<false>(m.row(y - 1), m.row(y), m.row(y + 1), slots[0], slots[1], slots[2],
                    out, 1, w - 1, layout.parity, stream);
            store(out, w - 1, gradientAt(m, green, w - 1, y));
        }
        k8u* oldest = slots[0]; // rotate: row y becomes y - 1 of the next row
        slots[0] = slots[1];
        slots[1] = slots[2];
        slots[2] = oldest;
    }
    return kOK;
}

// ---- reduce -----------------------------------------------------------------------------------

void reduceRows(const Mosaic& m, const Image& dst, kSize y0, kSize y1)
{
    // Offsets of red, blue and the two greens inside a 2x2 cell.
    kSize red = 0, blue = 0, green[2] = { 0, 0 };
    int greens = 0;
    for (kSize i = 0; i < 4; ++i) {
        const kSize offset = (i >> 1) * m.stride + (i & 1);
        switch (m.pattern.at[i]) {
        case kRed:
            red = offset;
            break;
        case kBlue:
            blue = offset;
            break;
        default:
            green[greens++] = offset;
            break;
        }
    }
    const kSize w = dst.width();
    for (kSize y = y0; y < y1; ++y) {
        const k8u* cell = m.row(2 * y);
        k8u* out = dst.row(y);
        for (kSize x = 0; x < w; ++x, cell += 2)
            store(out, x, pack(cell[red], (cell[green[0]] + cell[green[1]] + 1) >> 1, cell[blue]));
    }
}

// Pixels per thread below which another thread does not pay for itself. Reducing is bound by memory
// and gains little from more threads.
constexpr kSize kMinPixelsPerThread = 256 * 1024;
constexpr kSize kMinPixelsPerReduceThread = 1024 * 1024;
constexpr kSize kStreamBytes = 8 * 1024 * 1024;

} // namespace

kStatus demosaic(const Image& src, Image& dst, k32s algorithm)
{
    if (src.pixelType() != kTYPE_8U && src.pixelType() != kTYPE_BYTE)
        return kERROR_PARAMETER;
    const kType outType = dst.pixelType();
    if (outType != kTYPE_RGB && outType != kTYPE_ARGB && outType != kTYPE_COLOR)
        return kERROR_PARAMETER;
    Mosaic m { src.data(), src.stride(), src.width(), src.height(), {} };
    if (!patternOf(src.cfa(), &m.pattern))
        return kERROR_PARAMETER;
    const bool reduce = algorithm == kDEMOSAIC_REDUCE;
    if (algorithm != kDEMOSAIC_REDUCE && algorithm != kDEMOSAIC_BILINEAR && algorithm != kDEMOSAIC_GRADIENT)
        return kERROR_PARAMETER;
    const kSize w = reduce ? m.width / 2 : m.width;
    const kSize h = reduce ? m.height / 2 : m.height;
    if (dst.width() != w || dst.height() != h)
        return kERROR_PARAMETER;
    if (w == 0 || h == 0)
        return kOK;
    // A destination larger than the caches would only evict them: write it around them.
    const bool stream = w * h * 4 >= kStreamBytes;

    switch (algorithm) {
    case kDEMOSAIC_REDUCE:
        parallelRows(
            h, w, kMinPixelsPerReduceThread, [&](kSize y0, kSize y1) { reduceRows(m, dst, y0, y1); });
        return kOK;
    case kDEMOSAIC_BILINEAR:
        parallelRows(h, w, kMinPixelsPerThread, [&](kSize y0, kSize y1) {
            bilinearRows(m, dst, y0, y1, stream);
            simd::fence();
        });
        return kOK;
    default: {
        std::atomic<kStatus> status { kOK };
        parallelRows(h, w, kMinPixelsPerThread, [&](kSize y0, kSize y1) {
            const kStatus band = gradientRows(m, dst, y0, y1, stream);
            simd::fence();
            if (band <= 0)
                status.store(band);
        });
        return status.load();
    }
    }
}

} // namespace corra
