/*
 * Tests the link's event channel by playing the server on both of its connections. StartEvent
 * sends a request over the control connection; the fake server notes in `start` the address and
 * port it names, and the test then connects to that port and writes serialised results. Reading
 * happens on the link's side independently of the test, so tests poll for the latest id instead of
 * expecting it at once. The other cases cover refused starts and stops, foreign peers, a garbled
 * stream and destruction under load.
 */
#include "LinkTestSupport.h"
#include "WireProtocol.h"

#include <chrono>
#include <corra/ObjectHolder.h>
#include <corra/containers.h>
#include <corra/io.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using fake::Bytes;
using fake::Reply;

namespace {

// One serialised event result with the given id, as the server writes it.
Bytes EventBytes(k64s id, k64s encoder)
{
    kResult result = kNULL;
    kArray2 events = kNULL;
    EXPECT_GT(kResult_Construct(&result, id, 1, 1), 0);
    EXPECT_GT(kArray2_Construct(&events, kTYPE_64S, 3, 3), 0);
    // `encoder` lands in row 0, column 2, which is the cell a test reads back to tell one result's
    // contents from another's.
    const k64s rows[3][3] = { { 3003, 0, encoder }, { 3004, 0, 0 }, { 3005, 0, 0 } };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            *static_cast<k64s*>(kArray2_At(events, r, c)) = rows[r][c];
    EXPECT_GT(kResult_SetItem(result, 0, events), 0);
    Bytes bytes = SerializedBytes(result);
    kData_Dispose(result);
    return bytes;
}

class EventChannel : public ::testing::Test {
protected:
    // The handlers must be in place before a test sends a start or stop, since the fake server
    // answers an unscripted command with -998. Connecting itself needs no script: the fake's
    // built-in device list serves it.
    void SetUp() override
    {
        start.Answer(server, kCmdStartEvent);
        server.On(kCmdStopEvent, [this](const fake::Request& r) { return Reply(r.id, stopStatus); });
        link = Connect(server);
    }

    // The latest event id the link holds, or -1.
    k64s LatestId()
    {
        kResult result = link->GetEventResult();
        if (!result)
            return -1;
        const k64s id = kResult_Id(result);
        // The caller owns what GetEventResult returns and disposes it; the link goes on holding
        // its own latest result.
        kData_Dispose(result);
        return id;
    }

