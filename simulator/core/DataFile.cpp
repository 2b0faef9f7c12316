#include "DataFile.h"

#include "CheckStatus.h"

#include <corra/io.h>
#include <corra/object.h>
#include <corra/serializer.h>

CDataFile::CDataFile(const std::string& path)
    : path_(path)
{
    try {
        CheckStatus(kFile_Construct(&file_, path.c_str(), kFILE_MODE_READ), "CDataFile::CDataFile", __LINE__);
        CheckStatus(kSerializer_Construct(&serializer_, file_), "CDataFile::CDataFile", __LINE__);
        // Sizing pass: the first object that does not read whole ends the usable part.
        for (;;) {
            kObject object = kNULL;
            if (!kSUCCESS(kSerializer_Read(serializer_, &object)))
                break;
            size_ = kFile_Position(file_);
            if (object)
                kData_Dispose(object);
        }
        CheckStatus(kSerializer_Release(serializer_), "CDataFile::CDataFile", __LINE__);
        CheckStatus(kSerializer_Init(serializer_, file_), "CDataFile::CDataFile", __LINE__);
        kFile_Seek(file_, 0);
    } catch (...) {
        if (serializer_)
            kObject_Destroy(serializer_);
        if (file_)
            kObject_Destroy(file_);
        throw;
    }
}

CDataFile::~CDataFile()
{
    kObject_Destroy(serializer_);
    kObject_Destroy(file_);
}

kObject CDataFile::Next()
{
    if (kFile_Position(file_) >= size_)
        return kNULL;
    kObject object = kNULL;
    // A read that fails before the size (the file changed since it was opened) ends the file.
    if (!kSUCCESS(kSerializer_Read(serializer_, &object))) {
        kFile_Seek(file_, size_);
        return kNULL;
    }
    return object;
}

kMsg CDataFile::NextMessage()
{
    for (;;) {
        k64u before = kFile_Position(file_);
        kObject object = Next();
        if (!object) {
            // A null object inside the file is skipped like any other non-message.
            if (kFile_Position(file_) > before)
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
    kSerializer_Init(serializer_, file_);
    kFile_Seek(file_, 0);
}

k64u CDataFile::Position() const
{
    return kFile_Position(file_);
}
