// SSE2 kernels of the demosaic interior: 16 pixels of one row at a time, the same arithmetic as the
// scalar kernels in Demosaic.cpp (which finish each row and serve hosts without SSE2).
// Each takes the first column `x` and the end `x1` of the interior run, and returns the column where
// the scalar code continues; with `stream`, `out + 4 * x` must be 16-byte aligned. Reads reach one column
// either side of a pixel and stay inside [x - 1, x1].
#ifndef CORRA_SRC_DEMOSAIC_SIMD_H
#define CORRA_SRC_DEMOSAIC_SIMD_H

#include <corra/types.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corra {
namespace simd {

#if defined(__SSE2__)

constexpr bool kAvailable = true;

inline __m128i load(const k8u* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i lo16(__m128i v)
{
    return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}
inline __m128i hi16(__m128i v)
{
    return _mm_unpackhi_epi8(v, _mm_setzero_si128());
}
inline __m128i select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Lanes (16-bit or 8-bit) whose column x + i has the parity of the row's colour sites.
inline __m128i colourMask16(kSize x, kSize parity)
{
    const bool evenLanes = (x & 1) == parity;
    return evenLanes ? _mm_set_epi16(0, -1, 0, -1, 0, -1, 0, -1) : _mm_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
}
inline __m128i colourMask8(kSize x, kSize parity)
{
    const bool evenLanes = (x & 1) == parity;
    return evenLanes ? _mm_set1_epi16(0x00FF) : _mm_set1_epi16(static_cast<short>(0xFF00));
}

// Writes 16 BGRA pixels from 8-bit channel vectors; the fourth byte is 255. Streaming stores (for
// destinations larger than the caches) need `out` 16-byte aligned.
inline void storePixels(k8u* out, __m128i r, __m128i g, __m128i b, bool stream)
{
    const __m128i a = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i raLo = _mm_unpacklo_epi8(r, a), raHi = _mm_unpackhi_epi8(r, a);
    const __m128i p[4] = { _mm_unpacklo_epi16(bgLo, raLo), _mm_unpackhi_epi16(bgLo, raLo),
        _mm_unpacklo_epi16(bgHi, raHi), _mm_unpackhi_epi16(bgHi, raHi) };
    auto* o = reinterpret_cast<__m128i*>(out);
    if (stream) {
        for (int i = 0; i < 4; ++i)
            _mm_stream_si128(o + i, p[i]);
    } else {
        for (int i = 0; i < 4; ++i)
            _mm_storeu_si128(o + i, p[i]);
    }
}

// Rounded mean of a signed 16-bit sum of n = 2 or 4 terms, halves away from zero (shift = log2 n).
inline __m128i divRound(__m128i sum, int shift)
{
    const __m128i sign = _mm_srai_epi16(sum, 15);
    const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(sum, sign), sign);
    const __m128i q
        = _mm_srl_epi16(_mm_add_epi16(magnitude, _mm_set1_epi16(static_cast<short>(1 << (shift - 1)))),
            _mm_cvtsi32_si128(shift));
    return _mm_sub_epi16(_mm_xor_si128(q, sign), sign);
}

inline kSize bilinear(const k8u* u, const k8u* c, const k8u* d, k8u* out, kSize x, kSize x1, kSize parity,
    bool rowIsRed, bool stream)
{
    const __m128i two = _mm_set1_epi16(2);
    for (; x + 16 <= x1; x += 16) {
        const __m128i mask = colourMask8(x, parity);
        const __m128i cl = load(c + x - 1), c0 = load(c + x), cr = load(c + x + 1);
        const __m128i ul = load(u + x - 1), u0 = load(u + x), ur = load(u + x + 1);
        const __m128i dl = load(d + x - 1), d0 = load(d + x), dr = load(d + x + 1);
        // Means of four need 16 bits: green from the cross and the other colour from the diagonals.
        __m128i cross[2], diag[2];
        for (int half = 0; half < 2; ++half) {
            auto w = [half](__m128i v) { return half ? hi16(v) : lo16(v); };
            const __m128i sum = _mm_add_epi16(_mm_add_epi16(w(cl), w(cr)), _mm_add_epi16(w(u0), w(d0)));
            const __m128i corners = _mm_add_epi16(_mm_add_epi16(w(ul), w(ur)), _mm_add_epi16(w(dl), w(dr)));
            cross[half] = _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
            diag[half] = _mm_srli_epi16(_mm_add_epi16(corners, two), 2);
        }
        // Colour site: own colour, green from the cross, the other colour from the diagonals.
        // Green site: the row's colour from left and right, the other from above and below;
        // _mm_avg_epu8 is (a + b + 1) >> 1, exactly the two-sample mean.
        const __m128i colour8 = select(mask, c0, _mm_avg_epu8(cl, cr));
        const __m128i green8 = select(mask, _mm_packus_epi16(cross[0], cross[1]), c0);
        const __m128i other8 = select(mask, _mm_packus_epi16(diag[0], diag[1]), _mm_avg_epu8(u0, d0));
        if (rowIsRed)
            storePixels(out + x * 4, colour8, green8, other8, stream);
        else
            storePixels(out + x * 4, other8, green8, colour8, stream);
    }
    return x;
}

// Green at every column: own value at green sites, else the mean along the flatter direction.
inline kSize green(const k8u* u, const k8u* c, const k8u* d, k8u* g, kSize x, kSize x1, kSize parity)
{
    const __m128i two = _mm_set1_epi16(2);
    for (; x + 16 <= x1; x += 16) {
        const __m128i colourSites = colourMask8(x, parity);
        const __m128i l = load(c + x - 1), own = load(c + x), r = load(c + x + 1);
        const __m128i t = load(u + x), b = load(d + x);
        const __m128i dh = _mm_or_si128(_mm_subs_epu8(l, r), _mm_subs_epu8(r, l));
        const __m128i dv = _mm_or_si128(_mm_subs_epu8(t, b), _mm_subs_epu8(b, t));
        const __m128i same = _mm_cmpeq_epi8(dh, dv);
        const __m128i hSmaller = _mm_andnot_si128(same, _mm_cmpeq_epi8(_mm_min_epu8(dh, dv), dh));
        const __m128i sumLo = _mm_add_epi16(_mm_add_epi16(lo16(l), lo16(r)), _mm_add_epi16(lo16(t), lo16(b)));
        const __m128i sumHi = _mm_add_epi16(_mm_add_epi16(hi16(l), hi16(r)), _mm_add_epi16(hi16(t), hi16(b)));
        const __m128i four = _mm_packus_epi16(
            _mm_srli_epi16(_mm_add_epi16(sumLo, two), 2), _mm_srli_epi16(_mm_add_epi16(sumHi, two), 2));
        // _mm_avg_epu8 is (a + b + 1) >> 1, exactly the two-sample mean.
        const __m128i directed = select(hSmaller, _mm_avg_epu8(l, r), _mm_avg_epu8(t, b));
        const __m128i interpolated = select(same, four, directed);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + x), select(colourSites, interpolated, own));
    }
    return x;
}

