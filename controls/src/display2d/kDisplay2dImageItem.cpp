/*
 * Turns an image description into something the canvas can draw and keeps both in one item.
 * Construction attaches a source image to the described pixels, and makePicture then picks a route
 * by pixel type: demosaicing, value mapping to grey or rainbow, or a plain second view for colour
 * pixels. Remap runs the same route again with new modes, while Draw hands the finished picture to
 * the canvas. The pixels are read again at each Remap, so they have to stay valid as long as the
 * item lives.
 */
#include "display2d/kDisplay2dImageItem.h"

#include "display2d/kDisplay2dCanvas.h"

#include <cmath>
#include <cstring>
#include <new>

struct kDisplay2dImageItemClass {
    k32s kind = kDISPLAY2D_ITEM_IMAGE;
    kImage source = nullptr;
    // Null until makePicture succeeds in making one; Draw then shows nothing.
    kImage picture = nullptr;
    // 1 while profiles read the source, 0 once makePicture has taken the demosaic route.
    k32s profileSource = 1;
    k32s demosaic = 0;
    k32s valueMap = 0;
    kRect32f rect {};
    // Shown for null pixels, in the order blue, green, red: grey maps get a bluish tone that no
    // grey value can produce, rainbow maps get black.
    kRgb greyNull { 180, 130, 70, 0 };
    kRgb colorNull { 0, 0, 0, 0 };
    k64f minimum = kDISPLAY2D_AUTO_RANGE;
    k64f maximum = kDISPLAY2D_AUTO_RANGE;
    kChar xTitle[kDISPLAY2D_TITLE_CAPACITY] = {};
    kChar yTitle[kDISPLAY2D_TITLE_CAPACITY] = {};
    kChar zTitle[kDISPLAY2D_TITLE_CAPACITY] = {};
    kChar profilerTitle[kDISPLAY2D_TITLE_CAPACITY] = {};
    // A copy of the description only; its data pointer still refers to the caller's pixels.
    kDisplay2dImageInfo info {};
};

