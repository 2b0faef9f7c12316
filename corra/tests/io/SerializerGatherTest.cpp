// Large blocks go to a file or socket by reference, spliced between the copied bytes in one
// gathered write: what arrives must be byte for byte what a memory stream gets, objects must
// follow each other exactly, and a block bigger than the socket's buffer must arrive whole.
#include "IoTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace iotest;

namespace {

kObject bytesArray(kSize length, k8u seed)
{
    kObject array = nullptr;
    EXPECT_EQ(kArray1_Construct(&array, kTYPE_8U, length), kOK);
    auto* data = static_cast<k8u*>(kArray1_Data(array));
    for (kSize i = 0; i < length; ++i)
        data[i] = static_cast<k8u>(seed + i * 7);
    return array;
}

// A result mixing copied and referenced blocks: small and large arrays side by side, a null,
// and an image whose rows are each large enough to be referenced.
kObject mixedResult(k64s id, kSize bigLength)
{
    kObject result = nullptr;
    EXPECT_EQ(kResult_Construct(&result, id, 2, 5), kOK);
    kResult_SetAttr(result, 0, -5);
    kResult_SetAttr(result, 1, id * 3);
    kObject image = nullptr;
    EXPECT_EQ(kImage_Construct(&image, kTYPE_8U, 20 * 1024, 3), kOK);
    for (kSize y = 0; y < 3; ++y)
        std::memset(kImage_RowAt(image, y), static_cast<int>(y + 1), 20 * 1024);
    kData_SetLabel(image, "rows");
    kResult_SetItem(result, 0, bytesArray(100, 1));
    kResult_SetItem(result, 1, bytesArray(bigLength, 2));
    kResult_SetItem(result, 2, nullptr);
    kResult_SetItem(result, 3, image);
    kResult_SetItem(result, 4, bytesArray(16 * 1024, 3)); // exactly at the threshold
    kData_SetLabel(result, "mixed");
    return result;
}

struct Received {
    kSerializer serializer = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Bytes> objects;
    std::vector<kStatus> statuses;

    static kStatus onData(void* context, kTcp)
    {
        auto* self = static_cast<Received*>(context);
        Owned object;
        const kStatus status = kSerializer_Read(self->serializer, object.out());
        Bytes bytes = status == kOK ? serialise(object) : Bytes();
        std::lock_guard<std::mutex> lock(self->mutex);
        self->statuses.push_back(status);
        self->objects.push_back(std::move(bytes));
        self->changed.notify_all();
        return kOK;
    }
    bool waitForCount(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return objects.size() >= n; });
    }
};

} // namespace

TEST(SerializerGather, FileGetsTheMemoryBytesAndReadsBackInOrder)
{
    TempDir dir;
    const std::string path = dir.file("objects.bin");
    Owned first(mixedResult(7, 200 * 1024));
    Owned second(mixedResult(8, 40 * 1024));
    Bytes expected = serialise(first);
    const Bytes secondBytes = serialise(second);
    expected.insert(expected.end(), secondBytes.begin(), secondBytes.end());
    {
        Owned file, serializer;
        ASSERT_EQ(kFile_Construct(file.out(), path.c_str(), kFILE_MODE_WRITE), kOK);
        ASSERT_EQ(kSerializer_Construct(serializer.out(), file), kOK);
        ASSERT_EQ(kSerializer_Write(serializer, first), kOK);
        ASSERT_EQ(kSerializer_Write(serializer, second), kOK);
        EXPECT_EQ(kFile_Position(file), expected.size());
        serializer.reset();
    }
    EXPECT_EQ(readFile(path), expected);

    Owned file, serializer, one, two, none;
    ASSERT_EQ(kFile_Construct(file.out(), path.c_str(), kFILE_MODE_READ), kOK);
    ASSERT_EQ(kSerializer_Construct(serializer.out(), file), kOK);
    ASSERT_EQ(kSerializer_Read(serializer, one.out()), kOK);
    EXPECT_EQ(kFile_Position(file), expected.size() - secondBytes.size());
    ASSERT_EQ(kSerializer_Read(serializer, two.out()), kOK);
    EXPECT_EQ(serialise(one), Bytes(expected.begin(), expected.end() - secondBytes.size()));
    EXPECT_EQ(serialise(two), secondBytes);
    EXPECT_EQ(kSerializer_Read(serializer, none.out()), kERROR_STREAM);
    EXPECT_EQ(kFile_Position(file), expected.size());
}

TEST(SerializerGather, SocketDeliversLargeAndSmallObjectsIntact)
{
    // 3 MiB outgrows what the loopback socket takes at once, so the gathered send is resumed part-way.
    Owned big(mixedResult(1, 3 * 1024 * 1024));
    Owned small;
    ASSERT_EQ(kResult_Construct(small.out(), 2, 1, 0), kOK);
    const Bytes bigBytes = serialise(big);
    const Bytes smallBytes = serialise(small);

    Received received;
    Owned server, client, sender;
    ASSERT_EQ(kTcp_Construct(server.out()), kOK);
    ASSERT_EQ(kTcp_SetCallbacks(server, nullptr, &Received::onData, nullptr), kOK);
    ASSERT_EQ(kSerializer_Construct(&received.serializer, server), kOK);
    k32u port = 0;
    ASSERT_EQ(kTcp_Server(server, &received, 0), kOK);
    ASSERT_EQ(kTcp_Address(server, nullptr, &port), kOK);
    ASSERT_EQ(kTcp_Construct(client.out()), kOK);
    ASSERT_EQ(kTcp_Client(client, nullptr, 1, port, "127.0.0.1"), kOK);
    ASSERT_EQ(kSerializer_Construct(sender.out(), client), kOK);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(kSerializer_Write(sender, small), kOK);
        ASSERT_EQ(kSerializer_Write(sender, big), kOK);
    }
    EXPECT_TRUE(received.waitForCount(4));
    server.reset(); // stops the callbacks before the serializer goes
    kObject_Destroy(received.serializer);

    std::lock_guard<std::mutex> lock(received.mutex);
    ASSERT_EQ(received.objects.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(received.statuses[i], kOK) << i;
        EXPECT_TRUE(received.objects[i] == (i % 2 ? bigBytes : smallBytes)) << i;
    }
}

// kStream_WriteParts writes its parts in order as one joined write would, also past the parts
// it keeps on the stack, and refuses a part without bytes.
TEST(StreamWriteParts, PartsArriveJoinedInOrder)
{
    for (kSize count : { kSize(0), kSize(3), kSize(200) }) {
        std::vector<std::string> pieces;
        std::vector<kStreamPart> parts;
        std::string joined;
        for (kSize i = 0; i < count; ++i)
            pieces.push_back(std::string(i % 5, char('a' + i % 26)) + std::to_string(i));
        for (const std::string& piece : pieces) {
            parts.push_back(kStreamPart { piece.data(), piece.size() });
            joined += piece;
        }
        kMemory memory = nullptr;
        ASSERT_EQ(kOK, kMemory_Construct(&memory, nullptr, 0));
        ASSERT_EQ(kOK, kStream_WriteParts(memory, parts.data(), parts.size())) << count;
        EXPECT_EQ(
            joined, std::string(static_cast<const char*>(kMemory_Data(memory)), kMemory_Length(memory)));
        kObject_Destroy(memory);
    }
    kMemory memory = nullptr;
    ASSERT_EQ(kOK, kMemory_Construct(&memory, nullptr, 0));
    kStreamPart missing { nullptr, 4 };
    EXPECT_EQ(kERROR_PARAMETER, kStream_WriteParts(memory, &missing, 1));
    kObject_Destroy(memory);
}
