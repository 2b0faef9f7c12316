// Internal object model: every handle is a pointer to a corra::Object.
#ifndef CORRA_SRC_OBJECT_H
#define CORRA_SRC_OBJECT_H

#include <corra/object.h>

#include <atomic>
#include <new>
#include <string>
#include <utility>

namespace corra {

class WireWriter;
class WireReader;

// Live objects and kMalloc blocks, for kHeap_AllocateCount.
extern std::atomic<k64s> g_liveAllocations;

class Object {
public:
    explicit Object(kType type) : type_(type) { g_liveAllocations.fetch_add(1, std::memory_order_relaxed); }
    virtual ~Object()
    {
        magic_ = 0;
        g_liveAllocations.fetch_sub(1, std::memory_order_relaxed);
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    kType type() const { return type_; }
    kObject handle() const { return reinterpret_cast<kObject>(const_cast<Object*>(this)); }
    virtual bool isData() const { return false; }

    // The object behind a handle; null for a null handle or one that is not a live object.
    // Reading the magic of a stray pointer is the point of the check, hence no vptr sanitizing.
    __attribute__((no_sanitize("vptr"))) static Object* from(kObject handle)
    {
        auto* obj = reinterpret_cast<Object*>(handle);
        return (obj && obj->magic_ == kMagic) ? obj : nullptr;
    }

private:
    static constexpr k32u kMagic = 0x4B4F424Au;
    k32u magic_ = kMagic;
    kType type_;
};

// The object behind a handle when it is of type `id` or derives from it, else null.
template <class T>
T* as(kObject handle, kType id)
{
    Object* obj = Object::from(handle);
    return (obj && kType_Is(obj->type(), id)) ? static_cast<T*>(obj) : nullptr;
}

// Base of data objects: labelled, deep-cloned, disposed with what they hold, serialised.
class Data : public Object {
public:
    using Object::Object;
    bool isData() const override { return true; }

    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }

    // An independent deep copy, label included; kERROR_MEMORY when allocation fails.
    virtual kStatus clone(Data** copy) const = 0;
    // Disposes of the objects held as items; called by kData_Dispose before the object is deleted.
    // Types whose destructor already releases everything they own leave it empty.
    virtual void disposeItems() {}
    // Writes the type's payload; framing, type id and label are written by the serializer.
    virtual kStatus write(WireWriter& writer) const = 0;

private:
    std::string label_;
};

static inline Data* asData(kObject handle)
{
    Object* obj = Object::from(handle);
    return (obj && obj->isData()) ? static_cast<Data*>(obj) : nullptr;
}

// Reads one payload of a data type from the serialised form into a new object.
using DataReadFx = kStatus (*)(WireReader& reader, Data** object);
void registerDataReader(kType type, DataReadFx read);
DataReadFx dataReader(kType type);

struct DataReaderRegistration {
    DataReaderRegistration(kType type, DataReadFx read) { registerDataReader(type, read); }
};

// Allocates an object without throwing: kERROR_MEMORY on failure.
template <class T, class... Args>
kStatus make(T** out, Args&&... args)
{
    T* obj = new (std::nothrow) T(std::forward<Args>(args)...);
    *out = obj;
    return obj ? kOK : kERROR_MEMORY;
}

template <class T, class... Args>
kStatus construct(kObject* handle, Args&&... args)
{
    if (!handle)
        return kERROR_PARAMETER;
    T* obj = nullptr;
    kStatus status = make(&obj, std::forward<Args>(args)...);
    *handle = obj ? obj->handle() : nullptr;
    return status;
}

// Copies the label of `from` to a fresh clone; helper for clone() implementations.
template <class T>
kStatus finishClone(const Data& from, T* copy, Data** out)
{
    if (!copy)
        return kERROR_MEMORY;
    copy->setLabel(from.label());
    *out = copy;
    return kOK;
}

} // namespace corra

#endif
