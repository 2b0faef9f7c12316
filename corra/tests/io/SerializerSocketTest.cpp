// Hostile input over a socket, where the stream cannot be measured or rewound: a refused object
// of unknown type or over the reader's limit is skipped so the next one still parses, and a
// length that never arrives fails once the peer closes instead of waiting for (or allocating)
// what was claimed.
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
    std::vector<bool> outOfStep;

    static kStatus onData(void* context, kTcp tcp)
    {
        auto* self = static_cast<Receiver*>(context);
        kObject object = nullptr;
        const kStatus status = kSerializer_Read(self->serializer, &object);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->statuses.push_back(status);
        self->ids.push_back(kObject_Is(object, kTYPE_RESULT) ? kResult_Id(object) : -1);
        self->outOfStep.push_back(kSerializer_OutOfStep(self->serializer) == kTRUE);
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

// A listening socket whose objects `receiver` reads under a limit of `limit` bytes (0: the
// library's), and a peer that has sent it `bytes` and stays connected until it closes or the
// scope ends.
struct PeerOfALimitedReader {
    PeerOfALimitedReader(Receiver& receiver, k64u limit, const Bytes& bytes, k64s readTimeout_us = kINFINITE)
        : receiver_(receiver)
    {
        k32u port = 0;
        EXPECT_EQ(kTcp_Construct(&server_), kOK);
        EXPECT_EQ(kTcp_SetCallbacks(server_, nullptr, &Receiver::onData, nullptr), kOK);
        EXPECT_EQ(kTcp_SetReadTimeout(server_, readTimeout_us), kOK);
        EXPECT_EQ(kSerializer_Construct(&receiver.serializer, server_), kOK);
        EXPECT_EQ(kSerializer_SetMaxObjectSize(receiver.serializer, limit), kOK);
        EXPECT_EQ(kTcp_Server(server_, &receiver, 0), kOK);
        EXPECT_EQ(kTcp_Address(server_, nullptr, &port), kOK);
        EXPECT_EQ(kTcp_Construct(&client_), kOK);
        EXPECT_EQ(kTcp_Client(client_, nullptr, 1, port, "127.0.0.1"), kOK);
        EXPECT_EQ(kStream_Write(client_, bytes.data(), bytes.size()), kOK);
        EXPECT_EQ(kStream_Flush(client_), kOK);
    }
    void close()
    {
        kTcp_Destroy(client_);
        client_ = nullptr;
    }
    ~PeerOfALimitedReader()
    {
        kTcp_Destroy(client_);
        kTcp_Destroy(server_);
        kObject_Destroy(receiver_.serializer);
    }

private:
    Receiver& receiver_;
    kTcp server_ = nullptr;
    kTcp client_ = nullptr;
};

void exchange(const Bytes& bytes, Receiver& receiver, size_t reads)
{
    PeerOfALimitedReader peer(receiver, 0, bytes);
    peer.close(); // whatever was claimed and not sent never comes
    EXPECT_TRUE(receiver.waitForCount(reads));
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

// A length far beyond anything is read past as far as the peer sends, never allocated for; the
// peer leaving inside it loses the stream.
TEST(SerializerOverSocket, ImpossibleLengthIsRefusedWithoutAllocatingIt)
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
    EXPECT_EQ(receiver.ids[1], -1);
    EXPECT_TRUE(receiver.outOfStep[1]);
}

// Once a socket stream is out of step the serializer says so and reads nothing more from it; an
// object that arrived whole but does not decode costs only itself.
TEST(SerializerOverSocket, SaysWhenTheStreamIsOutOfStep)
{
    struct Case {
        const char* name;
        Bytes stream;
        kStatus first;
        bool lost;
    };
    const Case cases[] = {
        { "a body that does not decode", Builder().header(kTYPE_RESULT, 10).raw(Bytes(10, 0xEE)).bytes,
            kERROR_STREAM, false },
        { "an unknown type", Builder().header(199, 10).raw(Bytes(10, 0xEE)).bytes, kERROR_TYPE, false },
        { "a bad magic", Builder().header(kTYPE_RESULT, 10, 0x1234).raw(Bytes(10, 0xEE)).bytes, kERROR_STREAM,
            true },
        { "a newer version", Builder().header(kTYPE_RESULT, 10, 0x4F6B, 9).raw(Bytes(10, 0xEE)).bytes,
            kERROR_VERSION, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Builder stream;
        stream.raw(c.stream).raw(resultBytes(7));
        Receiver receiver;
        exchange(stream.bytes, receiver, 2);
        std::lock_guard<std::mutex> lock(receiver.mutex);
        ASSERT_GE(receiver.statuses.size(), 2u);
        EXPECT_EQ(receiver.statuses[0], c.first);
        EXPECT_EQ(receiver.outOfStep[0], c.lost);
        if (c.lost) {
            // Nothing more is taken from the stream: the result behind is never read.
            EXPECT_EQ(receiver.statuses[1], kERROR_STREAM);
            EXPECT_TRUE(receiver.outOfStep[1]);
        } else {
            EXPECT_EQ(receiver.statuses[1], kOK);
            EXPECT_EQ(receiver.ids[1], 7);
        }
    }
}

// A peer that stalls inside an object leaves the stream out of step; kSerializer_Init readies it
// for the next peer and kTcp_DropPeer ends the stalled one.
TEST(SerializerOverSocket, AStallInsideAnObjectLosesThePeerAndTheNextPeerIsServed)
{
    struct Channel {
        kSerializer serializer = nullptr;
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<kStatus> statuses;
        int disconnects = 0;
        static kStatus onData(void* context, kTcp tcp)
        {
            auto* self = static_cast<Channel*>(context);
            kObject object = nullptr;
            const kStatus status = kSerializer_Read(self->serializer, &object);
            kData_Dispose(object);
            if (status <= 0 && kSerializer_OutOfStep(self->serializer)) {
                kTcp_DropPeer(tcp);
                kSerializer_Release(self->serializer);
                kSerializer_Init(self->serializer, tcp);
            }
            std::lock_guard<std::mutex> lock(self->mutex);
            self->statuses.push_back(status);
            self->changed.notify_all();
            return kOK;
        }
        static kStatus onDisconnect(void* context, kTcp)
        {
            auto* self = static_cast<Channel*>(context);
            std::lock_guard<std::mutex> lock(self->mutex);
            ++self->disconnects;
            self->changed.notify_all();
            return kOK;
        }
        bool waitFor(size_t reads, int disconnected)
        {
            std::unique_lock<std::mutex> lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(10),
                [&] { return statuses.size() >= reads && disconnects >= disconnected; });
        }
    } channel;
    kTcp server = nullptr;
    ASSERT_EQ(kTcp_Construct(&server), kOK);
    ASSERT_EQ(kTcp_SetCallbacks(server, nullptr, &Channel::onData, &Channel::onDisconnect), kOK);
    ASSERT_EQ(kTcp_SetReadTimeout(server, 100000), kOK);
    ASSERT_EQ(kSerializer_Construct(&channel.serializer, server), kOK);
    ASSERT_EQ(kTcp_Server(server, &channel, 0), kOK);
    k32u port = 0;
    ASSERT_EQ(kTcp_Address(server, nullptr, &port), kOK);

    // The first peer sends half an object and stalls, its connection kept open.
    kTcp stalled = nullptr;
    ASSERT_EQ(kTcp_Construct(&stalled), kOK);
    ASSERT_EQ(kTcp_Client(stalled, nullptr, 1, port, "127.0.0.1"), kOK);
    Bytes half = resultBytes(1);
    half.resize(half.size() / 2);
    ASSERT_EQ(kStream_Write(stalled, half.data(), half.size()), kOK);
    ASSERT_TRUE(channel.waitFor(1, 1));
    // The next peer is served from its first byte.
    kTcp next = nullptr;
    ASSERT_EQ(kTcp_Construct(&next), kOK);
    ASSERT_EQ(kTcp_Client(next, nullptr, 1, port, "127.0.0.1"), kOK);
    const Bytes whole = resultBytes(2);
    ASSERT_EQ(kStream_Write(next, whole.data(), whole.size()), kOK);
    ASSERT_TRUE(channel.waitFor(2, 1));
    kTcp_Destroy(next);
    kTcp_Destroy(stalled);
    kTcp_Destroy(server);
    kObject_Destroy(channel.serializer);
    std::lock_guard<std::mutex> lock(channel.mutex);
    EXPECT_EQ(channel.statuses[0], kERROR_TIMEOUT);
    EXPECT_EQ(channel.statuses[1], kOK);
}

// A serializer's own limit on an object's whole size is told from the header: a larger object
// is read past in small pieces without being allocated for, the read says what it announced,
// and the objects after it on the same connection are read. An object of exactly the limit is
// read.
TEST(SerializerOverSocket, AnObjectOverTheLimitIsReadPastAndTheNextOneRead)
{
    const Bytes small = resultBytes(5);
    // A well-formed result of 1 MiB of values: its body is never decoded.
    Bytes large;
    {
        Owned result, array;
        ASSERT_EQ(kResult_Construct(result.out(), 8, 1, 1), kOK);
        ASSERT_EQ(kArray2_Construct(array.out(), kTYPE_64S, (1 << 20) / 24, 3), kOK);
        ASSERT_EQ(kResult_SetItem(result, 0, array.obj), kOK);
        array.obj = nullptr; // the result owns it
        large = serialise(result);
    }
    struct Case {
        const char* name;
        k64u limit;
        std::vector<kStatus> statuses;
        std::vector<k64s> ids;
        k64u refused; // what the last read says was refused
    };
    const Case cases[] = {
        { "a limit of exactly the small result", small.size(), { kOK, kERROR_STREAM, kOK }, { 5, -1, 6 }, 0 },
        { "a limit one byte short of it", small.size() - 1, { kERROR_STREAM, kERROR_STREAM, kERROR_STREAM },
            { -1, -1, -1 }, small.size() },
        { "a limit of exactly the large result", large.size(), { kOK, kOK, kOK }, { 5, 8, 6 }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver;
        // The peer stays connected: every read is answered from what it sent.
        PeerOfALimitedReader peer(
            receiver, c.limit, Builder().raw(small).raw(large).raw(resultBytes(6)).bytes);
        EXPECT_TRUE(receiver.waitForCount(3));
        std::lock_guard<std::mutex> lock(receiver.mutex);
        ASSERT_GE(receiver.statuses.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(receiver.statuses[i], c.statuses[i]) << "read " << i;
            EXPECT_EQ(receiver.ids[i], c.ids[i]) << "read " << i;
            EXPECT_FALSE(receiver.outOfStep[i]) << "read " << i;
        }
        EXPECT_EQ(kSerializer_RefusedSize(receiver.serializer), c.refused);
    }
}

// Reading past a refused object is bounded by the socket's read time-out, like any read inside
// an object: a peer that announces 96 MiB and stalls loses the stream within the time-out, and
// the refused read still says what was announced.
TEST(SerializerOverSocket, AStallInsideARefusedObjectFailsWithinTheReadTimeout)
{
    const k64u announced = k64u(96) << 20;
    Receiver receiver;
    // The peer stays connected and never sends the rest.
    PeerOfALimitedReader peer(receiver, 4096,
        Builder().raw(resultBytes(5)).header(kTYPE_RESULT, announced).raw(Bytes(100000, 0)).bytes, 200000);
    EXPECT_TRUE(receiver.waitForCount(2));
    std::lock_guard<std::mutex> lock(receiver.mutex);
    ASSERT_GE(receiver.statuses.size(), 2u);
    EXPECT_EQ(receiver.statuses[0], kOK);
    EXPECT_EQ(receiver.statuses[1], kERROR_TIMEOUT);
    EXPECT_TRUE(receiver.outOfStep[1]);
    EXPECT_EQ(kSerializer_RefusedSize(receiver.serializer), announced + 16);
}

// Over memory the refused object is left where it was; the limit survives a reset and its
// bounds are checked.
TEST(SerializerLimit, RefusedObjectLeavesTheStreamInPlaceAndTheLimitOutlivesAReset)
{
    const Bytes bytes = resultBytes(9);
    Owned memory, serializer, object;
    ASSERT_EQ(kMemory_Construct(memory.out(), const_cast<k8u*>(bytes.data()), bytes.size()), kOK);
    ASSERT_EQ(kSerializer_Construct(serializer.out(), memory), kOK);
    EXPECT_EQ(kSerializer_SetMaxObjectSize(serializer, 15), kERROR_PARAMETER);
    EXPECT_EQ(kSerializer_MaxObjectSize(serializer), 16 + kSERIALIZER_MAX_OBJECT_SIZE);
    ASSERT_EQ(kSerializer_SetMaxObjectSize(serializer, bytes.size() - 1), kOK);
    ASSERT_EQ(kSerializer_Release(serializer), kOK);
    ASSERT_EQ(kSerializer_Init(serializer, memory), kOK);
    EXPECT_EQ(kSerializer_Read(serializer, object.out()), kERROR_STREAM);
    EXPECT_EQ(object.obj, nullptr);
    EXPECT_EQ(kMemory_Position(memory), 0u);
    EXPECT_EQ(kSerializer_RefusedSize(serializer), bytes.size());
    EXPECT_FALSE(kSerializer_OutOfStep(serializer));

    ASSERT_EQ(kSerializer_SetMaxObjectSize(serializer, 0), kOK); // back to the library's own limit
    ASSERT_EQ(kSerializer_Read(serializer, object.out()), kOK);
    EXPECT_EQ(kResult_Id(object), 9);
    EXPECT_EQ(kSerializer_RefusedSize(serializer), 0u);
}
