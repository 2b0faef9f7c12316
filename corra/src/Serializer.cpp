#include "Serializer.h"

#include "Memory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace corra {

namespace {

// Receive buffers grow in steps from here, and only as bytes arrive, so a hostile length
// costs at most twice what the peer actually sent.
constexpr kSize kReadStep = 64 * 1024;
// A serializer keeps buffers up to this size between objects; larger ones are given back.
constexpr kSize kKeptBuffer = 16 * 1024 * 1024;
constexpr kSize kKeptParts = 4096;

thread_local int t_writeDepth = 0;

// Heap memory of one decoded object beyond its bytes on the wire: an empty string of 24 wire
// bytes costs about 90 in the heap. Nested objects are charged this much each against the
// allowance of their top-level object, its payload length plus kObjectAllowanceFloor, so the
// memory one object takes stays within about twice the bytes that arrived (plus the floor).
constexpr k64s kNestedObjectCharge = 96;
constexpr k64s kObjectAllowanceFloor = 1 << 20;
thread_local k64s t_objectAllowance = 0;

struct DepthGuard {
    DepthGuard() { ++t_writeDepth; }
    ~DepthGuard() { --t_writeDepth; }
};

template <class T> T load(const k8u* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

} // namespace

kStatus parseHeader(const k8u* bytes, ObjectHeader* header)
{
    header->magic = load<k16u>(bytes);
    header->version = load<k16u>(bytes + 2);
    header->type = load<k32u>(bytes + 4);
    header->length = load<k64u>(bytes + 8);
    if (header->magic != kObjectMagic || header->version == 0)
        return kERROR_STREAM;
    if (header->version > kSERIALIZER_VERSION)
        return kERROR_VERSION;
    if (header->type == kTYPE_NONE && header->length != 0)
        return kERROR_STREAM;
    return kOK;
}

kStatus encodeObject(WireWriter& writer, kObject object)
{
    if (t_writeDepth > kSERIALIZER_MAX_DEPTH)
        return kERROR_PARAMETER; // also ends a list that holds itself
    DepthGuard guard;
    const kSize at = writer.size();
    const kSize headerAt = writer.offset(); // the header is always copied
    writer.u16(kObjectMagic);
    writer.u16(kSERIALIZER_VERSION);
    if (!object) {
        writer.u32(kTYPE_NONE);
        writer.u64(0);
        return kOK;
    }
    Data* data = asData(object);
    if (!data)
        return Object::from(object) ? kERROR_TYPE : kERROR_HANDLE;
    if (!dataReader(data->type()))
        return kERROR_TYPE; // nothing could read it back
    const std::string& label = data->label();
    if (label.size() > kSERIALIZER_MAX_LABEL)
        return kERROR_PARAMETER;
    writer.u32(static_cast<k32u>(data->type()));
    writer.u64(0);
    writer.u32(static_cast<k32u>(label.size()));
    writer.bytes(label.data(), label.size());
    const kStatus status = data->write(writer);
    if (status <= 0)
        return status;
    const k64u length = writer.size() - at - kObjectHeaderSize;
    writer.patch(headerAt + 8, &length, sizeof(length));
    return kOK;
}

kStatus decodePayload(k32u type, const k8u* payload, kSize length, int depth, kObject* object)
{
    *object = nullptr;
    const kType id = static_cast<kType>(type);
    const DataReadFx readFx = dataReader(id);
    if (!readFx || !kType_Is(id, kTYPE_DATA))
        return kERROR_TYPE;
    if (depth == 0)
        t_objectAllowance = static_cast<k64s>(length) + kObjectAllowanceFloor;
    WireReader reader(payload, length, depth);
    k32u labelLength = 0;
    if (!reader.u32(labelLength) || labelLength > kSERIALIZER_MAX_LABEL)
        return kERROR_STREAM;
    const k8u* label = reader.view(labelLength);
    if (!label)
        return kERROR_STREAM;

    Data* data = nullptr;
    kStatus status;
    try {
        status = readFx(reader, &data);
    } catch (const std::exception&) {
        status = kERROR_MEMORY;
    }
    if (status > 0 && (!data || reader.failed() || reader.remaining() != 0))
        status = kERROR_STREAM;
    if (status > 0) {
        try {
            data->setLabel(std::string(reinterpret_cast<const char*>(label), labelLength));
        } catch (const std::exception&) {
            status = kERROR_MEMORY;
        }
    }
    if (status <= 0) {
        if (data)
            kData_Dispose(data->handle());
        return status;
    }
    *object = data->handle();
    return kOK;
}

kStatus Serializer::init(kObject stream)
{
    if (!asStream(stream))
        return stream ? kERROR_TYPE : kERROR_HANDLE;
    stream_ = stream;
    outOfStep_ = false;
    return kOK;
}

kStatus Serializer::setMaxObjectSize(k64u size)
{
    if (size == 0)
        size = kObjectHeaderSize + kSERIALIZER_MAX_OBJECT_SIZE;
    if (size < kObjectHeaderSize)
        return kERROR_PARAMETER;
    maxObjectSize_ = std::min<k64u>(size, kObjectHeaderSize + kSERIALIZER_MAX_OBJECT_SIZE);
    return kOK;
}

void Serializer::release()
{
    stream_ = nullptr;
    outOfStep_ = false;
    std::vector<k8u>().swap(writeBuffer_);
    std::vector<WireSegment>().swap(segments_);
    std::vector<iovec>().swap(parts_);
    readBuffer_.reset();
    readCapacity_ = 0;
}

void Serializer::trimBuffers()
{
    if (writeBuffer_.capacity() > kKeptBuffer)
        std::vector<k8u>().swap(writeBuffer_);
    if (parts_.capacity() > kKeptParts) {
        std::vector<WireSegment>().swap(segments_);
        std::vector<iovec>().swap(parts_);
    }
    if (readCapacity_ > kKeptBuffer) {
        readBuffer_.reset();
        readCapacity_ = 0;
    }
}

kStatus Serializer::write(kObject object)
{
    Stream* stream = asStream(stream_);
    if (!stream)
        return kERROR_STREAM;
    kStatus status;
    try {
        // A growable memory stream is written in place: the bytes land where one write would put them.
        if (Memory* memory = asMemory(stream_); memory && memory->appendBuffer()) {
            std::vector<k8u>& buffer = *memory->appendBuffer();
            const kSize before = buffer.size();
            try {
                WireWriter writer(buffer);
                status = encodeObject(writer, object);
            } catch (const std::exception&) {
                status = kERROR_MEMORY;
            }
            if (status > 0)
                memory->commitAppend();
            else
                buffer.resize(before);
            return status;
        }
        writeBuffer_.clear();
        segments_.clear();
        // An attached memory takes copies: a write that does not fit must change nothing.
        WireWriter writer(writeBuffer_, asMemory(stream_) ? nullptr : &segments_);
        status = encodeObject(writer, object);
        if (status > 0 && !segments_.empty())
            status = sendParts(stream);
        else if (status > 0)
            status = stream->write(writeBuffer_.data(), writeBuffer_.size());
    } catch (const std::exception&) {
        status = kERROR_MEMORY;
    }
    segments_.clear(); // they point into the caller's object
    if (status > 0)
        status = stream->flush();
    trimBuffers();
    return status;
}

// The copied bytes with the referenced blocks spliced in, handed over as one gathered write.
kStatus Serializer::sendParts(Stream* stream)
{
    parts_.clear();
    kSize from = 0;
    k8u* base = writeBuffer_.data();
    for (const WireSegment& segment : segments_) {
        if (segment.at > from)
            parts_.push_back({ base + from, segment.at - from });
        parts_.push_back({ const_cast<k8u*>(segment.data), segment.size });
        from = segment.at;
    }
    if (writeBuffer_.size() > from)
        parts_.push_back({ base + from, writeBuffer_.size() - from });
    return stream->writeGather(parts_.data(), parts_.size());
}

kStatus Serializer::skip(Stream* stream, k64u length)
{
    k8u scratch[4096];
    while (length > 0) {
        const kSize n = static_cast<kSize>(std::min<k64u>(length, sizeof(scratch)));
        const kStatus status = stream->read(scratch, n);
        if (status <= 0)
            return status;
        length -= n;
    }
    return kOK;
}

kStatus Serializer::readPayload(Stream* stream, const ObjectHeader& header, const k8u** payload)
{
    const kSize length = static_cast<kSize>(header.length);
    if (SeekableStream* seekable = asSeekable(stream_)) {
        if (header.length > seekable->remaining())
            return kERROR_STREAM; // truncated: refused before allocating
        if (Memory* memory = asMemory(stream_)) {
            *payload = memory->peek(length);
            memory->advance(length);
            return kOK;
        }
    }
    // A file was checked to hold the whole payload, so its buffer is sized once.
    const bool holdsAll = asSeekable(stream_) != nullptr;
    kSize have = 0;
    while (have < length) {
        const kSize next = holdsAll ? length : std::min(length, std::max(have * 2, kReadStep));
        if (next > readCapacity_) {
            std::unique_ptr<k8u[]> grown(new (std::nothrow) k8u[next]);
            if (!grown)
                return kERROR_MEMORY;
            if (have)
                std::memcpy(grown.get(), readBuffer_.get(), have);
            readBuffer_ = std::move(grown);
            readCapacity_ = next;
        }
        const kStatus status = stream->read(readBuffer_.get() + have, next - have);
        if (status <= 0)
            return status;
        have = next;
    }
    *payload = readBuffer_.get();
    return kOK;
}

kStatus Serializer::read(kObject* object)
{
    if (!object)
        return kERROR_PARAMETER;
    *object = nullptr;
    Stream* stream = asStream(stream_);
    if (!stream)
        return kERROR_STREAM;
    SeekableStream* seekable = asSeekable(stream_);
    if (outOfStep_)
        return kERROR_STREAM; // still says what lost the stream
    refusedSize_ = 0;
    const k64u start = seekable ? seekable->position() : 0;
    auto fail = [&](kStatus status) {
        if (seekable)
            seekable->seek(start); // a failed object leaves the stream where the object began
        trimBuffers();
        return status;
    };
    // A failure that leaves a stream which cannot seek somewhere inside the object.
    auto lose = [&](kStatus status) {
        outOfStep_ = !seekable;
        return fail(status);
    };

    k8u raw[kObjectHeaderSize];
    kStatus status = stream->read(raw, sizeof(raw));
    if (status <= 0)
        return lose(status);
    ObjectHeader header;
    status = parseHeader(raw, &header);
    if (status <= 0)
        return lose(status);
    if (header.type == kTYPE_NONE)
        return kOK;
    // Told from the header alone, before any of the payload is read or allocated for; the
    // limit is at most the library's, so the sum cannot wrap.
    if (header.length > maxObjectSize_ - kObjectHeaderSize) {
        refusedSize_ = header.length + kObjectHeaderSize;
        if (refusedSize_ < header.length)
            refusedSize_ = ~k64u(0);
        // A socket reads past it in small pieces, each bounded by the socket's own time-outs,
        // so the objects after it are still read; only a failure part-way loses the stream.
        if (!seekable && (status = skip(stream, header.length)) <= 0)
            return lose(status);
        return fail(kERROR_STREAM);
    }
    const kType id = static_cast<kType>(header.type);
    if (!dataReader(id) || !kType_Is(id, kTYPE_DATA)) {
        // A socket stays in step when the unknown object's bytes can be passed over.
        if (!seekable && skip(stream, header.length) <= 0)
            return lose(kERROR_TYPE);
        return fail(kERROR_TYPE);
    }
    const k8u* payload = nullptr;
    status = readPayload(stream, header, &payload);
    if (status <= 0)
        return lose(status);
    // The whole object has been taken: a body that does not decode loses only itself.
    status = decodePayload(header.type, payload, static_cast<kSize>(header.length), 0, object);
    if (status <= 0)
        return fail(status);
    trimBuffers();
    return kOK;
}

kStatus Serializer::flush()
{
    Stream* stream = asStream(stream_);
    return stream ? stream->flush() : kERROR_STREAM;
}

// The nested-object codec of every data type.
kStatus WireWriter::object(kObject obj)
{
    return encodeObject(*this, obj);
}

kStatus WireReader::object(kObject* obj)
{
    if (!obj)
        return kERROR_PARAMETER;
    *obj = nullptr;
    k8u raw[kObjectHeaderSize];
    if (!bytes(raw, sizeof(raw)))
        return kERROR_STREAM;
    ObjectHeader header;
    kStatus status = parseHeader(raw, &header);
    if (status <= 0) {
        fail();
        return status;
    }
    if (header.type == kTYPE_NONE)
        return kOK;
    if (depth_ + 1 > kSERIALIZER_MAX_DEPTH || header.length > remaining()) {
        fail();
        return kERROR_STREAM;
    }
    t_objectAllowance -= kNestedObjectCharge;
    if (t_objectAllowance < 0) {
        fail(); // too many small objects for the bytes that arrived
        return kERROR_STREAM;
    }
    const kSize length = static_cast<kSize>(header.length);
    const k8u* payload = view(length);
    status = decodePayload(header.type, payload, length, depth_ + 1, obj);
    if (status <= 0)
        fail();
    return status;
}

} // namespace corra

