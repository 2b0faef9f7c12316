// Streams with a position: kMemory and kFile. The serializer and the archive reader use it to
// check a claimed length against what remains before allocating, and to put the position back
// to the start of an object that failed to parse.
#ifndef CORRA_SRC_SEEKABLESTREAM_H
#define CORRA_SRC_SEEKABLESTREAM_H

#include "Stream.h"

namespace corra {

class SeekableStream : public Stream {
public:
    using Stream::Stream;
    virtual k64u position() const = 0;
    virtual kStatus seek(k64u position) = 0;
    virtual k64u length() const = 0;
    // Bytes left to read from the position.
    k64u remaining() const
    {
        const k64u at = position(), end = length();
        return at < end ? end - at : 0;
    }
    // The next `size` bytes in place, when the stream holds them in memory; else null.
    virtual const k8u* peek(kSize size) const { return nullptr; }
};

inline SeekableStream* asSeekable(kObject handle)
{
    Object* obj = Object::from(handle);
    if (!obj || !(kType_Is(obj->type(), kTYPE_MEMORY) || kType_Is(obj->type(), kTYPE_FILE)))
        return nullptr;
    return static_cast<SeekableStream*>(obj);
}

} // namespace corra

#endif
