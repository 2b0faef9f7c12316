/*
 * Backs two C handle types with one growable, contiguous block of equally sized items. The C
 * functions resolve the handle by its type tag and forward to an ArrayList method; additions pass
 * through insert, then grow, then reserve, which is where a block is enlarged. The item kind has
 * to be set by init before anything can be stored, and count_ stays at or below capacity_
 * throughout. Items are handled as raw bytes, so object handles are moved and dropped without
 * being destroyed, except in disposeItems.
 */
#include "ArrayList.h"

#include "Wire.h"

#include <cstring>
#include <vector>

namespace corra {

ArrayList::~ArrayList()
{
    freeItems(data_);
}

// If the reservation fails, the old content is already gone and the list is left empty with the
// new kind. A capacity of 0 allocates nothing.
kStatus ArrayList::init(const ItemKind& kind, kSize capacity)
{
    // A new item size makes the old block meaningless; drop it before reserving.
    freeItems(data_);
    data_ = nullptr;
    count_ = 0;
    capacity_ = 0;
    kind_ = kind;
    return capacity ? reserve(capacity) : kOK;
}

// Allocates exactly what is asked and never shrinks. Growth in steps is the business of grow().
kStatus ArrayList::reserve(kSize capacity)
{
    if (capacity <= capacity_)
        return kOK;
    if (kind_.size == 0)
        return kERROR_TYPE; // created but not yet given an item type
    kSize bytes = 0;
    if (!checkedBytes(capacity, kind_.size, &bytes))
        return kERROR_PARAMETER;
    // Works on a local pointer, so data_ and capacity_ change together and only after success.
    void* block = data_;
    const kStatus status = reallocateItems(&block, bytes);
    if (status <= 0)
        return status;
    data_ = static_cast<k8u*>(block);
    capacity_ = capacity;
    return kOK;
}

// Enlarges by half so that repeated additions do not reallocate each time: from empty the capacity
// goes 8, 12, 18, 27.
kStatus ArrayList::grow(kSize minimum)
{
    if (minimum <= capacity_)
        return kOK;
    kSize next = capacity_ < 8 ? 8 : capacity_ + capacity_ / 2;
    // Takes the requested minimum when the step falls short of it or when the addition has wrapped
    // around to a smaller number.
    if (next < minimum || next < capacity_)
        next = minimum;
    // Fall back to the exact size when the generous one cannot be had.
    const kStatus status = reserve(next);
    return (status > 0 || next == minimum) ? status : reserve(minimum);
}

// Valid positions are 0 to count_, the latter appending. A null `item` inserts a zeroed one.
kStatus ArrayList::insert(kSize index, const void* item)
{
    if (index > count_)
        return kERROR_PARAMETER;
    if (kind_.size == 0)
        return kERROR_TYPE;
    // At the largest count, count_ + 1 would wrap to 0 and grow() would report success without
    // making room.
    if (count_ == static_cast<kSize>(-1))
        return kERROR_MEMORY;
    // An item taken from this very list would move when the block grows or shifts.
    const k8u* source = static_cast<const k8u*>(item);
    // Items of up to 64 bytes are saved on the stack; only larger ones cost a heap allocation.
    k8u local[64];
    std::vector<k8u> copy;
    // The test spans the whole capacity, not just the used items, since a pointer into the spare
    // part would be left dangling by a reallocation too.
    if (source && source >= data_ && source < data_ + capacity_ * kind_.size) {
        k8u* keep = local;
        if (kind_.size > sizeof(local)) {
            try {
                copy.assign(source, source + kind_.size);
            } catch (const std::bad_alloc&) {
                return kERROR_MEMORY;
            }
            keep = copy.data();
        } else {
            std::memcpy(local, source, kind_.size);
        }
        source = keep;
    }
    const kStatus status = grow(count_ + 1);
    if (status <= 0)
        return status;
    // Computed after grow(), which may have moved the block.
    k8u* at = slot(index);
    // Opens a gap of one item. With 5 items of 4 bytes and index 2, the 12 bytes of items 2 to 4
    // move up by 4. The ranges overlap, hence memmove.
    if (index < count_)
        std::memmove(at + kind_.size, at, (count_ - index) * kind_.size);
    if (source)
        std::memcpy(at, source, kind_.size);
    else
        std::memset(at, 0, kind_.size);
    ++count_;
    return kOK;
}

// Hands the item's bytes to the caller when `item` is given and otherwise drops them; a dropped
// object handle is not destroyed. Capacity is kept.
kStatus ArrayList::remove(kSize index, void* item)
{
    if (index >= count_)
        return kERROR_PARAMETER;
    k8u* at = slot(index);
    // Has to precede the shift, which overwrites this slot. Removing the last item shifts zero
    // bytes.
    if (item)
        std::memcpy(item, at, kind_.size);
    std::memmove(at, at + kind_.size, (count_ - index - 1) * kind_.size);
    --count_;
    return kOK;
}

kStatus ArrayList::setItem(kSize index, const void* item)
{
    if (index >= count_)
        return kERROR_PARAMETER;
    // memmove allows `item` to point into this list, even at the same slot.
    if (item)
        std::memmove(slot(index), item, kind_.size);
    else
        std::memset(slot(index), 0, kind_.size);
    return kOK;
}

// Reserves the exact count without the extra room of grow(), so raising the size one by one may
// reallocate each time. Shrinking keeps the block.
kStatus ArrayList::resize(kSize count)
{
    if (count > capacity_) {
        const kStatus status = reserve(count);
        if (status <= 0)
            return status;
    }
    // Slots past count_ can still hold bytes of items removed or cleared earlier; zeroing keeps
    // those from reappearing.
    if (count > count_)
        std::memset(slot(count_), 0, (count - count_) * kind_.size);
    count_ = count;
    return kOK;
}

// The copy's capacity is the item count, not the source's capacity. A list without an item type
// clones too, because its count of 0 makes init() skip the reservation.
kStatus ArrayList::clone(Data** out) const
{
    ArrayList* copy = nullptr;
    kStatus status = make(&copy, type());
    if (status > 0)
        status = copy->init(kind_, count_);
    if (status > 0 && count_) {
        std::memcpy(copy->data_, data_, count_ * kind_.size);
        copy->count_ = count_;
        if (kind_.objects)
            status = cloneObjectItems(reinterpret_cast<kObject*>(copy->data_), count_);
    }
    if (status <= 0) {
        delete copy;
        return status;
    }
    return finishClone(*this, copy, out);
}

// Emptying the list afterwards ensures that no handle to a disposed object can be reached through
// it.
void ArrayList::disposeItems()
{
    if (kind_.objects)
        disposeObjectItems(reinterpret_cast<kObject*>(data_), count_);
    count_ = 0;
}

// Stream order is item kind, a 64-bit count, then the items, matching read(). Capacity is not
// stored.
kStatus ArrayList::write(WireWriter& writer) const
{
    const kStatus status = writeItemKind(writer, kind_);
    if (status <= 0)
        return status;
    writer.u64(count_);
    return writeItems(writer, kind_, data_, count_);
}

kStatus ArrayList::read(WireReader& reader, kType type, Data** object)
{
    ItemKind kind;
    kStatus status = readItemKind(reader, &kind);
    if (status <= 0)
        return status;
    k64u count = 0;
    if (!reader.u64(count))
        return kERROR_STREAM;
    kSize bytes = 0;
    // The count comes from the stream and is checked before it is used to size an allocation.
    if (!checkedBytes(count, kind.size, &bytes) || !itemsFit(reader, kind, count))
        return kERROR_STREAM;
    ArrayList* list = nullptr;
    status = make(&list, type);
    if (status > 0)
        status = list->init(kind, count);
    if (status > 0 && count) {
        status = readItems(reader, kind, list->data_, count);
        // Set only once every item has been read, so a partly filled block never counts as
        // content.
        if (status > 0)
            list->count_ = count;
    }
    if (status <= 0) {
        delete list;
        return status;
    }
    *object = list;
    return kOK;
}

namespace {

// Both types use the same stream layout; the lambdas differ only in the tag given to the new list.
DataReaderRegistration g_listReader(
    kTYPE_ARRAY_LIST, [](WireReader& r, Data** o) { return ArrayList::read(r, kTYPE_ARRAY_LIST, o); });
DataReaderRegistration g_collectionReader(
    kTYPE_COLLECTION, [](WireReader& r, Data** o) { return ArrayList::read(r, kTYPE_COLLECTION, o); });

kStatus lookup(kObject handle, kType type, ArrayList** list)
{
    return lookupAs(handle, type, list);
}

ArrayList* asList(kObject handle)
{
    return as<ArrayList>(handle, kTYPE_ARRAY_LIST);
}

kStatus constructList(kObject* handle, kType type, kType itemType, kSize recordSize, kSize capacity)
{
    return constructItems<ArrayList>(
        handle, itemType, recordSize,
        [capacity](ArrayList& list, const ItemKind& kind) { return list.init(kind, capacity); }, type);
}

} // namespace
} // namespace corra