namespace {

// One pixel of a scalar type as a double; false for a null pixel. Infinities and NaN count as
// null: they have no place between a minimum and a maximum.
template <typename T> bool readValue(const void* p, T nullValue, double* value)
{
    T v;
    // Copied bytewise because a row's start and stride need not be aligned for T.
    std::memcpy(&v, p, sizeof(T));
    if (v == nullValue)
        return false;
    *value = static_cast<double>(v);
    // Tested after the conversion, so one check serves the integer types, which pass it, and the
    // floating ones.
    return std::isfinite(*value);
}

// The 8-bit types end in the default branch and would read as null, which is why valueMap handles
// them before it calls this.
bool pixelValue(kType type, const void* p, double* value)
{
    switch (type) {
    case kTYPE_16U:
        return readValue<k16u>(p, k16U_NULL, value);
    case kTYPE_16S:
        return readValue<k16s>(p, k16S_NULL, value);
    case kTYPE_32U:
        return readValue<k32u>(p, k32U_NULL, value);
    case kTYPE_32S:
        return readValue<k32s>(p, k32S_NULL, value);
    case kTYPE_32F:
        return readValue<k32f>(p, k32F_NULL, value);
    case kTYPE_64U:
        return readValue<k64u>(p, k64U_NULL, value);
    case kTYPE_64S:
        return readValue<k64s>(p, k64S_NULL, value);
    case kTYPE_64F:
        return readValue<k64f>(p, k64F_NULL, value);
    default:
        return false;
    }
}

bool isMappedType(kType type)
{
    // Relies on the scalar types from 16U to 64F having consecutive type numbers; the 8-bit types
    // lie outside.
    return type >= kTYPE_16U && type <= kTYPE_64F;
}

kSize pixelBytes(kType type)
{
    return kType_Size(type);
}

// Where a value lies between minimum and maximum, 0..1, without overflow for 64-bit float
// extremes: halves are subtracted. A range of 0 counts as 1, as in the maximum := minimum + 1.
struct Scale {
    // Both members hold half of the real quantity: for -1e308..1e308 the full span would overflow,
    // while its half, 1e308, is still finite.
    double minHalf;
    double spanHalf;
    Scale(double minimum, double maximum)
        : minHalf(minimum / 2)
        , spanHalf(maximum / 2 - minimum / 2)
    {
        // Half of a span of 1. With minimum and maximum both 7, the value 7 gives ratio 0 and 8
        // gives 1, without a division by zero.
        if (spanHalf == 0 || !std::isfinite(spanHalf))
            spanHalf = 0.5;
    }
    // NaN (from a range that is not finite) counts as 0, so it never reaches an integer.
    double ratio(double v) const
    {
        // For 100..300 the value 150 gives (75 - 50) / 100 = 0.25. A maximum below the minimum
        // makes the span negative and so reverses the ramp.
        const double r = (v / 2 - minHalf) / spanHalf;
        return !(r > 0) ? 0 : (r > 1 ? 1 : r);
    }
};

// Makes a new picture of the source's size and gives it to the caller through out, which is
// written only on success. The range steers the 16-bit and wider types and the 8-bit rainbow;
// 8-bit grey ignores it.
kStatus valueMap(kDisplay2dImageItem item, double minimum, double maximum, kImage* out)
{
    const kDisplay2dImageInfo& info = item->info;
    const kType type = info.pixelType;
    if (type < kTYPE_8U || type > kTYPE_64F)
        return kERROR_NOTIMPL;
    kImage picture = nullptr;
    kStatus status = kImage_Construct(&picture, kTYPE_RGB, info.width, info.height);
    if (status != kOK)
        return status;
    // With any other mode the picture is returned as constructed, with no pixel mapped.
    if (item->valueMap != kDISPLAY2D_VALUE_MAP_GREYSCALE && item->valueMap != kDISPLAY2D_VALUE_MAP_COLOR) {
        *out = picture;
        return kOK;
    }
    const bool grey = item->valueMap == kDISPLAY2D_VALUE_MAP_GREYSCALE;
    const Scale scale(minimum, maximum);
    const kSize size = pixelBytes(type);
    for (k32u y = 0; y < info.height; ++y) {
        const k8u* row = static_cast<const k8u*>(info.data) + static_cast<kSize>(y) * info.stride;
        kRgb* target = static_cast<kRgb*>(kImage_RowAt(picture, y));
        for (k32u x = 0; x < info.width; ++x) {
            const void* p = row + static_cast<kSize>(x) * size;
            double v = 0;
            // 8-bit pixels have no null value here, so all 256 values are mapped.
            if (type == kTYPE_8U || type == kTYPE_8S) {
                v = type == kTYPE_8U ? *static_cast<const k8u*>(p) : *static_cast<const k8s*>(p);
                if (grey) {
                    // Unsigned values are their own grey; signed ones move up by 128, so -128
                    // becomes 0 and 127 becomes 255.
                    const k8u g = static_cast<k8u>(type == kTYPE_8U ? v : v + 128);
                    target[x] = { g, g, g, 0 };
                } else {
                    // Over 0..255 the value 128 gives 899.5, cut to 899, which lies 131 steps into
                    // the green to yellow band. The top value 255 gives exactly 1792, which is
                    // white.
                    const double e = std::trunc(
                        (v - minimum) * 1792.0 / (maximum - minimum == 0 ? 1 : maximum - minimum));
                    // Limited while still a double, because converting one that is out of range to
                    // an integer is undefined; -1 and 1792 are enough to reach the black and white
                    // ends.
                    const kRgb c
                        = vexal::RainbowColor(static_cast<k32s>(e < -1 ? -1 : (e > 1792 ? 1792 : e)));
                    target[x].b = c.b, target[x].g = c.g, target[x].r = c.r;
                }
                continue;
            }
            if (!pixelValue(type, p, &v)) {
                target[x] = grey ? item->greyNull : item->colorNull;
                continue;
            }
            const double r = scale.ratio(v);
            if (grey) {
                // Rounds to the nearest level: ratio 0.25 gives 64.25 and so 64, and ratio 1 gives
                // 255.5 and so 255, which still fits the byte.
                const k8u g = static_cast<k8u>(std::trunc(r * 255.0 + 0.5));
                target[x] = { g, g, g, 0 };
            } else {
                // Ratio 0.25 gives 448, which is blue 255, green 192, red 0; ratio 1 gives 1792,
                // white.
                const kRgb c = vexal::RainbowColor(static_cast<k32s>(std::trunc(r * 1792.0)));
                target[x].b = c.b, target[x].g = c.g, target[x].r = c.r;
            }
        }
    }
    *out = picture;
    return kOK;
}

// Stands in for valueMap when no pixel has a value and so no range exists: the whole picture takes
// the null colour of the current mode.
kStatus fillNull(kDisplay2dImageItem item, kImage* out)
{
    kImage picture = nullptr;
    kStatus status = kImage_Construct(&picture, kTYPE_RGB, item->info.width, item->info.height);
    if (status != kOK)
        return status;
    const kRgb color = item->valueMap == kDISPLAY2D_VALUE_MAP_GREYSCALE ? item->greyNull : item->colorNull;
    for (k32u y = 0; y < item->info.height; ++y) {
        kRgb* row = static_cast<kRgb*>(kImage_RowAt(picture, y));
        for (k32u x = 0; x < item->info.width; ++x)
            row[x] = color;
    }
    *out = picture;
    return kOK;
}

kStatus demosaic(kDisplay2dImageItem item, kImage* out)
{
    const k32u w = item->info.width, h = item->info.height;
    // The colour filter pattern repeats in cells of 2 x 2 pixels, so an odd width or height would
    // cut a cell.
    if (w % 2 != 0 || h % 2 != 0)
        return kERROR;
    k32s algorithm = 0;
    k32u pw = w, ph = h;
    switch (item->demosaic) {
    case kDISPLAY2D_DEMOSAIC_REDUCE:
        algorithm = kDEMOSAIC_REDUCE;
        // One output pixel for each 2 x 2 cell: a 640 x 480 source gives a 320 x 240 picture.
        pw = w / 2;
        ph = h / 2;
        break;
    case kDISPLAY2D_DEMOSAIC_BILINEAR:
        algorithm = kDEMOSAIC_BILINEAR;
        break;
    case kDISPLAY2D_DEMOSAIC_GRADIENT:
        algorithm = kDEMOSAIC_GRADIENT;
        break;
    default:
        // An unknown mode is no error, but it leaves out untouched.
        return kOK;
    }
    kImage picture = nullptr;
    kStatus status = kImage_Construct(&picture, kTYPE_RGB, pw, ph);
    if (status == kOK)
        status = kIpp_Demosaic(item->source, picture, algorithm);
    if (status != kOK) {
        kObject_Destroy(picture);
        return status;
    }
    *out = picture;
    return kOK;
}

// Fills source and picture, overwriting both handles, so they must be empty or released on entry.
// After a failure whatever was already made stays in the item for releasePicture to clear.
kStatus makePicture(kDisplay2dImageItem item)
{
    const kDisplay2dImageInfo& info = item->info;
    kStatus status = kImage_Construct(&item->source, kTYPE_8U, 0, 0);
    if (status == kOK)
        status = kImage_Attach(item->source, info.data, info.pixelType, info.width, info.height, info.stride);
    if (status == kOK)
        status = kImage_SetCfa(item->source, info.cfa);
    if (status != kOK)
        return status;

    switch (info.pixelType) {
    case kTYPE_8U:
        // 8-bit types have a fixed range that replaces whatever the caller passed in.
        item->minimum = 0;
        item->maximum = 255;
        if (info.cfa != 0 && item->demosaic != kDISPLAY2D_DEMOSAIC_NONE) {
            item->profileSource = 0;
            return demosaic(item, &item->picture);
        }
        return valueMap(item, 0, 255, &item->picture);
    case kTYPE_8S:
        item->minimum = -128;
        item->maximum = 127;
        return valueMap(item, -128, 127, &item->picture);
    case kTYPE_COLOR:
    case kTYPE_RGB:
    case kTYPE_ARGB:
        item->minimum = 0;
        item->maximum = 255;
        // These pixels can be shown as they are, so the picture attaches to the same memory
        // instead of mapping it.
        status = kImage_Construct(&item->picture, kTYPE_8U, 0, 0);
        if (status == kOK)
            status = kImage_Attach(
                item->picture, info.data, info.pixelType, info.width, info.height, info.stride);
        return status;
    default:
        break;
    }
    // A range that is not finite (a plot's depth or z from outside) is found from the pixels.
    if (item->minimum == kDISPLAY2D_AUTO_RANGE || item->maximum == kDISPLAY2D_AUTO_RANGE
        || !std::isfinite(item->minimum) || !std::isfinite(item->maximum)) {
        kSize count = 0;
        k64f minimum = 0, maximum = 0;
        status = vexal::ImageValueRange(&info, &count, &minimum, &maximum);
        if (status != kOK)
            return status;
        // The range stays as it was, so a later Remap searches the pixels again.
        if (count == 0)
            return fillNull(item, &item->picture);
        // If just one end was automatic, the other is replaced as well. Storing the result spares
        // Remap a second pass over the pixels.
        item->minimum = minimum;
        item->maximum = maximum;
    }
    return valueMap(item, item->minimum, item->maximum, &item->picture);
}

// Also runs on an item whose making stopped halfway, when one or both handles were never filled.
void releasePicture(kDisplay2dImageItem item)
{
    kDestroy(reinterpret_cast<kObject*>(&item->picture));
    kDestroy(reinterpret_cast<kObject*>(&item->source));
}

} // namespace

