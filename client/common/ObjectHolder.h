// Owner of one platform object: destroys it with kObject_Destroy when replaced or
// when the holder goes. HandlePtr() lets a ..._Construct call create straight into it.
#ifndef TAVIN_COMMON_OBJECTHOLDER_H
#define TAVIN_COMMON_OBJECTHOLDER_H

#include <corra/object.h>
#include <utility>

class ObjectHolder {
public:
    ObjectHolder() = default;
    explicit ObjectHolder(kObject object)
        : object_(object)
    {
    }
    ~ObjectHolder() { Reset(kNULL); }

    ObjectHolder(const ObjectHolder&) = delete;
    ObjectHolder& operator=(const ObjectHolder&) = delete;
    ObjectHolder(ObjectHolder&& other) noexcept
        : object_(std::exchange(other.object_, kObject(kNULL)))
    {
    }
    ObjectHolder& operator=(ObjectHolder&& other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.object_, kObject(kNULL)));
        return *this;
    }

    // Destroys the held object, if any, and holds `object` (null empties the holder).
    void Reset(kObject object = kNULL)
    {
        kObject old = std::exchange(object_, object);
        if (old)
            kObject_Destroy(old);
    }

    // Gives the object up without destroying it.
    kObject Release() { return std::exchange(object_, kObject(kNULL)); }

    bool IsValid() const { return object_ != kNULL; }
    kObject Get() const { return object_; }
    operator kObject() const { return object_; }

    // The address of the held handle, for the platform's constructors. Anything held
    // is destroyed first, so the new object never leaks the old one.
    kObject* HandlePtr()
    {
        Reset(kNULL);
        return &object_;
    }

private:
    kObject object_ = kNULL;
};

#endif
