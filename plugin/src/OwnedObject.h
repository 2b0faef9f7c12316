// Scope owner of one platform object inside the plug-in's plain functions: destroys it on every early
// return unless it was released (handed to a list, a result, the engine).
#ifndef TAVINAPP_OWNEDOBJECT_H
#define TAVINAPP_OWNEDOBJECT_H

#include <corra/object.h>
#include <utility>

class OwnedObject {
public:
    OwnedObject() = default;
    explicit OwnedObject(kObject object)
        : object_(object)
    {
    }
    ~OwnedObject() { Reset(); }
    OwnedObject(const OwnedObject&) = delete;
    OwnedObject& operator=(const OwnedObject&) = delete;

    // Destroys what is held; the first failing status of that destroy is returned.
    kStatus Reset()
    {
        kObject old = std::exchange(object_, kObject(kNULL));
        return old ? kObject_Destroy(old) : kOK;
    }
    kObject Release() { return std::exchange(object_, kObject(kNULL)); }
    kObject Get() const { return object_; }
    operator kObject() const { return object_; }
    // For the platform's constructors, which write the new handle here.
    kObject* Out()
    {
        Reset();
        return &object_;
    }

private:
    kObject object_ = kNULL;
};

// Destroys objects that were made but not sent, in order; the first failing status, else kOK.
inline kStatus DisposeUnsent(OwnedObject& first, OwnedObject& second)
{
    kStatus a = first.Reset();
    kStatus b = second.Reset();
    if (a <= 0)
        return a;
    return b <= 0 ? b : kOK;
}

#endif