// Red and blue as green plus the rounded mean colour difference of their samples.
inline kSize gradient(const k8u* u, const k8u* c, const k8u* d, const k8u* gu, const k8u* gc, const k8u* gd,
    k8u* out, kSize x, kSize x1, kSize parity, bool rowIsRed, bool stream)
{
    for (; x + 16 <= x1; x += 16) {
        const __m128i mask = colourMask16(x, parity);
        const __m128i cl = load(c + x - 1), c0 = load(c + x), cr = load(c + x + 1);
        const __m128i ul = load(u + x - 1), u0 = load(u + x), ur = load(u + x + 1);
        const __m128i dl = load(d + x - 1), d0 = load(d + x), dr = load(d + x + 1);
        const __m128i gcl = load(gc + x - 1), gc0 = load(gc + x), gcr = load(gc + x + 1);
        const __m128i gul = load(gu + x - 1), gu0 = load(gu + x), gur = load(gu + x + 1);
        const __m128i gdl = load(gd + x - 1), gd0 = load(gd + x), gdr = load(gd + x + 1);
        __m128i rowColour[2], other[2];
        for (int half = 0; half < 2; ++half) {
            auto w = [half](__m128i v) { return half ? hi16(v) : lo16(v); };
            auto diff = [&w](__m128i m, __m128i g) { return _mm_sub_epi16(w(m), w(g)); };
            const __m128i g = w(gc0);
            const __m128i diag = _mm_add_epi16(
                _mm_add_epi16(diff(ul, gul), diff(ur, gur)), _mm_add_epi16(diff(dl, gdl), diff(dr, gdr)));
            const __m128i horizontal = _mm_add_epi16(diff(cl, gcl), diff(cr, gcr));
            const __m128i vertical = _mm_add_epi16(diff(u0, gu0), diff(d0, gd0));
            rowColour[half] = select(mask, w(c0), _mm_add_epi16(g, divRound(horizontal, 1)));
            other[half]
                = select(mask, _mm_add_epi16(g, divRound(diag, 2)), _mm_add_epi16(g, divRound(vertical, 1)));
        }
        // packus clamps to 0..255, as the scalar code does.
        const __m128i colour8 = _mm_packus_epi16(rowColour[0], rowColour[1]);
        const __m128i other8 = _mm_packus_epi16(other[0], other[1]);
        if (rowIsRed)
            storePixels(out + x * 4, colour8, gc0, other8, stream);
        else
            storePixels(out + x * 4, other8, gc0, colour8, stream);
    }
    return x;
}

// Orders streaming stores before the band's thread ends.
inline void fence()
{
    _mm_sfence();
}

#else

constexpr bool kAvailable = false;
inline kSize bilinear(const k8u*, const k8u*, const k8u*, k8u*, kSize x, kSize, kSize, bool, bool)
{
    return x;
}
inline kSize green(const k8u*, const k8u*, const k8u*, k8u*, kSize x, kSize, kSize)
{
    return x;
}
inline kSize gradient(const k8u*, const k8u*, const k8u*, const k8u*, const k8u*, const k8u*, k8u*, kSize x,
    kSize, kSize, bool, bool)
{
    return x;
}
inline void fence() { }

#endif

} // namespace simd
} // namespace corra

#endif
