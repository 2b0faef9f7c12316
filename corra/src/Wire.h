// The serialised form of data objects, as seen by the types' codecs.
//
// Every object is framed by the serializer (see corra/serializer.h for the layout);
// a codec only writes and reads its own payload through these two classes.
// All numbers are little-endian. Readers check every length against what remains
// of the payload before they allocate, so a hostile size can never allocate more
// than the bytes that actually arrived. Nested objects cost heap beyond their bytes
// (an empty string: 24 bytes on the wire, about 90 in memory); the serializer charges
// each a fixed amount against an allowance of its top-level object's length plus 1 MiB,
// so one object's memory stays within about twice the bytes received plus that MiB.
#ifndef CORRA_SRC_WIRE_H
#define CORRA_SRC_WIRE_H

#include "Object.h"

#include <cstring>
#include <string>
#include <vector>

namespace corra {

// A block of bytes that the writer references instead of copying: it belongs on the wire right
// before the copied byte at `at` of the buffer.
struct WireSegment {
    kSize at;
    const k8u* data;
    kSize size;
};

// Blocks from this size on are referenced, when the writer was given a segment list.
constexpr kSize kWireExternalBlock = 16 * 1024;

class WireWriter {
public:
    explicit WireWriter(std::vector<k8u>& buffer, std::vector<WireSegment>* segments = nullptr)
        : buffer_(buffer)
        , segments_(segments)
    {
    }

    // Large blocks may be referenced rather than copied: `data` must stay unchanged until the
    // whole object has been written (codecs pass their own object's storage).
    void bytes(const void* data, kSize size)
    {
        if (size == 0)
            return;
        const auto* p = static_cast<const k8u*>(data);
        if (segments_ && size >= kWireExternalBlock) {
            segments_->push_back({ buffer_.size(), p, size });
            external_ += size;
            return;
        }
        // insert, not resize + memcpy: resize would zero-fill every byte first.
        buffer_.insert(buffer_.end(), p, p + size);
    }
    template <class T> void scalar(T value) // the host is little-endian (x86-64, aarch64)
    {
        const auto* p = reinterpret_cast<const k8u*>(&value);
        buffer_.insert(buffer_.end(), p, p + sizeof(T));
    }
    void u8(k8u v) { scalar(v); }
    void u16(k16u v) { scalar(v); }
    void u32(k32u v) { scalar(v); }
    void u64(k64u v) { scalar(v); }
    void i32(k32s v) { scalar(v); }
    void i64(k64s v) { scalar(v); }
    void f32(k32f v) { scalar(v); }
    void f64(k64f v) { scalar(v); }
    // A text: u32 length, then the characters without terminator (always copied).
    void text(const std::string& s)
    {
        u32(static_cast<k32u>(s.size()));
        if (!s.empty())
            buffer_.insert(buffer_.end(), s.begin(), s.end());
    }
    // A nested object (null allowed), framed like a top-level one. Implemented by the serializer.
    kStatus object(kObject obj);

    // Bytes written so far, referenced blocks included.
    kSize size() const { return buffer_.size() + external_; }
    // Where the next copied byte goes in the buffer (for patch).
    kSize offset() const { return buffer_.size(); }
    // Overwrites bytes already copied into the buffer at `offset`.
    void patch(kSize offset, const void* data, kSize size)
    {
        std::memcpy(buffer_.data() + offset, data, size);
    }
    std::vector<k8u>& buffer() { return buffer_; }

private:
    std::vector<k8u>& buffer_;
    std::vector<WireSegment>* segments_;
    kSize external_ = 0;
};

class WireReader {
public:
    WireReader(const k8u* data, kSize size, int depth = 0)
        : at_(data)
        , end_(data + size)
        , depth_(depth)
    {
    }

    kSize remaining() const { return static_cast<kSize>(end_ - at_); }
    bool failed() const { return failed_; }
    int depth() const { return depth_; }

    // True when count items of itemSize bytes remain; guards every allocation.
    bool has(k64u count, k64u itemSize) const
    {
        if (failed_)
            return false;
        if (itemSize != 0 && count > remaining() / itemSize)
            return false;
        return true;
    }
    bool bytes(void* out, kSize size)
    {
        if (failed_ || size > remaining())
            return fail();
        if (size)
            std::memcpy(out, at_, size);
        at_ += size;
        return true;
    }
    // Borrows `size` bytes of the payload in place.
    const k8u* view(kSize size)
    {
        if (failed_ || size > remaining()) {
            fail();
            return nullptr;
        }
        const k8u* p = at_;
        at_ += size;
        return p;
    }
    template <class T> bool scalar(T& value) { return bytes(&value, sizeof(T)); }
    bool u8(k8u& v) { return scalar(v); }
    bool u16(k16u& v) { return scalar(v); }
    bool u32(k32u& v) { return scalar(v); }
    bool u64(k64u& v) { return scalar(v); }
    bool i32(k32s& v) { return scalar(v); }
    bool i64(k64s& v) { return scalar(v); }
    bool f32(k32f& v) { return scalar(v); }
    bool f64(k64f& v) { return scalar(v); }
    bool text(std::string& s)
    {
        k32u n = 0;
        if (!u32(n) || n > remaining())
            return fail();
        s.assign(reinterpret_cast<const char*>(at_), n);
        at_ += n;
        return true;
    }
    // A nested object written by WireWriter::object; null when a null was written.
    // Implemented by the serializer (bounds the nesting depth).
    kStatus object(kObject* obj);

    bool fail()
    {
        failed_ = true;
        return false;
    }

private:
    const k8u* at_;
    const k8u* end_;
    int depth_;
    bool failed_ = false;
};

} // namespace corra

#endif
