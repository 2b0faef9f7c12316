// Internal base of byte streams (kMemory, kFile, kTcp).
#ifndef CORRA_SRC_STREAM_H
#define CORRA_SRC_STREAM_H

#include "Object.h"

namespace corra {

class Stream : public Object {
public:
    using Object::Object;
    // Exact read: all `size` bytes, or a failure (kERROR_STREAM at the end of the data).
    virtual kStatus read(void* buffer, kSize size) = 0;
    // Writes all bytes or fails.
    virtual kStatus write(const void* buffer, kSize size) = 0;
    virtual kStatus flush() { return kOK; }
};

inline Stream* asStream(kObject handle) { return as<Stream>(handle, kTYPE_STREAM); }

} // namespace corra

#endif
