// kChart's conversion of arrays, lists and collections into point series and a plot.
#include <algorithm>
#include <cmath>
#include <corra/corra.h>
#include <cstring>
#include <limits>
#include <utility>
#include <vexal/kChart.h>

namespace {

// Turns the items of a collection into up to three lists of float points, then builds a plot with
// one graphic per filled list. ConvertToPoints walks the items and hands each to convertItem,
// which picks a decoding by item type and adds points through addPoint, so nulls and non-finite
// values are dropped on the way. PlotPoints takes the same three lists, asks FindWorld for the
// span of each and joins the spans into one world. The lists are the only state passed between the
// two steps, and each list's label becomes its graphic's name.
template <typename T> T itemAs(const void* item)
{
    T value;
    std::memcpy(&value, item, sizeof value);
    return value;
}

/* Adds (x, y) as floats; a point that is not finite as a float is skipped like a null. */
kStatus addPoint(kArrayList list, double x, double y)
{
    const kPoint32f p { static_cast<k32f>(x), static_cast<k32f>(y) };
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return kOK;
    return kArrayList_Add(list, &p);
}

/* The value of a scalar item as a double; false when it is the type's null. */
bool scalarValue(kType type, const void* item, double* value)
{
    // The 8-bit types have no null, so their items are accepted whatever the value. The wider
    // types compare against their own null constant; *value is written even then, so callers must
    // look at the result first. A float NaN that is not the null passes here and is dropped later
    // by addPoint.
    switch (type) {
    case kTYPE_8U:
    case kTYPE_BYTE:
        *value = itemAs<k8u>(item);
        return true;
    case kTYPE_8S:
        *value = itemAs<k8s>(item);
        return true;
    case kTYPE_16U:
        *value = itemAs<k16u>(item);
        return itemAs<k16u>(item) != k16U_NULL;
    case kTYPE_16S:
        *value = itemAs<k16s>(item);
        return itemAs<k16s>(item) != k16S_NULL;
    case kTYPE_32U:
        *value = itemAs<k32u>(item);
        return itemAs<k32u>(item) != k32U_NULL;
    case kTYPE_32S:
    case kTYPE_BOOL:
        *value = itemAs<k32s>(item);
        return itemAs<k32s>(item) != k32S_NULL;
    case kTYPE_32F:
        *value = itemAs<k32f>(item);
        return itemAs<k32f>(item) != k32F_NULL;
    case kTYPE_64U:
        *value = static_cast<double>(itemAs<k64u>(item));
        return itemAs<k64u>(item) != k64U_NULL;
    case kTYPE_64S:
        *value = static_cast<double>(itemAs<k64s>(item));
        return itemAs<k64s>(item) != k64S_NULL;
    case kTYPE_64F:
        *value = itemAs<k64f>(item);
        return itemAs<k64f>(item) != k64F_NULL;
    default:
        return false;
    }
}

bool isScalar(kType type)
{
    // The range test relies on the type constants from kTYPE_8U to kTYPE_64F being consecutive and
    // holding only scalar types. A type that passes here but has no case in scalarValue is skipped
    // as a null.
    return (type >= kTYPE_8U && type <= kTYPE_64F) || type == kTYPE_BOOL || type == kTYPE_BYTE;
}

/* The point of one element into the lists; `index` counts every element, skipped ones too. */
kStatus convertItem(kType type, const void* item, kSize index, kArrayList lists[3])
{
    // Scalars take the number of points kept so far as x, so a skipped value leaves no gap: 5,
    // null, 7 become (0, 5) and (1, 7).
    const double n = static_cast<double>(kArrayList_Count(lists[0]));
    double value = 0;
    if (isScalar(type))
        return scalarValue(type, item, &value) ? addPoint(lists[0], n, value) : kOK;
    switch (type) {
    case kTYPE_POINT16S: {
        const auto p = itemAs<kPoint16s>(item);
        return p.x == k16S_NULL || p.y == k16S_NULL ? kOK : addPoint(lists[0], p.x, p.y);
    }
    case kTYPE_POINT32S: {
        const auto p = itemAs<kPoint32s>(item);
        return p.x == k32S_NULL || p.y == k32S_NULL ? kOK : addPoint(lists[0], p.x, p.y);
    }
    case kTYPE_POINT32F: {
        const auto p = itemAs<kPoint32f>(item);
        return p.x == k32F_NULL || p.y == k32F_NULL ? kOK : addPoint(lists[0], p.x, p.y);
    }
    case kTYPE_POINT64F: {
        const auto p = itemAs<kPoint64f>(item);
        return p.x == k64F_NULL || p.y == k64F_NULL ? kOK : addPoint(lists[0], p.x, p.y);
    }
    case kTYPE_SPOT: {
        const auto s = itemAs<kSpot>(item);
        // The centre has 8 fractional bits: 640 is plotted as 2.5. A strength of 0 marks a spot
        // without a result.
        return s.strength == 0 ? kOK : addPoint(lists[0], s.slice, s.centre / 256.0);
    }
    case kTYPE_SPOT_SUMS: {
        const auto s = itemAs<kSpotSums>(item);
        // The low 13 bits hold the sum and the top 3 bits belong to the weighted sum. Testing for
        // 0 after masking also protects the division below.
        const k32u sum = s.sum & 0x1FFFu;
        if ((s.end & 0x8000u) || sum == 0)
            return kOK;
        // Multiplying by 8 moves bits 13-15 up to bits 16-18, above wsum. With s.sum 0x2064 and
        // wsum 464, sum is 100 and the weighted sum is 65536 + 464 = 66000, so q is 660; an end of
        // 700 then gives y = 40. The division is an integer one, so q drops its fraction.
        const k32u q = (((s.sum & 0xE000u) * 8u) | s.wsum) / sum;
        return addPoint(lists[0], s.slice & 0x3FFu, static_cast<double>(s.end & 0x3FFu) - q);
    }
    case kTYPE_SUMS: {
        const auto s = itemAs<kSums>(item);
        // Here x is the element's position in the collection, not the number of points kept, so an
        // element with a zero sum leaves a gap in x.
        return s.sum == 0 ? kOK : addPoint(lists[0], static_cast<double>(index), double(s.wsum) / s.sum);
    }
    case kTYPE_CENTRES: {
        const auto c = itemAs<kCentres>(item);
        return c.strength == 0 ? kOK : addPoint(lists[0], c.centre0, c.centre1);
    }
    case kTYPE_SPOT_WIDTH: {
        const auto s = itemAs<kSpotWidth>(item);
        // Bit 15 of sumMisc rejects the whole item, so none of the three lists gets a point for
        // it.
        if (s.sumMisc & 0x8000u)
            return kOK;
        // centreWidth packs two values: the low 24 bits are the centre in 1/256 steps and the top
        // 8 bits the width. 0x05000280 gives centre 640 / 256 = 2.5 and width 5. The three points
        // share the slice as x, which keeps the lists aligned.
        kStatus status = addPoint(lists[0], s.slice, (s.centreWidth & 0xFFFFFFu) / 256.0);
        if (kSUCCESS(status))
            status = addPoint(lists[1], s.slice, s.sumMisc & 0x1FFFu);
        if (kSUCCESS(status))
            status = addPoint(lists[2], s.slice, s.centreWidth >> 24);
        return status;
    }
    default:
        return kOK;
    }
}

/* The labels of the lists for an item type (null: the list keeps no label). */
void labelsFor(kType type, const char* labels[3])
{
    labels[0] = "Values";
    labels[1] = labels[2] = nullptr;
    switch (type) {
    case kTYPE_SPOT:
    case kTYPE_SPOT_SUMS:
    case kTYPE_CENTRES:
        labels[0] = "Center";
        break;
    case kTYPE_SUMS:
        labels[0] = "Sum";
        break;
    case kTYPE_SPOT_WIDTH:
        labels[0] = "Center";
        labels[1] = "Sum";
        labels[2] = "Spot Width";
        break;
    default:
        break;
    }
}

/* A world span (start, size) as floats. Points near +-3.4e38 give spans beyond the float range,
 * which would become infinite and leave the axes without a range: the start is held within the
 * range, and a size beyond it is cut to the largest float about the span's centre. */
std::pair<k32f, k32f> floatSpan(double start, double size)
{
    constexpr double kLargest = std::numeric_limits<k32f>::max();
    if (size > kLargest) {
        // The start moves so that the centre stays put: start -4e38 with size 8e38 becomes about
        // -1.7e38 with size 3.4e38, still centred on 0.
        start += size / 2 - kLargest / 2;
        size = kLargest;
    }
    return { static_cast<k32f>(std::clamp(start, -kLargest, kLargest)), static_cast<k32f>(size) };
}

} // namespace

