#include "BackupArchive.h"

#include "ControlRequest.h"
#include "Crc32.h"
#include "StorageEntry.h"
#include "StorageReplace.h"

#include <array>
#include <cerrno>
#include <corra/ObjectHolder.h>
#include <corra/archive.h>
#include <corra/containers.h>
#include <corra/io.h>
#include <corra/object.h>
#include <corra/xml.h>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr k32u kSchemaVersion = 1;
constexpr size_t kPrefixLength = sizeof(BACKUP_ARCHIVE_STORAGE_PREFIX) - 1;

} // namespace

bool BackupArchive_IsSkipped(const char* fileName)
{
    return fileName[0] == '_' || strcasecmp(fileName, "Id.xml") == 0;
}

kStatus BackupArchive_AddManifest(kArchive archive)
{
    ObjectHolder xml;
    kStatus status = kXml_Construct(xml.HandlePtr());
    kXmlItem root = kNULL;
    if (kSUCCESS(status))
        status = kXml_AddItem(xml.Get(), kNULL, "Backup", &root);
    if (kSUCCESS(status))
        status = kXml_SetAttr32u(xml.Get(), root, "schemaVersion", kSchemaVersion);
    ObjectHolder text;
    if (kSUCCESS(status))
        status = kString_Construct(text.HandlePtr(), "");
    if (kSUCCESS(status))
        status = kXml_ToString(xml.Get(), text.Get());
    const k8u info[kARCHIVE_INFO_SIZE] = {};
    if (kSUCCESS(status))
        status = kArchive_AddData(archive, kString_Chars(text.Get()), k64u(kString_Length(text.Get())),
            BACKUP_ARCHIVE_MANIFEST, info);
    return status;
}

