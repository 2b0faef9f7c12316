/*
 * One-, two- and three-dimensional arrays share a single class here, reached through C functions.
 * Those functions pack their lengths or indices into a small C array, add the type tag, and go
 * through the helpers in the unnamed namespace to an Array method. allocate and attach both check
 * the extent first, then drop the old block and install the new one, while attached_ records
 * whether that block is freed later. clone, write and read carry item kind, lengths and items to a
 * copy or a stream. A status above zero means success; zero or below is passed back to the caller.
 */
#include "Array.h"

#include "Wire.h"

#include <cstring>

namespace corra {

namespace {

// Any tag other than the two- and three-dimensional ones counts as one dimension, so the result
// lies in 1 to kMaxDims and can bound loops over lengths_.
int dimsOf(kType type)
{
    return type == kTYPE_ARRAY3 ? 3 : type == kTYPE_ARRAY2 ? 2 : 1;
}

} // namespace

Array::Array(kType type)
    : Data(type)
    , dims_(dimsOf(type))
{
}

Array::~Array()
{
    release();
}

// Returns the array to its empty state and frees the block only when it is owned. dims_ and kind_
// are left alone; allocate and attach overwrite kind_ straight afterwards.
void Array::release()
{
    if (!attached_)
        freeItems(data_);
    data_ = nullptr;
    attached_ = false;
    count_ = 0;
    // With all lengths at zero, at() rejects every index and so never computes an offset from the
    // null data_.
    for (kSize& l : lengths_)
        l = 0;
}

// Row-major lookup: the last index varies fastest. With lengths 2, 3, 4 and index 1, 2, 3 the
// offset runs 1, then 1 * 3 + 2 = 5, then 5 * 4 + 3 = 23, the last of 24 items; with 4-byte items
// that is byte 92. `index` must hold dims_ entries.
void* Array::at(const kSize* index) const
{
    kSize offset = 0;
    for (int d = 0; d < dims_; ++d) {
        // Each index is checked against its own dimension, because an overlarge one could still
        // give an offset inside the block and silently address another row.
        if (index[d] >= lengths_[d])
            return nullptr;
        offset = offset * lengths_[d] + index[d];
    }
    return static_cast<k8u*>(data_) + offset * kind_.size;
}

kStatus Array::allocate(const ItemKind& kind, const kSize* lengths, bool zeroed)
{
    kSize count = 0;
    kSize bytes = 0;
    if (!checkedExtent(lengths, dims_, kind.size, &count, &bytes))
        return kERROR_PARAMETER;
    void* block = nullptr;
    // Object items are zeroed even if the caller declined it, so the block never holds
    // indeterminate handles while it is being filled.
    const kStatus status = allocateItems(bytes, &block, zeroed || kind.objects);
    if (status <= 0)
        return status;
    // The old block goes only once the new one exists, so a failed call leaves the array as it
    // was. release() also clears attached_, which makes the new block an owned one.
    release();
    kind_ = kind;
    for (int d = 0; d < dims_; ++d)
        lengths_[d] = lengths[d];
    count_ = count;
    data_ = block;
    return kOK;
}

kStatus Array::attach(void* items, const ItemKind& kind, const kSize* lengths)
{
    kSize count = 0;
    kSize bytes = 0;
    if (!checkedExtent(lengths, dims_, kind.size, &count, &bytes))
        return kERROR_PARAMETER;
    // A null pointer is accepted only for an extent of zero bytes.
    if (!items && bytes != 0)
        return kERROR_PARAMETER;
    // Must come before attached_ is set, since release() reads the flag to decide the fate of the
    // old block and then resets it.
    release();
    kind_ = kind;
    for (int d = 0; d < dims_; ++d)
        lengths_[d] = lengths[d];
    count_ = count;
    data_ = items;
    attached_ = true;
    return kOK;
}

// Clears the items in place, including foreign memory that was attached. Object handles are
// overwritten without being destroyed.
void Array::zero()
{
    if (data_)
        std::memset(data_, 0, dataSize());
}

// Copies the bytes first and then lets cloneObjectItems work on the copied handles, which until
// that point still refer to the source's objects.
kStatus Array::clone(Data** out) const
{
    Array* copy = nullptr;
    kStatus status = make(&copy, type());
    if (status <= 0)
        return status;
    // The copy always owns its items, also when this array wraps foreign memory.
    status = copy->allocate(kind_, lengths_, false);
    // data_ may be null for an empty array, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (status > 0 && data_)
        std::memcpy(copy->data_, data_, dataSize());
    if (status > 0 && kind_.objects)
        status = cloneObjectItems(static_cast<kObject*>(copy->data_), count_);
    // Deleting the copy frees its block but does not destroy object items, because the destructor
    // only calls release().
    if (status <= 0) {
        delete copy;
        return status;
    }
    return finishClone(*this, copy, out);
}

void Array::disposeItems()
{
    if (kind_.objects)
        disposeObjectItems(static_cast<kObject*>(data_), count_);
}

// Stream order is item kind, one 64-bit length per dimension, then the items; read() depends on
// exactly this order. The number of dimensions is not written, as it follows from the array type.
kStatus Array::write(WireWriter& writer) const
{
    const kStatus status = writeItemKind(writer, kind_);
    if (status <= 0)
        return status;
    for (int d = 0; d < dims_; ++d)
        writer.u64(lengths_[d]);
    return writeItems(writer, kind_, data_, count_);
}

// Builds the array completely before touching *object, so on failure the caller's pointer is
// unchanged.
kStatus Array::read(WireReader& reader, kType type, Data** object)
{
    ItemKind kind;
    kStatus status = readItemKind(reader, &kind);
    if (status <= 0)
        return status;
    const int dims = dimsOf(type);
    kSize lengths[kMaxDims] = {};
    for (int d = 0; d < dims; ++d) {
        k64u l = 0;
        if (!reader.u64(l))
            return kERROR_STREAM;
        lengths[d] = l;
    }
    kSize count = 0;
    kSize bytes = 0;
    // Lengths come from the stream, so the extent and the item count are checked before any
    // storage is requested. A failure here is a stream error, whereas allocate() would report the
    // same bad extent as a parameter error.
    if (!checkedExtent(lengths, dims, kind.size, &count, &bytes) || !itemsFit(reader, kind, count))
        return kERROR_STREAM;
    Array* array = nullptr;
    status = make(&array, type);
    // Zeroing is skipped for plain items because readItems fills the block next.
    if (status > 0)
        status = array->allocate(kind, lengths, false);
    if (status > 0)
        status = readItems(reader, kind, array->data_, count);
    if (status <= 0) {
        delete array;
        return status;
    }
    *object = array;
    return kOK;
}

Array* asArray(kObject handle, kType type)
{
    return as<Array>(handle, type);
}

namespace {

// Registered during static initialisation. The reader callback receives no type, so each array
// type needs its own lambda to supply the tag that fixes the number of dimensions.
DataReaderRegistration g_array1Reader(
    kTYPE_ARRAY1, [](WireReader& r, Data** o) { return Array::read(r, kTYPE_ARRAY1, o); });
DataReaderRegistration g_array2Reader(
    kTYPE_ARRAY2, [](WireReader& r, Data** o) { return Array::read(r, kTYPE_ARRAY2, o); });
DataReaderRegistration g_array3Reader(
    kTYPE_ARRAY3, [](WireReader& r, Data** o) { return Array::read(r, kTYPE_ARRAY3, o); });

// For functions that return a status, so the reason for a rejected handle reaches the caller. The
// value getters below use asArray instead and answer with zero, null or kTYPE_NONE.
kStatus lookup(kObject handle, kType type, Array** array)
{
    return lookupAs(handle, type, array);
}

// `recordSize` is 0 from the plain constructors and the caller's item size from the record ones.
// `lengths` points at the caller's locals, and the lambda captures just that pointer. Storage
// starts zeroed through allocate's default argument.
kStatus constructArray(kObject* handle, kType type, kType itemType, kSize recordSize, const kSize* lengths)
{
    return constructItems<Array>(
        handle, itemType, recordSize,
        [lengths](Array& a, const ItemKind& kind) { return a.allocate(kind, lengths); }, type);
}

kStatus allocArray(kObject handle, kType type, kType itemType, const kSize* lengths)
{
    Array* array = nullptr;
    kStatus status = lookup(handle, type, &array);
    if (status <= 0)
        return status;
    ItemKind kind;
    // Alloc has no item size parameter, so the current item size is offered as the record size. It
    // has to be read before allocate() replaces kind_.
    status = resolveItemKind(itemType, array->kind().size, &kind);
    return status > 0 ? array->allocate(kind, lengths) : status;
}

// The caller keeps ownership of `items` and must keep the memory alive until the array is
// reallocated, attached elsewhere or destroyed.
kStatus attachArray(kObject handle, kType type, void* items, kType itemType, const kSize* lengths)
{
    Array* array = nullptr;
    kStatus status = lookup(handle, type, &array);
    if (status <= 0)
        return status;
    ItemKind kind;
    status = resolveItemKind(itemType, array->kind().size, &kind);
    return status > 0 ? array->attach(items, kind, lengths) : status;
}

kStatus zeroArray(kObject handle, kType type)
{
    Array* array = nullptr;
    const kStatus status = lookup(handle, type, &array);
    if (status > 0)
        array->zero();
    return status;
}

// A dimension the array does not have gives 0, the same answer as a handle that is not of this
// type.
kSize lengthOf(kObject handle, kType type, kSize dimension)
{
    Array* a = asArray(handle, type);
    return a ? a->length(dimension) : 0;
}
kSize countOf(kObject handle, kType type)
{
    Array* a = asArray(handle, type);
    return a ? a->count() : 0;
}
// The pointer is borrowed: a later allocation, attachment or destruction of the array makes it
// stale.
void* dataOf(kObject handle, kType type)
{
    Array* a = asArray(handle, type);
    return a ? a->data() : nullptr;
}
kSize dataSizeOf(kObject handle, kType type)
{
    Array* a = asArray(handle, type);
    return a ? a->dataSize() : 0;
}
kType itemTypeOf(kObject handle, kType type)
{
    Array* a = asArray(handle, type);
    return a ? a->kind().type : kTYPE_NONE;
}
kSize itemSizeOf(kObject handle, kType type)
{
    Array* a = asArray(handle, type);
    return a ? a->kind().size : 0;
}
void* atOf(kObject handle, kType type, const kSize* index)
{
    Array* a = asArray(handle, type);
    return a ? a->at(index) : nullptr;
}

} // namespace
} // namespace corra

