// What a path inside the simulator's storage folder names. Symbolic links are never followed
// there, so a link is neither a file to read nor one to replace.
#ifndef MORLET_STORAGEENTRY_H
#define MORLET_STORAGEENTRY_H

#include <string>

// 1 a regular file, 0 nothing, -1 anything else (a link, a folder, or a path that cannot be read).
int StorageEntry_Kind(const std::string& path);

#endif
