/*
 * Reads a saved set of views in two passes: the first checks the header, both lists and each type
 * and item, the second moves the items to the caller. Until that move the holders own what was
 * read, so a refusal at any check frees it on return.
 */
#include "ViewFile.h"

#include <corra/ObjectHolder.h>

#include <corra/containers.h>
#include <corra/object.h>
#include <corra/serializer.h>
#include <cstring>
#include <string_view>
#include <strings.h>

namespace {

// The comparison ignores letter case, and a list without a label does not match.
bool labelIs(kObject list, const char* label)
{
    const char* text = kData_Label(list);
    return text && strcasecmp(text, label) == 0;
}

} // namespace

ViewFileStatus ViewFile_Read(kStream stream, std::vector<ViewFileView>& views)
{
    views.clear();
    ObjectHolder serializer;
    if (kSerializer_Construct(serializer.HandlePtr(), stream) <= 0)
        return ViewFileStatus::kInvalidData;

    // The header is the whole text: one that only begins with it (a NUL inside) is another file.
    ObjectHolder header(ObjectHolder::kDisposeContents);
    if (kSerializer_Read(serializer, header.HandlePtr()) <= 0 || !kObject_Is(header, kTYPE_STRING)
        || std::string_view(kString_Chars(header), kString_Length(header)) != kViewFileHeader)
        return ViewFileStatus::kNotAViewFile;
    ObjectHolder types(ObjectHolder::kDisposeContents);
    ObjectHolder items(ObjectHolder::kDisposeContents);
    if (kSerializer_Read(serializer, types.HandlePtr()) <= 0
        || kSerializer_Read(serializer, items.HandlePtr()) <= 0)
        return ViewFileStatus::kInvalidData;
    // The item types are checked before any element is read, since the loops below cast the raw
    // elements to k32s and kObject. Equal counts let one index serve both lists.
    if (!kObject_Is(types, kTYPE_ARRAY_LIST) || !kObject_Is(items, kTYPE_ARRAY_LIST)
        || kArrayList_ItemType(types) != kTYPE_32S || kArrayList_ItemType(items) != kTYPE_OBJECT
        || !labelIs(types, "Types") || !labelIs(items, "DataItems")
        || kArrayList_Count(types) != kArrayList_Count(items))
        return ViewFileStatus::kInvalidData;
    const kSize count = kArrayList_Count(types);
    if (count > kMaxViewFileViews)
        return ViewFileStatus::kInvalidData;
    // The whole list is checked before the first item is handed over; refusing halfway through
    // would leave items owned both by `views` and by the list. A file with no views passes and
    // gives kOk.
    for (kSize i = 0; i < count; ++i) {
        const k32s type = *static_cast<const k32s*>(kArrayList_At(types, i));
        kObject item = *static_cast<kObject*>(kArrayList_At(items, i));
        if (type < kVISUALIZER_MESH || type > kVISUALIZER_DISPLAY_2D || !item
            || !kObject_Is(item, kTYPE_DATA))
            return ViewFileStatus::kInvalidData;
    }
    // The items change hands: the list goes without disposing of them.
    views.reserve(count);
    // The space reserved above means push_back does not have to allocate while ownership is
    // moving.
    for (kSize i = 0; i < count; ++i) {
        views.push_back({ static_cast<kVisualizerType>(*static_cast<const k32s*>(kArrayList_At(types, i))),
            *static_cast<kObject*>(kArrayList_At(items, i)) });
    }
    // Release takes the list from its holder, whose cleanup would otherwise dispose of the items
    // that `views` now owns.
    kArrayList_Destroy(items.Release());
    return ViewFileStatus::kOk;
}
