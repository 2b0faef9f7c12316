/*
 * Implements file streams over POSIX descriptors, with C entry points that check the handle before
 * forwarding to them. Reads and writes are positioned system calls at `position_`, which they
 * advance only once the whole request has succeeded. In replace mode open() sends the output to a
 * temporary sibling, and the target changes only when commit() renames that sibling over it.
 * Closing, reopening or destroying the stream before the commit discards the new content, so the
 * order is open, write, commit.
 */
#include "File.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <corra/io.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corra {

namespace {
constexpr k32s kModeFlags = kFILE_MODE_EXCLUSIVE | kFILE_MODE_NO_FOLLOW | kFILE_MODE_REPLACE;
// Links followed to find the file that a replace writes, as the system's own limit.
constexpr int kMaxLinkHops = 40;

// Gives a folder usable as a prefix for a sibling name: "a/b" gives "a", "/b" gives "/", and a
// bare "b" gives ".".
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that `path` names once its symbolic links are followed (itself when it is none);
// empty when the links loop or cannot be read. The target need not exist yet.
std::string linkTarget(const std::string& path)
{
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        // A failed lstat ends the walk like a non-link does, which is how a target that does not
        // exist yet gets returned.
        struct stat info { };
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
        // readlink neither terminates nor reports truncation, so a result that fills the buffer is
        // treated as cut off.
        if (length <= 0 || size_t(length) >= link.size())
            return {};
        link.resize(size_t(length));
        // A relative link counts from the folder holding the link, not from the working directory:
        // "/a/b" pointing to "c/d" becomes "/a/c/d".
        current = link[0] == '/' ? link : folderOf(current) + "/" + link;
    }
    return {};
}

// The permissions a new file gets: 0666 less the process's umask, read without changing it.
mode_t newFilePermissions()
{
    // Used when the status file cannot be opened or has no such line, giving 0644. Calling umask()
    // instead would have to set a new value to learn the old one, briefly affecting files created
    // by other threads.
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof(line), status)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = mode_t(value);
                break;
            }
        }
        std::fclose(status);
    }
    return 0666 & ~mask;
}
} // namespace

File::~File()
{
    close();
}