kStatus BackupArchive_AddStorageFile(kArchive archive, const kChar* storageDir, const kChar* fileName)
{
    // The entry is named from the listing, never from a path: a name holding "\\" (legal
    // here) would otherwise be stored, and restored, as another file.
    if (!ControlRequest_IsPlainFileName(fileName) || std::strlen(fileName) > BACKUP_ARCHIVE_MAX_FILE_NAME)
        return kERROR_PARAMETER;
    char filePath[4096] = {};
    kStatus status = kPath_Combine(storageDir, fileName, filePath, sizeof(filePath));
    if (!kSUCCESS(status))
        return status;
    // Only regular files are stored; a link could carry a file from outside the folder in, and a
    // pipe would block the control connection's thread on open.
    if (StorageEntry_Kind(filePath) != 1)
        return kERROR_PARAMETER;
    ObjectHolder file;
    status = kFile_Construct(file.HandlePtr(), filePath, kFILE_MODE_READ | kFILE_MODE_NO_FOLLOW);
    if (!kSUCCESS(status))
        return status;
    const k64u length = kFile_Length(file.Get());
    if (length > kARCHIVE_MAX_SIZE)
        return kERROR_MEMORY;
    // The file is read once, whole, and those bytes are what the package holds.
    std::vector<k8u> bytes;
    try {
        bytes.resize(size_t(length));
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
    if (length > 0) {
        status = kFile_Read(file.Get(), bytes.data(), kSize(length));
        if (!kSUCCESS(status))
            return status;
    }
    const std::string name = std::string(BACKUP_ARCHIVE_STORAGE_PREFIX) + fileName;
    return kArchive_AddData(archive, bytes.data(), length, name.c_str(), nullptr);
}

kStatus BackupArchive_CheckManifest(kArchive archive)
{
    const kSize count = kArchive_Count(archive);
    kSize index = 0;
    while (index < count && std::strcmp(kArchive_FileName(archive, index), BACKUP_ARCHIVE_MANIFEST) != 0)
        ++index;
    if (index == count)
        return kERROR_NOT_FOUND;
    const k64u size = kArchive_FileSize(archive, index);
    std::string text;
    try {
        text.assign(static_cast<const char*>(kArchive_FileData(archive, index)), size_t(size));
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
    // The text ends at its first NUL, as a C string would.
    ObjectHolder xml;
    kStatus status = kXml_FromText(xml.HandlePtr(), text.c_str());
    if (!kSUCCESS(status))
        return status;
    kXmlItem root = kXml_Root(xml.Get());
    // A manifest of another kind of package is refused even when it carries the same attribute.
    if (!root || std::strcmp(kXml_ItemName(xml.Get(), root), "Backup") != 0)
        return kERROR_VERSION;
    k32u version = 0;
    status = kXml_Attr32u(xml.Get(), root, "schemaVersion", &version);
    if (!kSUCCESS(status))
        return status;
    return version == kSchemaVersion ? kOK : kERROR_VERSION;
}

kStatus BackupArchive_ExtractStorage(kArchive archive, const kChar* storageDir)
{
    if (!storageDir || !*storageDir)
        return kERROR_PARAMETER;
    const std::string folder = storageDir;
    struct Planned {
        kSize index;
        std::string target;
    };
    std::vector<Planned> plan;
    std::set<std::string> targets;
    // Every entry is checked before the first byte is written.
    const kSize count = kArchive_Count(archive);
    for (kSize i = 0; i < count; ++i) {
        const char* name = kArchive_FileName(archive, i);
        if (std::strncmp(name, BACKUP_ARCHIVE_STORAGE_PREFIX, kPrefixLength) != 0)
            continue;
        const char* fileName = name + kPrefixLength;
        if (!ControlRequest_IsPlainFileName(fileName) || std::strlen(fileName) > BACKUP_ARCHIVE_MAX_FILE_NAME)
            return kERROR_PARAMETER;
        if (BackupArchive_IsSkipped(fileName))
            continue;
        std::string target = folder + "/" + fileName;
        if (StorageEntry_Kind(target) < 0)
            return kERROR_PARAMETER;
        // Two entries for one file: neither may silently win.
        if (!targets.insert(target).second)
            return kERROR_PARAMETER;
        plan.push_back(Planned { i, std::move(target) });
    }
    std::vector<StorageNewFile> files;
    files.reserve(plan.size());
    for (const Planned& item : plan) {
        StorageNewFile file;
        file.name = item.target.substr(folder.size() + 1);
        file.data = kArchive_FileData(archive, item.index);
        file.size = kArchive_FileSize(archive, item.index);
        files.push_back(std::move(file));
    }
    return StorageReplace_All(folder, files);
}

namespace {

// The package's form (corra/archive.h): header, entries, CRC-32 of everything before it.
constexpr k32u kArchiveMagic = 0x4352416B; // "kARC"
constexpr k32u kArchiveVersion = 1;
constexpr k64u kArchiveHeaderSize = 4 + 4 + 4 + 8;
constexpr k64u kArchiveEntryFixedSize = 4 + kARCHIVE_INFO_SIZE + 8;
constexpr k64u kArchiveCrcSize = 4;

kStatus manifestText(std::string& text)
{
    ObjectHolder archive;
    kStatus status = kArchive_Construct(archive.HandlePtr());
    if (kSUCCESS(status))
        status = BackupArchive_AddManifest(archive.Get());
    if (kSUCCESS(status))
        text.assign(static_cast<const char*>(kArchive_FileData(archive.Get(), 0)),
            size_t(kArchive_FileSize(archive.Get(), 0)));
    return status;
}

// One entry of the package: its name and where its bytes come from.
struct Planned {
    std::string name;
    std::string path; // empty: `text` holds the bytes
    std::string text;
    k64u size = 0;
};

class PackageWriter {
public:
    explicit PackageWriter(k8u* at)
        : at_(at)
    {
    }
    template <class T> void scalar(T value)
    {
        std::memcpy(at_, &value, sizeof(T));
        at_ += sizeof(T);
    }
    void bytes(const void* data, size_t size)
    {
        if (size)
            std::memcpy(at_, data, size);
        at_ += size;
    }
    k8u* at() { return at_; }
    void skip(k64u size) { at_ += size; }

private:
    k8u* at_;
};

// Reads the regular file at `path` into `into`: exactly `size` bytes, as it was sized; a file that
// changed since then fails.
kStatus readPlanned(const std::string& path, k8u* into, k64u size)
{
    ObjectHolder file;
    kStatus status = kFile_Construct(file.HandlePtr(), path.c_str(), kFILE_MODE_READ | kFILE_MODE_NO_FOLLOW);
    if (!kSUCCESS(status))
        return status;
    if (kFile_Length(file.Get()) != size)
        return kERROR_STATE;
    return size > 0 ? kFile_Read(file.Get(), into, kSize(size)) : kOK;
}

} // namespace

kStatus BackupArchive_BackupInto(
    const kChar* storageDir, std::vector<k8u>& out, size_t headroom, k64u maxSize, BackupReport* report)
{
    out.clear();
    if (report)
        *report = BackupReport();
    ObjectHolder names(ObjectHolder::kDisposeContents);
    kStatus status = kDirectory_Files(storageDir, names.HandlePtr());
    std::vector<Planned> plan;
    k64u total = kArchiveHeaderSize + kArchiveCrcSize;
    try {
        Planned manifest;
        manifest.name = BACKUP_ARCHIVE_MANIFEST;
        if (kSUCCESS(status))
            status = manifestText(manifest.text);
        manifest.size = manifest.text.size();
        total += kArchiveEntryFixedSize + manifest.name.size() + manifest.size;
        plan.push_back(std::move(manifest));
        // Every file is listed and sized first, so the package is sized, and refused when too
        // large, before one byte of it is read.
        const kSize count = kSUCCESS(status) ? kArrayList_Count(names.Get()) : 0;
        for (kSize i = 0; kSUCCESS(status) && i < count; ++i) {
            const char* name = kString_Chars(*static_cast<kString*>(kArrayList_At(names.Get(), i)));
            if (BackupArchive_IsSkipped(name))
                continue;
            // Names that a restore would refuse, or read as another file, stay out of the package.
            if (!ControlRequest_IsPlainFileName(name) || std::strlen(name) > BACKUP_ARCHIVE_MAX_FILE_NAME) {
                if (report)
                    report->leftOut.push_back(name);
                continue;
            }
            Planned file;
            file.name = std::string(BACKUP_ARCHIVE_STORAGE_PREFIX) + name;
            file.path = std::string(storageDir) + "/" + name;
            // Only regular files are stored; a link could carry a file from outside the folder in,
            // and a pipe would block the control connection's thread on open.
            struct stat info { };
            if (::lstat(file.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
                status = kERROR_PARAMETER;
                break;
            }
            file.size = k64u(info.st_size);
            total += kArchiveEntryFixedSize + file.name.size() + file.size;
            if (total > maxSize || total > kARCHIVE_MAX_SIZE || plan.size() >= kARCHIVE_MAX_ENTRIES)
                status = kERROR_MEMORY;
            plan.push_back(std::move(file));
        }
        if (kSUCCESS(status) && total > maxSize)
            status = kERROR_MEMORY;
        // The one buffer of the whole reply: the caller's header room, then the package.
        if (kSUCCESS(status))
            out.resize(headroom + size_t(total));
    } catch (const std::exception&) {
        status = kERROR_MEMORY;
    }
    if (!kSUCCESS(status)) {
        out.clear();
        return status;
    }
    PackageWriter writer(out.data() + headroom);
    writer.scalar(kArchiveMagic);
    writer.scalar(kArchiveVersion);
    writer.scalar(k32u(plan.size()));
    writer.scalar(total);
    const k8u noInfo[kARCHIVE_INFO_SIZE] = {};
    for (const Planned& entry : plan) {
        writer.scalar(k32u(entry.name.size()));
        writer.bytes(entry.name.data(), entry.name.size());
        writer.bytes(noInfo, sizeof(noInfo));
        writer.scalar(entry.size);
        if (entry.path.empty()) {
            writer.bytes(entry.text.data(), entry.text.size());
            continue;
        }
        status = readPlanned(entry.path, writer.at(), entry.size);
        if (!kSUCCESS(status)) {
            out.clear();
            out.shrink_to_fit();
            return status;
        }
        writer.skip(entry.size);
    }
    writer.scalar(Crc32(out.data() + headroom, size_t(total - kArchiveCrcSize)));
    if (report)
        report->files = plan.size() - 1;
    return kOK;
}

kStatus BackupArchive_Backup(
    const kChar* storageDir, std::vector<k8u>& package, k64u maxSize, BackupReport* report)
{
    return BackupArchive_BackupInto(storageDir, package, 0, maxSize, report);
}

kStatus BackupArchive_Restore(const kChar* storageDir, const void* package, k64u size)
{
    if (!package && size > 0)
        return kERROR_PARAMETER;
    ObjectHolder memory;
    kStatus status = kMemory_Construct(memory.HandlePtr(), const_cast<void*>(package), kSize(size));
    ObjectHolder archive;
    if (kSUCCESS(status))
        status = kArchive_Construct(archive.HandlePtr());
    if (kSUCCESS(status))
        status = kArchive_Read(archive.Get(), memory.Get());
    if (kSUCCESS(status))
        status = BackupArchive_CheckManifest(archive.Get());
    if (kSUCCESS(status))
        status = BackupArchive_ExtractStorage(archive.Get(), storageDir);
    return status;
}
