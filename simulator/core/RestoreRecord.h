// The record a Restore keeps in its aside folder while it replaces files: for every file of the
// package, its name in the storage folder, the staged copy of its new bytes and the name its old
// bytes are kept under in the aside folder, with the size and CRC-32 of the new bytes and of the
// old file it replaces, and whether the Restore goes forward, is being taken back, or is over but
// keeps old files aside because their names hold files written since. Start-up reads it back to
// finish or take back a Restore that a crash stopped, and acts on a file only while it is still
// the very file the Restore placed or kept, so it is read as outside bytes: every size is checked
// against what the bytes hold, and every name must be a plain name of the kind the Restore itself
// makes, so no record can reach a file outside the storage folder or one the Restore would not
// have touched.
//
// Layout, little-endian: u32 magic "kRST", u32 version 2, u32 direction (1 forward, 2 back,
// 3 kept), u32 count, then per file three names, each u16 length and its bytes (target, staged,
// aside), u32 flags (1 the new bytes are known, 2 an old file was there), u64 size and u32 CRC-32
// of the new bytes, u64 size and u32 CRC-32 of the old file; last the CRC-32 of everything before
// it. Version 1, which the first Restores wrote, is the same without the flags, sizes and CRCs
// and without direction 3; it is still read, its files' contents unknown.
#ifndef MORLET_RESTORERECORD_H
#define MORLET_RESTORERECORD_H

#include <corra/types.h>
#include <string>
#include <vector>

// The record's name in the aside folder, and the name it is written under before it takes it.
#define RESTORE_RECORD_NAME "record"
#define RESTORE_RECORD_NEW_NAME "record.new"
// Names the Restore makes in the storage folder: staged copies and aside folders, each followed
// by the six letters or digits that make it unique.
#define RESTORE_STAGED_PREFIX "_restore."
#define RESTORE_ASIDE_PREFIX "_restore-old."
#define RESTORE_UNIQUE_TEMPLATE "XXXXXX"

// What a file holds, told by its size and CRC-32.
struct RestoreContent {
    bool known = false;
    k64u size = 0;
    k32u crc = 0;
    bool operator==(const RestoreContent&) const = default;
};

struct RestoreRecord {
    // kKept: the Restore is over; the old files named are kept aside because files were written
    // at their names since, and stay until someone removes them.
    enum Direction : k32u { kForward = 1, kBack = 2, kKept = 3 };
    struct File {
        std::string target; // a plain name in the storage folder, not beginning with "_"
        std::string staged; // "_restore." and six letters or digits, in the storage folder
        std::string aside; // decimal digits, in the aside folder
        RestoreContent placed {}; // the new bytes; not known in a record of version 1
        RestoreContent kept {}; // the old file replaced; not known when there was none
    };
    Direction direction = kForward;
    // 1 for a record of the first form: its files' contents were not recorded.
    k32u version = 2;
    std::vector<File> files;
};

// Bounds of a record: as many files as a package holds, names as long as a package's.
constexpr size_t kRestoreRecordMaxFiles = 65536;
constexpr size_t kRestoreRecordMaxTarget = 127;
constexpr size_t kRestoreRecordMaxKeptName = 40;
// The largest record the bounds allow; a longer file is not a record.
constexpr size_t kRestoreRecordMaxSize
    = 20 + kRestoreRecordMaxFiles * (6 + kRestoreRecordMaxTarget + 2 * kRestoreRecordMaxKeptName + 28);

// The record's bytes, in the form of its version. The names are not checked here; Parse refuses a
// record with bad ones.
std::vector<k8u> RestoreRecord_Format(const RestoreRecord& record);
// Reads a record from `size` bytes. Refuses (kERROR_PARAMETER) a wrong magic, version, direction,
// flags or checksum, a size that is not exactly what the counts say, and any name that is not of
// its kind or that names a file a second time. `record` is changed only on success.
kStatus RestoreRecord_Parse(const void* data, size_t size, RestoreRecord& record);

// The kinds of name, as Parse checks them.
bool RestoreRecord_IsTargetName(const std::string& name);
bool RestoreRecord_IsStagedName(const std::string& name);
bool RestoreRecord_IsAsideFolderName(const std::string& name);
bool RestoreRecord_IsAsideName(const std::string& name);

#endif
