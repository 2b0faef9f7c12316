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

CORRA_EXTERN_C_END

#endif