kStatus File::open(const char* path, k32s mode)
{
    if (!path || !*path)
        return kERROR_PARAMETER;
    // Unknown bits stay in `base`, so they fail the comparison below instead of being ignored.
    const k32s base = mode & ~kModeFlags;
    if (base != kFILE_MODE_WRITE && base != kFILE_MODE_READ)
        return kERROR_PARAMETER;
    const bool replace = (mode & kFILE_MODE_REPLACE) != 0;
    // Exclusive demands that the target be absent while replace overwrites it, so the two cannot
    // be combined.
    if (replace && (base != kFILE_MODE_WRITE || (mode & kFILE_MODE_EXCLUSIVE)))
        return kERROR_PARAMETER;
    // Runs after the mode checks, so a rejected mode leaves the current file open. An uncommitted
    // replacement is dropped here.
    close();

    try {
        path_ = path;
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
    int flags = O_CLOEXEC;
    if (mode & kFILE_MODE_NO_FOLLOW)
        flags |= O_NOFOLLOW;
    // These flags serve the direct open further down; the replace branch creates its file through
    // mkostemp. With O_EXCL an existing file makes the open fail and keeps its content, where
    // O_TRUNC would empty it.
    if (base == kFILE_MODE_READ)
        flags |= O_RDONLY;
    else
        flags |= O_WRONLY | O_CREAT | ((mode & kFILE_MODE_EXCLUSIVE) ? O_EXCL : O_TRUNC);

    if (replace) {
        // A link is replaced at its target, so the link stays; with kFILE_MODE_NO_FOLLOW the
        // name itself is replaced, link or not.
        if (!(mode & kFILE_MODE_NO_FOLLOW)) {
            try {
                path_ = linkTarget(path_);
            } catch (const std::exception&) {
                return kERROR_MEMORY;
            }
            if (path_.empty()) {
                lastError_ = ELOOP;
                return kERROR_OS;
            }
        }
        struct stat target { };
        // Renaming a file over a directory fails, so this is caught now rather than at commit,
        // after all the data has been written.
        if (::lstat(path_.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
            return kERROR_PARAMETER;
        // A short sibling name, so the rename stays on one file system and a target of the
        // longest name the system allows can still be saved.
        std::string temp;
        try {
            temp = folderOf(path_) + "/.corra-XXXXXX";
        } catch (const std::exception&) {
            return kERROR_MEMORY;
        }
        // mkostemp fills in the X's within `temp` itself and creates the file readable by its
        // owner alone, hence the permissions set below.
        fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd_ < 0) {
            lastError_ = errno;
            return kERROR_OS;
        }
        // Stored only after the file exists, because close() unlinks whatever name `tempPath_`
        // holds and commit() takes a non-empty one as replace mode.
        tempPath_ = std::move(temp);
        // A replaced file keeps its permissions; a new one gets those the umask allows.
        const mode_t perms = (::lstat(path_.c_str(), &target) == 0 && S_ISREG(target.st_mode))
            ? (target.st_mode & 07777)
            : newFilePermissions();
        ::fchmod(fd_, perms);
    } else {
        fd_ = ::open(path, flags, 0666);
        if (fd_ < 0) {
            lastError_ = errno;
            return kERROR_OS;
        }
        struct stat st { };
        // A directory can be opened for reading, so it is refused here instead of failing at the
        // first read.
        if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            lastError_ = EISDIR;
            return kERROR_OS;
        }
    }
    reading_ = base == kFILE_MODE_READ;
    position_ = 0;
    return kOK;
}

kStatus File::close()
{
    kStatus status = kOK;
    if (fd_ >= 0 && ::close(fd_) != 0)
        status = kERROR_OS;
    // Cleared even when closing failed: the number may already belong to another file, and a
    // second close could hit that one.
    fd_ = -1;
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str()); // never committed: the target stays as it was
        tempPath_.clear();
    }
    return status;
}

// Publishes the replacement and ends the stream whatever the result. A failure removes the
// temporary file, so it cannot be retried without opening and writing again.
kStatus File::commit()
{
    if (fd_ < 0 || tempPath_.empty())
        return kERROR_PARAMETER;
    kStatus status = kOK;
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on incomplete content.
    if (::fsync(fd_) != 0)
        status = kERROR_OS;
    if (::close(fd_) != 0)
        status = kERROR_OS;
    fd_ = -1;
    if (status == kOK && ::rename(tempPath_.c_str(), path_.c_str()) != 0)
        status = kERROR_OS;
    if (status != kOK)
        ::unlink(tempPath_.c_str());
    // After the rename this name is no longer ours, and leaving it set would make the destructor's
    // close() unlink it.
    tempPath_.clear();
    return status;
}

// Reads all `size` bytes or fails. With 6 bytes left and 10 requested, the first pread gives 6 and
// the next 0, so the result is kERROR_STREAM although the buffer already holds those 6.
kStatus File::read(void* buffer, kSize size)
{
    if (fd_ < 0)
        return kERROR_STREAM;
    if (!reading_)
        return kERROR_WRITE_ONLY;
    auto* out = static_cast<k8u*>(buffer);
    kSize done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(position_ + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return kERROR_STREAM; // short: the position stays where it was
        done += static_cast<kSize>(n);
    }
    position_ += size;
    return kOK;
}

kStatus File::write(const void* buffer, kSize size)
{
    if (fd_ < 0)
        return kERROR_STREAM;
    if (reading_)
        return kERROR_READ_ONLY;
    const auto* in = static_cast<const k8u*>(buffer);
    kSize done = 0;
    // pwrite may accept part of the data, so the rest is sent from `done` onwards. After an error,
    // bytes already written remain in the file.
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, in + done, size - done, static_cast<off_t>(position_ + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return kERROR_OS;
        done += static_cast<kSize>(n);
    }
    position_ += size;
    return kOK;
}

