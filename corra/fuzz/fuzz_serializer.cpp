// Feeds arbitrary bytes to kSerializer_Read. Every object that parses must write back and read
// back to the same bytes; nothing may crash, leak or allocate beyond what the input holds. The
// input is read a second time as a result under a size limit the input chooses.
//
// Besides libFuzzer's own byte mutations, half of the mutations keep the first object well framed:
// they change its body and then set its length, and for strings and graphic records the length
// of the changed block, to what the bytes now hold, so the codecs' inner checks are reached.
#include <corra/corra.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

std::vector<k8u> serialise(kObject object)
{
    kMemory memory = nullptr;
    kSerializer serializer = nullptr;
    std::vector<k8u> bytes;
    if (kMemory_Construct(&memory, nullptr, 0) > 0 && kSerializer_Construct(&serializer, memory) > 0
        && kSerializer_Write(serializer, object) > 0) {
        const auto* data = static_cast<const k8u*>(kMemory_Data(memory));
        bytes.assign(data, data + kMemory_Length(memory));
    }
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    return bytes;
}

void checkRoundTrip(kObject object)
{
    const std::vector<k8u> first = serialise(object);
    if (first.empty())
        std::abort(); // whatever was read must be writable
    kMemory memory = nullptr;
    kSerializer serializer = nullptr;
    kObject again = nullptr;
    kMemory_Construct(&memory, const_cast<k8u*>(first.data()), first.size());
    kSerializer_Construct(&serializer, memory);
    if (kSerializer_Read(serializer, &again) <= 0 || serialise(again) != first)
        std::abort();
    kData_Dispose(again);
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
}

constexpr size_t kHeader = 16;

k64u load64(const uint8_t* p)
{
    k64u v;
    std::memcpy(&v, p, 8);
    return v;
}

k32u load32(const uint8_t* p)
{
    k32u v;
    std::memcpy(&v, p, 4);
    return v;
}

// Mutates the `size` bytes at `block` in place (room up to `room`) and stores the new size in the
// `prefixBytes`-wide length field at `prefix`; the whole input grows or shrinks with it.
size_t mutateBlock(
    uint8_t* data, size_t size, size_t maxSize, size_t prefix, size_t prefixBytes, size_t block)
{
    const size_t blockSize = size - block; // the block runs to the end of the object
    if (blockSize == 0)
        return size;
    const size_t grown = LLVMFuzzerMutate(data + block, blockSize, maxSize - block);
    const k64u value = grown;
    std::memcpy(data + prefix, &value, prefixBytes);
    return block + grown;
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    const bool framed = size >= kHeader + 4 && data[0] == 0x6B && data[1] == 0x4F && data[2] == 1
        && data[3] == 0 && load64(data + 8) == size - kHeader;
    if (!framed || (seed & 1) || maxSize <= size)
        return LLVMFuzzerMutate(data, size, maxSize);
    const k32u type = load32(data + 4);
    const k32u labelLength = load32(data + kHeader);
    const size_t body = kHeader + 4 + size_t(labelLength);
    if (body > size)
        return LLVMFuzzerMutate(data, size, maxSize);
    size_t grown = 0;
    if (type == kTYPE_STRING && body + 4 <= size && load32(data + body) == size - body - 4) {
        grown = mutateBlock(data, size, maxSize, body, 4, body + 4);
    } else if (type == kTYPE_GRAPHIC && body + 5 <= size) {
        // Walk to the last record and change its data.
        size_t at = body + 5;
        size_t lastDeclared = 0;
        for (k32u i = 0, count = load32(data + body + 1); i < count; ++i) {
            if (at + 4 > size)
                return LLVMFuzzerMutate(data, size, maxSize);
            const size_t words = load32(data + at);
            if (words > 16 || at + 4 + 4 * words + 8 > size)
                return LLVMFuzzerMutate(data, size, maxSize);
            lastDeclared = at + 4 + 4 * words;
            at = lastDeclared + 8 + load64(data + lastDeclared);
            if (at > size)
                return LLVMFuzzerMutate(data, size, maxSize);
        }
        if (lastDeclared == 0 || at != size)
            return LLVMFuzzerMutate(data, size, maxSize);
        grown = mutateBlock(data, size, maxSize, lastDeclared, 8, lastDeclared + 8);
    } else {
        grown = body + LLVMFuzzerMutate(data + body, size - body, maxSize - body);
    }
    const k64u length = grown - kHeader;
    std::memcpy(data + 8, &length, 8);
    return grown;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kMemory memory = nullptr;
    kSerializer serializer = nullptr;
    if (size == 0 || kMemory_Construct(&memory, const_cast<uint8_t*>(data), size) <= 0)
        return 0;
    kSerializer_Construct(&serializer, memory);
    for (int i = 0; i < 16; ++i) {
        kObject object = nullptr;
        const kSize before = kMemory_Position(memory);
        if (kSerializer_Read(serializer, &object) <= 0) {
            if (object || kMemory_Position(memory) != before)
                std::abort(); // a failure leaves no object and the stream where it was
            break;
        }
        if (object)
            checkRoundTrip(object);
        kData_Dispose(object);
    }
    // Again as a result, under a limit on the object's size that the last byte chooses (up to
    // twice the input): a refusal says what was announced, leaves nothing and the stream in place.
    kMemory_Seek(memory, 0);
    const k64u limit = 16 + k64u(data[size - 1]) * size / 128;
    if (kSerializer_SetMaxObjectSize(serializer, limit) <= 0)
        std::abort();
    kResult result = nullptr;
    if (kResult_Create(&result) > 0) {
        const kStatus status = kResult_Parse(result, serializer);
        const k64u refused = kSerializer_RefusedSize(serializer);
        if (refused && (status > 0 || refused <= limit || kMemory_Position(memory) != 0))
            std::abort();
        if (status > 0 && kMemory_Position(memory) > limit)
            std::abort();
        kObject_Destroy(result);
    }
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    return 0;
}
