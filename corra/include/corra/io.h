/*
 * Corra: memory and file streams, paths and directories.
 *
 * kMemory and kFile are streams (corra/stream.h); kSerializer and kArchive work over them.
 * Neither keeps a read-ahead buffer: a file's position is always exactly behind the last
 * byte consumed, so a reader may note it and seek back to it.
 */
#ifndef CORRA_IO_H
#define CORRA_IO_H

#include <corra/types.h>

CORRA_EXTERN_C_BEGIN

/* ---- kMemory ---------------------------------------------------------------------------- */

/* A memory stream over the first `size` bytes of `buffer`, attached without copying, at position 0.
 * Writes overwrite within those bytes and fail past them. A null buffer gives a growable stream
 * that owns its memory (size is then an initial capacity). */
kFx(kStatus) kMemory_Construct(kMemory* memory, void* buffer, kSize size);
/* Read/write position in bytes from the start. */
kFx(kSize) kMemory_Position(kMemory memory);
/* Moves the position; past the length is refused (kERROR_PARAMETER). */
kFx(kStatus) kMemory_Seek(kMemory memory, kSize position);
/* Bytes held: the attached size, or the bytes written so far to a growable stream. */
kFx(kSize) kMemory_Length(kMemory memory);
/* The first byte of the stream's memory (null for an empty growable stream). */
kFx(void*) kMemory_Data(kMemory memory);
/* Empties a growable stream (keeping its capacity) or rewinds an attached one. */
kFx(kStatus) kMemory_Clear(kMemory memory);

/* ---- kFile ------------------------------------------------------------------------------ */

/* Flags added to kFILE_MODE_WRITE (0) or kFILE_MODE_READ (1) from corra/types.h. */
/* Create a new file only; a name that exists fails with kERROR_OS and the file is untouched. */
#define kFILE_MODE_EXCLUSIVE 0x100
/* Refuse to open the path when its last component is a symbolic link (kERROR_OS). */
#define kFILE_MODE_NO_FOLLOW 0x200
/* Write into a fresh temporary file beside the target; kFile_Commit renames it over the target.
 * Destroying the file without a commit discards what was written and leaves the target alone. */
#define kFILE_MODE_REPLACE 0x400

/* Opens a file: mode kFILE_MODE_WRITE creates or truncates, kFILE_MODE_READ reads; plus flags above.
 * Reads and writes go straight to the file (no buffering), so kFile_Position is always exact. */
kFx(kStatus) kFile_Construct(kFile* file, const kChar* path, k32s mode);
/* The two-step form: an unopened file object, then kFile_Init opens it. */
kFx(kStatus) kFile_Create(kFile* file);
kFx(kStatus) kFile_Init(kFile file, const kChar* path, k32s mode);
/* Creates a new file exclusively at `path`, or when that name exists at "<stem>_2<ext>",
 * "<stem>_3<ext>", ... ; the name used is copied to `chosen` (may be null). */
kFx(kStatus) kFile_ConstructUnique(kFile* file, const kChar* path, kChar* chosen, kSize capacity);
/* Exact read: all `size` bytes or kERROR_STREAM; a failed read leaves the position unchanged. */
kFx(kStatus) kFile_Read(kFile file, void* buffer, kSize size);
/* Writes all bytes at the position or fails. */
kFx(kStatus) kFile_Write(kFile file, const void* buffer, kSize size);
kFx(kStatus) kFile_Flush(kFile file);
/* Current length in bytes. */
kFx(k64u) kFile_Length(kFile file);
/* Position from the start, exactly behind the last byte read or written. */
kFx(k64u) kFile_Position(kFile file);
/* Moves the position to `offset` bytes from the start. */
kFx(kStatus) kFile_Seek(kFile file, k64u offset);
/* For kFILE_MODE_REPLACE: writes the data to disk and renames the temporary file over the target. */
kFx(kStatus) kFile_Commit(kFile file);
/* Closes the file (same as kObject_Destroy). */
kFx(kStatus) kFile_Destroy(kFile file);

/* True when `path` names an existing file or folder. */
kFx(kBool) kFile_Exists(const kChar* path);
kFx(kStatus) kFile_Delete(const kChar* path);
/* Creates a new, empty file with a unique name in the temporary folder ($TMPDIR or /tmp) and
 * copies its path to `fileName`; the caller deletes it. */
kFx(kStatus) kFile_CreateTemp(kChar* fileName, kSize capacity);

/* ---- kPath and kDirectory ---------------------------------------------------------------- */
/* Paths accept both '/' and '\' as separators; results use '/'. A result that does not fit
 * `capacity` (terminator included) fails with kERROR_PARAMETER and is never cut. */

/* Joins `a` and `b` with one separator (none added when `a` is empty or already ends in one). */
kFx(kStatus) kPath_Combine(const kChar* a, const kChar* b, kChar* out, kSize capacity);
/* The last component of `path`. */
kFx(kStatus) kPath_FileName(const kChar* path, kChar* out, kSize capacity);
/* Everything before the last separator ("" when there is none; "/" for a file in the root). */
kFx(kStatus) kPath_Directory(const kChar* path, kChar* out, kSize capacity);
/* True for "/...", "\...", "\\server..." and drive forms "X:\..." / "X:/...". */
kFx(kBool) kPath_IsAbsolute(const kChar* path);
/* `path` with every '\' turned into '/'. */
kFx(kStatus) kPath_ToNative(const kChar* path, kChar* out, kSize capacity);

/* The folder of the running program, without a trailing separator. */
kFx(kStatus) kDirectory_Application(kChar* out, kSize capacity);
/* A new kArrayList of kString: the names (not paths) of the regular files in `dir`, sorted
 * bytewise. Folders, symbolic links and other entries are left out. The caller disposes of it. */
kFx(kStatus) kDirectory_Files(const kChar* dir, kArrayList* names);
/* Creates the folder and any missing parents; an existing folder is kOK. */
kFx(kStatus) kDirectory_Create(const kChar* path);
/* True when `path` names an existing folder. */
kFx(kBool) kDirectory_Exists(const kChar* path);

CORRA_EXTERN_C_END

#endif
