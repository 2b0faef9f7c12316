// Feeds arbitrary bytes to kSerializer_Read. Every object that parses must write back and read
// back to the same bytes; nothing may crash, leak or allocate beyond what the input holds.
#include <corra/corra.h>
#include <cstdlib>
#include <cstring>
#include <vector>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kMemory memory = nullptr;
    kSerializer serializer = nullptr;
    if (kMemory_Construct(&memory, const_cast<uint8_t*>(data), size) <= 0)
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
    kMemory_Seek(memory, 0);
    kResult result = nullptr;
    if (kResult_Create(&result) > 0) {
        kResult_Parse(result, serializer);
        kObject_Destroy(result);
    }
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    return 0;
}
