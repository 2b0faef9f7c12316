/*
 * Corra: kArchive, a self-delimiting package of named byte entries (the simulator's backup).
 *
 * Form (little-endian):
 *   u32 magic "kARC", u32 version (1), u32 entry count, u64 total size in bytes (all of it);
 *   per entry: u32 name length, the name's bytes (no terminator), 16 info bytes,
 *              u64 data size, the data;
 *   u32 CRC-32 (IEEE) of every byte before it.
 * A reader knows the archive's end from its header and reads nothing beyond it. Every length is
 * checked against the declared total before it allocates, and the total, names and entry counts
 * are bounded below; a damaged or truncated archive fails as a whole and leaves the kArchive empty.
 * A reader also refuses a name holding a NUL byte and two entries of the same name, so every
 * entry read is one distinct C string. */
#ifndef CORRA_ARCHIVE_H
#define CORRA_ARCHIVE_H

#include <corra/types.h>

CORRA_EXTERN_C_BEGIN

#define kARCHIVE_INFO_SIZE 16
#define kARCHIVE_MAX_NAME 4096
#define kARCHIVE_MAX_ENTRIES 65536
#define kARCHIVE_MAX_SIZE ((k64u)1 << 32)

/* An empty archive. */
kFx(kStatus) kArchive_Construct(kArchive* archive);
/* Adds an entry holding a copy of `size` bytes of `data`; `info` (16 bytes, zeros when null) is
 * stored with it. The name is kept byte for byte; names must be distinct for the archive to read. */
kFx(kStatus)
    kArchive_AddData(kArchive archive, const void* data, k64u size, const kChar* name, const void* info);
/* Adds an entry holding the current bytes of the file at `path`. */
kFx(kStatus) kArchive_AddFile(kArchive archive, const kChar* path, const kChar* name);
/* Entries in the order they were added (or read). */
kFx(kSize) kArchive_Count(kArchive archive);
/* Entry `index`'s name, size, data and 16 info bytes; "", 0 or null when out of range. */
kFx(const kChar*) kArchive_FileName(kArchive archive, kSize index);
kFx(k64u) kArchive_FileSize(kArchive archive, kSize index);
kFx(const void*) kArchive_FileData(kArchive archive, kSize index);
kFx(const void*) kArchive_FileInfo(kArchive archive, kSize index);
/* Exactly the number of bytes that kArchive_Write writes. */
kFx(k64u) kArchive_Size(kArchive archive);
/* Writes the archive to `stream` and flushes. */
kFx(kStatus) kArchive_Write(kArchive archive, kStream stream);
/* Replaces the content with one archive read from `stream`, reading exactly its bytes. */
kFx(kStatus) kArchive_Read(kArchive archive, kStream stream);
/* Removes every entry. */
kFx(kStatus) kArchive_Clear(kArchive archive);

CORRA_EXTERN_C_END

#endif