using namespace corra;

extern "C" {

kStatus kArrayList_Construct(kArrayList* list, kType itemType, kSize initialCapacity)
{
    return constructList(list, kTYPE_ARRAY_LIST, itemType, 0, initialCapacity);
}

kStatus kArrayList_ConstructRecords(kArrayList* list, kSize itemSize, kSize initialCapacity)
{
    return constructList(list, kTYPE_ARRAY_LIST, kTYPE_RECORD, itemSize, initialCapacity);
}

// Leaves the item type unset: adding or reserving fails with kERROR_TYPE until kArrayList_Init is
// called.
kStatus kArrayList_Create(kArrayList* list)
{
    return construct<ArrayList>(list, kTYPE_ARRAY_LIST);
}

kStatus kArrayList_Init(kArrayList list, kType itemType, kSize initialCapacity)
{
    ArrayList* l = nullptr;
    kStatus status = lookup(list, kTYPE_ARRAY_LIST, &l);
    if (status <= 0)
        return status;
    ItemKind kind;
    // Init takes no item size, so the list's present one is offered as the record size, read
    // before init() replaces kind_.
    status = resolveItemKind(itemType, l->kind().size, &kind);
    return status > 0 ? l->init(kind, initialCapacity) : status;
}

kStatus kArrayList_Add(kArrayList list, const void* item)
{
    ArrayList* l = nullptr;
    const kStatus status = lookup(list, kTYPE_ARRAY_LIST, &l);
    // Inserting at count() appends, so nothing has to be shifted.
    return status > 0 ? l->insert(l->count(), item) : status;
}

kStatus kArrayList_Insert(kArrayList list, kSize index, const void* item)
{
    ArrayList* l = nullptr;
    const kStatus status = lookup(list, kTYPE_ARRAY_LIST, &l);
    return status > 0 ? l->insert(index, item) : status;
}

kStatus kArrayList_Remove(kArrayList list, kSize index, void* item)
{
    ArrayList* l = nullptr;
    const kStatus status = lookup(list, kTYPE_ARRAY_LIST, &l);
    return status > 0 ? l->remove(index, item) : status;
}

kStatus kArrayList_SetItem(kArrayList list, kSize index, const void* item)
{
    ArrayList* l = nullptr;
    const kStatus status = lookup(list, kTYPE_ARRAY_LIST, &l);
    return status > 0 ? l->setItem(index, item) : status;
}

// The pointer refers into the block and may be stale after any call that enlarges the list;
// insertions and removals also shift what it points at.
void* kArrayList_At(kArrayList list, kSize index)
{
    ArrayList* l = asList(list);
    return l ? l->at(index) : nullptr;
}

kSize kArrayList_Count(kArrayList list)
{
    ArrayList* l = asList(list);
    return l ? l->count() : 0;
}

kSize kArrayList_Capacity(kArrayList list)
{
    ArrayList* l = asList(list);
    return l ? l->capacity() : 0;
}

kType kArrayList_ItemType(kArrayList list)
{
    ArrayList* l = asList(list);
    return l ? l->kind().type : kTYPE_NONE;
}

kSize kArrayList_ItemSize(kArrayList list)
{
    ArrayList* l = asList(list);
    return l ? l->kind().size : 0;
}

void* kArrayList_Data(kArrayList list)
{
    ArrayList* l = asList(list);
    return l ? l->data() : nullptr;
}

// Only the count drops to 0. The block stays for reuse, and object items are not destroyed.
kStatus kArrayList_Clear(kArrayList list)
{
    ArrayList* l = nullptr;
    const kStatus status = lookup(list, kTYPE_ARRAY_LIST, &l);
    if (status > 0)
        l->clear();
    return status;
}

kStatus kArrayList_Resize(kArrayList list, kSize count)
{
    ArrayList* l = nullptr;
    const kStatus status = lookup(list, kTYPE_ARRAY_LIST, &l);
    return status > 0 ? l->resize(count) : status;
}

kStatus kArrayList_Reserve(kArrayList list, kSize capacity)
{
    ArrayList* l = nullptr;
    const kStatus status = lookup(list, kTYPE_ARRAY_LIST, &l);
    return status > 0 ? l->reserve(capacity) : status;
}

kStatus kArrayList_Destroy(kArrayList list)
{
    return kObject_Destroy(list); // shallow: object items stay with whoever holds them
}

// The concrete collection (42).

kStatus kCollection_Construct(kCollection* collection, kType itemType, kSize initialCapacity)
{
    return constructList(collection, kTYPE_COLLECTION, itemType, 0, initialCapacity);
}

// Same append as for kArrayList, but looked up under the collection's own tag.
kStatus kCollection_Add(kCollection collection, const void* item)
{
    ArrayList* l = nullptr;
    const kStatus status = lookup(collection, kTYPE_COLLECTION, &l);
    return status > 0 ? l->insert(l->count(), item) : status;
}

void* kCollection_At(kCollection collection, kSize index)
{
    ArrayList* l = as<ArrayList>(collection, kTYPE_COLLECTION);
    return l ? l->at(index) : nullptr;
}

} // extern "C"
