// One recorded data file for playback: a serialised stream of objects of which the messages
// (kMsg) are played. The usable part ends behind the last object that reads whole when the
// file is opened, so a damaged or cut file plays up to its last whole message.
#ifndef MORLET_DATAFILE_H
#define MORLET_DATAFILE_H

#include <corra/types.h>
#include <string>
#include <vector>

class CDataFile {
public:
    // Files up to this size are read into memory once when opened; larger ones are read as
    // they play.
    static constexpr k64u kInMemoryLimit = k64u(64) << 20;

    // Opens the file and finds its usable size; throws corra_exception when it cannot.
    explicit CDataFile(const std::string& path, k64u inMemoryLimit = kInMemoryLimit);
    ~CDataFile();
    CDataFile(const CDataFile&) = delete;
    CDataFile& operator=(const CDataFile&) = delete;

    // The next object (owned by the caller), or null at the end of the usable part.
    kObject Next();
    // The next message, skipping (and disposing of) other objects; null at the end.
    kMsg NextMessage();
    // Back to the first object.
    void Rewind();
    k64u Size() const { return size_; }
    k64u Position() const;
    const std::string& Path() const { return path_; }

private:
    kStream stream() const;
    void seek(k64u position);

    std::string path_;
    kFile file_ = kNULL;
    kMemory memory_ = kNULL;
    std::vector<k8u> bytes_;
    kSerializer serializer_ = kNULL;
    k64u size_ = 0;
};

#endif