namespace vexal {

// Seven bands of 256 steps run from black through blue, cyan, green, yellow, red and magenta to
// white. In each band one channel moves: d rises while u falls. For e = 600 the band is 2 and d is
// 88, so the result is blue 167, green 255, red 0.
kRgb RainbowColor(k32s e)
{
    if (e < 0)
        return { 0, 0, 0, 0 };
    if (e >= 1792)
        return { 255, 255, 255, 0 };
    const k8u d = static_cast<k8u>(e % 256);
    const k8u u = static_cast<k8u>(255 - d);
    switch (e / 256) {
    case 0:
        return { d, 0, 0, 0 };
    case 1:
        return { 255, d, 0, 0 };
    case 2:
        return { u, 255, 0, 0 };
    case 3:
        return { 0, 255, d, 0 };
    case 4:
        return { 0, u, 255, 0 };
    case 5:
        return { d, 0, 255, 0 };
    default:
        return { 255, d, 255, 0 };
    }
}

// Reads pixels through the same pixelValue as valueMap, so both agree on what is null. With no
// valid pixel the call succeeds with count 0 and both limits 0, so callers must look at the count
// first.
kStatus ImageValueRange(const kDisplay2dImageInfo* info, kSize* count, k64f* minimum, k64f* maximum)
{
    if (!isMappedType(info->pixelType))
        return kERROR_NOTIMPL;
    const kSize size = pixelBytes(info->pixelType);
    kSize n = 0;
    double lo = 0, hi = 0;
    for (k32u y = 0; y < info->height; ++y) {
        const k8u* row = static_cast<const k8u*>(info->data) + static_cast<kSize>(y) * info->stride;
        for (k32u x = 0; x < info->width; ++x) {
            double v;
            if (!pixelValue(info->pixelType, row + static_cast<kSize>(x) * size, &v))
                continue;
            // The first valid pixel sets both limits; starting from 0 would give 5..9 a false
            // minimum of 0.
            lo = n == 0 || v < lo ? v : lo;
            hi = n == 0 || v > hi ? v : hi;
            ++n;
        }
    }
    *count = n;
    *minimum = lo;
    *maximum = hi;
    return kOK;
}

} // namespace vexal

