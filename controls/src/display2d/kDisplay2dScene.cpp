/*
 * Turns a data object (a point list, image, array or plot) into layers of drawable items and draws
 * them on a canvas for whatever world rectangle the caller passes. Construction walks the data
 * once, resolves pens, brushes and markers into the look of the items, and leaves many items
 * pointing into the data, which the scene owns and disposes of after them. Drawing goes through
 * the enabled layers in order and dispatches on the kind at the start of each item record. Fonts,
 * thinned point strips and a prepared profile are kept beside the items and can be dropped or
 * rebuilt separately.
 */
#include "display2d/kDisplay2dScene.h"

#include "display2d/Display2dDecimation.h"
#include "display2d/Display2dSceneItems.h"
#include "display2d/kDisplay2dCanvas.h"
#include "display2d/kDisplay2dFont.h"
#include "display2d/kDisplay2dImageItem.h"
#include "display2d/kDisplay2dMarkers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

using vexal::PointRun;
using vexal::PointsItem;
using vexal::PolygonItem;
using vexal::ShapeItem;
using vexal::TextItem;

namespace {

// A layer owns its items. They are untyped records that begin with a k32s kind, which destroyItem
// and drawItem read to find the real type. The index is the layer's position in the scene and also
// the key that ties font entries to it.
struct Layer {
    std::string name;
    k32s index = 0;
    k32s enabled = 1;
    std::vector<void*> items;
};

// One font resource of a graphic. Texts find it by layer and resource id together, so two graphics
// may use the same id for different fonts. The resource points into the graphic's record; the font
// is null until makeFonts runs and again after the fonts are released.
struct FontEntry {
    kSize index = 0;
    kSize layerIndex = 0;
    const kGraphicFont* resource = nullptr;
    kDisplay2dFont font = nullptr;
};

constexpr kColor kBackgroundFill = 0xFF505050;

} // namespace

// Several members refer to things that others own: background and textItems point at items held by
// the layers, and resources and the font entries point into records of the data. None of these may
// be freed through those pointers.
struct kDisplay2dSceneClass {
    kDisplay2dCanvas canvas = nullptr;
    // Owned by the scene. Items keep pointers into its memory, so it has to outlive them.
    kObject data = nullptr;
    k32s demosaic = 0;
    k32s valueMap = 0;
    // Held by pointer so that a Layer* and the text of its name stay valid while the list grows.
    std::vector<std::unique_ptr<Layer>> layers;
    // These values stand when the data is null or holds nothing that can be shown.
    kRect32f world { 0, 0, 1, 1 };
    std::string title = "Plot";
    std::string xTitle = "X";
    std::string yTitle = "Y";
    std::vector<FontEntry> fontEntries;
    std::vector<const void*> resources; // of the graphic being added
    std::vector<TextItem*> textItems;
    // The first image item added, or null. Its presence makes Draw paint a plain rectangle behind
    // the layers.
    kDisplay2dImageItem background = nullptr;
    kDisplay2dFont legendFont = nullptr;
    bool decimation = true;
    // Counts the vertices that drawPoints hands to the canvas in one Draw; polygons, shapes,
    // markers and texts do not add to it.
    kSize lastDrawnVertices = 0;
    std::shared_ptr<const vexal::DecorationLayoutPlan> decorationPlan;
    vexal::PreparedProfile profile; // the cut through the background made with the scene
    kStatus fontStatus = kOK; // of making the texts' fonts with the scene
    // Marker pictures while the scene is built: one per look, shared across scenes through the
    // canvas when there is one.
    std::unique_ptr<vexal::ScenePictures> pictures;
};

