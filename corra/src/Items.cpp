/*
 * Turns an item type into a storage form and uses that form to size, allocate, copy, free and
 * serialise raw blocks of items. A container resolves the kind, checks the extent, allocates, and
 * passes the same kind to the later calls. For reading, the order is readItemKind, the caller's
 * lengths, itemsFit, a zeroed block and then readItems. Blocks are counted in g_liveAllocations,
 * so they must be released through freeItems or kFree. When an object loop fails, its slots are
 * left null.
 */
#include "Items.h"

#include "Serializer.h"
#include "Wire.h"

#include <cstdlib>
#include <cstring>

namespace corra {

kStatus resolveItemKind(kType type, kSize recordSize, ItemKind* kind)
{
    // Filled locally, so `*kind` is untouched when an error is returned.
    ItemKind k;
    k.type = type;
    if (type == kTYPE_RECORD) {
        if (recordSize == 0)
            return kERROR_PARAMETER;
        k.size = recordSize;
    } else if (kType_IsValue(type)) {
        k.size = kType_Size(type);
    } else if (kType_IsObject(type)) {
        k.size = sizeof(kObject);
        k.objects = true;
    } else {
        return kERROR_TYPE;
    }
    *kind = k;
    return kOK;
}

bool checkedExtent(const kSize* lengths, int n, kSize itemSize, kSize* count, kSize* bytes)
{
    kSize c = 1;
    for (int i = 0; i < n; ++i) {
        // Lengths 3 and 4 take the count through 3 to 12, and items of 8 bytes then give 96 bytes.
        // With no lengths the count is 1. On failure `*count` is unchanged, but `*bytes` may hold
        // a wrapped product.
        if (__builtin_mul_overflow(c, lengths[i], &c))
            return false;
    }
    if (!checkedBytes(c, itemSize, bytes))
        return false;
    *count = c;
    return true;
}

kStatus allocateItems(kSize bytes, void** block, bool zeroed)
{
    *block = nullptr;
    // Success with a null block: callers must not take null alone for a failure.
    if (bytes == 0)
        return kOK;
    if (zeroed)
        return kMalloc(bytes, block);
    *block = std::malloc(bytes);
    if (!*block)
        return kERROR_MEMORY;
    g_liveAllocations.fetch_add(1, std::memory_order_relaxed); // as kMalloc does; kFree takes it back
    return kOK;
}

kStatus reallocateItems(void** block, kSize bytes)
{
    // A first block goes through allocateItems so that the live count rises; realloc on null would
    // skip that.
    if (!*block)
        return allocateItems(bytes, block, false);
    // Handled apart, because realloc with size 0 differs between C libraries.
    if (bytes == 0) {
        freeItems(*block);
        *block = nullptr;
        return kOK;
    }
    // Same block for the accounting, so plain realloc keeps the live count right.
    void* grown = std::realloc(*block, bytes);
    // The old block is still valid and still belongs to the caller, as `*block` has not changed.
    if (!grown)
        return kERROR_MEMORY;
    *block = grown;
    return kOK;
}

void freeItems(void* block)
{
    kFree(block);
}

// On entry the slots hold the handles of the source, copied bit by bit; the source keeps owning
// those objects.
kStatus cloneObjectItems(kObject* items, kSize count)
{
    for (kSize i = 0; i < count; ++i) {
        kObject copy = nullptr;
        const kStatus status = kData_Clone(&copy, items[i]);
        if (status <= 0) {
            // Slots from i onward still hold the source's handles. Nulling them keeps the caller's
            // cleanup from disposing objects that belong to the source.
            for (kSize j = i; j < count; ++j)
                items[j] = nullptr;
            disposeObjectItems(items, i);
            return status;
        }
        items[i] = copy;
    }
    return kOK;
}

void disposeObjectItems(kObject* items, kSize count)
{
    for (kSize i = 0; i < count; ++i) {
        kData_Dispose(items[i]);
        items[i] = nullptr;
    }
}

kStatus writeItemKind(WireWriter& writer, const ItemKind& kind)
{
    // A pointer means nothing outside the process that made it, and must never come back from a file.
    if (kind.type == kTYPE_POINTER || kind.size == 0)
        return kERROR_TYPE;
    // The size field in the stream has 32 bits.
    if (kind.size > 0xFFFFFFFFu)
        return kERROR_PARAMETER;
    writer.u32(static_cast<k32u>(kind.type));
    writer.u32(kind.objects ? 0u : static_cast<k32u>(kind.size));
    return kOK;
}

kStatus readItemKind(WireReader& reader, ItemKind* kind)
{
    k32u type = 0;
    k32u size = 0;
    if (!reader.u32(type) || !reader.u32(size))
        return kERROR_STREAM;
    // Checked on the full 32 bits before the cast to kType could change the value.
    if (type > 0xFFFF || type == kTYPE_POINTER)
        return kERROR_TYPE;
    ItemKind k;
    const kStatus status = resolveItemKind(static_cast<kType>(type), size, &k);
    // A record size of 0 came from the data here, not from a caller's argument, so it is reported
    // as a stream error.
    if (status <= 0)
        return status == kERROR_PARAMETER ? kERROR_STREAM : status;
    // The stored size must be the one this build gives the type, or the items would be misread.
    if (k.objects ? size != 0 : size != k.size)
        return kERROR_STREAM;
    *kind = k;
    return kOK;
}

kStatus writeItems(WireWriter& writer, const ItemKind& kind, const void* items, kSize count)
{
    if (!kind.objects) {
        writer.bytes(items, count * kind.size); // one block: the host is little-endian
        return kOK;
    }
    const kObject* handles = static_cast<const kObject*>(items);
    for (kSize i = 0; i < count; ++i) {
        const kStatus status = writer.object(handles[i]);
        if (status <= 0)
            return status;
    }
    return kOK;
}

bool itemsFit(const WireReader& reader, const ItemKind& kind, kSize count)
{
    // A nested object takes at least its header, so a count can never outgrow what arrived.
    return reader.has(count, kind.objects ? kObjectHeaderSize : kind.size);
}

kStatus readItems(WireReader& reader, const ItemKind& kind, void* items, kSize count)
{
    // The product is not checked here; the caller bounds `count` with itemsFit first.
    if (!kind.objects)
        return reader.bytes(items, count * kind.size) ? kOK : kERROR_STREAM;
    kObject* handles = static_cast<kObject*>(items);
    for (kSize i = 0; i < count; ++i) {
        const kStatus status = reader.object(&handles[i]);
        if (status <= 0) {
            // The failed slot is cleared, the i objects before it are disposed, and the later
            // slots are null because the block came zeroed.
            handles[i] = nullptr;
            disposeObjectItems(handles, i);
            return status;
        }
    }
    return kOK;
}

} // namespace corra
