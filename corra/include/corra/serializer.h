/*
 * Corra: kSerializer writes and reads whole data objects over any stream (kMemory, kFile, kTcp).
 *
 * The serialised form, shared by every program, channel and stored file (view files,
 * capture files). All numbers are little-endian with fixed widths; nothing is padded.
 *
 *   object  := header payload
 *   header  := u16 magic 0x4F6B (the bytes "kO")
 *              u16 version (1)
 *              u32 type id (0 = null object: payload length 0, no payload)
 *              u64 payload length in bytes
 *   payload := label body
 *   label   := u32 length, then that many bytes (no terminator)
 *   body    := the type's own fields; a nested object is a whole `object` again.
 *
 * Bodies of the types declared in corra/result.h:
 *   kResult (44): i64 id, u32 attribute count, that many i64 attributes,
 *                 u32 item count, that many objects (null allowed).
 *   kMsg (96):    the stamp as five u64 (frame, time, position, temperature, inputs),
 *                 then one object (the data, null allowed).
 * Other data types describe their bodies with their own declarations.
 *
 * Objects follow each other on a stream with nothing between them; there is no stream header.
 * A reader refuses, without allocating for it: a bad magic, a newer version (kERROR_VERSION),
 * an unknown or non-data type (kERROR_TYPE), a payload longer than kSERIALIZER_MAX_OBJECT_SIZE
 * or than what remains of the enclosing object, a top-level object larger than the reading
 * serializer's own limit (kSerializer_SetMaxObjectSize, told from its header alone; on a
 * socket such an object, like one of an unknown type, is read past in small pieces), nesting
 * deeper than kSERIALIZER_MAX_DEPTH, a body that does not fill its payload exactly, any count
 * or dimension that the remaining bytes cannot hold, and more nested objects than one per 96
 * bytes of the top-level payload (plus about 11,000), so that decoded objects take at most
 * about twice the bytes received. Over a socket the receive buffer grows only as bytes
 * actually arrive.
 */
#ifndef CORRA_SERIALIZER_H
#define CORRA_SERIALIZER_H

#include <corra/types.h>

CORRA_EXTERN_C_BEGIN

#define kSERIALIZER_VERSION 1
/* Largest payload of one top-level object. */
#define kSERIALIZER_MAX_OBJECT_SIZE ((k64u)1 << 30)
/* Deepest nesting of objects inside a top-level object. */
#define kSERIALIZER_MAX_DEPTH 32
/* Longest label. */
#define kSERIALIZER_MAX_LABEL 65535

/* A serializer over `stream`; it does not own the stream (destroy the serializer first). */
kFx(kStatus) kSerializer_Construct(kSerializer* serializer, kStream stream);
/* The two-step form; kSerializer_Release then kSerializer_Init resets a serializer onto a stream. */
kFx(kStatus) kSerializer_Create(kSerializer* serializer);
kFx(kStatus) kSerializer_Init(kSerializer serializer, kStream stream);
/* Detaches from the stream and drops every buffer; the serializer keeps no read-ahead. */
kFx(kStatus) kSerializer_Release(kSerializer serializer);

/* Writes one object with everything it holds (labels included) in one stream write, then flushes. */
kFx(kStatus) kSerializer_Write(kSerializer serializer, kObject object);
/* Reads one whole object and returns it as a new object owned by the caller (null when a null was
 * written). Reads exactly the object's bytes. On any failure `*object` is null and nothing is
 * left allocated; on a kMemory or kFile the position is put back to the start of the object. */
kFx(kStatus) kSerializer_Read(kSerializer serializer, kObject* object);
/* True once a read from a stream that cannot seek back (a socket) failed inside an object: a bad
 * header, a stall, a cut or a lack of memory part-way, also while passing over an object refused
 * for its size or type. The stream's next bytes are not an object's start, so every later read
 * fails at once (kERROR_STREAM) until kSerializer_Init puts the serializer on a stream again; the
 * peer should be dropped. A single object that arrived whole but does not decode, and one that
 * was read past, leave the serializer in step. */
kFx(kBool) kSerializer_OutOfStep(kSerializer serializer);
/* Largest whole top-level object (its 16-byte header included) that kSerializer_Read takes;
 * 0 restores the default, kSERIALIZER_MAX_OBJECT_SIZE of payload. A larger object is refused
 * from its header alone and nothing is allocated for it: the read fails with kERROR_STREAM.
 * On a socket its payload is read past in pieces of at most 4 KiB, each bounded by the socket's
 * read time-out like any other read, and the serializer stays in step for the next object;
 * a peer that stalls or leaves part-way fails that read as it would inside any object
 * (kERROR_TIMEOUT, kERROR_STREAM) and leaves the stream out of step. A kMemory or kFile is left at
 * the object's start. Kept across kSerializer_Release and kSerializer_Init. A size below the
 * header's is kERROR_PARAMETER. */
kFx(kStatus) kSerializer_SetMaxObjectSize(kSerializer serializer, k64u size_bytes);
/* The limit kSerializer_SetMaxObjectSize set, header included (0 for a null handle). */
kFx(k64u) kSerializer_MaxObjectSize(kSerializer serializer);
/* The whole size (header included) that the object refused by the last kSerializer_Read
 * announced, when that read failed for the object's size; else 0. Reads refused while the
 * stream is out of step leave it as it was. */
kFx(k64u) kSerializer_RefusedSize(kSerializer serializer);
/* Flushes the stream (writes are already complete when kSerializer_Write returns). */
kFx(kStatus) kSerializer_Flush(kSerializer serializer);

CORRA_EXTERN_C_END

#endif