kStatus kDisplay2dImageItem_Construct(
    kDisplay2dImageItem* item, const kDisplay2dImageInfo* info, const kDisplay2dImageParams* params)
{
    if (!item || !info || !params)
        return kERROR_PARAMETER;
    auto* made = new (std::nothrow) kDisplay2dImageItemClass();
    if (!made)
        return kERROR_MEMORY;
    made->rect = params->rect;
    made->demosaic = params->demosaic;
    made->valueMap = params->valueMap;
    made->minimum = params->minimum;
    made->maximum = params->maximum;
    made->info = *info;
    const kStatus status = makePicture(made);
    if (status != kOK) {
        // Destroy accepts the partly made item, and the caller's handle is left unwritten.
        kDisplay2dImageItem_Destroy(made);
        return status;
    }
    *item = made;
    return kOK;
}

kStatus kDisplay2dImageItem_Destroy(kDisplay2dImageItem item)
{
    if (!item)
        return kOK;
    releasePicture(item);
    delete item;
    return kOK;
}

// The old picture goes before the new one is made, so after a failure there is none to draw.
// Images fetched earlier from the item must not be used after this call.
kStatus kDisplay2dImageItem_Remap(kDisplay2dImageItem item, k32s demosaic, k32s valueMap)
{
    item->demosaic = demosaic;
    item->valueMap = valueMap;
    releasePicture(item);
    // makePicture only ever clears this flag, so leaving the demosaic route needs the reset here.
    item->profileSource = 1;
    return makePicture(item);
}

