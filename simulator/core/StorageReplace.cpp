#include "StorageReplace.h"

#include "LogMessages.h"
#include "RestoreRecord.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// Every name below is opened relative to the storage folder's descriptor (or the aside folder's)
// and never through a symbolic link, so neither a record read back nor a link placed in the
// folder can make a step reach outside it.

namespace {

std::mutex g_hookMutex;
StorageReplaceStepHook g_hook;
std::atomic<bool> g_hardLinks { true };

// Every change to the folder passes here first.
bool step(const std::string& name)
{
    StorageReplaceStepHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook && !hook(name)) {
        errno = EIO;
        return false;
    }
    return true;
}

class Fd {
public:
    explicit Fd(int fd = -1)
        : fd_(fd)
    {
    }
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// 1 a regular file, 0 nothing, -1 anything else or what cannot be looked at.
int kindAt(int dir, const std::string& name, struct stat* info = nullptr)
{
    struct stat st { };
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : -1;
    if (info)
        *info = st;
    return S_ISREG(st.st_mode) ? 1 : -1;
}

bool exists(int dir, const std::string& name)
{
    struct stat st { };
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// A name already gone counts as removed.
bool removeAt(int dir, const std::string& name, int flags = 0)
{
    return ::unlinkat(dir, name.c_str(), flags) == 0 || errno == ENOENT;
}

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

// The names in a folder (without "." and ".."); false when it cannot be read.
bool listNames(int dir, std::vector<std::string>& names)
{
    int copy = ::dup(dir);
    if (copy < 0)
        return false;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return false;
    }
    ::rewinddir(listing);
    while (dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(listing);
    return true;
}

// Holds the folder's lock for as long as it lives. A file system that has no such locks is
// worked on without one.
bool lockFolder(int dir)
{
    while (::flock(dir, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        return errno != EWOULDBLOCK;
    }
    return true;
}

// The aside folder of one Restore and its record.
struct Aside {
    std::string folder; // the storage folder's path, for messages
    int dir = -1; // the storage folder
    std::string name; // the aside folder's name in it
    Fd fd;
    RestoreRecord record;

    std::string path(const std::string& inside) const { return folder + "/" + name + "/" + inside; }
};

// Writes the record under a new name and then takes the record's name with it, so a record on
// disk is always whole; the new names are synced before anything relies on them.
bool writeRecord(Aside& aside, const char* what)
{
    const std::vector<k8u> bytes = RestoreRecord_Format(aside.record);
    if (!step(std::string("write ") + what))
        return false;
    {
        Fd file(::openat(aside.fd.get(), RESTORE_RECORD_NEW_NAME,
            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.valid() || !writeAll(file.get(), bytes.data(), bytes.size()) || ::fsync(file.get()) != 0)
            return false;
    }
    if (!step(std::string("take ") + what))
        return false;
    return ::renameat(aside.fd.get(), RESTORE_RECORD_NEW_NAME, aside.fd.get(), RESTORE_RECORD_NAME) == 0
        && ::fsync(aside.fd.get()) == 0 && ::fsync(aside.dir) == 0;
}

// Removes an aside folder and whatever plain entries it holds; false when it had to be left.
bool dropAsideFolder(int dir, const std::string& name, int asideFd)
{
    if (!step("drop " + name))
        return false;
    std::vector<std::string> names;
    bool ok = listNames(asideFd, names);
    for (const std::string& inside : names)
        ok = removeAt(asideFd, inside) && ok;
    return removeAt(dir, name, AT_REMOVEDIR) && ok;
}

// One file forward: its staged copy takes the target's name (already done when it is gone).
bool placeFile(const Aside& aside, const RestoreRecord::File& file)
{
    const int staged = kindAt(aside.dir, file.staged);
    if (staged == 0)
        return true;
    return staged == 1 && step("place " + file.target)
        && ::renameat(aside.dir, file.staged.c_str(), aside.dir, file.target.c_str()) == 0;
}

// One file back: a new file placed goes back to its staged name, and the old file kept aside
// takes the target's name again (or, still linked there too, is only unlinked aside).
bool takeBackFile(const Aside& aside, const RestoreRecord::File& file)
{
    const int staged = kindAt(aside.dir, file.staged);
    if (staged < 0)
        return false;
    if (staged == 0 && exists(aside.dir, file.target)) {
        if (!step("take back " + file.target)
            || ::renameat(aside.dir, file.target.c_str(), aside.dir, file.staged.c_str()) != 0)
            return false;
    }
    struct stat kept { };
    const int keptKind = kindAt(aside.fd.get(), file.aside, &kept);
    if (keptKind == 0)
        return true;
    if (keptKind < 0 || !step("put back " + file.target))
        return false;
    struct stat target { };
    if (kindAt(aside.dir, file.target, &target) == 1 && target.st_dev == kept.st_dev
        && target.st_ino == kept.st_ino)
        return removeAt(aside.fd.get(), file.aside);
    return ::renameat(aside.fd.get(), file.aside.c_str(), aside.dir, file.target.c_str()) == 0;
}

// Every file forward, synced; then the record, the old files and the aside folder go.
bool rollForward(Aside& aside)
{
    for (const RestoreRecord::File& file : aside.record.files) {
        if (!placeFile(aside, file))
            return false;
    }
    if (!step("sync") || ::fsync(aside.dir) != 0)
        return false;
    // From here the old files are not needed: without the record they are only left over.
    if (step("drop record") && removeAt(aside.fd.get(), RESTORE_RECORD_NAME)) {
        for (const RestoreRecord::File& file : aside.record.files) {
            if (!step("drop old " + file.target) || !removeAt(aside.fd.get(), file.aside))
                break;
        }
        dropAsideFolder(aside.dir, aside.name, aside.fd.get());
    }
    return true;
}

// Every file back, the last placed first, synced; then the record, the staged copies and the
// aside folder go. A file that cannot be put back is logged with where its old bytes are; the
// record stays then, so start-up tries again.
bool rollBack(Aside& aside)
{
    bool ok = true;
    for (size_t i = aside.record.files.size(); i-- > 0;) {
        const RestoreRecord::File& file = aside.record.files[i];
        if (takeBackFile(aside, file))
            continue;
        ok = false;
        if (exists(aside.fd.get(), file.aside))
            LogErrorMessage("Restore: could not put back \"%s/%s\"; its old file is kept as \"%s\".",
                aside.folder.c_str(), file.target.c_str(), aside.path(file.aside).c_str());
        else
            LogErrorMessage(
                "Restore: could not take back the new \"%s/%s\".", aside.folder.c_str(), file.target.c_str());
    }
    if (!ok || !step("sync") || ::fsync(aside.dir) != 0)
        return false;
    if (step("drop record") && removeAt(aside.fd.get(), RESTORE_RECORD_NAME)) {
        for (const RestoreRecord::File& file : aside.record.files) {
            if (!step("drop staged " + file.target) || !removeAt(aside.dir, file.staged))
                break;
        }
        dropAsideFolder(aside.dir, aside.name, aside.fd.get());
    }
    return true;
}

kStatus stage(const std::string& folder, const StorageNewFile& file, std::string& staged)
{
    if (!step("stage " + file.name))
        return kERROR_OS;
    std::string path = folder + "/" RESTORE_STAGED_PREFIX "XXXXXX";
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return kERROR_OS;
    // mkostemp makes the file private; a restored file gets the usual permissions.
    mode_t mask = ::umask(0);
    ::umask(mask);
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && writeAll(fd, static_cast<const k8u*>(file.data), file.size)
        && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return kERROR_OS;
    }
    staged = path.substr(folder.size() + 1);
    return kOK;
}

// Keeps the target's old file aside: a second name for it where the file system allows one, so
// the target never goes missing; otherwise the file itself is moved there.
bool keepAside(const Aside& aside, const RestoreRecord::File& file)
{
    const int kind = kindAt(aside.dir, file.target);
    if (kind == 0)
        return true;
    if (kind < 0 || !step("keep aside " + file.target))
        return false;
    if (g_hardLinks && ::linkat(aside.dir, file.target.c_str(), aside.fd.get(), file.aside.c_str(), 0) == 0)
        return true;
    return ::renameat(aside.dir, file.target.c_str(), aside.fd.get(), file.aside.c_str()) == 0;
}

// What a record on disk says; false when there is none that can be read (`missing` tells
// whether there is none at all).
bool readRecord(Aside& aside, bool& missing)
{
    missing = false;
    Fd file(::openat(aside.fd.get(), RESTORE_RECORD_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        missing = errno == ENOENT;
        return false;
    }
    struct stat info { };
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0
        || k64u(info.st_size) > kRestoreRecordMaxSize)
        return false;
    std::vector<k8u> bytes(size_t(info.st_size));
    size_t read = 0;
    while (read < bytes.size()) {
        ssize_t got = ::read(file.get(), bytes.data() + read, bytes.size() - read);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        read += size_t(got);
    }
    return kSUCCESS(RestoreRecord_Parse(bytes.data(), bytes.size(), aside.record));
}

} // namespace

void StorageReplace_SetStepHook(StorageReplaceStepHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

void StorageReplace_SetHardLinks(bool use)
{
    g_hardLinks = use;
}

kStatus StorageReplace_All(const std::string& folder, const std::vector<StorageNewFile>& files)
{
    if (files.size() > kRestoreRecordMaxFiles)
        return kERROR_PARAMETER;
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return kERROR_OS;
    if (!lockFolder(dir.get()))
        return kERROR_BUSY;
    std::set<std::string> names;
    for (const StorageNewFile& file : files) {
        if (!RestoreRecord_IsTargetName(file.name) || !names.insert(file.name).second
            || kindAt(dir.get(), file.name) < 0 || (!file.data && file.size > 0))
            return kERROR_PARAMETER;
    }

    Aside aside;
    aside.folder = folder;
    aside.dir = dir.get();
    // Every new file is staged and synced before the record is written, so a record on disk always
    // names a whole new set.
    kStatus status = kOK;
    for (size_t i = 0; i < files.size() && kSUCCESS(status); ++i) {
        RestoreRecord::File file;
        file.target = files[i].name;
        file.aside = std::to_string(i);
        status = stage(folder, files[i], file.staged);
        if (kSUCCESS(status))
            aside.record.files.push_back(std::move(file));
    }
    if (kSUCCESS(status)) {
        std::string path = folder + "/" RESTORE_ASIDE_PREFIX "XXXXXX";
        if (!step("make aside folder") || !::mkdtemp(path.data()))
            status = kERROR_OS;
        else
            aside.name = path.substr(folder.size() + 1);
    }
    if (kSUCCESS(status)) {
        aside.fd
            = Fd(::openat(dir.get(), aside.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!aside.fd.valid())
            status = kERROR_OS;
    }
    if (!kSUCCESS(status)) {
        // Nothing was replaced: only what was made goes.
        for (const RestoreRecord::File& file : aside.record.files)
            removeAt(dir.get(), file.staged);
        if (aside.fd.valid())
            dropAsideFolder(dir.get(), aside.name, aside.fd.get());
        else if (!aside.name.empty())
            removeAt(dir.get(), aside.name, AT_REMOVEDIR);
        return status;
    }

    bool replaced = writeRecord(aside, "record");
    for (const RestoreRecord::File& file : aside.record.files) {
        if (!replaced)
            break;
        replaced = keepAside(aside, file) && placeFile(aside, file);
    }
    // The new names are on disk before success is reported.
    if (replaced && rollForward(aside))
        return kOK;
    // Marked first, so a crash while the files go back is taken back at start-up too.
    aside.record.direction = RestoreRecord::kBack;
    writeRecord(aside, "mark back");
    rollBack(aside);
    return kERROR_OS;
}

kStatus StorageReplace_Recover(const std::string& folder)
{
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return errno == ENOENT ? kOK : kERROR_OS;
    if (!lockFolder(dir.get()))
        return kERROR_BUSY;
    std::vector<std::string> names;
    if (!listNames(dir.get(), names))
        return kERROR_OS;
    // An aside folder left as it is keeps every staged copy too: one of them may be needed.
    bool leftAny = false;
    for (const std::string& name : names) {
        if (!RestoreRecord_IsAsideFolderName(name))
            continue;
        struct stat info { };
        if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(info.st_mode)) {
            if (!step("drop " + name) || !removeAt(dir.get(), name))
                leftAny = true;
            continue;
        }
        Aside aside;
        aside.folder = folder;
        aside.dir = dir.get();
        aside.name = name;
        aside.fd = Fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        bool missing = false;
        const bool read = aside.fd.valid() && readRecord(aside, missing);
        if (aside.fd.valid() && missing) {
            // No record: nothing had been replaced yet, or the Restore was done with it.
            if (!dropAsideFolder(dir.get(), name, aside.fd.get()))
                leftAny = true;
            continue;
        }
        if (!read) {
            LogErrorMessage("A Restore stopped part-way left a record that cannot be read; \"%s\" and the "
                            "staged files are left as they are.",
                (folder + "/" + name).c_str());
            leftAny = true;
            continue;
        }
        const bool forward = aside.record.direction == RestoreRecord::kForward;
        const size_t count = aside.record.files.size();
        if (forward && rollForward(aside)) {
            LogInfoMessage("A Restore stopped part-way was finished: %zu files of \"%s\" are new.", count,
                folder.c_str());
        } else if (rollBack(aside)) {
            LogInfoMessage("A Restore stopped part-way was taken back: the files of \"%s\" are as they were.",
                folder.c_str());
        } else if (!forward && rollForward(aside)) {
            LogInfoMessage("A Restore stopped part-way could not be taken back and was finished: %zu files "
                           "of \"%s\" are new.",
                count, folder.c_str());
        } else {
            LogErrorMessage("A Restore stopped part-way could be neither finished nor taken back; \"%s\" is "
                            "left as it is.",
                (folder + "/" + name).c_str());
            leftAny = true;
        }
    }
    if (leftAny)
        return kERROR_STATE;
    // Staged copies that no record names any more were never placed.
    bool ok = true;
    for (const std::string& name : names) {
        struct stat info { };
        if (!RestoreRecord_IsStagedName(name)
            || ::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
            continue;
        ok = step("drop " + name) && removeAt(dir.get(), name) && ok;
    }
    return ok && ::fsync(dir.get()) == 0 ? kOK : kERROR_OS;
}