using namespace corra;

extern "C" {

// kArray1

kStatus kArray1_Construct(kArray1* array, kType itemType, kSize length)
{
    // The address of the by-value parameter serves as a one-element lengths array.
    return constructArray(array, kTYPE_ARRAY1, itemType, 0, &length);
}
kStatus kArray1_ConstructRecords(kArray1* array, kSize itemSize, kSize length)
{
    return constructArray(array, kTYPE_ARRAY1, kTYPE_RECORD, itemSize, &length);
}
kStatus kArray1_Alloc(kArray1 array, kType itemType, kSize length)
{
    return allocArray(array, kTYPE_ARRAY1, itemType, &length);
}
kStatus kArray1_Attach(kArray1 array, void* items, kType itemType, kSize length)
{
    return attachArray(array, kTYPE_ARRAY1, items, itemType, &length);
}
kStatus kArray1_Zero(kArray1 array)
{
    return zeroArray(array, kTYPE_ARRAY1);
}
kSize kArray1_Count(kArray1 array)
{
    return countOf(array, kTYPE_ARRAY1);
}
// With a single dimension the length equals the item count, so both getters read the same value.
kSize kArray1_Length(kArray1 array)
{
    return countOf(array, kTYPE_ARRAY1);
}
void* kArray1_Data(kArray1 array)
{
    return dataOf(array, kTYPE_ARRAY1);
}
kSize kArray1_DataSize(kArray1 array)
{
    return dataSizeOf(array, kTYPE_ARRAY1);
}
kType kArray1_ItemType(kArray1 array)
{
    return itemTypeOf(array, kTYPE_ARRAY1);
}
kSize kArray1_ItemSize(kArray1 array)
{
    return itemSizeOf(array, kTYPE_ARRAY1);
}
void* kArray1_At(kArray1 array, kSize index)
{
    return atOf(array, kTYPE_ARRAY1, &index);
}
kStatus kArray1_Destroy(kArray1 array)
{
    return kObject_Destroy(array);
}

// kArray2

kStatus kArray2_Construct(kArray2* array, kType itemType, kSize length0, kSize length1)
{
    // Order matters: length0 is the slowest-varying dimension and length1 the contiguous one.
    const kSize lengths[] = { length0, length1 };
    return constructArray(array, kTYPE_ARRAY2, itemType, 0, lengths);
}
kStatus kArray2_ConstructRecords(kArray2* array, kSize itemSize, kSize length0, kSize length1)
{
    const kSize lengths[] = { length0, length1 };
    return constructArray(array, kTYPE_ARRAY2, kTYPE_RECORD, itemSize, lengths);
}
kStatus kArray2_Alloc(kArray2 array, kType itemType, kSize length0, kSize length1)
{
    const kSize lengths[] = { length0, length1 };
    return allocArray(array, kTYPE_ARRAY2, itemType, lengths);
}
kStatus kArray2_Attach(kArray2 array, void* items, kType itemType, kSize length0, kSize length1)
{
    const kSize lengths[] = { length0, length1 };
    return attachArray(array, kTYPE_ARRAY2, items, itemType, lengths);
}
kStatus kArray2_Zero(kArray2 array)
{
    return zeroArray(array, kTYPE_ARRAY2);
}
kSize kArray2_Length(kArray2 array, kSize dimension)
{
    return lengthOf(array, kTYPE_ARRAY2, dimension);
}
kSize kArray2_Count(kArray2 array)
{
    return countOf(array, kTYPE_ARRAY2);
}
void* kArray2_Data(kArray2 array)
{
    return dataOf(array, kTYPE_ARRAY2);
}
kSize kArray2_DataSize(kArray2 array)
{
    return dataSizeOf(array, kTYPE_ARRAY2);
}
kType kArray2_ItemType(kArray2 array)
{
    return itemTypeOf(array, kTYPE_ARRAY2);
}
kSize kArray2_ItemSize(kArray2 array)
{
    return itemSizeOf(array, kTYPE_ARRAY2);
}
void* kArray2_At(kArray2 array, kSize index0, kSize index1)
{
    const kSize index[] = { index0, index1 };
    return atOf(array, kTYPE_ARRAY2, index);
}
kStatus kArray2_Destroy(kArray2 array)
{
    return kObject_Destroy(array);
}

// kArray3

kStatus kArray3_Construct(kArray3* array, kType itemType, kSize length0, kSize length1, kSize length2)
{
    const kSize lengths[] = { length0, length1, length2 };
    return constructArray(array, kTYPE_ARRAY3, itemType, 0, lengths);
}
kStatus kArray3_ConstructRecords(kArray3* array, kSize itemSize, kSize length0, kSize length1, kSize length2)
{
    const kSize lengths[] = { length0, length1, length2 };
    return constructArray(array, kTYPE_ARRAY3, kTYPE_RECORD, itemSize, lengths);
}
kStatus kArray3_Alloc(kArray3 array, kType itemType, kSize length0, kSize length1, kSize length2)
{
    const kSize lengths[] = { length0, length1, length2 };
    return allocArray(array, kTYPE_ARRAY3, itemType, lengths);
}
kStatus kArray3_Attach(
    kArray3 array, void* items, kType itemType, kSize length0, kSize length1, kSize length2)
{
    const kSize lengths[] = { length0, length1, length2 };
    return attachArray(array, kTYPE_ARRAY3, items, itemType, lengths);
}
kStatus kArray3_Zero(kArray3 array)
{
    return zeroArray(array, kTYPE_ARRAY3);
}
kSize kArray3_Length(kArray3 array, kSize dimension)
{
    return lengthOf(array, kTYPE_ARRAY3, dimension);
}
kSize kArray3_Count(kArray3 array)
{
    return countOf(array, kTYPE_ARRAY3);
}
void* kArray3_Data(kArray3 array)
{
    return dataOf(array, kTYPE_ARRAY3);
}
kSize kArray3_DataSize(kArray3 array)
{
    return dataSizeOf(array, kTYPE_ARRAY3);
}
kType kArray3_ItemType(kArray3 array)
{
    return itemTypeOf(array, kTYPE_ARRAY3);
}
kSize kArray3_ItemSize(kArray3 array)
{
    return itemSizeOf(array, kTYPE_ARRAY3);
}
void* kArray3_At(kArray3 array, kSize index0, kSize index1, kSize index2)
{
    // For lengths 2, 3, 4, raising index0 by one moves 12 items, index1 moves 4 and index2 moves
    // 1.
    const kSize index[] = { index0, index1, index2 };
    return atOf(array, kTYPE_ARRAY3, index);
}
kStatus kArray3_Destroy(kArray3 array)
{
    return kObject_Destroy(array);
}

} // extern "C"
