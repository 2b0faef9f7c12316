/*
 * Fetches two payloads from the server into temporary files and packs them into a ZIP archive.
 * SaveDebugData does the downloads and hands the paths to WriteZipArchive, which drives a
 * ZipWriter through Open, then OpenEntry, Write and CloseEntry per entry, then Close and Commit.
 * minizip does the compression and calls back into the static functions here, which pass its
 * output to the writer's Corra file. That file must therefore stay open until minizip has closed
 * the archive.
 */
#include "DebugDataArchive.h"

#include "CManagementServer.h"
#include "DebugLog.h"

#include <cerrno>
#include <corra/io.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <minizip/zip.h>
#include <unistd.h>

namespace {

// A private, empty file named from `pattern` (ending in "XXXXXX"); "" when none could be made.
std::string MakeTemporary(std::string pattern)
{
    // mkstemp overwrites the X's inside `pattern` itself, so the string returned below is the real
    // file name. Only the descriptor is closed; the file stays and keeps the name taken until it
    // is unlinked.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return {};
    ::close(fd);
    return pattern;
}

std::string TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

// Removes the file at `path`, if any, when it goes.
class RemovedAtExit {
public:
    explicit RemovedAtExit(std::string path)
        : path_(std::move(path))
    {
    }
    ~RemovedAtExit()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    const std::string& Path() const { return path_; }
    void Keep() { path_.clear(); }

private:
    std::string path_;
};

// Copies in blocks of at most 65536 bytes, so a file of 150000 bytes goes out as 65536, 65536 and
// 18928. An empty file gives an empty entry and counts as success.
bool CopyInto(ZipWriter& writer, const std::string& sourcePath)
{
    FILE* source = std::fopen(sourcePath.c_str(), "rb");
    if (!source)
        return false;
    char buffer[65536];
    bool ok = true;
    size_t count = 0;
    while (ok && (count = std::fread(buffer, 1, sizeof(buffer), source)) > 0)
        ok = writer.Write(buffer, static_cast<unsigned>(count));
    // fread returns 0 both at the end of the file and on a read error; only ferror tells a
    // complete copy from a truncated one.
    ok = ok && !std::ferror(source);
    std::fclose(source);
    return ok;
}

} // namespace

// minizip's file calls, served by the writer's Corra file: the archive is written into a
// temporary file beside the target, which Commit renames over it.
namespace {

ZipWriter* WriterOf(voidpf opaque)
{
    return static_cast<ZipWriter*>(opaque);
}

// minizip's stream handle is the kFile that Open has already constructed, so the path argument is
// ignored. The other callbacks get this handle back as `stream`.
voidpf ZCALLBACK OpenArchive(voidpf opaque, const void*, int)
{
    kFile file = WriterOf(opaque)->File();
    return file ? static_cast<voidpf>(file) : nullptr;
}

uLong ZCALLBACK ReadArchive(voidpf, voidpf, void*, uLong)
{
    return 0; // the writer only writes
}

uLong ZCALLBACK WriteArchive(voidpf, voidpf stream, const void* data, uLong size)
{
    // minizip compares the returned count with the one it asked for, so 0 reports a failed write.
    return kFile_Write(static_cast<kFile>(stream), data, size) > 0 ? size : 0;
}

ZPOS64_T ZCALLBACK TellArchive(voidpf, voidpf stream)
{
    return kFile_Position(static_cast<kFile>(stream));
}

// Turns minizip's origin and offset into one absolute position: with the file at 500, an offset of
// 20 from the current position seeks to 520. minizip expects 0 for success and nonzero for
// failure.
long ZCALLBACK SeekArchive(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto file = static_cast<kFile>(stream);
    k64u base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = kFile_Position(file);
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = kFile_Length(file);
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    return kFile_Seek(file, base + offset) > 0 ? 0 : -1;
}

int ZCALLBACK CloseArchive(voidpf, voidpf)
{
    return 0; // the file stays with the writer until Commit or its end
}

int ZCALLBACK ArchiveError(voidpf, voidpf)
{
    return 0;
}

} // namespace

ZipWriter::~ZipWriter()
{
    Discard();
}