    // Polls for exactly `id`, for up to 5 s. A result that is soon replaced may never be seen, so
    // wait only for the last one sent: after 1, 2, 3 wait for 3.
    bool WaitForLatest(k64s id)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (LatestId() != id) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    fake::FakeServer server;
    // What the server's handlers read outlives the link, whose end still stops the events.
    fake::ConnectBackTarget start;
    std::int64_t stopStatus = 1;
    std::unique_ptr<CServer> link;
};

TEST_F(EventChannel, ServerConnectsBackAndOnlyTheLatestResultIsKept)
{
    link->StartEvent();
    ASSERT_TRUE(link->EventsStarted());
    // A 16-byte header plus a 16-byte payload that carries the address and the port.
    EXPECT_EQ(server.Requests().back().size, 32u);
    EXPECT_EQ(start.address.load(), kLoopback) << "no sensor network here: the control connection's address";
    ASSERT_NE(start.port.load(), 0u);
    EXPECT_EQ(LatestId(), -1);

    const int fd = fake::ConnectFrom(kLoopback, start.address, start.port);
    ASSERT_GE(fd, 0);
    // All three results go out as one run of bytes, so the link has to find where each ends by
    // itself.
    ASSERT_TRUE(fake::SendAll(fd, Cat({ EventBytes(1, 100), EventBytes(2, 200), EventBytes(3, 300) })));
    ASSERT_TRUE(WaitForLatest(3));

    kResult result = link->GetEventResult();
    ASSERT_NE(result, nullptr);
    kArray2 events = kResult_Item(result, 0);
    EXPECT_EQ(*static_cast<k64s*>(kArray2_At(events, 0, 2)), 300);
    kData_Dispose(result);
    EXPECT_EQ(LatestId(), 3) << "the result stays until replaced";
    ::close(fd);
}

TEST_F(EventChannel, StartTwiceSendsOneRequest)
{
    link->StartEvent();
    link->StartEvent();
    // The second start finds the channel already started and sends nothing.
    EXPECT_EQ(server.Count(kCmdStartEvent), 1u);
}

TEST_F(EventChannel, StopWhenNotStartedSendsNothing)
{
    link->StopEvent();
    EXPECT_EQ(server.Count(kCmdStopEvent), 0u);
}

TEST_F(EventChannel, StopClosesTheListener)
{
    link->StartEvent();
    link->StopEvent();
    EXPECT_EQ(server.Count(kCmdStopEvent), 1u);
    // A stop is a bare header without payload.
    EXPECT_EQ(server.Requests().back().size, 16u);
    EXPECT_FALSE(link->EventsStarted());
    // `start` still holds the port noted at the start, so a failed connect shows that nobody
    // listens there any more.
    EXPECT_LT(fake::ConnectFrom(kLoopback, start.address, start.port), 0);
}

TEST_F(EventChannel, RefusedStopLeavesTheChannelOpen)
{
    link->StartEvent();
    // The handler reads `stopStatus` at each request, so changing it here refuses the next stop.
    stopStatus = 0;
    EXPECT_THROW(link->StopEvent(), server_exception);
    EXPECT_TRUE(link->EventsStarted());
    const int fd = fake::ConnectFrom(kLoopback, start.address, start.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(fake::SendAll(fd, EventBytes(7, 1)));
    EXPECT_TRUE(WaitForLatest(7));
    ::close(fd);
    // Closes the channel on the client's side, without needing the server to agree to a stop.
    link->CloseEventChannel();
    EXPECT_FALSE(link->EventsStarted());
}

TEST_F(EventChannel, RefusedStartRaisesAndCanBeRetried)
{
    start.status = -1000;
    try {
        link->StartEvent();
        FAIL();
    } catch (const server_exception& e) {
        EXPECT_EQ(e.Status(), -1000);
    }
    EXPECT_FALSE(link->EventsStarted());
    start.status = 1;
    link->StartEvent();
    EXPECT_TRUE(link->EventsStarted());
    EXPECT_EQ(server.Count(kCmdStartEvent), 2u);
}

TEST_F(EventChannel, PeersOtherThanTheServerAreRefused)
{
    link->StartEvent();
    // Another host (127.0.0.2 on the loopback network) connects first and is dropped.
    const int stranger = fake::ConnectFrom(0x7F000002, start.address, start.port);
    ASSERT_GE(stranger, 0);
    // The outcome is not checked, because the link may already have dropped this peer while the
    // bytes are being sent.
    fake::SendAll(stranger, EventBytes(66, 1));
    const int fd = fake::ConnectFrom(kLoopback, start.address, start.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(fake::SendAll(fd, EventBytes(5, 1)));
    ASSERT_TRUE(WaitForLatest(5));
    ::close(fd);
    ::close(stranger);
}

// A stream that falls out of step (here a header that is no object's) loses its peer at once;
// the server's next connection is read from its first byte.
TEST_F(EventChannel, AStreamOutOfStepLosesItsPeerAndTheNextConnectionIsRead)
{
    link->StartEvent();
    const int garbled = fake::ConnectFrom(kLoopback, start.address, start.port);
    ASSERT_GE(garbled, 0);
    // Sixteen bad bytes come first and a valid event with id 5 follows, so a reader that merely
    // skipped the bad header would show 5 as the latest id.
    Bytes bytes(16, 0xEE);
    const Bytes event = EventBytes(5, 1);
    bytes.insert(bytes.end(), event.begin(), event.end());
    ASSERT_TRUE(fake::SendAll(garbled, bytes));
    pollfd closed { garbled, POLLIN, 0 };
    ASSERT_EQ(::poll(&closed, 1, 5000), 1);
    char byte = 0;
    // Either 0 (an orderly close) or -1 (a reset, as when unread bytes were pending) counts as
    // closed.
    EXPECT_LE(::recv(garbled, &byte, 1, 0), 0) << "the peer out of step is closed";
    ::close(garbled);
    EXPECT_EQ(LatestId(), -1) << "nothing behind the bad header was read";

    const int fd = fake::ConnectFrom(kLoopback, start.address, start.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(fake::SendAll(fd, EventBytes(6, 1)));
    EXPECT_TRUE(WaitForLatest(6));
    ::close(fd);
}

TEST_F(EventChannel, DestroyingTheLinkWhileEventsArriveIsSafe)
{
    link->StartEvent();
    const int fd = fake::ConnectFrom(kLoopback, start.address, start.port);
    ASSERT_GE(fd, 0);
    const Bytes one = EventBytes(1, 1);
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i)
            if (!fake::SendAll(fd, one))
                return;
    });
    ASSERT_TRUE(WaitForLatest(1));
    // Waiting for the first result ensures that the channel is being read before the link is
    // destroyed.
    link.reset();
    // Join before closing, so the writer never sends on a closed descriptor.
    writer.join();
    ::close(fd);
}

} // namespace
