// Helpers shared by the imaging tests: object ownership, serialised bytes, hand-made frames.
#ifndef CORRA_TESTS_IMAGING_SUPPORT_H
#define CORRA_TESTS_IMAGING_SUPPORT_H

#include <corra/corra.h>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace imgtest {

using Bytes = std::vector<k8u>;

// Owns a Corra object for the length of a test; data objects are disposed of.
struct Owned {
    kObject obj = nullptr;
    Owned() = default;
    // Explicit, so that a borrowed handle cannot turn into an owner unnoticed and be released.
    explicit Owned(kObject o)
        : obj(o)
    {
    }
    ~Owned() { reset(); }
    // Two owners of one handle would release it twice.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    // The old object is released before the new handle is stored, so the object already held must
    // not be passed in.
    void reset(kObject o = nullptr)
    {
        if (obj)
            kObject_Is(obj, kTYPE_DATA) ? kData_Dispose(obj) : kObject_Destroy(obj);
        obj = o;
    }
    // Releases the old object first, so one holder can serve a series of constructions without
    // leaking.
    kObject* out()
    {
        reset();
        return &obj;
    }
    // The caller takes over the object, and the destructor then finds nothing to release.
    kObject release()
    {
        kObject o = obj;
        obj = nullptr;
        return o;
    }
    operator kObject() const { return obj; }
};

// The bytes are copied out before the holders end. The serializer, declared last, is destroyed
// before the memory it writes to.
inline Bytes serialise(kObject object)
{
    Owned memory, serializer;
    EXPECT_EQ(kMemory_Construct(memory.out(), nullptr, 0), kOK);
    EXPECT_EQ(kSerializer_Construct(serializer.out(), memory), kOK);
    EXPECT_EQ(kSerializer_Write(serializer, object), kOK);
    const auto* data = static_cast<const k8u*>(kMemory_Data(memory));
    return Bytes(data, data + kMemory_Length(memory));
}

// A status above zero means success; the first failure skips the remaining steps and is returned.
inline kStatus deserialise(Bytes bytes, kObject* object)
{
    Owned memory, serializer;
    kStatus status = kMemory_Construct(memory.out(), bytes.data(), bytes.size());
    if (status > 0)
        status = kSerializer_Construct(serializer.out(), memory);
    if (status > 0)
        status = kSerializer_Read(serializer, object);
    return status;
}

// Builds a little-endian payload by hand.
class Body {
public:
    // Each call appends and returns the same Body for chaining. Numbers are copied as they lie in
    // memory, so the order is that of the host.
    Body& u8(k8u v) { return raw(&v, 1); }
    Body& u32(k32u v) { return raw(&v, 4); }
    Body& i32(k32s v) { return raw(&v, 4); }
    Body& f32(k32f v) { return raw(&v, 4); }
    Body& u64(k64u v) { return raw(&v, 8); }
    Body& f64(k64f v) { return raw(&v, 8); }
    // A 32-bit length, then the characters without a terminator.
    Body& text(const std::string& s) { return u32(static_cast<k32u>(s.size())).raw(s.data(), s.size()); }
    Body& raw(const void* p, kSize n)
    {
        const auto* b = static_cast<const k8u*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    Body& append(const Bytes& more) { return raw(more.data(), more.size()); }
    Bytes bytes;
};

// A whole serialised object: header, empty label, body.
inline Bytes frame(kType type, const Bytes& body)
{
    // The 64-bit size counts what follows it: 4 bytes of empty label plus the body, so a 13-byte
    // body gives 17.
    Body b;
    b.raw("\x6B\x4F", 2)
        .raw("\x01\x00", 2)
        .u32(static_cast<k32u>(type))
        .u64(4 + body.size())
        .u32(0)
        .append(body);
    return b.bytes;
}

inline std::string goldenPath(const char* name)
{
    return (std::filesystem::path(TEST_SOURCE_DIR) / "golden" / name).string();
}

} // namespace imgtest

#endif