namespace {

// Item records by kind.
void destroyItem(void* item)
{
    if (!item)
        return;
    // The kind is readable before the type is known because it is the first field of the records.
    // A new kind needs a case here as well as in drawItem, or its items are not freed.
    switch (*static_cast<const k32s*>(item)) {
    case kDISPLAY2D_ITEM_IMAGE:
        kDisplay2dImageItem_Destroy(static_cast<kDisplay2dImageItem>(item));
        break;
    case kDISPLAY2D_ITEM_POINTS:
        delete static_cast<PointsItem*>(item);
        break;
    case kDISPLAY2D_ITEM_POLYGONS:
        delete static_cast<PolygonItem*>(item);
        break;
    case kDISPLAY2D_ITEM_MARKERS:
        kDisplay2dMarkers_Destroy(static_cast<kDisplay2dMarkers>(item));
        break;
    case kDISPLAY2D_ITEM_TEXT:
        delete static_cast<TextItem*>(item);
        break;
    case kDISPLAY2D_ITEM_SHAPES:
        delete static_cast<ShapeItem*>(item);
        break;
    default:
        break;
    }
}

// Depends on the scalar type codes from kTYPE_8U to kTYPE_64F being consecutive.
bool isScalar(kType t)
{
    return t >= kTYPE_8U && t <= kTYPE_64F;
}

// Must stay in step with ConvertPoints and with the two point types that makePointsItem uses
// unconverted. A type accepted here without a conversion would pass kDisplay2dScene_CanVisualize
// and then fail construction with kERROR_NOTIMPL.
bool isPointType(kType t)
{
    return isScalar(t) || t == kTYPE_POINT16S || t == kTYPE_POINT32S || t == kTYPE_POINT32F
        || t == kTYPE_POINT64F || t == kTYPE_SPOT || t == kTYPE_SUMS || t == kTYPE_SPOT_WIDTH;
}

bool isPixelType(kType t)
{
    return isScalar(t) || t == kTYPE_COLOR || t == kTYPE_RGB || t == kTYPE_ARGB;
}

// Appends a layer that the scene owns and returns a borrowed pointer to it. A null or empty label
// is replaced by the position, counted from zero: the third layer becomes "Layer 2".
kStatus addLayer(kDisplay2dScene scene, const kChar* label, Layer** layer)
{
    auto made = std::unique_ptr<Layer>(new (std::nothrow) Layer());
    if (!made)
        return kERROR_MEMORY;
    made->index = static_cast<k32s>(scene->layers.size());
    try {
        if (label && *label)
            made->name = label;
        else
            made->name = "Layer " + std::to_string(made->index);
        scene->layers.push_back(std::move(made));
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    *layer = scene->layers.back().get();
    return kOK;
}

// Adds an item to a layer, or destroys it when the list cannot grow.
kStatus addItem(Layer* layer, void* item)
{
    try {
        layer->items.push_back(item);
    } catch (const std::bad_alloc&) {
        // The item is taken over on failure too, so callers return the error without freeing it
        // and must not touch the item afterwards.
        destroyItem(item);
        return kERROR_MEMORY;
    }
    return kOK;
}

// Handles the two point types a PointsItem can hold. Integer coordinates are tested for null
// before rounding matters, since a large k32s can change when it becomes a float.
bool pointIsNull(const PointsItem& item, kSize i, float* x, float* y)
{
    if (item.pointType == kTYPE_POINT32S) {
        const kPoint32s& p = static_cast<const kPoint32s*>(item.points)[i];
        *x = static_cast<float>(p.x), *y = static_cast<float>(p.y);
        return p.x == k32S_NULL || p.y == k32S_NULL;
    }
    const kPoint32f& p = static_cast<const kPoint32f*>(item.points)[i];
    *x = p.x, *y = p.y;
    return p.x == k32F_NULL || p.y == k32F_NULL;
}

// Bounds, runs of consecutive non-null points, and whether x never falls.
kStatus measurePoints(PointsItem& item)
{
    float minX = 0, minY = 0, maxX = 0, maxY = 0, lastX = 0;
    bool any = false, inRun = false;
    // Equal x values still count as rising. Nulls are skipped without forgetting the last x, so
    // the test spans gaps: x = 1, 2, null, 1.5 clears the flag.
    item.xRises = true;
    try {
        item.runs.reserve(10);
        for (kSize i = 0; i < item.count; ++i) {
            float x, y;
            // A null closes the current run and the next valid point opens a new one: valid,
            // valid, null, valid gives the runs {0, 2} and {3, 1}. Lines are drawn run by run, so
            // they do not bridge the gap.
            if (pointIsNull(item, i, &x, &y)) {
                inRun = false;
                continue;
            }
            if (!any) {
                minX = maxX = x, minY = maxY = y;
            } else {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
                // A NaN compares false with any number, so the order test alone would let it
                // through.
                if (x < lastX || std::isnan(x))
                    item.xRises = false;
            }
            lastX = x;
            any = true;
            if (inRun)
                ++item.runs.back().count;
            else
                item.runs.push_back({ i, 1 });
            inRun = true;
        }
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    // With no valid point the bounds are null in all four fields, which FixWorld later replaces by
    // the unit square.
    if (any)
        item.bounds = { minX, minY, maxX - minX, maxY - minY };
    else
        item.bounds = { k32F_NULL, k32F_NULL, k32F_NULL, k32F_NULL };
    return kOK;
}

// Points of kTYPE_POINT32S and kTYPE_POINT32F are used where they lie, so `items` must outlive the
// item. Other types are converted into a vector inside the item, one point per element, nulls
// included, so indexes still match the source. The result belongs to the caller.
kStatus makePointsItem(kType itemType, kSize count, const void* items, PointsItem** out)
{
    auto item = std::unique_ptr<PointsItem>(new (std::nothrow) PointsItem());
    if (!item)
        return kERROR_MEMORY;
    item->count = count;
    if (itemType == kTYPE_POINT32S || itemType == kTYPE_POINT32F) {
        item->pointType = itemType;
        item->points = items;
    } else {
        try {
            item->converted.resize(count);
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        }
        const kStatus status = vexal::ConvertPoints(itemType, items, count, item->converted.data());
        if (status != kOK)
            return status;
        // Points into the item's own vector, which must not be resized from here on.
        item->points = item->converted.data();
    }
    const kStatus status = measurePoints(*item);
    if (status != kOK)
        return status;
    *out = item.release();
    return kOK;
}

// An item type that cannot be plotted leaves the scene empty and returns kOK.
kStatus buildPoints(kDisplay2dScene scene, kType itemType, kSize count, const void* items)
{
    if (!isPointType(itemType))
        return kOK;
    scene->title = "Points";
    scene->xTitle = "X";
    scene->yTitle = "Y";
    Layer* layer = nullptr;
    kStatus status = addLayer(scene, kData_Label(scene->data), &layer);
    PointsItem* item = nullptr;
    if (status == kOK)
        status = makePointsItem(itemType, count, items, &item);
    if (status != kOK)
        return status;
    // Positions are drawn as dots alone (style 1). Plain values and sums form a sequence, so they
    // get a line with dots on it (style 2). Polylines of a graphic use style 0, the line alone.
    const bool pointsOnly = itemType == kTYPE_POINT16S || itemType == kTYPE_POINT32S
        || itemType == kTYPE_POINT32F || itemType == kTYPE_POINT64F || itemType == kTYPE_SPOT
        || itemType == kTYPE_SPOT_WIDTH;
    item->style = pointsOnly ? 1 : 2;
    item->lineWidth = 1.0f;
    item->pointSize = 4.0f;
    item->lineColor = item->pointColor = 0xFFFF0000;
    scene->world = vexal::FixWorld(item->bounds);
    return addItem(layer, item);
}

// Makes an image item, gives it to the layer and optionally returns a borrowed pointer to it. The
// scene's current demosaic and value map modes go in with the other parameters.
kStatus addImageItem(kDisplay2dScene scene, Layer* layer, const kDisplay2dImageInfo& info,
    const kRect32f& rect, k64f minimum, k64f maximum, kDisplay2dImageItem* made)
{
    const kDisplay2dImageParams params = { scene->demosaic, scene->valueMap, rect, minimum, maximum };
    kDisplay2dImageItem item = nullptr;
    kStatus status = kDisplay2dImageItem_Construct(&item, &info, &params);
    if (status != kOK)
        return status;
    status = addItem(layer, item);
    if (status != kOK)
        return status;
    // Set only after the layer has the item, because addItem destroys it on failure and the
    // pointer would dangle. Later images do not replace the first.
    if (!scene->background)
        scene->background = item;
    if (made)
        *made = item;
    return kOK;
}

// Image geometry of a whole data object; false for an empty or oversize one (an empty scene).
bool imageGeometry(kObject data, kDisplay2dImageInfo* info)
{
    const kType type = kObject_Type(data);
    k64u width = 0, height = 0, itemSize = 0, available = 0;
    if (type == kTYPE_IMAGE) {
        info->pixelType = kImage_PixelType(data);
        info->cfa = kImage_Cfa(data);
        info->data = kImage_Data(data);
        width = kImage_Width(data);
        height = kImage_Height(data);
        info->stride = kImage_Stride(data);
        itemSize = kImage_PixelSize(data);
        available = static_cast<k64u>(info->stride) * height; // the image's own rows
    } else if (type == kTYPE_ARRAY2) {
        info->pixelType = kArray2_ItemType(data);
        info->data = kArray2_Data(data);
        width = kArray2_Length(data, 1);
        height = kArray2_Length(data, 0);
        itemSize = kArray2_ItemSize(data);
        available = kArray2_DataSize(data);
    } else {
        info->pixelType = kArray3_ItemType(data);
        info->data = kArray3_Data(data);
        // A three-dimensional array is shown flat: its first length gives the rows and the other
        // two are joined into the width, so 4 x 3 x 5 becomes 15 wide and 4 high.
        const k64u d2 = kArray3_Length(data, 2), d1 = kArray3_Length(data, 1);
        // Tested by division before the product is formed, since a wrapped width could look small
        // and valid. A zero length passes here and is turned away below as an empty image.
        if (d1 != 0 && d2 > std::numeric_limits<k64u>::max() / d1)
            return false;
        width = d2 * d1;
        height = kArray3_Length(data, 0);
        itemSize = kArray3_ItemSize(data);
        available = kArray3_DataSize(data);
    }
    // On this and the other false returns `info` may be partly filled and must not be used.
    if (!isPixelType(info->pixelType) || width == 0 || height == 0 || itemSize == 0 || !info->data)
        return false;
    // Keeps both sides below 2^31, so the casts to k32u at the end lose nothing.
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return false;
    // Arrays report no stride: their rows are taken as packed, and the product is tested for
    // overflow first.
    if (type != kTYPE_IMAGE) {
        if (width > std::numeric_limits<k64u>::max() / itemSize)
            return false;
        info->stride = static_cast<kSize>(width * itemSize);
    }
    // Every row must lie inside the data.
    const k64u stride = info->stride;
    // The last row needs its pixels but no padding after them. Rows of 10 bytes with stride 12 and
    // height 3 need 2 * 12 + 10 = 34 bytes; with 33 available, (33 - 10) / 12 = 1 is less than 2
    // and the image is refused. Dividing avoids forming height times stride, which could wrap.
    if (stride < width * itemSize || available < width * itemSize
        || (height - 1) > (available - width * itemSize) / stride)
        return false;
    info->width = static_cast<k32u>(width);
    info->height = static_cast<k32u>(height);
    return true;
}

// An object without usable geometry leaves the scene with no layer and returns kOK.
kStatus buildImage(kDisplay2dScene scene)
{
    kDisplay2dImageInfo info {};
    if (!imageGeometry(scene->data, &info))
        return kOK;
    scene->title = "Image";
    scene->xTitle = "Columns";
    scene->yTitle = "Rows";
    Layer* layer = nullptr;
    kStatus status = addLayer(scene, kData_Label(scene->data), &layer);
    if (status != kOK)
        return status;
    // One world unit is one pixel. The negative height reverses the y axis but the rectangle still
    // covers y from 0 to the height, so row 0 lies at the upper end of the viewport, as the
    // arithmetic in drawText shows.
    scene->world = { 0, 0, static_cast<k32f>(info.width), -static_cast<k32f>(info.height) };
    return addImageItem(
        scene, layer, info, scene->world, kDISPLAY2D_AUTO_RANGE, kDISPLAY2D_AUTO_RANGE, nullptr);
}

// Graphic resources, looked up by kind and id: an id that names another kind counts as missing.
const void* findResource(kDisplay2dScene scene, k32s kind, k32s id)
{
    // Resource records begin with their kind and id as two k32s words. When an id is repeated
    // within a kind, the first record wins.
    for (const void* r : scene->resources) {
        const k32s* words = static_cast<const k32s*>(r);
        if (words[0] == kind && words[1] == id)
            return r;
    }
    return nullptr;
}

// The look that pen and brush give polygons, shapes and markers; false when the item is skipped.
struct Look {
    k32s fillMode = 0;
    k32f lineWidth = 1;
    kColor lineColor = 0;
    kColor fillColor = 0;
};

// A pen takes its colour from a brush of its own. Pen and brush together give fill and outline, a
// pen alone the outline, a brush alone the fill; neither, or a pen whose own brush is missing,
// hides the item even if the fill brush exists. With a brush alone the line fields keep the values
// they had on entry.
bool lookOf(kDisplay2dScene scene, k32s penId, k32s brushId, Look* look)
{
    const auto* pen = static_cast<const kGraphicPen*>(findResource(scene, kGRAPHIC_PEN, penId));
    const auto* penBrush
        = pen ? static_cast<const kGraphicBrush*>(findResource(scene, kGRAPHIC_BRUSH, pen->brush)) : nullptr;
    const auto* brush = static_cast<const kGraphicBrush*>(findResource(scene, kGRAPHIC_BRUSH, brushId));
    if ((pen && !penBrush) || (!pen && !brush))
        return false;
    if (pen) {
        look->lineWidth = pen->width;
        look->lineColor = penBrush->color;
        look->fillMode = brush ? kDISPLAY2D_FILL_AND_OUTLINE : kDISPLAY2D_FILL_OUTLINE;
    } else {
        look->fillMode = kDISPLAY2D_FILL_ONLY;
    }
    if (brush)
        look->fillColor = brush->color;
    return true;
}

// A count of elements of `elementSize` bytes that the record's data holds.
bool fits(const void* record, k64s count, kSize elementSize)
{
    // Has to come before the cast to unsigned, which would turn a negative count into a huge one.
    if (count < 0)
        return false;
    const kSize available = kGraphicItem_DataSize(record);
    // Dividing the size avoids a product that could overflow: 100 bytes hold 12 elements of 8.
    return static_cast<k64u>(count) <= available / elementSize;
}

// The shape kind is the record's distance from kGRAPHIC_RECTS_32S. Even kinds hold integers and
// odd ones floats; 0 to 3 are upright, 4 to 7 turned. drawShapes decodes the same numbers, so both
// must change together.
kSize shapeElementSize(k32s shapeKind)
{
    switch (shapeKind) {
    case 0:
    case 2:
        return sizeof(kRect32s);
    case 1:
    case 3:
        return sizeof(kRect32f);
    case 4:
    case 6:
        return sizeof(kRotatedRect32s);
    default:
        return sizeof(kRotatedRect32f);
    }
}

// Makes the drawable item for one record. A record that names a missing resource or claims more
// data than it holds is skipped with kOK, so the rest of the graphic still shows; an error return
// stops the whole build. Point, polygon and shape items may keep pointers into the record, so the
// graphic must stay alive.
kStatus addGraphicItem(kDisplay2dScene scene, Layer* layer, const void* record)
{
    const k32s* w = static_cast<const k32s*>(record);
    const k32s kind = w[0];
    Look look;
    switch (kind) {
    case kGRAPHIC_POLYLINES_32S:
    case kGRAPHIC_POLYLINES_32F: {
        const auto* shapes = static_cast<const kGraphicShapes*>(record);
        const auto* pen = static_cast<const kGraphicPen*>(findResource(scene, kGRAPHIC_PEN, shapes->pen));
        const auto* penBrush = pen
            ? static_cast<const kGraphicBrush*>(findResource(scene, kGRAPHIC_BRUSH, pen->brush))
            : nullptr;
        if (!penBrush || !fits(record, shapes->points, sizeof(kPoint32f)))
            return kOK;
        PointsItem* item = nullptr;
        const kStatus status = makePointsItem(kGraphicItem_PointType(record),
            static_cast<kSize>(shapes->points), kGraphicShapes_Data(record), &item);
        if (status != kOK)
            return status;
        item->style = 0;
        item->lineWidth = pen->width;
        item->lineColor = item->pointColor = penBrush->color;
        return addItem(layer, item);
    }
    case kGRAPHIC_POLYGONS_32S:
    case kGRAPHIC_POLYGONS_32F: {
        const auto* shapes = static_cast<const kGraphicShapes*>(record);
        if (!lookOf(scene, shapes->pen, shapes->brush, &look)
            || !fits(record, shapes->points, sizeof(kPoint32f)))
            return kOK;
        const kType pointType = kGraphicItem_PointType(record);
        // Polygon points are kept unconverted, and drawPolygon can read just these two types.
        if (pointType != kTYPE_POINT32S && pointType != kTYPE_POINT32F)
            return kERROR;
        auto* item = new (std::nothrow) PolygonItem();
        if (!item)
            return kERROR_MEMORY;
        item->pointType = pointType;
        // One record is one polygon, so its point count is the number of corners.
        item->pointsPerPolygon = static_cast<kSize>(shapes->points);
        item->points = kGraphicShapes_Data(record);
        item->fillMode = look.fillMode;
        item->lineWidth = look.lineWidth;
        item->lineColor = look.lineColor;
        item->fillColor = look.fillColor;
        return addItem(layer, item);
    }
    case kGRAPHIC_POINTS_32S:
    case kGRAPHIC_POINTS_32F: {
        const auto* points = static_cast<const kGraphicPoints*>(record);
        const auto* marker
            = static_cast<const kGraphicMarker*>(findResource(scene, kGRAPHIC_MARKER, points->marker));
        if (!marker || !lookOf(scene, points->pen, points->brush, &look)
            || !fits(record, points->count, sizeof(kPoint32f)))
            return kOK;
        kDisplay2dMarkers item = nullptr;
        const kStatus status = kDisplay2dMarkers_Construct(&item, marker->shape, marker->size,
            kGraphicItem_PointType(record), static_cast<kSize>(points->count), kGraphicPoints_Data(record));
        if (status != kOK)
            return status;
        // The look has to be complete before Prepare, which makes the marker's picture from it.
        kDisplay2dMarkers_SetFillMode(item, look.fillMode);
        kDisplay2dMarkers_SetLineWidth(item, look.lineWidth);
        kDisplay2dMarkers_SetLineColor(item, look.lineColor);
        kDisplay2dMarkers_SetFillColor(item, look.fillColor);
        // The batch and the picture are made here, on the thread that builds the scene.
        if (!scene->pictures)
            scene->pictures = std::make_unique<vexal::ScenePictures>(
                scene->canvas ? kDisplay2dCanvas_MarkerPictures(scene->canvas) : nullptr);
        const kStatus prepared = kDisplay2dMarkers_Prepare(item, scene->pictures.get());
        // The item is not in a layer yet, so nobody else would free it.
        if (prepared != kOK) {
            kDisplay2dMarkers_Destroy(item);
            return prepared;
        }
        return addItem(layer, item);
    }
    case kGRAPHIC_STRING_32S:
    case kGRAPHIC_STRING_32F: {
        const bool whole = kind == kGRAPHIC_STRING_32S;
        // These three words have the same place in both string records, so they are read before
        // the integer and float forms are told apart.
        const k32s fontId = w[1], brushId = w[2], anchor = w[6];
        const kChar* text = whole ? kGraphicString32s_Data(record) : kGraphicString32f_Data(record);
        const auto* brush = static_cast<const kGraphicBrush*>(findResource(scene, kGRAPHIC_BRUSH, brushId));
        const kSize size = kGraphicItem_DataSize(record);
        // The text must end inside its own data.
        if (!text || !brush || size == 0 || !std::memchr(text, 0, size))
            return kOK;
        const FontEntry* entry = nullptr;
        // The search runs to the end, so when a font id is repeated within the layer the last
        // entry wins.
        for (const FontEntry& e : scene->fontEntries)
            if (e.layerIndex == static_cast<kSize>(layer->index) && e.resource->id == fontId)
                entry = &e;
        if (!entry)
            return kOK;
        auto* item = new (std::nothrow) TextItem();
        if (!item)
            return kERROR_MEMORY;
        item->text = text;
        // An index rather than a pointer, because fontEntries can still grow and move when later
        // graphics are added. makeFonts turns it into a font.
        item->fontIndex = entry->index;
        item->color = brush->color;
        item->anchor = anchor;
        if (whole) {
            const auto* s = static_cast<const kGraphicString32s*>(record);
            item->x = static_cast<k32f>(s->x), item->y = static_cast<k32f>(s->y);
            item->angle = static_cast<k32f>(s->angle);
        } else {
            const auto* s = static_cast<const kGraphicString32f*>(record);
            item->x = s->x, item->y = s->y, item->angle = s->angle;
        }
        try {
            scene->textItems.push_back(item);
        } catch (const std::bad_alloc&) {
            delete item;
            return kERROR_MEMORY;
        }
        const kStatus status = addItem(layer, item);
        // addItem has already destroyed the text here, so the pointer just pushed must leave
        // textItems before anyone follows it.
        if (status != kOK)
            scene->textItems.pop_back();
        return status;
    }
    case kGRAPHIC_IMAGE_32S:
    case kGRAPHIC_IMAGE_32F: {
        const kType pixelType = w[1];
        const k32s width = w[2], height = w[3];
        const kSize pixel = kType_Size(pixelType);
        const void* pixels
            = kind == kGRAPHIC_IMAGE_32S ? kGraphicImage32s_Data(record) : kGraphicImage32f_Data(record);
        // Both sides must be positive before the casts to unsigned below, where -1 would become an
        // enormous size.
        if (width <= 0 || height <= 0 || pixel == 0 || !pixels)
            return kOK;
        const k64u bytes = static_cast<k64u>(width) * static_cast<k64u>(height) * pixel;
        if (bytes > kGraphicItem_DataSize(record))
            return kOK;
        kRect32f rect;
        if (kind == kGRAPHIC_IMAGE_32S) {
            const auto* g = static_cast<const kGraphicImage32s*>(record);
            rect = { static_cast<k32f>(g->x), static_cast<k32f>(g->y), static_cast<k32f>(g->w),
                static_cast<k32f>(g->h) };
        } else {
            const auto* g = static_cast<const kGraphicImage32f*>(record);
            rect = { g->x, g->y, g->w, g->h };
        }
        // The rows are taken as packed, with no padding, so the stride is the width times the
        // pixel size.
        const kDisplay2dImageInfo info = { static_cast<k32u>(width), static_cast<k32u>(height), pixelType,
            static_cast<kSize>(width) * pixel, 0, const_cast<void*>(pixels) };
        return addImageItem(scene, layer, info, rect, kDISPLAY2D_AUTO_RANGE, kDISPLAY2D_AUTO_RANGE, nullptr);
    }
    default:
        break;
    }
    // The rectangle and ellipse kinds are consecutive codes, so one range test covers the eight of
    // them. Unlike a polygon record, one of these can hold many shapes, and they stay together in
    // one item.
    if (kind >= kGRAPHIC_RECTS_32S && kind <= kGRAPHIC_ROTATED_ELLIPSES_32F) {
        const auto* shapes = static_cast<const kGraphicShapes*>(record);
        const k32s shapeKind = kind - kGRAPHIC_RECTS_32S;
        if (shapes->points != 1 || !lookOf(scene, shapes->pen, shapes->brush, &look)
            || !fits(record, shapes->count, shapeElementSize(shapeKind)))
            return kOK;
        auto* item = new (std::nothrow) ShapeItem();
        if (!item)
            return kERROR_MEMORY;
        item->shapeKind = shapeKind;
        item->count = static_cast<kSize>(shapes->count);
        item->data = kGraphicShapes_Data(record);
        item->fillMode = look.fillMode;
        item->lineWidth = look.lineWidth;
        item->lineColor = look.lineColor;
        item->fillColor = look.fillColor;
        return addItem(layer, item);
    }
    return kOK;
}

// Works in two passes: the first sorts the records into resources, fonts and things to draw, the
// second makes the items. A record can therefore use a pen or brush that stands after it. The
// resources are cleared at both ends so that an id of one graphic cannot match a record of
// another.
kStatus addGraphic(kDisplay2dScene scene, kGraphic graphic)
{
    scene->resources.clear();
    Layer* layer = nullptr;
    kStatus status = addLayer(scene, kData_Label(graphic), &layer);
    if (status != kOK)
        return status;
    const kSize count = kGraphic_Count(graphic);
    std::vector<const void*> items;
    try {
        for (kSize i = 0; i < count; ++i) {
            const void* record = kGraphic_At(graphic, i);
            const k32s kind = kGraphicItem_Kind(record);
            if (kind == kGRAPHIC_BRUSH || kind == kGRAPHIC_PEN || kind == kGRAPHIC_MARKER)
                scene->resources.push_back(record);
            else if (kind == kGRAPHIC_FONT)
                scene->fontEntries.push_back({ scene->fontEntries.size(), static_cast<kSize>(layer->index),
                    static_cast<const kGraphicFont*>(record), nullptr });
            else
                items.push_back(record);
        }
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    for (const void* record : items) {
        const k32s kind = kGraphicItem_Kind(record);
        // Passed over without an error, so a graphic with kinds not drawn here still shows its
        // other records.
        if (kind == 7 || kind == 8 || kind > kGRAPHIC_IMAGE_32F || kind < kGRAPHIC_POLYLINES_32S)
            continue;
        status = addGraphicItem(scene, layer, record);
        if (status != kOK)
            return status;
    }
    scene->resources.clear();
    return kOK;
}

// Images and graphics become layers in plot order, so later ones are drawn over earlier ones.
// Elements of other types are ignored and get no layer, which means a layer's index can differ
// from its element's index in the plot.
kStatus buildPlot(kDisplay2dScene scene)
{
    kPlot plot = scene->data;
    scene->title = kPlot_Title(plot);
    scene->xTitle = kPlot_XTitle(plot);
    scene->yTitle = kPlot_YTitle(plot);
    scene->world = vexal::FixWorld(kPlot_World(plot));
    const k64f depth = kPlot_Depth(plot), z = kPlot_Z(plot);
    // A null element marks the end of the plot.
    for (kSize i = 0;; ++i) {
        kObject element = kPlot_At(plot, i);
        if (!element)
            break;
        kStatus status = kOK;
        const kType type = kObject_Type(element);
        if (type == kTYPE_IMAGE) {
            kDisplay2dImageInfo info {};
            if (!imageGeometry(element, &info)) {
                // An image the scene cannot show still gets its layer, with nothing in it.
                Layer* layer = nullptr;
                status = addLayer(scene, kData_Label(element), &layer);
            } else {
                Layer* layer = nullptr;
                status = addLayer(scene, kData_Label(element), &layer);
                kDisplay2dImageItem item = nullptr;
                // The image is stretched over the whole world of the plot, whatever its pixel
                // size. A depth of 0 asks for an automatic value range; otherwise the range is
                // fixed, so z = 10 with depth 5 gives 10 to 15.
                if (status == kOK)
                    status = addImageItem(scene, layer, info, scene->world,
                        depth == 0 ? kDISPLAY2D_AUTO_RANGE : z,
                        depth == 0 ? kDISPLAY2D_AUTO_RANGE : z + depth, &item);
                // The profiler reads these titles back from the item to label the plots it makes.
                if (status == kOK)
                    kDisplay2dImageItem_SetTitles(item, kPlot_XTitle(plot), kPlot_YTitle(plot),
                        kPlot_ZTitle(plot), kPlot_ProfilerTitle(plot));
            }
        } else if (type == kTYPE_GRAPHIC) {
            status = addGraphic(scene, element);
        }
        if (status != kOK)
            return status;
    }
    return kOK;
}

// Null data and types without a case give an empty scene, not an error.
kStatus build(kDisplay2dScene scene)
{
    kObject data = scene->data;
    if (!data)
        return kOK;
    switch (kObject_Type(data)) {
    case kTYPE_ARRAY1:
        return buildPoints(scene, kArray1_ItemType(data), kArray1_Count(data), kArray1_Data(data));
    case kTYPE_ARRAY_LIST:
        return buildPoints(scene, kArrayList_ItemType(data), kArrayList_Count(data), kArrayList_Data(data));
    case kTYPE_IMAGE:
    case kTYPE_ARRAY2:
    case kTYPE_ARRAY3:
        return buildImage(scene);
    case kTYPE_PLOT:
        return buildPlot(scene);
    default:
        return kOK;
    }
}

// Mapping the world: push, then the canvas maps the page onto the viewport.
kStatus mapWorld(kDisplay2dScene scene, const kRect32f* world)
{
    kStatus status = kDisplay2dCanvas_PushMatrix(scene->canvas);
    if (status == kOK)
        status = kDisplay2dCanvas_SetWorld(scene->canvas, world->x, world->y, world->width, world->height);
    return status;
}

// Ends what a matrix push began and keeps the first error: a failure while drawing is returned
// even when the pop succeeds. The early exits between push and pop go through here too, or the
// matrix stack would grow.
kStatus unmap(kDisplay2dScene scene, kStatus status)
{
    const kStatus popped = kDisplay2dCanvas_PopMatrix(scene->canvas);
    return status == kOK ? popped : status;
}

// Compares bytes, so values that are equal but stored differently, such as 0 and -0, count as a
// new view and merely cost a rebuild. The size comes from the cache's array because the parameter
// is a pointer and its sizeof would be that of a pointer.
bool sameView(const PointsItem::Cache& cache, const kRect32f& world, const k32s viewport[4])
{
    return cache.valid && std::memcmp(&cache.world, &world, sizeof(world)) == 0
        && std::memcmp(cache.viewport, viewport, sizeof(cache.viewport)) == 0;
}

// Decimated strips and dots for this page and viewport, made once and kept while they stay.
void updateCache(PointsItem& item, const kRect32f& world, const k32s viewport[4])
{
    if (sameView(item.cache, world, viewport))
        return;
    // While the lists are being refilled, valid may still be true from the previous view. If an
    // allocation throws, the caller has to clear it, as drawPoints and kDisplay2dScene_Prepare do.
    PointsItem::Cache& cache = item.cache;
    cache.strip.clear();
    cache.runs.clear();
    cache.dots.clear();
    // This cast holds because callers first ask decimated(), which accepts kTYPE_POINT32F alone.
    const auto* points = static_cast<const kPoint32f*>(item.points);
    for (const PointRun& run : item.runs) {
        const kSize start = cache.strip.size();
        // The limit applies to the run, not to the whole item: short runs between nulls keep all
        // their points while long ones are thinned.
        if (run.count > vexal::kDecimationMinPointsPerColumn * viewport[2])
            vexal::DecimateStrip(points + run.start, run.count, world, viewport[2], cache.strip);
        else
            cache.strip.insert(cache.strip.end(), points + run.start, points + run.start + run.count);
        // These runs match item.runs in number and order, but their starts are positions in
        // cache.strip, so the two lists must not be mixed.
        cache.runs.push_back({ start, cache.strip.size() - start });
    }
    // Dots are not joined to one another, so those of all runs can go into a single list.
    if (item.count > vexal::kDecimationMinPointsPerColumn * viewport[2])
        for (const PointRun& run : item.runs)
            vexal::DecimatePoints(points + run.start, run.count, world, viewport[2], viewport[3], cache.dots);
    else
        cache.dots.assign(points, points + item.count);
    cache.world = world;
    std::memcpy(cache.viewport, viewport, sizeof(cache.viewport));
    cache.valid = true;
}

// Decides whether the thinned lists are used. Drawing and preparing both ask here and so agree.
// Integer points are drawn in full, and a viewport without width or height has no columns to thin
// by.
bool decimated(kDisplay2dScene scene, const PointsItem& item, const k32s viewport[4])
{
    return scene->decimation && item.pointType == kTYPE_POINT32F && viewport[2] > 0 && viewport[3] > 0
        && item.count > vexal::kDecimationMinPointsPerColumn * viewport[2];
}

// Draws the strips first and the dots afterwards, so the dots lie on top. If
// kDisplay2dScene_Prepare ran for the same world and viewport, the cache is found ready and the
// lists are not rebuilt here.
kStatus drawPoints(kDisplay2dScene scene, PointsItem& item, const kRect32f* world)
{
    kDisplay2dCanvas canvas = scene->canvas;
    kStatus status = mapWorld(scene, world);
    k32s viewport[4];
    kDisplay2dCanvas_Viewport(canvas, &viewport[0], &viewport[1], &viewport[2], &viewport[3]);
    const bool decimate = decimated(scene, item, viewport);
    if (decimate) {
        try {
            updateCache(item, *world, viewport);
        } catch (const std::bad_alloc&) {
            // The lists may be half rebuilt at this point, and the next draw must not take them
            // for the old view.
            item.cache.valid = false;
            return unmap(scene, kERROR_MEMORY);
        }
    }
    if (status == kOK && item.style != 1) {
        kDisplay2dCanvas_SetLineWidth(canvas, item.lineWidth);
        kDisplay2dCanvas_SetLineColor(canvas, item.lineColor);
        // Only a strip whose x rises keeps its look when columns are thinned.
        const bool thin = decimate && item.xRises;
        const std::vector<PointRun>& runs = thin ? item.cache.runs : item.runs;
        for (const PointRun& run : runs) {
            if (status != kOK)
                break;
            const kSize perLine = run.count == 2 ? 2 : run.count;
            if (thin) {
                status
                    = kDisplay2dCanvas_DrawLines32f(canvas, item.cache.strip.data() + run.start, perLine, 1);
            } else if (item.pointType == kTYPE_POINT32S) {
                status = kDisplay2dCanvas_DrawLines32s(
                    canvas, static_cast<const kPoint32s*>(item.points) + run.start, perLine, 1);
            } else {
                status = kDisplay2dCanvas_DrawLines32f(
                    canvas, static_cast<const kPoint32f*>(item.points) + run.start, perLine, 1);
            }
            scene->lastDrawnVertices += run.count;
        }
    }
    if (status == kOK && item.style != 0) {
        kDisplay2dCanvas_SetPointSize(canvas, item.pointSize);
        kDisplay2dCanvas_SetLineColor(canvas, item.pointColor);
        // Thinned dots are used even when x does not rise, because the order of separate dots does
        // not show.
        if (decimate) {
            status = kDisplay2dCanvas_DrawPoints32f(canvas, item.cache.dots.data(), item.cache.dots.size());
            scene->lastDrawnVertices += item.cache.dots.size();
        } else {
            status = item.pointType == kTYPE_POINT32S
                ? kDisplay2dCanvas_DrawPoints32s(
                    canvas, static_cast<const kPoint32s*>(item.points), item.count)
                : kDisplay2dCanvas_DrawPoints32f(
                    canvas, static_cast<const kPoint32f*>(item.points), item.count);
            scene->lastDrawnVertices += item.count;
        }
    }
    return unmap(scene, status);
}

void setLook(kDisplay2dCanvas canvas, k32s fillMode, k32f lineWidth, kColor lineColor, kColor fillColor)
{
    kDisplay2dCanvas_SetFillMode(canvas, fillMode);
    kDisplay2dCanvas_SetLineWidth(canvas, lineWidth);
    kDisplay2dCanvas_SetLineColor(canvas, lineColor);
    kDisplay2dCanvas_SetFillColor(canvas, fillColor);
}

kStatus drawPolygon(kDisplay2dScene scene, const PolygonItem& item, const kRect32f* world)
{
    setLook(scene->canvas, item.fillMode, item.lineWidth, item.lineColor, item.fillColor);
    kStatus status = mapWorld(scene, world);
    if (status == kOK)
        status = item.pointType == kTYPE_POINT32S
            ? kDisplay2dCanvas_DrawPolygons32s(
                scene->canvas, static_cast<const kPoint32s*>(item.points), item.pointsPerPolygon, 1)
            : kDisplay2dCanvas_DrawPolygons32f(
                scene->canvas, static_cast<const kPoint32f*>(item.points), item.pointsPerPolygon, 1);
    return unmap(scene, status);
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Results outside the k32s range are
// replaced, since casting them would be undefined. A NaN passes both comparisons, so callers must
// keep it out.
k32s roundHalfAway(double v)
{
    const double r = std::round(v);
    return r > 2147483647.0 ? 2147483647 : (r < -2147483648.0 ? k32S_NULL : static_cast<k32s>(r));
}

// Works out the text's pixel position by hand, then draws in a world where one unit is one pixel,
// so zooming moves the text without scaling it. A text whose font is not made, or was released, is
// skipped without an error.
kStatus drawText(kDisplay2dScene scene, const TextItem& item, const kRect32f* world)
{
    if (!item.font)
        return kOK;
    kDisplay2dCanvas canvas = scene->canvas;
    k32s vx, vy, vw, vh;
    kDisplay2dCanvas_Viewport(canvas, &vx, &vy, &vw, &vh);
    // The world's x and y name its lower corner even when the extent is negative; the sign only
    // turns the axis. In a viewport 800 wide starting at 0, with world x = 0, x = 2.5 falls at
    // pixel 200 for width 10, and at -200 + 800 = 600 for width -10.
    const double px
        = vw * (static_cast<double>(item.x) - world->x) / world->width + (world->width >= 0 ? vx : vx + vw);
    const double py
        = vh * (static_cast<double>(item.y) - world->y) / world->height + (world->height >= 0 ? vy : vy + vh);
    // A world without extent divides by zero above; such a text has no position and is left out.
    if (!std::isfinite(px) || !std::isfinite(py))
        return kOK;
    const k32s hx = roundHalfAway(item.extent.width / 2.0);
    const k32s hy = roundHalfAway((static_cast<double>(item.extent.height) + item.extent.y) / 2.0);
    // Built from the rounded half, so the three cases stay on whole pixels: a width of 7 gives hx
    // = 4 and shifts of 0 for left, -4 for the middle and -8 for right. Right is tested before
    // left, and bottom before top, if both bits are set.
    const k32s dx = (item.anchor & kANCHOR_RIGHT) ? -2 * hx : ((item.anchor & kANCHOR_LEFT) ? 0 : -hx);
    const k32s dy = (item.anchor & kANCHOR_BOTTOM) ? 0 : ((item.anchor & kANCHOR_TOP) ? -2 * hy : -hy);
    kDisplay2dCanvas_SetTextColor(canvas, item.color);
    // Texts keep their pixel size: drawn in canvas pixels.
    kStatus status = mapWorld(scene, world);
    // Replaces the world just set by mapWorld with the viewport itself. The pushed matrix is still
    // what unmap removes.
    if (status == kOK)
        status = kDisplay2dCanvas_SetWorld(canvas, static_cast<k32f>(vx), static_cast<k32f>(vy),
            static_cast<k32f>(vw), static_cast<k32f>(vh));
    if (status == kOK)
        status = kDisplay2dCanvas_Translate(
            canvas, static_cast<k32f>(roundHalfAway(px)), static_cast<k32f>(roundHalfAway(py)));
    // Comes between the two moves: the anchor shift after it is made in the turned frame, so the
    // text turns about its anchor point and not about its corner.
    if (status == kOK)
        status = kDisplay2dCanvas_Rotate(canvas, item.angle);
    if (status == kOK)
        status = kDisplay2dCanvas_Translate(canvas, static_cast<k32f>(dx), static_cast<k32f>(dy));
    if (status == kOK)
        status = kDisplay2dCanvas_DrawText(canvas, item.font, item.text);
    return unmap(scene, status);
}

// Brings integer and float rectangles to the same float form, so drawShapes needs one drawing path
// for both.
template <typename R> void rectOf(const void* data, kSize i, k32f out[4])
{
    const R& r = static_cast<const R*>(data)[i];
    out[0] = static_cast<k32f>(r.x), out[1] = static_cast<k32f>(r.y);
    out[2] = static_cast<k32f>(r.width), out[3] = static_cast<k32f>(r.height);
}

template <typename R> void turnedOf(const void* data, kSize i, k32f out[5])
{
    const R& r = static_cast<const R*>(data)[i];
    out[0] = static_cast<k32f>(r.xc), out[1] = static_cast<k32f>(r.yc);
    out[2] = static_cast<k32f>(r.width), out[3] = static_cast<k32f>(r.height),
    out[4] = static_cast<k32f>(r.angle);
}

// Draws the shapes of the item one at a time, since the turned ones each need a matrix of their
// own. The loop stops at the first failure.
kStatus drawShapes(kDisplay2dScene scene, const ShapeItem& item, const kRect32f* world)
{
    kDisplay2dCanvas canvas = scene->canvas;
    setLook(canvas, item.fillMode, item.lineWidth, item.lineColor, item.fillColor);
    kStatus status = mapWorld(scene, world);
    const bool ellipse
        = item.shapeKind == 2 || item.shapeKind == 3 || item.shapeKind == 6 || item.shapeKind == 7;
    const bool floats = item.shapeKind % 2 == 1;
    for (kSize i = 0; i < item.count && status == kOK; ++i) {
        if (item.shapeKind < 4) {
            k32f r[4];
            floats ? rectOf<kRect32f>(item.data, i, r) : rectOf<kRect32s>(item.data, i, r);
            const kRect32f rect = { r[0], r[1], r[2], r[3] };
            status = ellipse ? kDisplay2dCanvas_DrawEllipses32f(canvas, &rect, 1, 1.0)
                             : kDisplay2dCanvas_DrawRect32f(canvas, r[0], r[1], r[2], r[3]);
            continue;
        }
        k32f t[5];
        floats ? turnedOf<kRotatedRect32f>(item.data, i, t) : turnedOf<kRotatedRect32s>(item.data, i, t);
        status = kDisplay2dCanvas_PushMatrix(canvas);
        if (status == kOK)
            status = kDisplay2dCanvas_Translate(canvas, t[0], t[1]);
        if (status == kOK)
            status = kDisplay2dCanvas_Rotate(canvas, t[4]);
        // The rectangle is centred on the origin because the matrix already carries the centre and
        // the angle: 6 by 4 becomes { -3, -2, 6, 4 }.
        const kRect32f rect = { -t[2] / 2, -t[3] / 2, t[2], t[3] };
        if (status == kOK)
            status = ellipse ? kDisplay2dCanvas_DrawEllipses32f(canvas, &rect, 1, 1.0)
                             : kDisplay2dCanvas_DrawRect32f(canvas, rect.x, rect.y, rect.width, rect.height);
        // Matches the push made for this shape; the call after the loop matches the one in
        // mapWorld.
        status = unmap(scene, status);
    }
    return unmap(scene, status);
}

kStatus drawItem(kDisplay2dScene scene, void* item, const kRect32f* world)
{
    switch (*static_cast<const k32s*>(item)) {
    case kDISPLAY2D_ITEM_IMAGE:
        return kDisplay2dImageItem_Draw(static_cast<kDisplay2dImageItem>(item), scene->canvas, world);
    case kDISPLAY2D_ITEM_POINTS:
        return drawPoints(scene, *static_cast<PointsItem*>(item), world);
    case kDISPLAY2D_ITEM_POLYGONS:
        return drawPolygon(scene, *static_cast<const PolygonItem*>(item), world);
    case kDISPLAY2D_ITEM_MARKERS:
        return kDisplay2dMarkers_Draw(static_cast<kDisplay2dMarkers>(item), scene->canvas, world);
    case kDISPLAY2D_ITEM_TEXT:
        return drawText(scene, *static_cast<const TextItem*>(item), world);
    case kDISPLAY2D_ITEM_SHAPES:
        return drawShapes(scene, *static_cast<const ShapeItem*>(item), world);
    default:
        return kOK;
    }
}

} // namespace

namespace vexal {

// Makes bounds usable as a world to divide by. A null or non-finite field gives the unit square. A
// zero extent is widened to 1 around its place, so a single point at x = 5 gets x from 4.5 to 5.5.
// Negative extents pass unchanged, as they carry the axis direction.
kRect32f FixWorld(kRect32f w)
{
    const float values[4] = { w.x, w.y, w.width, w.height };
    for (float v : values)
        if (v == k32F_NULL || !std::isfinite(v))
            return { 0, 0, 1, 1 };
    if (w.width == 0) {
        w.x -= 0.5f;
        w.width = 1;
    }
    if (w.height == 0) {
        w.y -= 0.5f;
        w.height = 1;
    }
    return w;
}

namespace {

// Copies the bytes, so packed items need no particular alignment.
template <typename T> T load(const void* items, kSize i)
{
    T v;
    std::memcpy(&v, static_cast<const k8u*>(items) + i * sizeof(T), sizeof(T));
    return v;
}

// Uses the index as x and the value as y. A null loses both coordinates but still takes up its
// index: 7, null, 9 become (0, 7), null, (2, 9). The null is compared in the original type, before
// rounding to float could blur it.
template <typename T>
void scalars(const void* items, kSize count, kPoint32f* points, bool hasNull, T nullValue)
{
    for (kSize i = 0; i < count; ++i) {
        const T v = load<T>(items, i);
        if (hasNull && v == nullValue)
            points[i] = { k32F_NULL, k32F_NULL };
        else
            points[i] = { static_cast<k32f>(i), static_cast<k32f>(v) };
    }
}

} // namespace

// Writes one point per item into `points`, which must have room for `count`. Types without a case
// return kERROR_NOTIMPL; that includes kTYPE_POINT32S and kTYPE_POINT32F, which makePointsItem
// does not send here.
kStatus ConvertPoints(kType itemType, const void* items, kSize count, kPoint32f* points)
{
    const kPoint32f null = { k32F_NULL, k32F_NULL };
    switch (itemType) {
    case kTYPE_8U:
        scalars<k8u>(items, count, points, false, 0);
        return kOK;
    case kTYPE_8S:
        scalars<k8s>(items, count, points, false, 0);
        return kOK;
    case kTYPE_16U:
        scalars<k16u>(items, count, points, true, k16U_NULL);
        return kOK;
    case kTYPE_16S:
        scalars<k16s>(items, count, points, true, k16S_NULL);
        return kOK;
    case kTYPE_32U:
        scalars<k32u>(items, count, points, true, k32U_NULL);
        return kOK;
    case kTYPE_32S:
        scalars<k32s>(items, count, points, true, k32S_NULL);
        return kOK;
    case kTYPE_32F:
        scalars<k32f>(items, count, points, true, k32F_NULL);
        return kOK;
    case kTYPE_64U:
        scalars<k64u>(items, count, points, true, k64U_NULL);
        return kOK;
    case kTYPE_64S:
        scalars<k64s>(items, count, points, true, k64S_NULL);
        return kOK;
    case kTYPE_64F:
        // Values beyond the float range would be undefined as floats: they saturate.
        for (kSize i = 0; i < count; ++i) {
            const k64f v = load<k64f>(items, i);
            // A NaN would pass through the clamp unchanged, so it is turned into a null point
            // first and breaks the line there.
            if (v == k64F_NULL || std::isnan(v))
                points[i] = null;
            else
                points[i] = { static_cast<k32f>(i), static_cast<k32f>(std::clamp(v, -3.0e38, 3.0e38)) };
        }
        return kOK;
    case kTYPE_POINT16S:
        for (kSize i = 0; i < count; ++i) {
            const kPoint16s p = load<kPoint16s>(items, i);
            points[i] = p.x == k16S_NULL || p.y == k16S_NULL ? null : kPoint32f { k32f(p.x), k32f(p.y) };
        }
        return kOK;
    case kTYPE_POINT64F:
        for (kSize i = 0; i < count; ++i) {
            const kPoint64f p = load<kPoint64f>(items, i);
            if (p.x == k64F_NULL || p.y == k64F_NULL || std::isnan(p.x) || std::isnan(p.y))
                points[i] = null;
            else
                points[i] = { static_cast<k32f>(std::clamp(p.x, -3.0e38, 3.0e38)),
                    static_cast<k32f>(std::clamp(p.y, -3.0e38, 3.0e38)) };
        }
        return kOK;
    case kTYPE_SPOT:
        // The centre is a fixed-point number in 1/256 steps, so 640 means 2.5. A strength of 0
        // marks a slice without a spot.
        for (kSize i = 0; i < count; ++i) {
            const kSpot s = load<kSpot>(items, i);
            points[i]
                = s.strength == 0 ? null : kPoint32f { k32f(s.slice), static_cast<k32f>(s.centre / 256.0) };
        }
        return kOK;
    case kTYPE_SUMS:
        // The position is the weighted mean: wsum 30 over sum 12 gives 2.5. The test for 0
        // prevents a division by zero, and going through double keeps the fraction.
        for (kSize i = 0; i < count; ++i) {
            const kSums s = load<kSums>(items, i);
            points[i] = s.sum == 0 ? null : kPoint32f { k32f(i), static_cast<k32f>(double(s.wsum) / s.sum) };
        }
        return kOK;
    case kTYPE_SPOT_WIDTH:
        // The low 24 bits of centreWidth are the centre in 1/256 steps and the bits above them are
        // masked off: 0x02000280 leaves 0x280 = 640, which is 2.5. Bit 0x8000 of sumMisc marks a
        // null.
        for (kSize i = 0; i < count; ++i) {
            const kSpotWidth s = load<kSpotWidth>(items, i);
            points[i] = (s.sumMisc & 0x8000)
                ? null
                : kPoint32f { k32f(s.slice), static_cast<k32f>((s.centreWidth & 0xFFFFFF) / 256.0) };
        }
        return kOK;
    default:
        return kERROR_NOTIMPL;
    }
}

// A result of 0 means no colour, and DrawLegend then leaves the layer out; images end up there.
// For polygons and shapes a fill colour of 0 counts as not set and the line colour takes its
// place.
kColor ItemLegendColor(const void* item)
{
    switch (*static_cast<const k32s*>(item)) {
    case kDISPLAY2D_ITEM_POINTS:
        return static_cast<const PointsItem*>(item)->pointColor;
    case kDISPLAY2D_ITEM_POLYGONS: {
        const auto* p = static_cast<const PolygonItem*>(item);
        return p->fillColor ? p->fillColor : p->lineColor;
    }
    case kDISPLAY2D_ITEM_SHAPES: {
        const auto* s = static_cast<const ShapeItem*>(item);
        return s->fillColor ? s->fillColor : s->lineColor;
    }
    case kDISPLAY2D_ITEM_MARKERS:
        return kDisplay2dMarkers_LegendColor(static_cast<kDisplay2dMarkers>(const_cast<void*>(item)));
    case kDISPLAY2D_ITEM_TEXT:
        return static_cast<const TextItem*>(item)->color;
    default:
        return 0;
    }
}

} // namespace vexal

// Judges by type alone, without looking at sizes. An image or plot answers 1 even when it turns
// out to be empty and gives a scene with nothing in it.
k32s kDisplay2dScene_CanVisualize(kObject data)
{
    if (!data)
        return 0;
    switch (kObject_Type(data)) {
    case kTYPE_ARRAY1:
        return isPointType(kArray1_ItemType(data)) ? 1 : 0;
    case kTYPE_ARRAY_LIST:
        return isPointType(kArrayList_ItemType(data)) ? 1 : 0;
    case kTYPE_ARRAY2:
        return isPixelType(kArray2_ItemType(data)) ? 1 : 0;
    case kTYPE_ARRAY3:
        return isPixelType(kArray3_ItemType(data)) ? 1 : 0;
    case kTYPE_IMAGE:
    case kTYPE_PLOT:
        return 1;
    default:
        return 0;
    }
}

namespace {

// The fonts of the scene's texts (no GL: their GL halves are made when first drawn) and each
// text's extent, on the thread that builds the scene.
kStatus makeFonts(kDisplay2dScene scene)
{
    kStatus status = kOK;
    for (FontEntry& entry : scene->fontEntries) {
        // Fonts already made are kept, so a repeated call after a failure goes on with those still
        // missing.
        if (entry.font)
            continue;
        // Sizes from data: whole points from 1 to 200.
        const k32f size = entry.resource->size;
        // Fractions are cut off, not rounded: 12.7 gives 12. An infinite or NaN size takes the
        // minimum, because casting it to an integer would be undefined.
        const k32s points = std::isfinite(size) ? static_cast<k32s>(std::clamp<k32f>(
                                std::trunc(size), kDISPLAY2D_FONT_MIN_SIZE, kDISPLAY2D_FONT_MAX_SIZE))
                                                : kDISPLAY2D_FONT_MIN_SIZE;
        status = kDisplay2dCanvas_CreateFont(
            scene->canvas, entry.resource->family, nullptr, entry.resource->style, points, &entry.font);
        if (status != kOK)
            break;
    }
    // Reached with an error, this loop stops before its first text, so a failed font hands out no
    // fonts in this call. Texts whose font is still null are skipped by drawText.
    for (TextItem* item : scene->textItems) {
        if (status != kOK)
            break;
        item->font = scene->fontEntries[item->fontIndex].font;
        status = kDisplay2dCanvas_MeasureText(scene->canvas, item->font, item->text, &item->extent);
    }
    return status;
}

} // namespace

// Takes over `data` whatever the outcome, so the caller must not dispose of it even after an
// error. The canvas may be null: the scene is then built without fonts and cannot be drawn. The
// result is stored only on success.
kStatus kDisplay2dScene_Construct(kDisplay2dScene* scene, kDisplay2dCanvas canvas, kDisplay2dFont legendFont,
    kObject data, k32s demosaic, k32s valueMap)
{
    auto* made = scene ? new (std::nothrow) kDisplay2dSceneClass() : nullptr;
    if (!made) {
        kData_Dispose(data);
        return scene ? kERROR_MEMORY : kERROR_PARAMETER;
    }
    made->canvas = canvas;
    made->legendFont = legendFont;
    made->data = data;
    made->demosaic = demosaic;
    made->valueMap = valueMap;
    kStatus status;
    // Names, titles and lists can throw while the scene is built, and the exception is turned into
    // a status here.
    try {
        status = build(made);
    } catch (const std::bad_alloc&) {
        status = kERROR_MEMORY;
    }
    made->pictures.reset(); // the items hold their pictures
    if (status != kOK) {
        // The half-built scene already holds the data and the layers made so far, so destroying it
        // frees both.
        kDisplay2dScene_Destroy(made);
        return status;
    }
    // A font that cannot be made leaves its texts undrawn; the rest of the scene stands.
    if (canvas)
        made->fontStatus = makeFonts(made);
    *scene = made;
    return kOK;
}

// Goes from users to what they use: fonts are given back while the entries and texts still exist,
// then the items go, and the data they point into follows. Accepts null.
kStatus kDisplay2dScene_Destroy(kDisplay2dScene scene)
{
    if (!scene)
        return kOK;
    kDisplay2dScene_ReleaseFonts(scene);
    for (auto& layer : scene->layers)
        for (void* item : layer->items)
            destroyItem(item);
    kData_Dispose(scene->profile.plot);
    kData_Dispose(scene->data);
    delete scene;
    return kOK;
}

// Draws the layers in order, later ones on top, and stops at the first item that fails. The world
// is the caller's and may differ from the scene's own; a negative extent turns that axis.
kStatus kDisplay2dScene_Draw(kDisplay2dScene scene, const kRect32f* world)
{
    if (!scene->canvas || !world)
        return kERROR_PARAMETER;
    scene->lastDrawnVertices = 0;
    // A scene with an image gets this plain fill behind it, even when the image's own layer is
    // disabled.
    if (scene->background) {
        kStatus status = mapWorld(scene, world);
        if (status == kOK) {
            kDisplay2dCanvas_SetFillMode(scene->canvas, kDISPLAY2D_FILL_ONLY);
            kDisplay2dCanvas_SetFillColor(scene->canvas, kBackgroundFill);
            // The world's x and y are its lower corner, so positive extents cover the same area
            // whichever way the axes run.
            status = kDisplay2dCanvas_DrawRect32f(
                scene->canvas, world->x, world->y, std::fabs(world->width), std::fabs(world->height));
        }
        status = unmap(scene, status);
        if (status != kOK)
            return status;
    }
    for (auto& layer : scene->layers) {
        if (!layer->enabled)
            continue;
        for (void* item : layer->items) {
            const kStatus status = drawItem(scene, item, world);
            if (status != kOK)
                return status;
        }
    }
    return kOK;
}

// Fills the thinned point lists ahead of time without using the canvas; the viewport is therefore
// passed in. The work pays off only if Draw then gets exactly the same world and viewport,
// otherwise it builds the lists again. Both write the same caches without a lock, so they must not
// run at once for one scene.
kStatus kDisplay2dScene_Prepare(kDisplay2dScene scene, const kRect32f* world, const kRect32s* viewport)
{
    if (!scene || !world || !viewport)
        return kERROR_PARAMETER;
    const k32s v[4] = { viewport->x, viewport->y, viewport->width, viewport->height };
    for (auto& layer : scene->layers)
        for (void* item : layer->items) {
            if (*static_cast<const k32s*>(item) != kDISPLAY2D_ITEM_POINTS)
                continue;
            PointsItem& points = *static_cast<PointsItem*>(item);
            if (!decimated(scene, points, v))
                continue;
            try {
                updateCache(points, *world, v);
            } catch (const std::bad_alloc&) {
                points.cache.valid = false;
                return kERROR_MEMORY;
            }
        }
    return kOK;
}

// Lists the enabled layers by name with a colour square, in canvas pixels near the upper right of
// `rect`. Layers without items or without a colour take no row, and with no rows left not even the
// box is drawn.
kStatus kDisplay2dScene_DrawLegend(kDisplay2dScene scene, const kRect32s* rect)
{
    if (!scene->canvas || !rect)
        return kERROR_PARAMETER;
    std::vector<std::pair<const Layer*, kColor>> entries;
    for (auto& layer : scene->layers) {
        if (!layer->enabled || layer->items.empty())
            continue;
        // The first item speaks for the whole layer, so a layer that begins with an image is left
        // out even if coloured items follow.
        const kColor color = vexal::ItemLegendColor(layer->items.front());
        if (color != 0)
            entries.emplace_back(layer.get(), color);
    }
    const k32s n = static_cast<k32s>(entries.size());
    if (n == 0)
        return kOK;
    kDisplay2dCanvas canvas = scene->canvas;
    // Rows are 16 high with gaps of 7 and a margin of 4 above and below: three rows give 48 + 14 +
    // 8 = 70.
    const k32s boxHeight = 16 * n + 7 * (n - 1) + 8;
    // Leaves 18 pixels to the right of the box and, in the next line, 28 above it. In a rectangle
    // of 800 by 600 at the origin, a box 70 high gets left = 652 and bottom = 502.
    const k32s left = rect->x + rect->width - 130 - 14 - 4;
    const k32s bottom = rect->y + rect->height - boxHeight - 24 - 4;
    kDisplay2dCanvas_SetBlendMode(canvas, 1);
    setLook(canvas, kDISPLAY2D_FILL_AND_OUTLINE, 1, 0x80808080, 0x80000000);
    kStatus status = kDisplay2dCanvas_DrawRect32s(canvas, left, bottom, 130, boxHeight);
    for (k32s k = 0; k < n && status == kOK; ++k) {
        // Rows go downwards from the top in steps of 16 + 7 = 23. With bottom 502 and height 70
        // they start at 552, 529 and 506, which leaves the margin of 4 below the last.
        const k32s entryBottom = bottom + boxHeight - 4 - 16 - 23 * k;
        setLook(canvas, kDISPLAY2D_FILL_ONLY, 1, kDisplay2dCanvas_LineColor(canvas), entries[k].second);
        status = kDisplay2dCanvas_DrawRect32s(canvas, left + 4, entryBottom, 16, 16);
        // Without a legend font the colour squares are still drawn. After an error the loop
        // condition ends the loop.
        if (status != kOK || !scene->legendFont)
            continue;
        kDisplay2dCanvas_SetTextColor(canvas, 0xFFFFFFFF);
        status = kDisplay2dCanvas_PushMatrix(canvas);
        if (status == kOK)
            status = kDisplay2dCanvas_Translate(
                canvas, static_cast<k32f>(left + 24), static_cast<k32f>(entryBottom + 4));
        if (status == kOK)
            status = kDisplay2dCanvas_DrawText(canvas, scene->legendFont, entries[k].first->name.c_str());
        status = unmap(scene, status);
    }
    return status;
}

// Makes fonts again after they were released and measures the texts anew. The status is returned
// but not stored, so kDisplay2dScene_FontStatus keeps reporting the result from construction.
kStatus kDisplay2dScene_MakeFonts(kDisplay2dScene scene)
{
    if (scene->fontEntries.empty())
        return kOK;
    if (!scene->canvas)
        return kERROR;
    return makeFonts(scene);
}

// Stays kOK for a scene built without a canvas, since no font was tried.
kStatus kDisplay2dScene_FontStatus(kDisplay2dScene scene)
{
    return scene->fontStatus;
}

// Texts borrow the fonts of the entries, so their pointers are cleared before the fonts go.
// Entries without a font are skipped, which makes repeated calls harmless and keeps a scene
// without a canvas from using it.
kStatus kDisplay2dScene_ReleaseFonts(kDisplay2dScene scene)
{
    for (TextItem* item : scene->textItems)
        item->font = nullptr;
    for (FontEntry& entry : scene->fontEntries) {
        if (entry.font)
            kDisplay2dCanvas_ReleaseFont(scene->canvas, entry.font);
        entry.font = nullptr;
    }
    return kOK;
}

// Applies new modes to the images already in the scene, without rebuilding the layers. Unchanged
// modes return at once and leave the prepared profile in place.
kStatus kDisplay2dScene_SetImageMode(kDisplay2dScene scene, k32s demosaic, k32s valueMap)
{
    if (demosaic == scene->demosaic && valueMap == scene->valueMap)
        return kOK;
    scene->demosaic = demosaic;
    scene->valueMap = valueMap;
    // The cut was made through the picture of the old modes.
    kData_Dispose(scene->profile.plot);
    // Forgets the plot just disposed of; otherwise kDisplay2dScene_Destroy would dispose of it
    // again, or TakeSceneProfile could hand it out.
    scene->profile = {};
    for (auto& layer : scene->layers)
        for (void* item : layer->items)
            if (*static_cast<const k32s*>(item) == kDISPLAY2D_ITEM_IMAGE) {
                const kStatus status
                    = kDisplay2dImageItem_Remap(static_cast<kDisplay2dImageItem>(item), demosaic, valueMap);
                if (status != kOK)
                    return status;
            }
    return kOK;
}

// Switching off leaves the cached lists alone, so they can be used again after switching on if the
// view has not changed.
kStatus kDisplay2dScene_EnableDecimation(kDisplay2dScene scene, kBool enable)
{
    scene->decimation = enable != 0;
    return kOK;
}

kSize kDisplay2dScene_LayerCount(kDisplay2dScene scene)
{
    return scene->layers.size();
}
// The index is not checked and must be below the layer count; the same holds for the two layer
// functions that follow. The text belongs to the layer and lasts as long as the scene.
const kChar* kDisplay2dScene_LayerName(kDisplay2dScene scene, kSize index)
{
    return scene->layers[index]->name.c_str();
}
k32s kDisplay2dScene_LayerEnabled(kDisplay2dScene scene, kSize index)
{
    return scene->layers[index]->enabled;
}
// Only stores the flag; the next Draw and DrawLegend act on it.
kStatus kDisplay2dScene_EnableLayer(kDisplay2dScene scene, kSize index, k32s enabled)
{
    scene->layers[index]->enabled = enabled;
    return kOK;
}
const kChar* kDisplay2dScene_Title(kDisplay2dScene scene)
{
    return scene->title.c_str();
}
const kChar* kDisplay2dScene_XTitle(kDisplay2dScene scene)
{
    return scene->xTitle.c_str();
}
const kChar* kDisplay2dScene_YTitle(kDisplay2dScene scene)
{
    return scene->yTitle.c_str();
}
// The world found when the scene was built. Drawing with another world does not change it.
kRect32f kDisplay2dScene_World(kDisplay2dScene scene)
{
    return scene->world;
}
// Null when the scene has no image. The item remains the layer's and must not be destroyed by the
// caller.
kDisplay2dImageItem kDisplay2dScene_Background(kDisplay2dScene scene)
{
    return scene->background;
}
// Borrowed: the scene goes on owning the data and disposes of it.
kObject kDisplay2dScene_Data(kDisplay2dScene scene)
{
    return scene->data;
}
kSize kDisplay2dScene_FontEntryCount(kDisplay2dScene scene)
{
    return scene->fontEntries.size();
}
// Unlike the layer name and enable functions, this and kDisplay2dScene_ItemAt accept indexes out
// of range and answer 0 or null.
kSize kDisplay2dScene_ItemCount(kDisplay2dScene scene, kSize layer)
{
    return layer < scene->layers.size() ? scene->layers[layer]->items.size() : 0;
}
const void* kDisplay2dScene_ItemAt(kDisplay2dScene scene, kSize layer, kSize index)
{
    if (layer >= scene->layers.size() || index >= scene->layers[layer]->items.size())
        return nullptr;
    return scene->layers[layer]->items[index];
}
kSize kDisplay2dScene_LastDrawnVertices(kDisplay2dScene scene)
{
    return scene->lastDrawnVertices;
}

namespace vexal {

// The plan is shared, so whoever took a copy of the pointer can go on using it after the scene is
// gone or has another plan.
void SetSceneDecorationPlan(kDisplay2dScene scene, std::shared_ptr<const DecorationLayoutPlan> plan)
{
    scene->decorationPlan = std::move(plan);
}

std::shared_ptr<const DecorationLayoutPlan> SceneDecorationPlan(kDisplay2dScene scene)
{
    return scene ? scene->decorationPlan : nullptr;
}

// Takes over the plot in `profile` and disposes of the one held before, so the same plot must not
// be set twice. The made flag is set even for a null plot: it then records that the cut was tried
// and gave nothing.
void SetSceneProfile(kDisplay2dScene scene, const PreparedProfile& profile)
{
    kData_Dispose(scene->profile.plot);
    scene->profile = profile;
    scene->profile.made = true;
}

// Hands the prepared plot over if it was made for exactly this request. Returning true with a null
// plot means the answer is known to be empty; false tells the caller that nothing matching was
// prepared.
bool TakeSceneProfile(
    kDisplay2dScene scene, k32s kind, double x, double y, k32s signX, k32s signY, kPlot* plot)
{
    *plot = nullptr;
    if (!scene)
        return false;
    PreparedProfile& p = scene->profile;
    // The area profile (kind 3) is laid out along the view's axis directions.
    if (!p.made || p.kind != kind || p.x != x || p.y != y
        || (kind == 3 && (p.signX != signX || p.signY != signY)))
        return false;
    *plot = p.plot;
    // The plot now belongs to the caller. Emptying the record keeps the scene from disposing of it
    // and makes a second request return false.
    p = {};
    return true;
}

} // namespace vexal