// Refills all three lists from the start. On failure they may hold the points converted so far,
// without new labels; an item type that convertItem does not know gives empty lists and kOK.
kStatus kChart::ConvertToPoints(kObject collection, kArrayList lists[3])
{
    for (int i = 0; i < 3; ++i) {
        const kStatus status = kArrayList_Clear(lists[i]);
        if (!kSUCCESS(status))
            return status;
    }
    const kType type = kCollection_ItemType(collection);
    kIterator it = nullptr;
    kStatus status = kCollection_GetIterator(collection, &it);
    if (!kSUCCESS(status))
        return status;
    kSize index = 0;
    while (kSUCCESS(status) && kIterator_HasNext(it)) {
        const void* item = kIterator_Next(it);
        if (item)
            status = convertItem(type, item, index, lists);
        // Null items are counted too, so index remains the position in the collection.
        ++index;
    }
    // The iterator is released before the status is examined, so a failed conversion does not leak
    // it.
    kObject_Destroy(it);
    if (!kSUCCESS(status))
        return status;
    const char* labels[3];
    labelsFor(type, labels);
    for (int i = 0; i < 3 && kSUCCESS(status); ++i)
        if (labels[i])
            status = kData_SetLabel(lists[i], labels[i]);
    return status;
}

// The range gets a margin of a tenth on each side: x from 0 to 10 gives start -1 and width 12. A
// list without finite points falls back to 0..1, giving start -0.1 and size 1.2.
kRect32f kChart::FindWorld(kArrayList list)
{
    const kSize count = kArrayList_Count(list);
    const auto* points = static_cast<const kPoint32f*>(kArrayList_Data(list));
    double minX = 0, maxX = 1, minY = 0, maxY = 1;
    bool any = false;
    for (kSize i = 0; i < count; ++i) {
        const kPoint32f& p = points[i];
        // ConvertToPoints keeps only finite points; a list filled elsewhere may hold others.
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            continue;
        // The first finite point replaces the default 0..1 range instead of widening it; otherwise
        // points from 5 to 8 would still show 0.
        minX = any ? std::min(minX, double(p.x)) : p.x;
        maxX = any ? std::max(maxX, double(p.x)) : p.x;
        minY = any ? std::min(minY, double(p.y)) : p.y;
        maxY = any ? std::max(maxY, double(p.y)) : p.y;
        any = true;
    }
    // Equal coordinates would give a span of zero, so 1 is used: with every y at 5 the world runs
    // from 4.9 to 6.1.
    const double w = maxX > minX ? maxX - minX : 1;
    const double h = maxY > minY ? maxY - minY : 1;
    const auto [x, width] = floatSpan(minX - 0.1 * w, 1.2 * w);
    const auto [y, height] = floatSpan(minY - 0.1 * h, 1.2 * h);
    return { x, y, width, height };
}

