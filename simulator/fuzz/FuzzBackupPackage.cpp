// Feeds arbitrary bytes to Restore as a backup package, into a storage folder of the run's own.
// A package is refused whole, leaving the folder as it was, or every file it writes is a plain
// name inside the folder. Half of the mutations keep the package's frame sound (its total size
// and its closing CRC are set to what the bytes now hold), so the entry checks are reached.
#include "BackupArchive.h"
#include "Crc32.h"

#include <corra/corra.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The run's storage folder, removed when the run ends (it is emptied after every input).
char g_storage[] = "/tmp/fuzz-backup-XXXXXX";

const std::string& storage()
{
    static const std::string folder = [] {
        if (!::mkdtemp(g_storage))
            std::abort();
        std::atexit([] { ::rmdir(g_storage); });
        return std::string(g_storage);
    }();
    return folder;
}

// Empties the storage folder; anything in it but a regular file is a finding.
void clear(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        std::abort();
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat info { };
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            std::abort();
        ::unlink(path.c_str());
    }
    ::closedir(dir);
}

} // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    size = LLVMFuzzerMutate(data, size, maxSize);
    // The header is 20 bytes (magic, version, count, total) and the CRC closes the package.
    if ((seed & 1) || size < 24)
        return size;
    const k64u total = size;
    std::memcpy(data + 12, &total, 8);
    const k32u crc = Crc32(data, size - 4);
    std::memcpy(data + size - 4, &crc, 4);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& folder = storage();
    BackupArchive_Restore(folder.c_str(), data, size);
    clear(folder);
    return 0;
}
