#include "BackupArchive.h"

#include "ControlRequest.h"
#include <corra/ObjectHolder.h>
#include "StorageEntry.h"

#include <cerrno>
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

bool writeAll(int fd, const k8u* data, k64u size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size_t(std::min<k64u>(size, 1 << 20)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= k64u(written);
    }
    return true;
}

// A staged file: its bytes are on disk under a temporary name beginning with "_" (which Backup
// and Restore both leave alone) until every file of the package is staged.
struct Staged {
    std::string temp;
    std::string target;
};

kStatus stage(const std::string& storageDir, const k8u* data, k64u size, Staged& staged)
{
    std::string temp = storageDir + "/_restore.XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return kERROR_OS;
    // mkostemp makes the file private; a restored file gets the usual permissions.
    mode_t mask = ::umask(0);
    ::umask(mask);
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && writeAll(fd, data, size) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return kERROR_OS;
    }
    staged.temp = std::move(temp);
    return kOK;
}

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
    // All files are staged first; only when every one is on disk do the renames replace the
    // originals, so a full disk leaves the folder as it was.
    std::vector<Staged> staged;
    kStatus status = kOK;
    for (const Planned& item : plan) {
        Staged file;
        file.target = item.target;
        status = stage(folder, static_cast<const k8u*>(kArchive_FileData(archive, item.index)),
            kArchive_FileSize(archive, item.index), file);
        if (!kSUCCESS(status))
            break;
        staged.push_back(std::move(file));
    }
    if (!kSUCCESS(status)) {
        for (const Staged& file : staged)
            ::unlink(file.temp.c_str());
        return status;
    }
    for (size_t i = 0; i < staged.size(); ++i) {
        if (::rename(staged[i].temp.c_str(), staged[i].target.c_str()) != 0) {
            for (size_t j = i; j < staged.size(); ++j)
                ::unlink(staged[j].temp.c_str());
            return kERROR_OS;
        }
    }
    return kOK;
}

kStatus BackupArchive_Backup(const kChar* storageDir, std::vector<k8u>& package, k64u maxSize)
{
    package.clear();
    ObjectHolder names(ObjectHolder::kDisposeContents);
    kStatus status = kDirectory_Files(storageDir, names.HandlePtr());
    ObjectHolder archive;
    if (kSUCCESS(status))
        status = kArchive_Construct(archive.HandlePtr());
    if (kSUCCESS(status))
        status = BackupArchive_AddManifest(archive.Get());
    const kSize count = kSUCCESS(status) ? kArrayList_Count(names.Get()) : 0;
    for (kSize i = 0; kSUCCESS(status) && i < count; ++i) {
        const char* name = kString_Chars(*static_cast<kString*>(kArrayList_At(names.Get(), i)));
        // Names that a restore would refuse, or read as another file, stay out of the package.
        if (BackupArchive_IsSkipped(name) || !ControlRequest_IsPlainFileName(name)
            || std::strlen(name) > BACKUP_ARCHIVE_MAX_FILE_NAME)
            continue;
        char path[4096] = {};
        status = kPath_Combine(storageDir, name, path, sizeof(path));
        // A package that Restore would refuse is never built: the file's size alone decides,
        // before it is read.
        struct stat info { };
        if (kSUCCESS(status) && ::lstat(path, &info) == 0 && S_ISREG(info.st_mode)
            && kArchive_Size(archive.Get()) + k64u(info.st_size) > maxSize)
            status = kERROR_MEMORY;
        if (kSUCCESS(status))
            status = BackupArchive_AddStorageFile(archive.Get(), storageDir, name);
        if (kSUCCESS(status) && kArchive_Size(archive.Get()) > maxSize)
            status = kERROR_MEMORY;
    }
    ObjectHolder memory;
    if (kSUCCESS(status))
        status = kMemory_Construct(memory.HandlePtr(), nullptr, kSize(kArchive_Size(archive.Get())));
    if (kSUCCESS(status))
        status = kArchive_Write(archive.Get(), memory.Get());
    if (kSUCCESS(status)) {
        try {
            const auto* bytes = static_cast<const k8u*>(kMemory_Data(memory.Get()));
            package.assign(bytes, bytes + kMemory_Length(memory.Get()));
        } catch (const std::exception&) {
            status = kERROR_MEMORY;
        }
    }
    if (!kSUCCESS(status))
        package.clear();
    return status;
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