// The caller receives a finished plot or null, since *plot is set only after every step has
// succeeded. With three empty lists the result is a valid plot without graphics whose world is not
// set here.
kStatus kChart::PlotPoints(kArrayList const lists[3], kPlot* plot)
{
    // Colours go by list position, so an empty list does not shift the colours of those after it.
    static const kColor kColors[3] = { 0xFFFF0000u, 0xFF008000u, 0xFFFFFF00u };
    *plot = nullptr;
    kPlot made = nullptr;
    kStatus status = kPlot_Construct(&made);
    if (!kSUCCESS(status))
        return status;
    bool any = false;
    double left = 0, bottom = 0, right = 0, top = 0;
    for (int i = 0; i < 3 && kSUCCESS(status); ++i) {
        const kSize count = kArrayList_Count(lists[i]);
        if (count == 0)
            continue;
        const kRect32f w = FindWorld(lists[i]);
        left = any ? std::min(left, double(w.x)) : w.x;
        bottom = any ? std::min(bottom, double(w.y)) : w.y;
        // The edges are added up as doubles because x + width can exceed the float range;
        // floatSpan brings the joined span back into it.
        right = any ? std::max(right, double(w.x) + w.width) : double(w.x) + w.width;
        top = any ? std::max(top, double(w.y) + w.height) : double(w.y) + w.height;
        any = true;

        kGraphic graphic = nullptr;
        k32s marker = 0, brush = 0, pen = 0;
        kPoint32f* points = nullptr;
        status = kPlot_AddGraphic(made, kData_Label(lists[i]), &graphic);
        if (kSUCCESS(status))
            status = kGraphic_AddMarker(graphic, kMARKER_CIRCLE, 2, &marker);
        if (kSUCCESS(status))
            status = kGraphic_AddSolidBrush(graphic, kColors[i], &brush);
        if (kSUCCESS(status))
            status = kGraphic_AddPenOfBrush(graphic, brush, 1, &pen);
        if (kSUCCESS(status))
            status = kGraphic_DrawPoints32f(graphic, pen, brush, marker, count, &points);
        // kGraphic_DrawPoints32f hands back room for count points inside the graphic, to be filled
        // here.
        if (kSUCCESS(status))
            std::memcpy(points, kArrayList_Data(lists[i]), count * sizeof(kPoint32f));
    }
    if (kSUCCESS(status))
        status = kPlot_SetBackColor(made, 0xFF000000u);
    if (kSUCCESS(status) && any) {
        const auto [x, width] = floatSpan(left, right - left);
        const auto [y, height] = floatSpan(bottom, top - bottom);
        status = kPlot_SetWorld(made, x, y, width, height);
    }
    if (!kSUCCESS(status)) {
        kObject_Destroy(made);
        return status;
    }
    *plot = made;
    return kOK;
}
