// Replacing several files of the storage folder as one step: after it every file is new, or
// every file is as it was, also when the process is stopped part-way. The new files are staged
// as "_restore.*"; before the first file is replaced, a record of every file and where its old
// and new copies are is written and synced in a private "_restore-old.*" folder, which keeps the
// old files until the new ones are all in place (RestoreRecord.h). StorageReplace_Recover, run
// before the folder is used at start-up, finishes or takes back the Restore a record describes.
//
// A crash before the record is on disk leaves the old set (the staged copies are removed); once
// it is, every new file is staged and synced, so recovery finishes the Restore, unless the
// process had begun to take it back, which recovery then completes. A take-back, by the Restore
// or by recovery, starts only once the record says so on disk. Every step of both ways is decided
// by what is on disk, so a crash during recovery is recovered the same way; and a file is
// replaced, moved or removed only while it is still the very file the Restore placed or kept (the
// record holds the size and CRC-32 of each), so a file written at one of the names since the
// Restore stays, and the old file the Restore kept for that name stays aside.
//
// Only one Restore or recovery works on a folder at a time: each holds a lock on the folder (an
// advisory lock, released by the system when the process ends), and one that finds it held
// leaves the folder alone.
#ifndef MORLET_STORAGEREPLACE_H
#define MORLET_STORAGEREPLACE_H

#include <corra/types.h>
#include <functional>
#include <string>
#include <vector>

// A file to write: its plain name in the folder and its bytes.
struct StorageNewFile {
    std::string name;
    const void* data = nullptr;
    k64u size = 0;
};

// Writes every file into `folder`, replacing the files of those names, all of them or none. The
// files replaced are kept aside (linked where the file system allows it, so a target never goes
// missing, otherwise moved) until every new file is in place and the folder is synced; when any
// step fails, the files already placed are taken back and the kept ones put back, and a file
// that cannot be put back is named in the log window with where it is kept. A name that is not a
// plain name, begins with "_" or names a file twice, or a target that is not a regular file (a
// folder, a link), fails before anything is written; kERROR_BUSY when another Restore or a
// recovery holds the folder.
kStatus StorageReplace_All(const std::string& folder, const std::vector<StorageNewFile>& files);

// Finishes or takes back a Restore that stopped part-way in `folder`, then removes what any
// Restore left behind there (staged copies never placed, aside folders without a record), by the
// exact names the Restore makes. A record that cannot be read, or a Restore that can be neither
// finished nor taken back, is logged and left as it is with the staged copies, so no copy of a
// file is lost. A file written since at a name of the Restore is kept and logged in one line with
// the old file kept aside for it, which stays until someone removes it. kOK when nothing is left
// to do (also for a folder that does not exist); kERROR_BUSY when a Restore of a running process
// holds the folder.
kStatus StorageReplace_Recover(const std::string& folder);

// For tests: called with the step's name before every step that changes the folder, in a Restore
// and in recovery; false makes that step fail as the file system would. Null: none.
using StorageReplaceStepHook = std::function<bool(const std::string& step)>;
void StorageReplace_SetStepHook(StorageReplaceStepHook hook);
// For tests: false keeps old files aside by moving them, as on file systems without hard links.
void StorageReplace_SetHardLinks(bool use);

#endif
