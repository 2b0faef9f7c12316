// Item storage shared by the arrays, lists and queues: what an item type means, checked sizes,
// and the deep operations (clone, dispose, serialise) on blocks of items.
#ifndef CORRA_SRC_ITEMS_H
#define CORRA_SRC_ITEMS_H

#include "Object.h"

#include <corra/containers.h>
#include <utility>

namespace corra {

class WireWriter;
class WireReader;

// The storage form of an item type: its byte size, and whether items are object handles.
struct ItemKind {
    kType type = kTYPE_NONE;
    kSize size = 0;
    bool objects = false;
};

// The object behind a handle when it is of type `id` (or derives from it): kERROR_HANDLE for a null
// or dead handle, kERROR_TYPE for a live object of another type.
template <class T> kStatus lookupAs(kObject handle, kType id, T** out)
{
    *out = nullptr;
    Object* obj = Object::from(handle);
    if (!obj)
        return kERROR_HANDLE;
    if (!kType_Is(obj->type(), id))
        return kERROR_TYPE;
    *out = static_cast<T*>(obj);
    return kOK;
}

// Resolves an item type; `recordSize` is used only for kTYPE_RECORD. kERROR_TYPE for an
// unassigned id, kERROR_PARAMETER for a record size of 0.
kStatus resolveItemKind(kType type, kSize recordSize, ItemKind* kind);

// Makes a T from `args` for items of `itemType` (records of `recordSize` bytes) and sizes it
// with `size(T&, const ItemKind&)`; the new object's handle, or nothing when a step fails.
template <class T, class Size, class... Args>
kStatus constructItems(kObject* handle, kType itemType, kSize recordSize, Size&& size, Args&&... args)
{
    if (!handle)
        return kERROR_PARAMETER;
    *handle = nullptr;
    ItemKind kind;
    kStatus status = resolveItemKind(itemType, recordSize, &kind);
    if (status <= 0)
        return status;
    T* object = nullptr;
    status = make(&object, std::forward<Args>(args)...);
    if (status > 0)
        status = size(*object, kind);
    if (status <= 0) {
        delete object;
        return status;
    }
    *handle = object->handle();
    return kOK;
}

// count * size without overflow; false when the product does not fit.
inline bool checkedBytes(kSize count, kSize size, kSize* bytes)
{
    return !__builtin_mul_overflow(count, size, bytes) && *bytes <= static_cast<kSize>(PTRDIFF_MAX);
}

// Product of `n` lengths times the item size, overflow-checked; the item count goes to `count`.
bool checkedExtent(const kSize* lengths, int n, kSize itemSize, kSize* count, kSize* bytes);

// Block counted by the heap accounting and freed with kFree; null for 0 bytes. Zero-filled
// unless the caller overwrites every byte at once (clone, read), where that would be a wasted pass.
kStatus allocateItems(kSize bytes, void** block, bool zeroed = true);
// Grows or shrinks a block from allocateItems (or makes one); added bytes are not zeroed.
kStatus reallocateItems(void** block, kSize bytes);
void freeItems(void* block);

// Replaces every handle of `items` with a clone; on failure the clones made so far are disposed
// and the slots are left null.
kStatus cloneObjectItems(kObject* items, kSize count);
// Disposes of every handle and nulls the slot.
void disposeObjectItems(kObject* items, kSize count);

// Serialised item block: u32 item type, u32 item size (0 for object items); the caller writes the
// lengths; then writeItems writes the items (values as one raw block, objects one by one).
// Pointer items (159) are refused both ways with kERROR_TYPE.
kStatus writeItemKind(WireWriter& writer, const ItemKind& kind);
kStatus readItemKind(WireReader& reader, ItemKind* kind);
kStatus writeItems(WireWriter& writer, const ItemKind& kind, const void* items, kSize count);
// Checks that `count` items can be in what remains before the caller allocates.
bool itemsFit(const WireReader& reader, const ItemKind& kind, kSize count);
// Reads into a zeroed block; on failure object items read so far are disposed.
kStatus readItems(WireReader& reader, const ItemKind& kind, void* items, kSize count);

} // namespace corra

#endif
