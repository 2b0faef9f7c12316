// Files and packages for the backup tests: folders written and read back whole, and packages
// built entry by entry.
#ifndef MORLET_TESTS_BACKUPTESTSUPPORT_H
#define MORLET_TESTS_BACKUPTESTSUPPORT_H

#include "StorageReplace.h"

#include <corra/archive.h>
#include <corra/io.h>
#include <corra/object.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace morlet_test {

namespace fs = std::filesystem;

// Truncates or creates the file; the temporary stream closes at the end of the statement, so the
// bytes can be read back at once. The parent folder must exist.
inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything in a folder: names with their kind and, for files, their bytes.
inline std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    // Sorted by name, so two snapshots compare equal whatever order the folder is listed in. Only
    // the top level is taken: a change inside a subfolder does not show.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Links are tested first because is_directory follows them: a link to a folder would pass
        // for a folder.
        if (entry.is_symlink())
            entries[name] = "link:" + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[name] = "folder";
        else
            entries[name] = "file:" + ReadFile(entry.path());
    }
    return entries;
}

// The name is the full one in the package, folder and backslash included, as in
// storage\Settings.xml.
struct Entry {
    std::string name;
    std::string data;
};

// A package built entry by entry, for packages Backup would never write.
inline std::vector<k8u> Package(const std::vector<Entry>& entries)
{
    kArchive archive = kNULL;
    EXPECT_EQ(kOK, kArchive_Construct(&archive));
    // Order and repeated names are passed on as given, so a test can ask for two entries for one
    // file.
    for (const Entry& entry : entries)
        EXPECT_EQ(kOK,
            kArchive_AddData(archive, entry.data.data(), entry.data.size(), entry.name.c_str(), nullptr));
    kMemory memory = kNULL;
    EXPECT_EQ(kOK, kMemory_Construct(&memory, nullptr, 64));
    EXPECT_EQ(kOK, kArchive_Write(archive, memory));
    const auto* bytes = static_cast<const k8u*>(kMemory_Data(memory));
    // Copied out before the memory object that holds the bytes is destroyed.
    std::vector<k8u> package(bytes, bytes + kMemory_Length(memory));
    kObject_Destroy(memory);
    kObject_Destroy(archive);
    return package;
}

inline std::vector<Entry> Entries(const std::vector<k8u>& package)
{
    std::vector<Entry> entries;
    kArchive archive = kNULL;
    kMemory memory = kNULL;
    EXPECT_EQ(kOK, kArchive_Construct(&archive));
    EXPECT_EQ(kOK, kMemory_Construct(&memory, const_cast<k8u*>(package.data()), package.size()));
    EXPECT_EQ(kOK, kArchive_Read(archive, memory));
    for (kSize i = 0; i < kArchive_Count(archive); ++i) {
        const char* data = static_cast<const char*>(kArchive_FileData(archive, i));
        // The explicit size keeps zero bytes inside a binary file.
        entries.push_back(
            { kArchive_FileName(archive, i), std::string(data, kArchive_FileSize(archive, i)) });
    }
    kObject_Destroy(memory);
    kObject_Destroy(archive);
    return entries;
}

inline const Entry kManifest { "manifest.xml", R"(<?xml version="1.0"?><Backup schemaVersion="1"/>)" };

// Takes the test switches of the storage replacement back to how the program runs.
struct StorageReplaceDefaults {
    StorageReplaceDefaults() = default;
    StorageReplaceDefaults(const StorageReplaceDefaults&) = delete;
    StorageReplaceDefaults& operator=(const StorageReplaceDefaults&) = delete;
    // Runs also when an ASSERT leaves the test early, so no later test calls a hook whose captured
    // locals are gone.
    ~StorageReplaceDefaults()
    {
        StorageReplace_SetStepHook(nullptr);
        StorageReplace_SetHardLinks(true);
    }
};

} // namespace morlet_test

#endif