kStatus kDisplay2dImageItem_Draw(kDisplay2dImageItem item, kDisplay2dCanvas canvas, const kRect32f* world)
{
    if (!item->picture)
        return kOK;
    // Described from the picture, not the source, since a reduced demosaic has half the size; it
    // is still stretched over the same world rectangle.
    const kDisplay2dImageInfo picture
        = { static_cast<k32u>(kImage_Width(item->picture)), static_cast<k32u>(kImage_Height(item->picture)),
              kImage_PixelType(item->picture), kImage_Stride(item->picture), 0, kImage_Data(item->picture) };
    const kRect32f rect
        = { item->rect.x, item->rect.y, std::fabs(item->rect.width), std::fabs(item->rect.height) };
    kStatus status = kDisplay2dCanvas_PushMatrix(canvas);
    if (status != kOK)
        return status;
    status = kDisplay2dCanvas_SetWorld(canvas, world->x, world->y, world->width, world->height);
    if (status == kOK)
        status = kDisplay2dCanvas_DrawImage(canvas, &picture, &rect);
    // Popped even when drawing failed, so the canvas's matrix stack stays balanced; an error from
    // the pop takes precedence.
    const kStatus popped = kDisplay2dCanvas_PopMatrix(canvas);
    return popped == kOK ? status : popped;
}

kImage kDisplay2dImageItem_Source(kDisplay2dImageItem item)
{
    return item->source;
}
kImage kDisplay2dImageItem_ProfileSource(kDisplay2dImageItem item)
{
    return item->profileSource ? item->source : item->picture;
}
kImage kDisplay2dImageItem_Picture(kDisplay2dImageItem item)
{
    return item->picture;
}
kRect32f kDisplay2dImageItem_Rectangle(kDisplay2dImageItem item)
{
    return item->rect;
}
k64f kDisplay2dImageItem_Minimum(kDisplay2dImageItem item)
{
    return item->minimum;
}
k64f kDisplay2dImageItem_Maximum(kDisplay2dImageItem item)
{
    return item->maximum;
}
// Points into the item: the text changes with the next SetTitles and is gone after Destroy.
const kChar* kDisplay2dImageItem_XTitle(kDisplay2dImageItem item)
{
    return item->xTitle;
}
const kChar* kDisplay2dImageItem_YTitle(kDisplay2dImageItem item)
{
    return item->yTitle;
}
const kChar* kDisplay2dImageItem_ZTitle(kDisplay2dImageItem item)
{
    return item->zTitle;
}
const kChar* kDisplay2dImageItem_ProfilerTitle(kDisplay2dImageItem item)
{
    return item->profilerTitle;
}
kStatus kDisplay2dImageItem_SetTitles(
    kDisplay2dImageItem item, const kChar* x, const kChar* y, const kChar* z, const kChar* profiler)
{
    // Longer titles are cut, which kStrCopy reports; a cut title is still a title.
    kStrCopy(item->xTitle, sizeof(item->xTitle), x ? x : "");
    kStrCopy(item->yTitle, sizeof(item->yTitle), y ? y : "");
    kStrCopy(item->zTitle, sizeof(item->zTitle), z ? z : "");
    kStrCopy(item->profilerTitle, sizeof(item->profilerTitle), profiler ? profiler : "");
    return kOK;
}
kDisplay2dImageInfo kDisplay2dImageItem_SourceInfo(kDisplay2dImageItem item)
{
    return item->info;
}
// 8-bit sources answer 0, although makePicture also sends them through valueMap.
k32s kDisplay2dImageItem_SupportsValueMap(kDisplay2dImageItem item)
{
    return isMappedType(item->info.pixelType) ? 1 : 0;
}
k32s kDisplay2dImageItem_SupportsDemosaic(kDisplay2dImageItem item)
{
    return item->info.pixelType == kTYPE_8U && item->info.cfa != 0 ? 1 : 0;
}
