#include "StorageReplace.h"

#include <cerrno>
#include <corra/object.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where one target stands while the files are replaced.
struct Replacement {
    enum class Step { kUntouched, kKeptAside, kPlaced } step = Step::kUntouched;
    // The old file existed: it is now also (or only) under `aside`.
    bool hadOld = false;
    // The old file was moved, not linked, aside: the target was missing until the new one came.
    bool moved = false;
    std::string aside;
};

bool syncFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// Keeps the target's old file under `aside`: a second name for it where the file system allows
// one, so the target never goes missing; otherwise the file itself is moved there.
kStatus keepAside(const std::string& target, Replacement& r)
{
    struct stat info { };
    if (::lstat(target.c_str(), &info) != 0)
        return errno == ENOENT ? kOK : kERROR_OS;
    if (!S_ISREG(info.st_mode))
        return kERROR_PARAMETER;
    r.hadOld = true;
    if (::link(target.c_str(), r.aside.c_str()) == 0)
        return kOK;
    if (::rename(target.c_str(), r.aside.c_str()) != 0)
        return kERROR_OS;
    r.moved = true;
    return kOK;
}

// Takes a replacement back: the target holds its old file again, or nothing when it had none.
// False when that failed; the old file then stays under its aside name.
bool putBack(const std::string& target, Replacement& r)
{
    if (r.step == Replacement::Step::kUntouched)
        return true;
    if (r.hadOld) {
        // Linked aside and not yet replaced: the target is still the old file.
        if (r.step == Replacement::Step::kKeptAside && !r.moved)
            return ::unlink(r.aside.c_str()) == 0;
        return ::rename(r.aside.c_str(), target.c_str()) == 0;
    }
    return r.step != Replacement::Step::kPlaced || ::unlink(target.c_str()) == 0;
}

} // namespace

kStatus StorageReplace_All(const std::string& folder, const std::vector<StagedFile>& staged)
{
    std::vector<Replacement> replacements(staged.size());
    kStatus status = kOK;
    std::string asideFolder = folder + "/_restore-old.XXXXXX";
    if (!::mkdtemp(asideFolder.data()))
        status = kERROR_OS;
    for (size_t i = 0; i < staged.size() && kSUCCESS(status); ++i) {
        Replacement& r = replacements[i];
        r.aside = asideFolder + "/" + std::to_string(i);
        status = keepAside(staged[i].target, r);
        if (!kSUCCESS(status))
            break;
        r.step = Replacement::Step::kKeptAside;
        if (::rename(staged[i].temp.c_str(), staged[i].target.c_str()) != 0) {
            status = kERROR_OS;
            break;
        }
        r.step = Replacement::Step::kPlaced;
    }
    // The new names are on disk before success is reported.
    if (kSUCCESS(status) && !syncFolder(folder))
        status = kERROR_OS;

    bool keptOld = false;
    if (kSUCCESS(status)) {
        for (const Replacement& r : replacements) {
            if (r.hadOld)
                ::unlink(r.aside.c_str());
        }
    } else {
        // Last placed first, so every target ends as it was.
        for (size_t i = replacements.size(); i-- > 0;) {
            if (replacements[i].step != Replacement::Step::kPlaced)
                ::unlink(staged[i].temp.c_str());
            if (!putBack(staged[i].target, replacements[i])) {
                keptOld = true;
                kPrintf("Restore: could not put back \"%s\"; the old file is kept as \"%s\".\n",
                    staged[i].target.c_str(), replacements[i].aside.c_str());
            }
        }
        syncFolder(folder);
    }
    if (!keptOld)
        ::rmdir(asideFolder.c_str());
    return status;
}