kStatus File::writeGather(iovec* parts, kSize count)
{
    if (fd_ < 0)
        return kERROR_STREAM;
    if (reading_)
        return kERROR_READ_ONLY;
    k64u done = 0;
    // A batch made up of empty parts would write 0 bytes and be taken for a failure below. If
    // every part is empty, the call succeeds without writing.
    while (count > 0 && parts->iov_len == 0) {
        ++parts;
        --count;
    }
    while (count > 0) {
        // pwritev rejects more than IOV_MAX parts. Where that is 1024, 2500 parts go out as 1024,
        // 1024 and 452 if each call writes its whole batch.
        const int batch = static_cast<int>(std::min<kSize>(count, IOV_MAX));
        const ssize_t n = ::pwritev(fd_, parts, batch, static_cast<off_t>(position_ + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return kERROR_OS; // the position stays where it was, as after a failed write
        done += static_cast<k64u>(n);
        count = skipWritten(parts, count, static_cast<kSize>(n));
    }
    position_ += done;
    return kOK;
}

kStatus File::seek(k64u position)
{
    if (fd_ < 0)
        return kERROR_STREAM;
    // File offsets are signed, so larger values would turn negative in the casts to off_t. Seeking
    // past the end is accepted: a read there fails, and a write leaves a gap that reads as zeros.
    if (position > static_cast<k64u>(INT64_MAX))
        return kERROR_PARAMETER;
    position_ = position;
    return kOK;
}

// Before a commit in replace mode this is the size of the temporary file, not of the target. A
// closed stream gives 0, just as an empty file does.
k64u File::length() const
{
    struct stat st { };
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return 0;
    return static_cast<k64u>(st.st_size);
}

} // namespace corra

using namespace corra;

namespace {

// "dir/name.ext" -> "dir/name_<n>.ext"; a leading dot of the name is not an extension.
std::string numberedName(const std::string& path, unsigned n)
{
    const size_t slash = path.find_last_of("/\\");
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    // A dot at or before the start of the name is not an extension: "shots.d/raw" becomes
    // "shots.d/raw_2" and ".profile" becomes ".profile_2", while "b.tar.gz" becomes "b.tar_2.gz".
    if (dot == std::string::npos || dot <= nameAt)
        dot = path.size();
    return path.substr(0, dot) + "_" + std::to_string(n) + path.substr(dot);
}

kStatus copyOut(const std::string& text, kChar* out, kSize capacity)
{
    if (!out)
        return kOK;
    // The terminator needs room too, so 8 characters take a capacity of 9. A short buffer is left
    // untouched.
    if (text.size() >= capacity)
        return kERROR_PARAMETER;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return kOK;
}

} // namespace

extern "C" {

kStatus kFile_Create(kFile* file)
{
    return construct<File>(file);
}

kStatus kFile_Init(kFile file, const kChar* path, k32s mode)
{
    File* f = asFile(file);
    return f ? f->open(path, mode) : kERROR_HANDLE;
}

kStatus kFile_Construct(kFile* file, const kChar* path, k32s mode)
{
    if (!file)
        return kERROR_PARAMETER;
    *file = nullptr;
    File* f = nullptr;
    if (make(&f) != kOK)
        return kERROR_MEMORY;
    const kStatus status = f->open(path, mode);
    if (status != kOK) {
        delete f;
        return status;
    }
    *file = f->handle();
    return kOK;
}

// Tries `path` itself, then "_2" up to "_99999" before the extension. `chosen` may be null when
// the caller does not need the name.
kStatus kFile_ConstructUnique(kFile* file, const kChar* path, kChar* chosen, kSize capacity)
{
    if (!file || !path || !*path || (chosen && capacity == 0))
        return kERROR_PARAMETER;
    *file = nullptr;
    File* f = nullptr;
    if (make(&f) != kOK)
        return kERROR_MEMORY;
    try {
        const std::string base = path;
        for (unsigned n = 1; n < 100000; ++n) {
            const std::string name = n == 1 ? base : numberedName(base, n);
            // Exclusive creation tests and claims the name in one step, so two processes cannot
            // both obtain it.
            const kStatus status = f->open(name.c_str(), kFILE_MODE_WRITE | kFILE_MODE_EXCLUSIVE);
            if (status == kOK) {
                const kStatus copied = copyOut(name, chosen, capacity);
                // The caller could not learn which name was taken, so the new empty file is
                // removed again.
                if (copied != kOK) {
                    f->close();
                    ::unlink(name.c_str());
                    delete f;
                    return copied;
                }
                *file = f->handle();
                return kOK;
            }
            // Only a name already in use is worth another number; a missing folder, say, would
            // fail for every candidate.
            if (status != kERROR_OS || f->lastError() != EEXIST)
                break;
        }
    } catch (const std::exception&) {
    }
    delete f;
    return kERROR_OS;
}

kStatus kFile_Read(kFile file, void* buffer, kSize size)
{
    File* f = asFile(file);
    if (!f)
        return kERROR_HANDLE;
    if (size && !buffer)
        return kERROR_PARAMETER;
    // A zero size succeeds without reaching the stream, even when no file is open or it is open
    // for writing.
    return size ? f->read(buffer, size) : kOK;
}

kStatus kFile_Write(kFile file, const void* buffer, kSize size)
{
    File* f = asFile(file);
    if (!f)
        return kERROR_HANDLE;
    if (size && !buffer)
        return kERROR_PARAMETER;
    return size ? f->write(buffer, size) : kOK;
}

kStatus kFile_Flush(kFile file)
{
    return asFile(file) ? kOK : kERROR_HANDLE; // nothing is buffered
}

k64u kFile_Length(kFile file)
{
    File* f = asFile(file);
    return f ? f->length() : 0;
}

k64u kFile_Position(kFile file)
{
    File* f = asFile(file);
    return f ? f->position() : 0;
}

kStatus kFile_Seek(kFile file, k64u offset)
{
    File* f = asFile(file);
    return f ? f->seek(offset) : kERROR_HANDLE;
}

kStatus kFile_Commit(kFile file)
{
    File* f = asFile(file);
    return f ? f->commit() : kERROR_HANDLE;
}

kStatus kFile_Destroy(kFile file)
{
    // A null handle passes on to kObject_Destroy, while an object of another type is refused
    // rather than destroyed.
    if (file && !asFile(file))
        return kERROR_TYPE;
    return kObject_Destroy(file);
}

// stat follows links, so a link whose target is missing counts as absent.
kBool kFile_Exists(const kChar* path)
{
    struct stat st { };
    return (path && *path && ::stat(path, &st) == 0) ? kTRUE : kFALSE;
}

kStatus kFile_Delete(const kChar* path)
{
    if (!path || !*path)
        return kERROR_PARAMETER;
    return ::unlink(path) == 0 ? kOK : kERROR_OS;
}

// Leaves an empty, closed file behind so that the name stays reserved; deleting it is up to the
// caller.
kStatus kFile_CreateTemp(kChar* fileName, kSize capacity)
{
    if (!fileName || capacity == 0)
        return kERROR_PARAMETER;
    fileName[0] = 0;
    try {
        const char* dir = std::getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/corra-XXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return kERROR_OS;
        ::close(fd);
        const kStatus status = copyOut(name, fileName, capacity);
        // Without the name the caller could not delete the file, so it is removed here.
        if (status != kOK)
            ::unlink(name.c_str());
        return status;
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
}

} // extern "C"
