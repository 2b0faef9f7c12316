#include "Stream.h"

#include <corra/stream.h>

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

kStatus kStream_Flush(kStream stream)
{
    Stream* s = asStream(stream);
    return s ? s->flush() : kERROR_HANDLE;
}

} // extern "C"
