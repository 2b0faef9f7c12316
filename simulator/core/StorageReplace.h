// Replacing several files of the storage folder as one step: after it every file is new, or
// every file is as it was.
#ifndef MORLET_STORAGEREPLACE_H
#define MORLET_STORAGEREPLACE_H

#include <corra/types.h>
#include <string>
#include <vector>

// A new file written whole under a temporary name in the folder, and the name it is to take.
struct StagedFile {
    std::string temp;
    std::string target;
};

// Moves every staged file onto its target inside `folder`. The files replaced are kept aside (in
// a private "_restore-old.*" folder, which Backup and Restore leave alone) until every new file is
// in place and the folder is synced; when any step fails, the files already placed are taken back
// and the kept ones put back, so the folder holds what it held before. A target that is not a
// regular file (a folder, a link) fails the whole step. The staged files are gone afterwards
// either way.
kStatus StorageReplace_All(const std::string& folder, const std::vector<StagedFile>& staged);

#endif
