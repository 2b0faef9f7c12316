// Internal base of byte streams (kMemory, kFile, kTcp).
#ifndef CORRA_SRC_STREAM_H
#define CORRA_SRC_STREAM_H

#include "Object.h"

#include <sys/uio.h>

namespace corra {

class Stream : public Object {
public:
    using Object::Object;
    // Exact read: all `size` bytes, or a failure (kERROR_STREAM at the end of the data).
    virtual kStatus read(void* buffer, kSize size) = 0;
    // Writes all bytes or fails.
    virtual kStatus write(const void* buffer, kSize size) = 0;
    virtual kStatus flush() { return kOK; }
    // Writes the parts in order, as if joined into one write. `parts` may be changed on the way.
    // Streams that can hand all parts to the system at once override this.
    virtual kStatus writeGather(iovec* parts, kSize count)
    {
        for (kSize i = 0; i < count; ++i) {
            const kStatus status = write(parts[i].iov_base, parts[i].iov_len);
            if (status <= 0)
                return status;
        }
        return kOK;
    }
};

// Moves past `n` bytes that a gathered write took; returns the parts still (partly) unwritten.
inline kSize skipWritten(iovec*& parts, kSize count, kSize n)
{
    while (count > 0 && n >= parts->iov_len) {
        n -= parts->iov_len;
        ++parts;
        --count;
    }
    if (count > 0 && n > 0) {
        parts->iov_base = static_cast<char*>(parts->iov_base) + n;
        parts->iov_len -= n;
    }
    return count;
}

inline Stream* asStream(kObject handle) { return as<Stream>(handle, kTYPE_STREAM); }

} // namespace corra

#endif
