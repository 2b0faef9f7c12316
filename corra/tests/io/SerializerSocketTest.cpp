// Hostile input over a socket, where the stream cannot be measured or rewound: a refused object
// of unknown type is skipped so the next one still parses, and a length that never arrives fails
// once the peer closes instead of waiting for (or allocating) what was claimed.
#include "IoTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace iotest;

namespace {

struct Receiver {
    kSerializer serializer = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<kStatus> statuses;
    std::vector<k64s> ids;

    static kStatus onData(void* context, kTcp tcp)
    {
        auto* self = static_cast<Receiver*>(context);
        kObject object = nullptr;
        const kStatus status = kSerializer_Read(self->serializer, &object);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->statuses.push_back(status);
        self->ids.push_back(kObject_Is(object, kTYPE_RESULT) ? kResult_Id(object) : -1);
        kData_Dispose(object);
        self->changed.notify_all();
        return kOK;
    }
    bool waitForCount(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return statuses.size() >= n; });
    }
};

void exchange(const Bytes& bytes, Receiver& receiver, size_t reads)
{
    kTcp server = nullptr, client = nullptr;
    ASSERT_EQ(kTcp_Construct(&server), kOK);
    ASSERT_EQ(kTcp_SetCallbacks(server, nullptr, &Receiver::onData, nullptr), kOK);
    ASSERT_EQ(kSerializer_Construct(&receiver.serializer, server), kOK);
    k32u port = 0;
    ASSERT_EQ(kTcp_Server(server, &receiver, 0), kOK);
    ASSERT_EQ(kTcp_Address(server, nullptr, &port), kOK);
    ASSERT_EQ(kTcp_Construct(&client), kOK);
    ASSERT_EQ(kTcp_Client(client, nullptr, 1, port, "127.0.0.1"), kOK);
    ASSERT_EQ(kStream_Write(client, bytes.data(), bytes.size()), kOK);
    ASSERT_EQ(kStream_Flush(client), kOK);
    kTcp_Destroy(client); // the peer closes: whatever was claimed and not sent never comes
    EXPECT_TRUE(receiver.waitForCount(reads));
    kTcp_Destroy(server);
    kObject_Destroy(receiver.serializer);
}

Bytes resultBytes(k64s id)
{
    Owned result;
    EXPECT_EQ(kResult_Construct(result.out(), id, 1, 0), kOK);
    return serialise(result);
}

} // namespace

TEST(SerializerOverSocket, UnknownTypeIsSkippedAndShortObjectFailsWhenThePeerCloses)
{
    Builder stream;
    stream.header(199, 10).raw(Bytes(10, 0xEE)); // unknown type, plausible length
    stream.raw(resultBytes(42));
    stream.header(kTYPE_RESULT, k64u(512) << 20).raw(Bytes(100, 0)); // claims 512 MiB, sends 100 bytes
    Receiver receiver;
    exchange(stream.bytes, receiver, 3);
    std::lock_guard<std::mutex> lock(receiver.mutex);
    ASSERT_GE(receiver.statuses.size(), 3u);
    EXPECT_EQ(receiver.statuses[0], kERROR_TYPE);
    EXPECT_EQ(receiver.statuses[1], kOK);
    EXPECT_EQ(receiver.ids[1], 42);
    EXPECT_LE(receiver.statuses[2], 0);
}

TEST(SerializerOverSocket, ImpossibleLengthIsRefusedWithoutReadingIt)
{
    Builder stream;
    stream.raw(resultBytes(1));
    stream.header(kTYPE_RESULT, k64u(1) << 62).raw(resultBytes(2));
    Receiver receiver;
    exchange(stream.bytes, receiver, 2);
    std::lock_guard<std::mutex> lock(receiver.mutex);
    ASSERT_GE(receiver.statuses.size(), 2u);
    EXPECT_EQ(receiver.statuses[0], kOK);
    EXPECT_EQ(receiver.statuses[1], kERROR_STREAM);
}
