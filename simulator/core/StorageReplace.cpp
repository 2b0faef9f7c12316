#include "StorageReplace.h"

#include "Crc32.h"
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

// A sync is a step too, so the order of what reaches the disk can be seen.
bool syncAt(int fd, const std::string& what)
{
    return step("sync " + what) && ::fsync(fd) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The size and CRC-32 of a regular file; false when it cannot be read whole.
bool contentOf(int dir, const std::string& name, RestoreContent& content)
{
    Fd file(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info { };
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::vector<k8u> piece(size_t(1) << 16);
    k64u size = 0;
    k32u crc = 0;
    for (;;) {
        ssize_t got = ::read(file.get(), piece.data(), piece.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        crc = Crc32(piece.data(), size_t(got), crc);
        size += k64u(got);
    }
    content = RestoreContent { true, size, crc };
    return true;
}

// Whether the file at `name` holds what `expected` tells; never when that is not known.
bool holds(int dir, const std::string& name, const RestoreContent& expected)
{
    struct stat info { };
    if (!expected.known || ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(info.st_mode) || k64u(info.st_size) != expected.size)
        return false;
    RestoreContent content;
    return contentOf(dir, name, content) && content == expected;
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

// What became of one file, going forward or back. kWrittenSince: the name holds a file that is
// neither the one the Restore placed nor the one it kept, so it was left as it is.
enum class Outcome { kDone, kWrittenSince, kFailed };

// Writes `record` under a new name and then takes the record's name with it, so a record on disk
// is always whole; the new names are synced before anything relies on them.
bool writeRecord(Aside& aside, const RestoreRecord& record, const char* what)
{
    const std::vector<k8u> bytes = RestoreRecord_Format(record);
    if (!step(std::string("write ") + what))
        return false;
    {
        Fd file(::openat(aside.fd.get(), RESTORE_RECORD_NEW_NAME,
            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.valid() || !writeAll(file.get(), bytes.data(), bytes.size()) || !syncAt(file.get(), what))
            return false;
    }
    if (!step(std::string("take ") + what))
        return false;
    return ::renameat(aside.fd.get(), RESTORE_RECORD_NEW_NAME, aside.fd.get(), RESTORE_RECORD_NAME) == 0
        && syncAt(aside.fd.get(), "aside") && syncAt(aside.dir, "folder");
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

// One file forward: its staged copy takes the target's name (already done when it is gone), while
// that name is free or holds the old file the Restore kept or was about to keep (kept aside first).
Outcome placeFile(const Aside& aside, const RestoreRecord::File& file)
{
    const int staged = kindAt(aside.dir, file.staged);
    if (staged == 0)
        return Outcome::kDone;
    if (staged < 0)
        return Outcome::kFailed;
    struct stat target { };
    const int targetKind = kindAt(aside.dir, file.target, &target);
    if (targetKind != 0) {
        struct stat kept { };
        const int keptKind = kindAt(aside.fd.get(), file.aside, &kept);
        if (keptKind < 0)
            return Outcome::kFailed;
        if (!(targetKind == 1 && keptKind == 1 && sameFile(target, kept))) {
            if (targetKind < 0 || !holds(aside.dir, file.target, file.kept))
                return Outcome::kWrittenSince;
            if (keptKind == 0 && !keepAside(aside, file))
                return Outcome::kFailed;
        }
    }
    return step("place " + file.target)
            && ::renameat(aside.dir, file.staged.c_str(), aside.dir, file.target.c_str()) == 0
        ? Outcome::kDone
        : Outcome::kFailed;
}

// One file back: the new file placed goes back to its staged name while it is still the very file
// placed, and the old file kept aside takes the target's name again (or, still linked there too,
// is only unlinked aside) while that name is free or holds it.
Outcome takeBackFile(const Aside& aside, const RestoreRecord::File& file)
{
    const int staged = kindAt(aside.dir, file.staged);
    if (staged < 0)
        return Outcome::kFailed;
    if (staged == 0 && holds(aside.dir, file.target, file.placed)) {
        if (!step("take back " + file.target)
            || ::renameat(aside.dir, file.target.c_str(), aside.dir, file.staged.c_str()) != 0)
            return Outcome::kFailed;
    }
    struct stat kept { };
    const int keptKind = kindAt(aside.fd.get(), file.aside, &kept);
    if (keptKind == 0)
        return Outcome::kDone;
    if (keptKind < 0)
        return Outcome::kFailed;
    struct stat target { };
    const int targetKind = kindAt(aside.dir, file.target, &target);
    if (targetKind == 0) {
        return step("put back " + file.target)
                && ::renameat(aside.fd.get(), file.aside.c_str(), aside.dir, file.target.c_str()) == 0
            ? Outcome::kDone
            : Outcome::kFailed;
    }
    if (targetKind == 1 && (sameFile(target, kept) || holds(aside.dir, file.target, file.kept))) {
        return step("put back " + file.target) && removeAt(aside.fd.get(), file.aside) ? Outcome::kDone
                                                                                       : Outcome::kFailed;
    }
    return Outcome::kWrittenSince;
}

// Every file has gone its way: the record goes, or, when files written since were left at names
// whose old files are kept aside, it is rewritten to keep only those; then the staged copies, the
// old files no longer needed and, with no record left, the aside folder go. The folder and the
// aside folder are synced first, so no removal reaches the disk before the record's.
void finish(Aside& aside, const std::vector<bool>& writtenSince)
{
    RestoreRecord kept;
    kept.direction = RestoreRecord::kKept;
    std::vector<bool> keep(aside.record.files.size());
    for (size_t i = 0; i < keep.size(); ++i) {
        const RestoreRecord::File& file = aside.record.files[i];
        if (!writtenSince[i])
            continue;
        keep[i] = kindAt(aside.fd.get(), file.aside) == 1;
        if (keep[i]) {
            kept.files.push_back(file);
            LogAlertMessage("Restore: \"%s/%s\" was written since the Restore and is kept; its old file is "
                            "kept as \"%s\".",
                aside.folder.c_str(), file.target.c_str(), aside.path(file.aside).c_str());
        } else {
            LogAlertMessage("Restore: \"%s/%s\" was written since the Restore and is kept.",
                aside.folder.c_str(), file.target.c_str());
        }
    }
    bool dropped = false;
    if (kept.files.empty())
        dropped = step("drop record") && removeAt(aside.fd.get(), RESTORE_RECORD_NAME)
            && syncAt(aside.fd.get(), "aside");
    else
        dropped = writeRecord(aside, kept, "kept");
    if (!dropped)
        return;
    for (size_t i = 0; i < keep.size(); ++i) {
        const RestoreRecord::File& file = aside.record.files[i];
        if (exists(aside.dir, file.staged)
            && (!step("drop staged " + file.target) || !removeAt(aside.dir, file.staged)))
            return;
        if (!keep[i] && exists(aside.fd.get(), file.aside)
            && (!step("drop old " + file.target) || !removeAt(aside.fd.get(), file.aside)))
            return;
    }
    if (kept.files.empty())
        dropAsideFolder(aside.dir, aside.name, aside.fd.get());
}

// Every file forward, synced, then finished. False when a file could not be placed: the record
// stays as it is then.
bool rollForward(Aside& aside)
{
    std::vector<bool> writtenSince;
    for (const RestoreRecord::File& file : aside.record.files) {
        const Outcome outcome = placeFile(aside, file);
        if (outcome == Outcome::kFailed)
            return false;
        writtenSince.push_back(outcome == Outcome::kWrittenSince);
    }
    if (!syncAt(aside.dir, "folder"))
        return false;
    finish(aside, writtenSince);
    return true;
}

// Every file back, the last placed first, synced, then finished. A file that cannot be put back is
// logged with where its old bytes are; the record stays then, so start-up tries again.
bool rollBack(Aside& aside)
{
    bool ok = true;
    std::vector<bool> writtenSince(aside.record.files.size());
    for (size_t i = aside.record.files.size(); i-- > 0;) {
        const RestoreRecord::File& file = aside.record.files[i];
        const Outcome outcome = takeBackFile(aside, file);
        writtenSince[i] = outcome == Outcome::kWrittenSince;
        if (outcome != Outcome::kFailed)
            continue;
        ok = false;
        if (exists(aside.fd.get(), file.aside))
            LogErrorMessage("Restore: could not put back \"%s/%s\"; its old file is kept as \"%s\".",
                aside.folder.c_str(), file.target.c_str(), aside.path(file.aside).c_str());
        else
            LogErrorMessage(
                "Restore: could not take back the new \"%s/%s\".", aside.folder.c_str(), file.target.c_str());
    }
    if (!ok || !syncAt(aside.dir, "folder"))
        return false;
    finish(aside, writtenSince);
    return true;
}

// Takes the Restore back once the record says so on disk, so that a take-back stopped part-way is
// never finished over the old files it has put back.
bool markAndRollBack(Aside& aside)
{
    if (aside.record.direction != RestoreRecord::kBack) {
        aside.record.direction = RestoreRecord::kBack;
        if (!writeRecord(aside, aside.record, "mark back")) {
            // The record still says forward: start-up finishes the Restore.
            LogErrorMessage("Restore: the record \"%s\" could not be marked for taking back; the files are "
                            "left as they are.",
                aside.path(RESTORE_RECORD_NAME).c_str());
            return false;
        }
    }
    return rollBack(aside);
}

// A record of old files kept aside: they stay until someone removes them. Anything else in the
// aside folder goes, and the folder goes with the last of them.
void tidyKept(Aside& aside)
{
    std::set<std::string> named { RESTORE_RECORD_NAME };
    bool anyKept = false;
    for (const RestoreRecord::File& file : aside.record.files) {
        named.insert(file.aside);
        anyKept = kindAt(aside.fd.get(), file.aside) != 0 || anyKept;
    }
    if (!anyKept) {
        if (step("drop record") && removeAt(aside.fd.get(), RESTORE_RECORD_NAME)
            && syncAt(aside.fd.get(), "aside"))
            dropAsideFolder(aside.dir, aside.name, aside.fd.get());
        return;
    }
    std::vector<std::string> names;
    listNames(aside.fd.get(), names);
    for (const std::string& name : names) {
        if (!named.count(name) && kindAt(aside.fd.get(), name) == 1 && step("drop " + name))
            removeAt(aside.fd.get(), name);
    }
}

kStatus stage(const std::string& folder, const StorageNewFile& file, std::string& staged)
{
    if (!step("stage " + file.name))
        return kERROR_OS;
    std::string path = folder + "/" RESTORE_STAGED_PREFIX RESTORE_UNIQUE_TEMPLATE;
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return kERROR_OS;
    // mkostemp makes the file private; a restored file gets the usual permissions.
    mode_t mask = ::umask(0);
    ::umask(mask);
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && writeAll(fd, static_cast<const k8u*>(file.data), file.size)
        && syncAt(fd, "staged " + file.name);
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return kERROR_OS;
    }
    staged = path.substr(folder.size() + 1);
    return kOK;
}

bool newerThan(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// A record of the first form holds no contents. They are taken from the copies the Restore made:
// the staged copy holds the new bytes and the kept copy the old ones; and a file at the name no
// newer than the record, which a file written since always is, is the Restore's own: the new one
// when its old file is kept aside, the old one while its staged copy is not yet placed.
void learnContents(Aside& aside, const timespec& recordTime)
{
    for (RestoreRecord::File& file : aside.record.files) {
        struct stat target { };
        const bool older
            = kindAt(aside.dir, file.target, &target) == 1 && !newerThan(target.st_mtim, recordTime);
        const bool staged = kindAt(aside.dir, file.staged) == 1;
        const bool kept = kindAt(aside.fd.get(), file.aside) == 1;
        if (staged)
            contentOf(aside.dir, file.staged, file.placed);
        else if (kept && older)
            contentOf(aside.dir, file.target, file.placed);
        if (kept)
            contentOf(aside.fd.get(), file.aside, file.kept);
        else if (staged && older)
            contentOf(aside.dir, file.target, file.kept);
    }
    aside.record.version = 2;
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
    if (!kSUCCESS(RestoreRecord_Parse(bytes.data(), bytes.size(), aside.record)))
        return false;
    if (aside.record.version == 1)
        learnContents(aside, info.st_mtim);
    return true;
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
    // Every new file is staged and synced, and the folder with their names, before the record is
    // written, so a record on disk always names a whole new set. The record tells what each new
    // file and each old one holds, so that recovery acts on a file only while it is one of them.
    kStatus status = kOK;
    for (size_t i = 0; i < files.size() && kSUCCESS(status); ++i) {
        RestoreRecord::File file;
        file.target = files[i].name;
        file.aside = std::to_string(i);
        file.placed = RestoreContent { true, files[i].size, Crc32(files[i].data, size_t(files[i].size)) };
        if (kindAt(dir.get(), file.target) == 1 && !contentOf(dir.get(), file.target, file.kept))
            status = kERROR_OS;
        if (kSUCCESS(status))
            status = stage(folder, files[i], file.staged);
        if (kSUCCESS(status))
            aside.record.files.push_back(std::move(file));
    }
    if (kSUCCESS(status)) {
        std::string path = folder + "/" RESTORE_ASIDE_PREFIX RESTORE_UNIQUE_TEMPLATE;
        if (!step("make aside folder") || !::mkdtemp(path.data()))
            status = kERROR_OS;
        else
            aside.name = path.substr(folder.size() + 1);
    }
    if (kSUCCESS(status) && !syncAt(dir.get(), "folder"))
        status = kERROR_OS;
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

    bool replaced = writeRecord(aside, aside.record, "record");
    for (const RestoreRecord::File& file : aside.record.files) {
        if (!replaced)
            break;
        replaced = keepAside(aside, file) && placeFile(aside, file) == Outcome::kDone;
    }
    // The new names are on disk before success is reported.
    if (replaced && rollForward(aside))
        return kOK;
    markAndRollBack(aside);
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
        if (aside.record.direction == RestoreRecord::kKept) {
            tidyKept(aside);
            continue;
        }
        const size_t count = aside.record.files.size();
        if (aside.record.direction == RestoreRecord::kForward && rollForward(aside)) {
            LogInfoMessage("A Restore stopped part-way was finished: %zu files of \"%s\" are new.", count,
                folder.c_str());
        } else if (markAndRollBack(aside)) {
            LogInfoMessage("A Restore stopped part-way was taken back: the files of \"%s\" are as they were.",
                folder.c_str());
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
    return ok && syncAt(dir.get(), "folder") ? kOK : kERROR_OS;
}
