/*
 * Implements two serialisable data objects: one holds an id, 64-bit attributes and a list of owned
 * objects, the other a stamp and a single owned object. Their write methods emit the fields in a
 * fixed order, and the static read functions, found through the registered type, rebuild them in
 * that same order, with nested objects going back through the serializer. The exported C functions
 * turn a handle into the object and work on its members. Setters take ownership of the object
 * passed in, and a half-built object is deleted on failure so that its destructor disposes of what
 * it already holds.
 */
#include "Result.h"

#include "Serializer.h"
#include "Wire.h"

#include <corra/result.h>
#include <new>

namespace corra {

namespace {
// Smallest serialised item: a null object's header.
constexpr k64u kMinItemSize = kObjectHeaderSize;

// Registered during static initialisation. Writing depends on these entries as well, because
// encodeObject refuses a type that has no reader.
const DataReaderRegistration g_resultReader(kTYPE_RESULT, &Result::read);
const DataReaderRegistration g_msgReader(kTYPE_MSG, &Msg::read);
} // namespace

// Leaves the list empty, so a later call, such as the one from the destructor, cannot dispose of
// the same handles twice.
void Result::disposeAll()
{
    for (kObject item : items_)
        kData_Dispose(item);
    items_.clear();
}

kStatus Result::init(k64s id, kSize attrCount, kSize itemCount)
{
    try {
        // Both new vectors are built before the old content is touched, so a failed allocation
        // changes nothing. Attributes start at 0 and items at null.
        std::vector<k64s> attrs(attrCount, 0);
        std::vector<kObject> items(itemCount, nullptr);
        // Must come before the swap: afterwards the old handles would sit in a local vector, which
        // frees its storage but does not dispose of them.
        disposeAll();
        id_ = id;
        attrs_.swap(attrs);
        items_.swap(items);
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
    return kOK;
}

void Result::swap(Result& other)
{
    std::swap(id_, other.id_);
    attrs_.swap(other.attrs_);
    items_.swap(other.items_);
    // Copied out first because the next line overwrites the other label.
    std::string label = other.label();
    other.setLabel(this->label());
    setLabel(std::move(label));
}

kStatus Result::clone(Data** copy) const
{
    Result* r = new (std::nothrow) Result;
    if (!r)
        return kERROR_MEMORY;
    kStatus status = r->init(id_, attrs_.size(), items_.size());
    if (status > 0) {
        // init has already sized this vector, so the assignment needs no new memory.
        r->attrs_ = attrs_;
        // Deep copy, stopping at the first failure. Slots not reached are still null, so deleting
        // the partial copy disposes only of clones made here.
        for (kSize i = 0; status > 0 && i < items_.size(); ++i)
            status = kData_Clone(&r->items_[i], items_[i]);
    }
    if (status <= 0) {
        delete r;
        return status;
    }
    return finishClone(*this, r, copy);
}

kStatus Result::write(WireWriter& writer) const
{
    // Counts travel as 32-bit numbers; a larger one would be cut short by the casts below. Checked
    // before anything is written.
    if (attrs_.size() > UINT32_MAX || items_.size() > UINT32_MAX)
        return kERROR_PARAMETER;
    // The order here is the format that read expects. Two attributes and no items take 8 + 4 + 16
    // + 4 = 32 bytes.
    writer.i64(id_);
    writer.u32(static_cast<k32u>(attrs_.size()));
    writer.bytes(attrs_.data(), attrs_.size() * sizeof(k64s));
    writer.u32(static_cast<k32u>(items_.size()));
    for (kObject item : items_) {
        const kStatus status = writer.object(item);
        if (status <= 0)
            return status;
    }
    return kOK;
}

kStatus Result::read(WireReader& reader, Data** object)
{
    k64s id = 0;
    k32u attrCount = 0;
    // The claimed count is checked against the bytes left before resize allocates for it.
    if (!reader.i64(id) || !reader.u32(attrCount) || !reader.has(attrCount, sizeof(k64s)))
        return kERROR_STREAM;
    Result* r = new (std::nothrow) Result;
    if (!r)
        return kERROR_MEMORY;
    r->id_ = id;
    kStatus status = kOK;
    try {
        r->attrs_.resize(attrCount);
        k32u itemCount = 0;
        // An item takes at least a header, so an item count too large for the remaining bytes is
        // refused before reserve.
        if (!reader.bytes(r->attrs_.data(), attrCount * sizeof(k64s)) || !reader.u32(itemCount)
            || !reader.has(itemCount, kMinItemSize)) {
            status = kERROR_STREAM;
        } else {
            r->items_.reserve(itemCount);
            for (k32u i = 0; status > 0 && i < itemCount; ++i) {
                kObject item = nullptr;
                status = reader.object(&item);
                // The space is already reserved, so push_back cannot throw and lose the item just
                // read.
                if (status > 0)
                    r->items_.push_back(item);
            }
        }
    } catch (const std::exception&) {
        status = kERROR_MEMORY;
    }
    // Deleting the object also disposes of the items read so far; the output is left untouched.
    if (status <= 0) {
        delete r;
        return status;
    }
    *object = r;
    return kOK;
}

kStatus Msg::clone(Data** copy) const
{
    Msg* m = new (std::nothrow) Msg;
    if (!m)
        return kERROR_MEMORY;
    m->stamp_ = stamp_;
    // The payload is cloned too, so the two messages never dispose of the same object.
    const kStatus status = kData_Clone(&m->data_, data_);
    if (status <= 0) {
        delete m;
        return status;
    }
    return finishClone(*this, m, copy);
}

kStatus Msg::write(WireWriter& writer) const
{
    // Five 8-byte stamp fields, 40 bytes in all, come before the nested object; read must follow
    // the same order.
    writer.u64(stamp_.frame);
    writer.u64(stamp_.time);
    writer.i64(stamp_.position);
    writer.i64(stamp_.temperature);
    writer.u64(stamp_.inputs);
    return writer.object(data_);
}

kStatus Msg::read(WireReader& reader, Data** object)
{
    kStamp stamp {};
    if (!reader.u64(stamp.frame) || !reader.u64(stamp.time) || !reader.i64(stamp.position)
        || !reader.i64(stamp.temperature) || !reader.u64(stamp.inputs))
        return kERROR_STREAM;
    // Until the message takes it over, this local is the sole owner, hence the explicit dispose
    // when the allocation fails.
    kObject data = nullptr;
    const kStatus status = reader.object(&data);
    if (status <= 0)
        return status;
    Msg* m = new (std::nothrow) Msg;
    if (!m) {
        kData_Dispose(data);
        return kERROR_MEMORY;
    }
    m->stamp_ = stamp;
    m->data_ = data;
    *object = m;
    return kOK;
}

} // namespace corra

using namespace corra;

extern "C" {

kStatus kResult_Create(kResult* result)
{
    return construct<Result>(result);
}

kStatus kResult_Init(kResult result, k64s id, kSize attrCount, kSize itemCount)
{
    Result* r = asResult(result);
    // A null handle gives kERROR_HANDLE and one of another type kERROR_TYPE; the setters below do
    // the same.
    return r ? r->init(id, attrCount, itemCount) : (result ? kERROR_TYPE : kERROR_HANDLE);
}

kStatus kResult_Construct(kResult* result, k64s id, kSize attrCount, kSize itemCount)
{
    if (!result)
        return kERROR_PARAMETER;
    *result = nullptr;
    Result* r = nullptr;
    if (make(&r) != kOK)
        return kERROR_MEMORY;
    const kStatus status = r->init(id, attrCount, itemCount);
    if (status <= 0) {
        delete r;
        return status;
    }
    *result = r->handle();
    return kOK;
}

k64s kResult_Id(kResult result)
{
    Result* r = asResult(result);
    return r ? r->id_ : 0;
}

kStatus kResult_SetId(kResult result, k64s id)
{
    Result* r = asResult(result);
    if (!r)
        return result ? kERROR_TYPE : kERROR_HANDLE;
    r->id_ = id;
    return kOK;
}

kSize kResult_AttrCount(kResult result)
{
    Result* r = asResult(result);
    return r ? r->attrs_.size() : 0;
}

k64s kResult_Attr(kResult result, kSize index)
{
    Result* r = asResult(result);
    // An index out of range and a wrong handle both give 0, which is also a valid attribute value.
    return (r && index < r->attrs_.size()) ? r->attrs_[index] : 0;
}

kStatus kResult_SetAttr(kResult result, kSize index, k64s value)
{
    Result* r = asResult(result);
    if (!r)
        return result ? kERROR_TYPE : kERROR_HANDLE;
    if (index >= r->attrs_.size())
        return kERROR_PARAMETER;
    r->attrs_[index] = value;
    return kOK;
}

kSize kResult_ItemCount(kResult result)
{
    Result* r = asResult(result);
    return r ? r->items_.size() : 0;
}

kObject kResult_Item(kResult result, kSize index)
{
    Result* r = asResult(result);
    // The result keeps ownership, so the caller must not dispose of the returned object.
    return (r && index < r->items_.size()) ? r->items_[index] : nullptr;
}

kStatus kResult_SetItem(kResult result, kSize index, kObject item)
{
    Result* r = asResult(result);
    if (!r)
        return result ? kERROR_TYPE : kERROR_HANDLE;
    if (index >= r->items_.size())
        return kERROR_PARAMETER;
    // Null is allowed and empties the slot. Ownership passes only on success; after an error the
    // caller still owns the item.
    if (item && !asData(item))
        return kERROR_TYPE;
    // Setting the handle already stored must do nothing, or the slot would keep an object that was
    // just disposed of.
    if (r->items_[index] != item) {
        kData_Dispose(r->items_[index]);
        r->items_[index] = item;
    }
    return kOK;
}

kStatus kResult_Parse(kResult result, kSerializer serializer)
{
    Result* r = asResult(result);
    if (!r)
        return result ? kERROR_TYPE : kERROR_HANDLE;
    kObject read = nullptr;
    const kStatus status = kSerializer_Read(serializer, &read);
    if (status <= 0)
        return status;
    Result* parsed = asResult(read);
    // A null object reads successfully but is not a result, so it ends here as well.
    if (!parsed) {
        kData_Dispose(read);
        return kERROR_TYPE;
    }
    // The new content is swapped in only after a complete read, so the failures above leave the
    // caller's result unchanged.
    r->swap(*parsed);
    delete parsed; // holds the old content now
    return kOK;
}

kStatus kResult_Format(kResult result, kSerializer serializer)
{
    if (!asResult(result))
        return result ? kERROR_TYPE : kERROR_HANDLE;
    return kSerializer_Write(serializer, result); // flushes
}

kStatus kMsg_Construct(kMsg* msg, const kStamp* stamp, kObject data)
{
    if (!msg)
        return kERROR_PARAMETER;
    *msg = nullptr;
    // Checked before anything is created; on an error the caller still owns the data.
    if (data && !asData(data))
        return kERROR_TYPE;
    Msg* m = nullptr;
    if (make(&m) != kOK)
        return kERROR_MEMORY;
    if (stamp)
        m->stamp_ = *stamp;
    m->data_ = data;
    *msg = m->handle();
    return kOK;
}

kObject kMsg_Data(kMsg msg)
{
    Msg* m = asMsg(msg);
    return m ? m->data_ : nullptr;
}

kStatus kMsg_SetData(kMsg msg, kObject data)
{
    Msg* m = asMsg(msg);
    if (!m)
        return msg ? kERROR_TYPE : kERROR_HANDLE;
    if (data && !asData(data))
        return kERROR_TYPE;
    // Skips the dispose when the same handle is set again, as in kResult_SetItem.
    if (m->data_ != data) {
        kData_Dispose(m->data_);
        m->data_ = data;
    }
    return kOK;
}

const kStamp* kMsg_Stamp(kMsg msg)
{
    Msg* m = asMsg(msg);
    // Points into the message, so it is valid only while the message lives and shows later
    // kMsg_SetStamp changes.
    return m ? &m->stamp_ : nullptr;
}

kStatus kMsg_SetStamp(kMsg msg, const kStamp* stamp)
{
    Msg* m = asMsg(msg);
    if (!m)
        return msg ? kERROR_TYPE : kERROR_HANDLE;
    // A null stamp resets the fields to zero.
    m->stamp_ = stamp ? *stamp : kStamp {};
    return kOK;
}

} // extern "C"
