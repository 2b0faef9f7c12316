// The debug-data file: a ZIP archive (deflate) of the server's health log as
// "healthlog.bin" and its crash dumps as "dumps.bin", in this order, each holding the
// bytes exactly as the server sent them.
//
// The payloads are downloaded into private temporary files (mkstemp, 0600); the archive is
// written through Corra's replace-by-rename: a short temporary name beside the chosen file,
// renamed over it only when whole, so a failure at any step keeps what was there, any name
// the folder takes can be saved, and a replaced file keeps its permissions. The temporaries
// are removed in every case.
#ifndef TAVIN_CLIENT_DEBUGDATAARCHIVE_H
#define TAVIN_CLIENT_DEBUGDATAARCHIVE_H

#include <corra/ObjectHolder.h>
#include <corra/types.h>
#include <string>
#include <vector>

class CManagementServer;

// The ZIP writer's calls, one per step, each true on success. Tests replace it to fail a step.
// The archive goes to a temporary file beside `path` until Commit; a writer that ends
// without one leaves the target as it was.
class ZipWriter {
public:
    virtual ~ZipWriter();
    virtual bool Open(const std::string& path);
    virtual bool OpenEntry(const std::string& name);
    virtual bool Write(const void* data, unsigned size);
    virtual bool CloseEntry();
    // Also closes after a failure; true only when the archive was completed.
    virtual bool Close();
    // After a successful Close: the archive replaces the file at the opened path.
    bool Commit();
    // Drops an archive not committed: the target stays as it was.
    void Discard();

    // The file minizip writes through.
    kFile File() const { return file_.Get(); }

private:
    ObjectHolder file_;
    void* zip_ = nullptr;
};

struct ZipEntry {
    std::string name; // name inside the archive
    std::string sourcePath; // file whose bytes it gets
};

// Writes the entries into an archive at `target`, replacing it only when the whole archive
// was written. False, with the target untouched and nothing left beside it, on any failure.
bool WriteZipArchive(const std::string& target, const std::vector<ZipEntry>& entries, ZipWriter& writer);

// Downloads the health log and the dumps over `link` and writes the debug-data archive to
// `target`. False on any failure; never throws.
bool SaveDebugData(CManagementServer& link, const std::string& target, ZipWriter& writer);
bool SaveDebugData(CManagementServer& link, const std::string& target);

#endif
