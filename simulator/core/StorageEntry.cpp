/*
 * Classifies a path with a single lstat.
 */
#include "StorageEntry.h"

#include <cerrno>
#include <sys/stat.h>

int StorageEntry_Kind(const std::string& path)
{
    struct stat info { };
    // A dangling link gives -1, not 0.
    if (lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? 0 : -1;
    return S_ISREG(info.st_mode) ? 1 : -1;
}
