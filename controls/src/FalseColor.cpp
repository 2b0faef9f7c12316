/*
 * Colours a numeric image by stretching its valid values over a ramp from black to white.
 * FalseColorMap checks the two images and picks the mapPixels instance for the source's pixel
 * type. That function scans once for the smallest and largest valid value, then again to scale
 * each pixel between them and look it up with FalseColorRamp. Null values take no part in the
 * range and come out black.
 */
#include "FalseColor.h"

#include <algorithm>
#include <cmath>
#include <corra/corra.h>
#include <cstring>
#include <limits>

namespace vexal {
namespace {

constexpr int kRampTop = 1792;

// The value that marks a pixel as having no data. Floating types use lowest(), since min() is
// their smallest positive number.
template <typename T> constexpr T nullOf()
{
    if constexpr (std::is_same_v<T, k8u>)
        return 255;
    else if constexpr (std::is_floating_point_v<T>)
        return std::numeric_limits<T>::lowest();
    else if constexpr (std::is_signed_v<T>)
        return std::numeric_limits<T>::min();
    else
        return std::numeric_limits<T>::max();
}

template <typename T> bool isNull(T v)
{
    if constexpr (std::is_floating_point_v<T>)
        return v == nullOf<T>() || !std::isfinite(v);
    else
        return v == nullOf<T>();
}

template <typename T> kStatus mapPixels(kImage source, kImage target)
{
    const kSize width = kImage_Width(source), height = kImage_Height(source);
    const kSize sourceStride = kImage_Stride(source), targetStride = kImage_Stride(target);
    const k8u* sourceBase = static_cast<const k8u*>(kImage_Data(source));
    k8u* targetBase = static_cast<k8u*>(kImage_Data(target));
    if (width == 0 || height == 0)
        return kOK;

    // The start values are the type's extremes, so an image without any valid value stays "empty".
    T minimum = std::numeric_limits<T>::max(), maximum = std::numeric_limits<T>::lowest();
    for (kSize y = 0; y < height; ++y) {
        const T* row = reinterpret_cast<const T*>(sourceBase + y * sourceStride);
        for (kSize x = 0; x < width; ++x) {
            T v;
            std::memcpy(&v, row + x, sizeof(T));
            if (isNull(v))
                continue;
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
    }

    // Also true when no valid value was found, as minimum then still lies above maximum. Equal
    // extremes would make span 0, so a flat image is cleared to zero too.
    if (!(minimum < maximum)) {
        for (kSize y = 0; y < height; ++y)
            std::memset(targetBase + y * targetStride, 0, width * 4);
        return kOK;
    }
    // Halves keep the difference of two extreme doubles finite.
    const double low = double(minimum) / 2, span = double(maximum) / 2 - low;
    for (kSize y = 0; y < height; ++y) {
        const T* row = reinterpret_cast<const T*>(sourceBase + y * sourceStride);
        k8u* out = targetBase + y * targetStride;
        for (kSize x = 0; x < width; ++x, out += 4) {
            T v;
            std::memcpy(&v, row + x, sizeof(T));
            k32u rgb = 0;
            if (!isNull(v)) {
                // With values from 10 to 20, a 15 gives (7.5 - 5) / 5 * 1792 = 896. Two different
                // 64-bit extremes can round to the same double, making span 0 and g NaN.
                const double g = (double(v) / 2 - low) / span * kRampTop;
                // !(g > -1) also catches NaN, which std::clamp would pass on.
                rgb = FalseColorRamp(!(g > -1.0) ? -1 : static_cast<int>(std::min(g, double(kRampTop))));
            }
            out[0] = static_cast<k8u>(rgb);
            out[1] = static_cast<k8u>(rgb >> 8);
            out[2] = static_cast<k8u>(rgb >> 16);
        }
    }
    return kOK;
}

} // namespace

// Seven stretches of 256 steps, each moving one channel: black, blue, cyan, green, yellow, red,
// magenta, white. For g = 600 blue has fallen to 255 - 88 = 167 with green full. Negative input
// gives black, and 1792 or more gives white.
k32u FalseColorRamp(int g)
{
    auto bgr = [](int b, int gr, int r) { return k32u(b) | (k32u(gr) << 8) | (k32u(r) << 16); };
    if (g < 0)
        return 0;
    if (g < 256)
        return bgr(g, 0, 0);
    if (g < 512)
        return bgr(255, g - 256, 0);
    if (g < 768)
        return bgr(255 - (g - 512), 255, 0);
    if (g < 1024)
        return bgr(0, 255, g - 768);
    if (g < 1280)
        return bgr(0, 255 - (g - 1024), 255);
    if (g < 1536)
        return bgr(g - 1280, 0, 255);
    if (g < 1792)
        return bgr(255, g - 1536, 255);
    return bgr(255, 255, 255);
}

kStatus FalseColorMap(kImage source, kImage target)
{
    if (!source || !target)
        return kERROR_PARAMETER;
    // mapPixels walks both images with the source's width and height and writes in steps of four
    // bytes, so these must match.
    if (kImage_Width(source) != kImage_Width(target) || kImage_Height(source) != kImage_Height(target)
        || kImage_PixelSize(target) != 4)
        return kERROR_PARAMETER;
    switch (kImage_PixelType(source)) {
    case kTYPE_8U:
        return mapPixels<k8u>(source, target);
    case kTYPE_8S:
        return mapPixels<k8s>(source, target);
    case kTYPE_16U:
        return mapPixels<k16u>(source, target);
    case kTYPE_16S:
        return mapPixels<k16s>(source, target);
    case kTYPE_32U:
        return mapPixels<k32u>(source, target);
    case kTYPE_32S:
        return mapPixels<k32s>(source, target);
    case kTYPE_32F:
        return mapPixels<k32f>(source, target);
    case kTYPE_64U:
        return mapPixels<k64u>(source, target);
    case kTYPE_64S:
        return mapPixels<k64s>(source, target);
    case kTYPE_64F:
        return mapPixels<k64f>(source, target);
    default:
        return kERROR;
    }
}

} // namespace vexal