using namespace corra;

extern "C" {

kStatus kSerializer_Create(kSerializer* serializer)
{
    return construct<Serializer>(serializer);
}

kStatus kSerializer_Init(kSerializer serializer, kStream stream)
{
    Serializer* s = asSerializer(serializer);
    return s ? s->init(stream) : kERROR_HANDLE;
}

kStatus kSerializer_Construct(kSerializer* serializer, kStream stream)
{
    if (!serializer)
        return kERROR_PARAMETER;
    *serializer = nullptr;
    Serializer* s = nullptr;
    if (make(&s) != kOK)
        return kERROR_MEMORY;
    const kStatus status = s->init(stream);
    if (status <= 0) {
        delete s;
        return status;
    }
    *serializer = s->handle();
    return kOK;
}

kStatus kSerializer_Release(kSerializer serializer)
{
    Serializer* s = asSerializer(serializer);
    if (!s)
        return kERROR_HANDLE;
    s->release();
    return kOK;
}

kStatus kSerializer_Write(kSerializer serializer, kObject object)
{
    Serializer* s = asSerializer(serializer);
    return s ? s->write(object) : kERROR_HANDLE;
}

kStatus kSerializer_Read(kSerializer serializer, kObject* object)
{
    Serializer* s = asSerializer(serializer);
    if (!s) {
        if (object)
            *object = nullptr;
        return kERROR_HANDLE;
    }
    return s->read(object);
}

kBool kSerializer_OutOfStep(kSerializer serializer)
{
    Serializer* s = asSerializer(serializer);
    return s && s->outOfStep() ? kTRUE : kFALSE;
}

kStatus kSerializer_SetMaxObjectSize(kSerializer serializer, k64u size_bytes)
{
    Serializer* s = asSerializer(serializer);
    return s ? s->setMaxObjectSize(size_bytes) : kERROR_HANDLE;
}

k64u kSerializer_MaxObjectSize(kSerializer serializer)
{
    Serializer* s = asSerializer(serializer);
    return s ? s->maxObjectSize() : 0;
}

k64u kSerializer_RefusedSize(kSerializer serializer)
{
    Serializer* s = asSerializer(serializer);
    return s ? s->refusedSize() : 0;
}

kStatus kSerializer_Flush(kSerializer serializer)
{
    Serializer* s = asSerializer(serializer);
    return s ? s->flush() : kERROR_HANDLE;
}

} // extern "C"