bool ZipWriter::Open(const std::string& path)
{
    // A short temporary name beside the target, the target's permissions kept (a new file
    // gets 0666 less the umask): any name the folder takes can be saved.
    file_.Reset();
    if (kFile_Construct(file_.HandlePtr(), path.c_str(), kFILE_MODE_WRITE | kFILE_MODE_REPLACE) <= 0)
        return false;
    // Zeroed first, so a callback that is not set is null rather than garbage.
    zlib_filefunc64_def calls {};
    calls.zopen64_file = &OpenArchive;
    calls.zread_file = &ReadArchive;
    calls.zwrite_file = &WriteArchive;
    calls.ztell64_file = &TellArchive;
    calls.zseek64_file = &SeekArchive;
    calls.zclose_file = &CloseArchive;
    calls.zerror_file = &ArchiveError;
    calls.opaque = this;
    zip_ = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &calls);
    return zip_ != nullptr;
}

bool ZipWriter::OpenEntry(const std::string& name)
{
    // Left zeroed: neither the time nor the attributes of the source file are recorded in the
    // entry.
    zip_fileinfo info {};
    return zipOpenNewFileInZip64(static_cast<zipFile>(zip_), name.c_str(), &info, nullptr, 0, nullptr, 0,
               nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0)
        == ZIP_OK;
}

bool ZipWriter::Write(const void* data, unsigned size)
{
    return zipWriteInFileInZip(static_cast<zipFile>(zip_), data, size) == ZIP_OK;
}

bool ZipWriter::CloseEntry()
{
    return zipCloseFileInZip(static_cast<zipFile>(zip_)) == ZIP_OK;
}

bool ZipWriter::Close()
{
    if (!zip_)
        return false;
    // zipClose writes the central directory through the callbacks, so file_ must still be open
    // here. It frees its handle even when it fails, hence zip_ is cleared either way and a second
    // Close returns false.
    const bool ok = zipClose(static_cast<zipFile>(zip_), nullptr) == ZIP_OK;
    zip_ = nullptr;
    return ok;
}

// The order matters: zipClose may still write through file_, so the file is reset after it.
// Harmless to repeat, as the destructor does after WriteZipArchive has already discarded.
void ZipWriter::Discard()
{
    if (zip_)
        zipClose(static_cast<zipFile>(zip_), nullptr);
    zip_ = nullptr;
    file_.Reset();
}

bool ZipWriter::Commit()
{
    // Refuses while minizip still holds the archive open, since its central directory would be
    // missing, and when no file is open.
    if (zip_ || !file_.IsValid())
        return false;
    const bool ok = kFile_Commit(file_) > 0;
    file_.Reset();
    return ok;
}

bool WriteZipArchive(const std::string& target, const std::vector<ZipEntry>& entries, ZipWriter& writer)
{
    bool ok = writer.Open(target);
    for (size_t i = 0; ok && i < entries.size(); ++i) {
        ok = writer.OpenEntry(entries[i].name);
        ok = ok && CopyInto(writer, entries[i].sourcePath);
        // CloseEntry stands left of && so that it runs even after a failed copy; `ok` on the right
        // keeps the earlier failure. Close below follows the same pattern, also when Open failed.
        ok = writer.CloseEntry() && ok;
    }
    ok = writer.Close() && ok;
    // Only a whole archive replaces the target; anything else leaves nothing beside it.
    if (ok && writer.Commit())
        return true;
    writer.Discard();
    return false;
}

bool SaveDebugData(CManagementServer& link, const std::string& target, ZipWriter& writer)
{
    const std::string pattern = TemporaryFolder() + "/tavin-debug-XXXXXX";
    // Both guards live until this function returns, which is after WriteZipArchive has read the
    // files, and they unlink them on each path out.
    RemovedAtExit healthLog(MakeTemporary(pattern));
    RemovedAtExit dumps(MakeTemporary(pattern));
    if (healthLog.Path().empty() || dumps.Path().empty()) {
        DebugMessage("Debug data: no temporary file (%s)", std::strerror(errno));
        return false;
    }
    // Positive statuses mean success. The dumps are requested only once the health log has
    // arrived, and no archive is started unless both have.
    kStatus status = link.DownloadHealthLog(healthLog.Path().c_str());
    if (status > 0)
        status = link.DownloadDumps(dumps.Path().c_str());
    if (status <= 0) {
        DebugMessage("Debug data: download failed (%d)", static_cast<int>(status));
        return false;
    }
    return WriteZipArchive(
        target, { { "healthlog.bin", healthLog.Path() }, { "dumps.bin", dumps.Path() } }, writer);
}

bool SaveDebugData(CManagementServer& link, const std::string& target)
{
    ZipWriter writer;
    return SaveDebugData(link, target, writer);
}
