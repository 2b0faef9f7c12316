// Owner of one platform object: destroys it with kObject_Destroy when replaced or when the
// holder goes, or, for a holder made with kDisposeContents, with kData_Dispose, which frees
// what a container holds too. HandlePtr() lets a ..._Construct call create straight into it.
#ifndef CORRA_OBJECTHOLDER_H
#define CORRA_OBJECTHOLDER_H

#include <corra/object.h>
#include <utility>

class ObjectHolder {
public:
    enum Teardown { kDestroy, kDisposeContents };

    ObjectHolder() = default;
    explicit ObjectHolder(kObject object, Teardown teardown = kDestroy)
        : object_(object)
        , teardown_(teardown)
    {
    }
    explicit ObjectHolder(Teardown teardown)
        : teardown_(teardown)
    {
    }
    ~ObjectHolder() { Reset(kNULL); }

    ObjectHolder(const ObjectHolder&) = delete;
    ObjectHolder& operator=(const ObjectHolder&) = delete;
    ObjectHolder(ObjectHolder&& other) noexcept
        : object_(std::exchange(other.object_, kObject(kNULL)))
        , teardown_(other.teardown_)
    {
    }
    ObjectHolder& operator=(ObjectHolder&& other) noexcept
    {
        if (this != &other) {
            Reset(std::exchange(other.object_, kObject(kNULL)));
            teardown_ = other.teardown_;
        }
        return *this;
    }

    // Destroys the held object, if any, and holds `object` (null empties the holder).
    // Gives the status of that destroy (kOK when nothing was held).
    kStatus Reset(kObject object = kNULL)
    {
        kObject old = std::exchange(object_, object);
        if (!old)
            return kOK;
        return teardown_ == kDisposeContents ? kData_Dispose(old) : kObject_Destroy(old);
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
    Teardown teardown_ = kDestroy;
};

// Empties every holder in order; the first failing status, else kOK.
template <typename... Holders> kStatus ResetAll(Holders&... holders)
{
    kStatus first = kOK;
    for (kStatus status : { holders.Reset()... }) {
        if (status <= 0 && first > 0)
            first = status;
    }
    return first;
}

#endif
