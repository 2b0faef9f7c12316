/*
 * C entry points that turn a handle into a Stream and forward to its virtual read, write,
 * writeGather or flush. A bad handle, or a null buffer with a non-zero size, is refused before the
 * stream is called. Zero-size reads and writes succeed without reaching it.
 */
#include "Stream.h"

#include <corra/stream.h>
#include <new>
#include <vector>

using namespace corra;

extern "C" {

kStatus kStream_Read(kStream stream, void* buffer, kSize size)
{
    Stream* s = asStream(stream);
    if (!s)
        return kERROR_HANDLE;
    if (size && !buffer)
        return kERROR_PARAMETER;
    return size ? s->read(buffer, size) : kOK;
}

kStatus kStream_Write(kStream stream, const void* buffer, kSize size)
{
    Stream* s = asStream(stream);
    if (!s)
        return kERROR_HANDLE;
    if (size && !buffer)
        return kERROR_PARAMETER;
    return size ? s->write(buffer, size) : kOK;
}

kStatus kStream_WriteParts(kStream stream, const kStreamPart* parts, kSize count)
{
    Stream* s = asStream(stream);
    if (!s)
        return kERROR_HANDLE;
    if (count && !parts)
        return kERROR_PARAMETER;
    constexpr kSize kOnStack = 64;
    iovec local[kOnStack];
    std::vector<iovec> many;
    iovec* vec = local;
    // Up to 64 parts use the stack array; from 65 on the vector is needed, and its allocation can
    // fail.
    if (count > kOnStack) {
        try {
            many.resize(count);
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        }
        vec = many.data();
    }
    // All parts are checked before the write starts, so a null part at index 5 means that none is
    // sent.
    for (kSize i = 0; i < count; ++i) {
        if (parts[i].size && !parts[i].data)
            return kERROR_PARAMETER;
        vec[i].iov_base = const_cast<void*>(parts[i].data);
        vec[i].iov_len = parts[i].size;
    }
    // writeGather may change the vector it gets; this is a copy, so the caller's parts keep their
    // values.
    return s->writeGather(vec, count);
}

kStatus kStream_Flush(kStream stream)
{
    Stream* s = asStream(stream);
    return s ? s->flush() : kERROR_HANDLE;
}

} // extern "C"
