// Helpers shared by the io tests: a temporary folder and whole-object byte comparisons.
#ifndef CORRA_TESTS_IO_SUPPORT_H
#define CORRA_TESTS_IO_SUPPORT_H

#include <corra/corra.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace iotest {

using Bytes = std::vector<k8u>;

// A fresh folder under the temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corra-io-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Owns a Corra object for the length of a test; data objects are disposed of.
struct Owned {
    kObject obj = nullptr;
    Owned() = default;
    explicit Owned(kObject o)
        : obj(o)
    {
    }
    ~Owned() { reset(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    void reset(kObject o = nullptr)
    {
        if (obj) {
            if (kObject_Is(obj, kTYPE_DATA))
                kData_Dispose(obj);
            else
                kObject_Destroy(obj);
        }
        obj = o;
    }
    kObject* out()
    {
        reset();
        return &obj;
    }
    operator kObject() const { return obj; }
};

// The serialised bytes of one object.
inline Bytes serialise(kObject object)
{
    Owned memory, serializer;
    EXPECT_EQ(kMemory_Construct(memory.out(), nullptr, 0), kOK);
    EXPECT_EQ(kSerializer_Construct(serializer.out(), memory), kOK);
    EXPECT_EQ(kSerializer_Write(serializer, object), kOK);
    const auto* data = static_cast<const k8u*>(kMemory_Data(memory));
    return Bytes(data, data + kMemory_Length(memory));
}

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian byte builder for hand-made streams.
struct Builder {
    Bytes bytes;
    template <class T> Builder& put(T v)
    {
        const auto* p = reinterpret_cast<const k8u*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof(T));
        return *this;
    }
    Builder& raw(const Bytes& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    Builder& header(k32u type, k64u length, k16u magic = 0x4F6B, k16u version = 1)
    {
        return put(magic).put(version).put(type).put(length);
    }
};

} // namespace iotest

#endif
