// kFile: an unbuffered file stream; positioned reads and writes keep the position exact.
#ifndef CORRA_SRC_FILE_H
#define CORRA_SRC_FILE_H

#include "SeekableStream.h"

#include <string>

namespace corra {

class File : public SeekableStream {
public:
    File()
        : SeekableStream(kTYPE_FILE)
    {
    }
    ~File() override;

    // Opens `path` with a kFILE_MODE_* value and flags; errno of a failed open is kept in lastError().
    kStatus open(const char* path, k32s mode);
    kStatus close();
    kStatus commit();
    int lastError() const { return lastError_; }

    kStatus read(void* buffer, kSize size) override;
    kStatus write(const void* buffer, kSize size) override;
    kStatus writeGather(iovec* parts, kSize count) override;
    k64u position() const override { return position_; }
    kStatus seek(k64u position) override;
    k64u length() const override;

private:
    int fd_ = -1;
    bool reading_ = false;
    k64u position_ = 0;
    std::string path_;
    std::string tempPath_; // kFILE_MODE_REPLACE: the file written until commit
    int lastError_ = 0;
};

inline File* asFile(kObject handle)
{
    return as<File>(handle, kTYPE_FILE);
}

} // namespace corra

#endif
