#include "DebugDataArchive.h"

#include "CManagementServer.h"
#include "DebugLog.h"

#include <cerrno>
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
    ok = ok && !std::ferror(source);
    std::fclose(source);
    return ok;
}

} // namespace

ZipWriter::~ZipWriter()
{
    Close();
}

bool ZipWriter::Open(const std::string& path)
{
    zip_ = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    return zip_ != nullptr;
}

bool ZipWriter::OpenEntry(const std::string& name)
{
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
    const bool ok = zipClose(static_cast<zipFile>(zip_), nullptr) == ZIP_OK;
    zip_ = nullptr;
    return ok;
}

bool WriteZipArchive(const std::string& target, const std::vector<ZipEntry>& entries, ZipWriter& writer)
{
    RemovedAtExit partial(MakeTemporary(target + ".XXXXXX"));
    if (partial.Path().empty())
        return false;
    bool ok = writer.Open(partial.Path());
    for (size_t i = 0; ok && i < entries.size(); ++i) {
        ok = writer.OpenEntry(entries[i].name);
        ok = ok && CopyInto(writer, entries[i].sourcePath);
        ok = writer.CloseEntry() && ok;
    }
    ok = writer.Close() && ok;
    if (!ok)
        return false;
    if (std::rename(partial.Path().c_str(), target.c_str()) != 0)
        return false;
    partial.Keep();
    return true;
}

bool SaveDebugData(CManagementServer& link, const std::string& target, ZipWriter& writer)
{
    const std::string pattern = TemporaryFolder() + "/tavin-debug-XXXXXX";
    RemovedAtExit healthLog(MakeTemporary(pattern));
    RemovedAtExit dumps(MakeTemporary(pattern));
    if (healthLog.Path().empty() || dumps.Path().empty()) {
        DebugMessage("Debug data: no temporary file (%s)", std::strerror(errno));
        return false;
    }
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
