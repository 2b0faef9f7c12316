// Reads a ZIP archive back with minizip's reader: its entries in order, with their bytes.
#ifndef TAVIN_TESTS_ZIPREADER_H
#define TAVIN_TESTS_ZIPREADER_H

#include <minizip/unzip.h>
#include <string>
#include <utility>
#include <vector>

struct ZipEntryRead {
    std::string name;
    std::string bytes;
    // ZIP's own method number as read from the archive, where 0 is stored and 8 is deflate.
    unsigned long method = 0;
};

// An archive that cannot be opened gives an empty list, the same result as one without entries.
inline std::vector<ZipEntryRead> ReadZipArchive(const std::string& path)
{
    std::vector<ZipEntryRead> entries;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip)
        return entries;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[256] = {};
        unz_file_info64 info {};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
        ZipEntryRead entry { name, std::string(info.uncompressed_size, '\0'), info.compression_method };
        unzOpenCurrentFile(zip);
        // A zero-length entry skips the read and keeps its empty bytes. A short count or a
        // negative error code from minizip swaps the content for a marker, so a test comparing
        // bytes fails.
        if (!entry.bytes.empty()
            && unzReadCurrentFile(zip, entry.bytes.data(), static_cast<unsigned>(entry.bytes.size()))
                != static_cast<int>(entry.bytes.size()))
            entry.bytes = "<unreadable>";
        unzCloseCurrentFile(zip);
        entries.push_back(std::move(entry));
    }
    unzClose(zip);
    return entries;
}

#endif
