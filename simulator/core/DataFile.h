// One recorded data file for playback: a serialised stream of objects of which the messages
// (kMsg) are played. The usable part ends behind the last object that reads whole when the
// file is opened, so a damaged or cut file plays up to its last whole message.
#ifndef MORLET_DATAFILE_H
#define MORLET_DATAFILE_H

#include "DataSender.h"

#include <corra/ObjectHolder.h>
#include <corra/types.h>
#include <memory>
#include <string>
#include <vector>

class CDataFile {
public:
    // Files up to this size are read into memory once when opened; larger ones are read as
    // they play.
    static constexpr k64u kInMemoryLimit = k64u(64) << 20;

    // Opens the file and finds its usable size; throws corra_exception when it cannot.
    explicit CDataFile(const std::string& path, k64u inMemoryLimit = kInMemoryLimit);

    // The next object (owned by the caller), or null at the end of the usable part.
    kObject Next();
    // The next message, skipping (and disposing of) other objects; null at the end.
    kMsg NextMessage();
    // The next message as stamp and wire bytes; false at the end. A file read as it plays
    // parses and encodes the message now, into `message.owned`.
    bool NextRecorded(CRecordedMessage& message);
    // Back to the first object.
    void Rewind();
    k64u Size() const { return size_; }
    k64u Position() const;
    const std::string& Path() const { return path_; }

private:
    struct Record {
        kStamp stamp;
        k32u style;
        size_t offset;
        size_t length;
        // File position behind the message.
        k64u end;
    };

    kStream stream() const;
    void seek(k64u position);
    void record(kMsg message, k64u end);
    static k32u styleOf(kObject data);
    static bool encode(kObject data, std::vector<k8u>& bytes);

    std::string path_;
    // Declared so that the serializer goes first, then the stream it reads.
    ObjectHolder file_;
    ObjectHolder memory_;
    std::vector<k8u> bytes_;
    ObjectHolder serializer_;
    k64u size_ = 0;
    // In memory: the messages and their encoded data, back to back; bytes_ is dropped.
    bool recorded_ = false;
    std::vector<Record> records_;
    // Shared with the messages handed out, which may outlive the file.
    std::shared_ptr<std::vector<k8u>> encoded_ = std::make_shared<std::vector<k8u>>();
    size_t next_ = 0;
    bool exhausted_ = false;
};

#endif
