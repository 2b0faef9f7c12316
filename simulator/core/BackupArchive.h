// The backup package of the simulator's storage folder: a platform archive holding
// "manifest.xml" (root "Backup", schemaVersion 1) and one entry "storage\<name>" per file.
// Backup builds it; Restore checks the manifest and every entry before it writes anything, writes
// each file under a temporary name, then replaces every file or none (StorageReplace_All), so a
// refused package or a failed replacement leaves the storage folder exactly as it was, and a
// Restore that a crash stops part-way is finished or taken back at start-up.
#ifndef MORLET_BACKUPARCHIVE_H
#define MORLET_BACKUPARCHIVE_H

#include "BackupPackage.h"

#include <corra/types.h>
#include <string>
#include <vector>

#define BACKUP_ARCHIVE_MANIFEST "manifest.xml"
// Entry names of stored files begin with these 8 characters (a backslash, as the package's
// producers and readers have always written it).
#define BACKUP_ARCHIVE_STORAGE_PREFIX "storage\\"
// Longest file name an entry may carry after the prefix.
#define BACKUP_ARCHIVE_MAX_FILE_NAME 127

// What a Backup took: the number of files in the package, and the names of the files it had to
// leave out because the package cannot carry their names.
struct BackupReport {
    size_t files = 0;
    std::vector<std::string> leftOut;
};

// Adds "manifest.xml": <Backup schemaVersion="1"/> with 16 zero bytes of entry information.
kStatus BackupArchive_AddManifest(kArchive archive);
// Adds the regular file `fileName` of the folder `storageDir` as "storage\<fileName>"; a name
// that is not a plain file name, or a file that cannot be opened (or is not a regular file) or
// read whole, fails.
kStatus BackupArchive_AddStorageFile(kArchive archive, const kChar* storageDir, const kChar* fileName);
// The first entry named exactly "manifest.xml" must be a "Backup" document with schemaVersion 1.
kStatus BackupArchive_CheckManifest(kArchive archive);
// Writes every "storage\" entry into `storageDir`, replacing files of the same name. Every entry
// is checked first (a plain file name, at most 127 bytes; no folder, link or other non-file in
// the way; no two entries for one file); one bad entry refuses the whole package and nothing is
// written. The files are replaced all or none, and the folder is synced before success. Names beginning with
// "_" and "Id.xml" in any letter case are left out, as Backup leaves them out. Other entries are
// ignored.
kStatus BackupArchive_ExtractStorage(kArchive archive, const kChar* storageDir);

// True for a file name that Backup leaves out: beginning with "_", or "Id.xml" in any case.
bool BackupArchive_IsSkipped(const char* fileName);

// The whole Backup: the package of `storageDir` as bytes. A package that would be larger than
// `maxSize` (what Restore accepts) fails with kERROR_MEMORY before any file is read. Files whose
// names the package cannot carry (holding "\" or ":", or longer than 127 bytes) are left out and
// named in `report`, when one is given.
kStatus BackupArchive_Backup(
    const kChar* storageDir, std::vector<k8u>& package, k64u maxSize, BackupReport* report = nullptr);
// The same, written from byte `headroom` of `out` on, so a reply header can go in front without a
// copy. The files are sized first and each is read once, straight into its place: the package is
// never held twice. A file that changes size meanwhile fails the backup. On failure `out` is empty.
kStatus BackupArchive_BackupInto(const kChar* storageDir, std::vector<k8u>& out, size_t headroom,
    k64u maxSize, BackupReport* report = nullptr);
// The whole Restore from `size` bytes holding one package: read, manifest, extract.
kStatus BackupArchive_Restore(const kChar* storageDir, const void* package, k64u size);

#endif
