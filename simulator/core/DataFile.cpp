#include "DataFile.h"

#include "CheckStatus.h"

#include <corra/containers.h>
#include <corra/io.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/serializer.h>

CDataFile::CDataFile(const std::string& path, k64u inMemoryLimit)
    : path_(path)
{
    static const char* const where = "CDataFile::CDataFile";
    CheckStatus(kFile_Construct(file_.HandlePtr(), path.c_str(), kFILE_MODE_READ), where, __LINE__);
    // A file of usual size is read once into memory: playback then reads messages without
    // a system call each, which keeps many channels on time.
    k64u length = kFile_Length(file_);
    if (length <= inMemoryLimit) {
        bytes_.resize(size_t(length));
        if (length > 0)
            CheckStatus(kFile_Read(file_, bytes_.data(), size_t(length)), where, __LINE__);
        CheckStatus(kMemory_Construct(memory_.HandlePtr(), bytes_.data(), bytes_.size()), where, __LINE__);
        file_.Reset();
    }
    CheckStatus(kSerializer_Construct(serializer_.HandlePtr(), stream()), where, __LINE__);
    // Sizing pass: the first object that does not read whole ends the usable part.
    // In memory, the same pass keeps every message's stamp and encoded data.
    const bool inMemory = memory_.IsValid();
    for (;;) {
        ObjectHolder object(ObjectHolder::kDisposeContents);
        if (!kSUCCESS(kSerializer_Read(serializer_, object.HandlePtr())))
            break;
        size_ = Position();
        if (inMemory && object.IsValid() && kObject_Is(object, kTYPE_MSG))
            record(object, size_);
    }
    CheckStatus(kSerializer_Release(serializer_), where, __LINE__);
    if (inMemory) {
        recorded_ = true;
        // The records hold all that plays; the file's bytes are not needed any more.
        memory_.Reset();
        std::vector<k8u>().swap(bytes_);
        encoded_->shrink_to_fit();
    } else {
        CheckStatus(kSerializer_Init(serializer_, stream()), where, __LINE__);
        seek(0);
    }
}

kStream CDataFile::stream() const
{
    return memory_.IsValid() ? memory_.Get() : file_.Get();
}

void CDataFile::seek(k64u position)
{
    if (memory_.IsValid())
        kMemory_Seek(memory_, kSize(position));
    else
        kFile_Seek(file_, position);
}

k32u CDataFile::styleOf(kObject data)
{
    if (data && kObject_Type(data) == kTYPE_RESULT)
        return 0;
    if (data && kObject_Type(data) == kTYPE_ARRAY1 && kArray1_ItemType(data) == kTYPE_BYTE)
        return 2;
    return 1;
}

bool CDataFile::encode(kObject data, std::vector<k8u>& bytes)
{
    ObjectHolder memory;
    ObjectHolder serializer;
    bool done = kSUCCESS(kMemory_Construct(memory.HandlePtr(), nullptr, 0))
        && kSUCCESS(kSerializer_Construct(serializer.HandlePtr(), memory))
        && kSUCCESS(kSerializer_Write(serializer, data));
    if (done) {
        const k8u* begin = static_cast<const k8u*>(kMemory_Data(memory));
        bytes.insert(bytes.end(), begin, begin + kMemory_Length(memory));
    }
    serializer.Reset();
    return done;
}

void CDataFile::record(kMsg message, k64u end)
{
    const kStamp* stamp = kMsg_Stamp(message);
    kObject data = kMsg_Data(message);
    size_t offset = encoded_->size();
    // A message whose data cannot be written could never be sent; it is left out.
    if (!encode(data, *encoded_)) {
        encoded_->resize(offset);
        return;
    }
    records_.push_back(
        Record { stamp ? *stamp : kStamp {}, styleOf(data), offset, encoded_->size() - offset, end });
}

bool CDataFile::NextRecorded(CRecordedMessage& message)
{
    if (recorded_) {
        if (next_ >= records_.size()) {
            exhausted_ = true;
            return false;
        }
        const Record& found = records_[next_++];
        message.stamp = found.stamp;
        message.style = found.style;
        message.bytes = encoded_->data() + found.offset;
        message.length = found.length;
        message.owned.clear();
        message.pin = encoded_;
        return true;
    }
    // Unwritable data is passed over like a non-message.
    for (;;) {
        kMsg read = NextMessage();
        if (!read)
            return false;
        const kStamp* stamp = kMsg_Stamp(read);
        kObject data = kMsg_Data(read);
        message.stamp = stamp ? *stamp : kStamp {};
        message.style = styleOf(data);
        message.owned.clear();
        message.pin.reset();
        bool done = encode(data, message.owned);
        kData_Dispose(read);
        message.bytes = message.owned.data();
        message.length = message.owned.size();
        if (done)
            return true;
    }
}

kObject CDataFile::Next()
{
    if (recorded_)
        return NextMessage();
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
    if (recorded_) {
        CRecordedMessage message;
        while (NextRecorded(message)) {
            if (kMsg rebuilt = IDataSender::Rebuild(message))
                return rebuilt;
        }
        return kNULL;
    }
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
    if (recorded_) {
        next_ = 0;
        exhausted_ = false;
        return;
    }
    kSerializer_Release(serializer_);
    kSerializer_Init(serializer_, stream());
    seek(0);
}

k64u CDataFile::Position() const
{
    if (recorded_)
        return exhausted_ ? size_ : next_ > 0 ? records_[next_ - 1].end : 0;
    return memory_.IsValid() ? k64u(kMemory_Position(memory_)) : kFile_Position(file_);
}
