// kSerializer and the object framing shared by top-level and nested objects
// (the form is described in corra/serializer.h).
#ifndef CORRA_SRC_SERIALIZER_H
#define CORRA_SRC_SERIALIZER_H

#include "Stream.h"
#include "Wire.h"

#include <corra/serializer.h>
#include <memory>
#include <vector>

namespace corra {

constexpr k16u kObjectMagic = 0x4F6B; // "kO"
constexpr kSize kObjectHeaderSize = 16;

struct ObjectHeader {
    k16u magic = kObjectMagic;
    k16u version = kSERIALIZER_VERSION;
    k32u type = 0;
    k64u length = 0;
};

// Header fields from 16 bytes; checks magic and version only.
kStatus parseHeader(const k8u* bytes, ObjectHeader* header);
// Appends one framed object (null allowed) to the writer; bounded in depth.
kStatus encodeObject(WireWriter& writer, kObject object);
// Builds an object of `type` from its payload (label and body), at nesting `depth`.
// Nothing stays allocated on failure.
kStatus decodePayload(k32u type, const k8u* payload, kSize length, int depth, kObject* object);

class Serializer : public Object {
public:
    Serializer()
        : Object(kTYPE_SERIALIZER)
    {
    }
    kStatus init(kObject stream);
    void release();
    kStatus write(kObject object);
    kStatus read(kObject* object);
    kStatus flush();
    bool outOfStep() const { return outOfStep_; }
    kStatus setMaxObjectSize(k64u size);
    k64u maxObjectSize() const { return maxObjectSize_; }
    k64u refusedSize() const { return refusedSize_; }

private:
    kStatus readPayload(Stream* stream, const ObjectHeader& header, const k8u** payload);
    kStatus skip(Stream* stream, k64u length);
    kStatus sendParts(Stream* stream);
    void trimBuffers();

    kObject stream_ = nullptr;
    // The copied bytes of the object being written; large blocks stay where they are (segments_).
    std::vector<k8u> writeBuffer_;
    std::vector<WireSegment> segments_;
    std::vector<iovec> parts_;
    // Receive buffer; left uninitialised since every byte is read into before use.
    std::unique_ptr<k8u[]> readBuffer_;
    kSize readCapacity_ = 0;
    // A stream that cannot seek back was left inside an object: its next bytes are not an
    // object's start, so every read fails until the serializer is put on a stream again.
    bool outOfStep_ = false;
    // Largest whole object read, header included; configuration, so a reset keeps it.
    k64u maxObjectSize_ = kObjectHeaderSize + kSERIALIZER_MAX_OBJECT_SIZE;
    k64u refusedSize_ = 0; // of the object the last read refused for its size
};

inline Serializer* asSerializer(kObject handle)
{
    return as<Serializer>(handle, kTYPE_SERIALIZER);
}

} // namespace corra

#endif
