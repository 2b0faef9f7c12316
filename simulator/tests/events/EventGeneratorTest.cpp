#include "EventGenerator.h"

#include "CheckStatus.h"
#include "ControlRequest.h"
#include "ResultLimits.h"
#include "ServerManager.h"
#include "SimEngine.h"
#include "TestSupport.h"

#include <corra/containers.h>
#include <gtest/gtest.h>

using namespace morlet_test;

namespace {

struct Event {
    k64s value;
    k64s index;
    k64s inputs;
};

Event eventOf(kObject object)
{
    EXPECT_EQ(kTYPE_RESULT, kObject_Type(object));
    EXPECT_EQ(1001, kResult_Id(object));
    EXPECT_EQ(0, kResult_Attr(object, 0));
    kArray2 rows = kResult_Item(object, 0);
    EXPECT_EQ(kTYPE_64S, kArray2_ItemType(rows));
    EXPECT_EQ(3u, kArray2_Length(rows, 0));
    EXPECT_EQ(3u, kArray2_Length(rows, 1));
    auto at = [rows](kSize row, kSize column) { return *static_cast<k64s*>(kArray2_At(rows, row, column)); };
    EXPECT_EQ(3003, at(0, 0));
    EXPECT_EQ(3004, at(1, 0));
    EXPECT_EQ(3005, at(2, 0));
    return Event { at(0, 2), at(1, 2), at(2, 2) };
}

TEST(EventGenerator, SendsOneResultPerPeriodWithValuesOfItsTime)
{
    Receiver receiver(limits::kMaxEventResultSize); // what the client accepts
    EventGenerator events;
    events.Start(0x7F000001, receiver.Port());
    ASSERT_TRUE(receiver.WaitCount(10));
    events.Stop();
    // Everything sent before the stop has been parsed once the receiver sees the close.
    ASSERT_TRUE(WaitFor([&] { return receiver.Disconnections() == 1; }));
    auto items = receiver.Items();
    for (size_t i = 0; i < items.size(); ++i) {
        Event event = eventOf(items[i].object);
        // t = i x 10 ms: the encoder value grows by 20 per event, the index once a second.
        EXPECT_EQ(k64s(i * 20), event.value) << i;
        EXPECT_EQ(0, event.index);
        EXPECT_EQ(0, event.inputs);
    }
    EXPECT_FALSE(receiver.WaitCount(items.size() + 1, 100ms));
}

TEST(EventGenerator, StartingAgainBeginsAFreshRunOnANewConnection)
{
    Receiver first;
    Receiver second;
    EventGenerator events;
    events.Start(0x7F000001, first.Port());
    ASSERT_TRUE(first.WaitCount(3));
    events.Start(0x7F000001, second.Port());
    ASSERT_TRUE(second.WaitCount(1));
    EXPECT_EQ(0, eventOf(second.Items()[0].object).value);
    EXPECT_TRUE(WaitFor([&] { return first.Disconnections() == 1; }));
    events.Stop();
    events.Stop();
    EXPECT_FALSE(events.IsRunning());
}

TEST(EventGenerator, UnreachableClientRaisesAndHoldsNothing)
{
    k32u port = 0;
    {
        Receiver gone;
        port = gone.Port();
    }
    EventGenerator events;
    EXPECT_THROW(events.Start(0x7F000001, port), corra_exception);
    EXPECT_FALSE(events.IsRunning());
}

TEST(EventGenerator, ClientThatClosesItsSocketHarmsNothing)
{
    EventGenerator events;
    {
        Receiver receiver;
        events.Start(0x7F000001, receiver.Port());
        ASSERT_TRUE(receiver.WaitCount(2));
    }
    // Writes now fail; the generator goes on quietly until it is stopped.
    Receiver next;
    events.Start(0x7F000001, next.Port());
    EXPECT_TRUE(next.WaitCount(2));
}

TEST(EventGenerator, ControlCommandsStartAndStopTheEvents)
{
    TempDir dir;
    CSimEngine::Options options;
    options.programFolder = dir.Path();
    CSimEngine engine(options);
    ServerManager manager = nullptr;
    ASSERT_EQ(kOK, ServerManager_Construct(&manager, &engine, nullptr, 0));
    k32u port = 0;
    ASSERT_EQ(kOK, CommandServer_WaitReady(ServerManager_CommandServer(manager), 5000000, &port));
    {
        RawClient client(port);
        EXPECT_EQ(1, client.Exchange(Request(kCmdStopEvent)).status);

        Receiver receiver;
        Bytes endpoint;
        endpoint.U32(0).U32(htonl(INADDR_LOOPBACK)).U64(receiver.Port());
        EXPECT_EQ(1, client.Exchange(Request(kCmdStartEvent, endpoint)).status);
        ASSERT_TRUE(receiver.WaitCount(2));
        EXPECT_EQ(1, client.Exchange(Request(kCmdStopEvent)).status);
        EXPECT_TRUE(WaitFor([&] { return receiver.Disconnections() == 1; }));

        Reply cut = client.Exchange(Request(kCmdStartEvent));
        EXPECT_EQ(24u, cut.size);
        EXPECT_EQ(0, cut.status);

        Bytes closed;
        closed.U32(0).U32(htonl(INADDR_LOOPBACK)).U64(1);
        EXPECT_EQ(0, client.Exchange(Request(kCmdStartEvent, closed)).status);

        // Events outlive the control connection that started them.
        Receiver lasting;
        Bytes again;
        again.U32(0).U32(htonl(INADDR_LOOPBACK)).U64(lasting.Port());
        EXPECT_EQ(1, client.Exchange(Request(kCmdStartEvent, again)).status);
        client.Close();
        size_t seen = 0;
        ASSERT_TRUE(lasting.WaitCount(1));
        seen = lasting.Count();
        EXPECT_TRUE(lasting.WaitCount(seen + 5));
        ServerManager_Destroy(manager);
    }
}

// Closing abandons a connect-back under way: the Start fails at once as abandoned instead of
// waiting out its connect time-out on a client that does not answer, and later Starts fail too.
TEST(EventGenerator, AbandonEndsAStartStillConnecting)
{
    SlowListener silent(false);
    EventGenerator generator;
    // Far longer than a busy machine takes to get here: a connect that ends by itself fails
    // with kERROR_TIMEOUT, one woken by Abandon with kERROR_STATE.
    generator.SetConnectTimeout(60000000);
    kStatus status = kOK;
    std::thread starting([&] {
        try {
            generator.Start(INADDR_LOOPBACK, silent.Port());
        } catch (const corra_exception& e) {
            status = e.Status();
        }
    });
    // Abandoned once the connect is under way, so that it is the connect that is woken.
    const bool connecting = WaitFor([&] { return ConnectsUnderWay(silent.Port()) == 1; }, 10000ms);
    generator.Abandon();
    starting.join();
    ASSERT_TRUE(connecting);
    EXPECT_EQ(kERROR_STATE, status);
    EXPECT_FALSE(generator.IsRunning());
    Receiver receiver;
    EXPECT_THROW(generator.Start(INADDR_LOOPBACK, receiver.Port()), corra_exception);
    EXPECT_FALSE(generator.IsRunning());
}

// Closing the control server while a StartEvent connects back to a client that does not answer:
// the connect is abandoned, so the connection's thread that the server waits for ends at once.
TEST(EventGenerator, DestroyingTheControlServerAbandonsAStartEventStillConnecting)
{
    TempDir dir;
    CSimEngine::Options options;
    options.programFolder = dir.Path();
    CSimEngine engine(options);
    ServerManager manager = nullptr;
    ASSERT_EQ(kOK, ServerManager_Construct(&manager, &engine, nullptr, 0));
    // Far beyond what a busy machine takes to destroy the server.
    EXPECT_EQ(kOK, ServerManager_SetConnectTimeout(manager, 60000000));
    k32u port = 0;
    EXPECT_EQ(kOK, CommandServer_WaitReady(ServerManager_CommandServer(manager), 5000000, &port));
    SlowListener silent(false);
    RawClient client(port);
    Bytes endpoint;
    endpoint.U32(0).U32(htonl(INADDR_LOOPBACK)).U64(silent.Port());
    EXPECT_TRUE(client.Send(Request(kCmdStartEvent, endpoint)));
    const bool connecting = WaitFor([&] { return ConnectsUnderWay(silent.Port()) == 1; }, 10000ms);

    const auto begin = std::chrono::steady_clock::now();
    ServerManager_Destroy(manager);
    const auto closing = std::chrono::steady_clock::now() - begin;
    ASSERT_TRUE(connecting);
    // Unless the connect is abandoned, this takes its whole time-out.
    EXPECT_LT(closing, 10s);
}

} // namespace
