#include "DataFile.h"

#include "CheckStatus.h"

#include <corra/io.h>
#include <corra/object.h>
#include <corra/serializer.h>

CDataFile::CDataFile(const std::string& path, k64u inMemoryLimit)
    : path_(path)
{
    static const char* const where = "CDataFile::CDataFile";
    try {
        CheckStatus(kFile_Construct(&file_, path.c_str(), kFILE_MODE_READ), where, __LINE__);
        // A file of usual size is read once into memory: playback then reads messages without
        // a system call each, which keeps many channels on time.
        k64u length = kFile_Length(file_);
        if (length <= inMemoryLimit) {
            bytes_.resize(size_t(length));
            if (length > 0)
                CheckStatus(kFile_Read(file_, bytes_.data(), size_t(length)), where, __LINE__);
            CheckStatus(kMemory_Construct(&memory_, bytes_.data(), bytes_.size()), where, __LINE__);
            kObject_Destroy(file_);
            file_ = kNULL;
        }
        CheckStatus(kSerializer_Construct(&serializer_, stream()), where, __LINE__);
        // Sizing pass: the first object that does not read whole ends the usable part.
        for (;;) {
            kObject object = kNULL;
            if (!kSUCCESS(kSerializer_Read(serializer_, &object)))
                break;
            size_ = Position();
            if (object)
                kData_Dispose(object);
        }
        CheckStatus(kSerializer_Release(serializer_), where, __LINE__);
        CheckStatus(kSerializer_Init(serializer_, stream()), where, __LINE__);
        seek(0);
    } catch (...) {
        if (serializer_)
            kObject_Destroy(serializer_);
        if (memory_)
            kObject_Destroy(memory_);
        if (file_)
            kObject_Destroy(file_);
        throw;
    }
}

CDataFile::~CDataFile()
{
    kObject_Destroy(serializer_);
    if (memory_)
        kObject_Destroy(memory_);
    if (file_)
        kObject_Destroy(file_);
}

kStream CDataFile::stream() const
{
    return memory_ ? memory_ : file_;
}

void CDataFile::seek(k64u position)
{
    if (memory_)
        kMemory_Seek(memory_, kSize(position));
    else
        kFile_Seek(file_, position);
}

kObject CDataFile::Next()
{
    if (Position() >= size_)
        return kNULL;
    kObject object = kNULL;
    // A read that fails before the size (the file changed since it was opened) ends the file.
    if (!kSUCCESS(kSerializer_Read(serializer_, &object))) {
        seek(size_);
        return kNULL;
    }
    return object;
}

kMsg CDataFile::NextMessage()
{
    for (;;) {
        k64u before = Position();
        kObject object = Next();
        if (!object) {
            // A null object inside the file is skipped like any other non-message.
            if (Position() > before)
                continue;
            return kNULL;
        }
        if (kObject_Is(object, kTYPE_MSG))
            return object;
        kData_Dispose(object);
    }
}

void CDataFile::Rewind()
{
    kSerializer_Release(serializer_);
    kSerializer_Init(serializer_, stream());
    seek(0);
}

k64u CDataFile::Position() const
{
    return memory_ ? k64u(kMemory_Position(memory_)) : kFile_Position(file_);
}
