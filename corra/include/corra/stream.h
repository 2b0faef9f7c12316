/* Corra: byte streams. kMemory, kFile and kTcp are streams. */
#ifndef CORRA_STREAM_H
#define CORRA_STREAM_H

#include <corra/types.h>

CORRA_EXTERN_C_BEGIN

/* Exact read: blocks until `size` bytes have arrived, or fails (kERROR_STREAM at the end of data). */
kFx(kStatus) kStream_Read(kStream stream, void* buffer, kSize size);
/* Writes every byte or fails. */
kFx(kStatus) kStream_Write(kStream stream, const void* buffer, kSize size);
kFx(kStatus) kStream_Flush(kStream stream);

/* One piece of a gathered write. */
typedef struct {
    const void* data;
    kSize size;
} kStreamPart;
/* Writes the parts in order, as kStream_Write of them joined would; a socket takes them all in
 * one system call where it can. */
kFx(kStatus) kStream_WriteParts(kStream stream, const kStreamPart* parts, kSize count);

CORRA_EXTERN_C_END

#endif
