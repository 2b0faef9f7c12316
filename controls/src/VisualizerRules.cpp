/*
 * Decides from type ids which visualizer can show an object, and clones the shown object for
 * CurrentData. Each CanVisualize function refuses null before it asks for the type, then looks at
 * the item or pixel type where the container alone does not settle the answer. The answers
 * overlap, so several visualizers may accept the same object; a plot suits the display, the chart
 * and the 2-D display.
 */
#include "VisualizerRules.h"

namespace vexal {
namespace {

bool isScalar(kType t)
{
    // A range test, so it depends on the numeric order of the type constants: an id placed between
    // these two would count as scalar.
    return t >= kTYPE_8U && t <= kTYPE_64F;
}

/* Item type of a kArray1, kArrayList or collection (42); 0 for anything else. */
kType listItemType(kObject data, kType objectType)
{
    switch (objectType) {
    case kTYPE_ARRAY1:
        return kArray1_ItemType(data);
    case kTYPE_ARRAY_LIST:
        return kArrayList_ItemType(data);
    case kTYPE_COLLECTION:
        return kCollection_ItemType(data);
    default:
        return 0;
    }
}

bool isList(kType objectType)
{
    return objectType == kTYPE_ARRAY1 || objectType == kTYPE_ARRAY_LIST || objectType == kTYPE_COLLECTION;
}

} // namespace

int MeshCanVisualize(kObject data)
{
    if (!data)
        return 0;
    const kType t = kObject_Type(data);
    return t == kTYPE_TERRAIN_MODEL || t == kTYPE_POLAR_MODEL;
}

int DisplayCanVisualize(kObject data)
{
    if (!data)
        return 0;
    switch (kObject_Type(data)) {
    case kTYPE_PLOT:
        return 1;
    case kTYPE_IMAGE: {
        const kType p = kImage_PixelType(data);
        // Pixel types are checked here, whereas Display2dCanVisualize takes an image whatever its
        // pixels are.
        return isScalar(p) || p == kTYPE_RGB || p == kTYPE_ARGB;
    }
    case kTYPE_ARRAY2:
        return isScalar(kArray2_ItemType(data));
    default:
        return 0;
    }
}

int ChartCanVisualize(kObject data)
{
    if (!data)
        return 0;
    const kType t = kObject_Type(data);
    if (t == kTYPE_PLOT)
        return 1;
    // isList is tested first because listItemType reads item types of lists alone and gives 0 for
    // the rest.
    return isList(t) && kType_IsValue(listItemType(data, t));
}

int PropertyTableCanVisualize(kObject data)
{
    if (!data)
        return 0;
    const kType t = kObject_Type(data);
    if (!isList(t))
        return 0;
    const kType item = listItemType(data, t);
    if (kType_IsValue(item))
        return 1;
    // Items that are not values pass in one case: lists inside a container of exactly two. Three
    // inner lists are refused. What the inner lists hold is not examined here.
    return item == kTYPE_ARRAY_LIST && kCollection_Count(data) == 2;
}

int TextViewCanVisualize(kObject data)
{
    return data && kObject_Is(data, kTYPE_STRING);
}

int Display2dCanVisualize(kObject data)
{
    if (!data)
        return 0;
    switch (kObject_Type(data)) {
    case kTYPE_ARRAY1:
    case kTYPE_ARRAY_LIST: {
        const kType i = listItemType(data, kObject_Type(data));
        // The point range again relies on the order of the ids; kTYPE_POINT64F is tested
        // separately from it.
        return isScalar(i) || (i >= kTYPE_POINT16S && i <= kTYPE_POINT32F) || i == kTYPE_POINT64F
            || i == kTYPE_SPOT || i == kTYPE_SUMS || i == kTYPE_SPOT_WIDTH;
    }
    case kTYPE_ARRAY2:
    case kTYPE_ARRAY3: {
        const kType i = kObject_Type(data) == kTYPE_ARRAY2 ? kArray2_ItemType(data) : kArray3_ItemType(data);
        return isScalar(i) || (i >= kTYPE_COLOR && i <= kTYPE_ARGB);
    }
    case kTYPE_IMAGE:
    case kTYPE_PLOT:
        return 1;
    default:
        return 0;
    }
}

// Null in *data has two meanings, told apart by the status: kOK says nothing is shown, a failure
// says the clone could not be made.
kStatus CloneShown(kObject shown, void** data)
{
    if (!data)
        return kERROR_PARAMETER;
    *data = nullptr;
    if (!shown)
        return kOK;
    kObject clone = nullptr;
    const kStatus status = kData_Clone(&clone, shown);
    // The clone is passed on after success alone, so a failed call leaves *data null.
    if (kSUCCESS(status))
        *data = clone;
    return status;
}

} // namespace vexal
