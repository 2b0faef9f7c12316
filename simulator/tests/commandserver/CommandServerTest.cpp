#include "CommandServer.h"

#include "ExchangeBound.h"
#include "TestSupport.h"
#include "support/CommandRates.h"

#include <atomic>
#include <corra/io.h>
#include <corra/stream.h>
#include <gtest/gtest.h>
#include <iterator>

using namespace morlet_test;

namespace {

// A manager with two commands: 0x10 answers with the size of the stream it was handed,
// 0x11 refuses without a reply.
struct Owner {
    std::atomic<int> disconnects { 0 };
    std::atomic<uint64_t> lastStreamSize { 0 };
};

kStatus echoSize(void* context, kMemory request, kStream connection)
{
    auto* owner = static_cast<Owner*>(context);
    k64u size = 0;
    k64u id = 0;
    if (!kSUCCESS(kStream_Read(request, &size, 8)) || !kSUCCESS(kStream_Read(request, &id, 8)))
        return kERROR;
    owner->lastStreamSize = kMemory_Length(request);
    k64u reply[4] = { 32, id, 1, k64u(kMemory_Length(request)) };
    return CommandServer_SendFrame(connection, reply, sizeof(reply)) == kOK ? 1 : COMMAND_SERVER_REPLY_FAILED;
}

// Answers with a reply of the size the request's first field asks for, as a Backup does.
kStatus sizedReply(void*, kMemory request, kStream connection)
{
    k64u head[3] = {};
    if (!kSUCCESS(kStream_Read(request, head, sizeof(head))) || head[2] < 32 || head[2] > (64u << 20))
        return kERROR_PARAMETER;
    std::vector<k64u> frame(head[2] / 8, 0);
    frame[0] = frame.size() * 8;
    frame[1] = head[1];
    frame[2] = 1;
    frame[3] = frame[0] - 32;
    return CommandServer_SendFrame(connection, frame.data(), frame[0]) == kOK ? 1
                                                                              : COMMAND_SERVER_REPLY_FAILED;
}

kStatus refuse(void*, kMemory, kStream)
{
    return kERROR_PARAMETER;
}

// Restore and WriteFile move at the transfer rate, 0x10 at the command rate.
const CommandEntry kTable[] = { { 0x10, echoSize }, { 0x11, refuse }, { kCmdRestore, echoSize },
    { kCmdWriteFile, echoSize }, { kCmdBackup, sizedReply }, { 0x12, sizedReply } };

kStatus dispatch(void* context, k64u id, kMemory request, kStream connection)
{
    return CommandServer_DispatchTable(kTable, std::size(kTable), context, id, request, connection);
}

kStatus disconnected(void* context)
{
    static_cast<Owner*>(context)->disconnects++;
    return kOK;
}

class CommandServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(kOK, CommandServer_Construct(&server_, 0, 4096, &owner_, dispatch, disconnected));
        ASSERT_EQ(kOK, CommandServer_WaitReady(server_, 5000000, &port_));
    }
    void TearDown() override { CommandServer_Destroy(server_); }

    Owner owner_;
    CommandServer server_ = nullptr;
    k32u port_ = 0;
};

TEST_F(CommandServerTest, HandsEachRequestWholeToItsHandlerAndAnswersOnce)
{
    RawClient client(port_);
    ASSERT_TRUE(client.Connected());
    // A command without payload is dispatched with a 16-byte stream; a longer one with all of it.
    for (size_t payload : { 0u, 8u, 1000u, 3u }) {
        Bytes bytes;
        bytes.Raw(std::vector<uint8_t>(payload, 0xAB).data(), payload);
        Reply reply = client.Exchange(Request(0x10, bytes));
        EXPECT_EQ(32u, reply.size);
        EXPECT_EQ(0x10u, reply.id);
        EXPECT_EQ(1, reply.status);
        EXPECT_EQ(16 + payload, reply.U64(0)) << payload;
    }
    EXPECT_TRUE(client.Silent());
}

TEST_F(CommandServerTest, AnswersUnknownAndRefusedCommandsWithOneShortReply)
{
    RawClient client(port_);
    Reply unknown = client.Exchange(Request(0x1234));
    EXPECT_EQ(24u, unknown.size);
    EXPECT_EQ(0x1234u, unknown.id);
    EXPECT_EQ(-998, unknown.status);

    Reply refused = client.Exchange(Request(0x11));
    EXPECT_EQ(24u, refused.size);
    EXPECT_EQ(0x11u, refused.id);
    EXPECT_EQ(0, refused.status);
    EXPECT_TRUE(client.Silent());
}

TEST_F(CommandServerTest, SizeBelowSixteenIsNotAnsweredAndNextWordIsTheNextSize)
{
    RawClient client(port_);
    Bytes bytes;
    bytes.U64(8);
    ASSERT_TRUE(client.Send(bytes.Data()));
    EXPECT_TRUE(client.Silent());
    Reply reply = client.Exchange(Request(0x10));
    EXPECT_EQ(0x10u, reply.id);
    EXPECT_EQ(16u, reply.U64(0));
}

TEST_F(CommandServerTest, OversizeRequestClosesOnlyThatConnection)
{
    {
        RawClient client(port_);
        Bytes bytes;
        bytes.U64(uint64_t(1) << 62).U64(0x10);
        ASSERT_TRUE(client.Send(bytes.Data()));
        EXPECT_TRUE(client.Closed());
    }
    ASSERT_TRUE(WaitFor([&] { return owner_.disconnects == 1; }));
    RawClient next(port_);
    EXPECT_EQ(1, next.Exchange(Request(0x10)).status);
    // The listening socket was never rebuilt.
    EXPECT_EQ(1u, CommandServer_BuildCount(server_));
}

// Refused requests back to back on a control and a health port: every connect is accepted
// (the listening socket stays up), every bad peer loses only its own connection, and a normal
// client is served afterwards.
TEST(CommandServerBurst, MalformedConnectionsNeverCloseThePort)
{
    struct Port {
        k64u maxRequest;
        int connections;
    };
    for (const Port& kind : { Port { COMMAND_SERVER_CONTROL_MAX_REQUEST, 250 },
             Port { COMMAND_SERVER_HEALTH_MAX_REQUEST, 100 } }) {
        Owner owner;
        CommandServer server = nullptr;
        k32u port = 0;
        ASSERT_EQ(kOK, CommandServer_Construct(&server, 0, kind.maxRequest, &owner, dispatch, disconnected));
        ASSERT_EQ(kOK, CommandServer_WaitReady(server, 5000000, &port));
        int refused = 0;
        for (int i = 0; i < kind.connections; ++i) {
            RawClient client(port);
            if (!client.Connected()) {
                refused++;
                continue;
            }
            // Sizes just over the bound and far over it, some with a command id behind them.
            Bytes bytes;
            bytes.U64(i % 2 ? kind.maxRequest + 1 : ~0ull >> 1);
            if (i % 3 == 0)
                bytes.U64(0x10);
            client.Send(bytes.Data());
            EXPECT_TRUE(client.Closed()) << i;
        }
        EXPECT_EQ(0, refused) << "port bound " << kind.maxRequest;
        RawClient normal(port);
        ASSERT_TRUE(normal.Connected());
        EXPECT_EQ(1, normal.Exchange(Request(0x10)).status);
        EXPECT_EQ(1u, CommandServer_BuildCount(server));
        normal.Close();
        EXPECT_TRUE(WaitFor([&] { return owner.disconnects == kind.connections + 1; }));
        CommandServer_Destroy(server);
    }
}

// A peer that stops inside a request (in the size field, the command id or the payload) is
// dropped when the I/O time-out passes; what it sent is never taken as the start of a request.
TEST_F(CommandServerTest, StallAnywhereInARequestClosesThatConnection)
{
    CommandServer_SetIoTimeout(server_, 200000);
    Bytes whole;
    whole.U64(40).U64(0x10).U64(7).U64(8).U64(9);
    for (size_t cut : { 4u, 8u, 12u, 20u, 39u }) {
        RawClient client(port_);
        ASSERT_TRUE(client.Send(whole.Data().data(), cut));
        EXPECT_TRUE(client.Closed(3000ms)) << "cut after " << cut << " bytes";
    }
    ASSERT_TRUE(WaitFor([&] { return owner_.disconnects == 5; }));
    RawClient next(port_);
    EXPECT_EQ(1, next.Exchange(Request(0x10)).status);
    EXPECT_EQ(1u, CommandServer_BuildCount(server_));
}

// A request is timed from its first byte: a peer that trickles one, each byte well inside the
// stall time-out, is dropped once its bytes fall due (grace + bytes / minimum rate; here the
// header comes at once and the rest is one read piece, due 2 s in), and the client waiting behind
// it is served.
TEST_F(CommandServerTest, TrickledRequestIsDroppedOnceItsWholeBoundPasses)
{
    CommandServer_SetIoTimeout(server_, 1000000);
    CommandServer_SetExchangeBound(server_, 1000000, 4096, 4096); // 4096 bytes: due 2 s in
    RawClient trickler(port_);
    RawClient waiting(port_);
    ASSERT_TRUE(waiting.Send(Request(0x10)));
    Bytes head;
    head.U64(4096).U64(0x10);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(trickler.Send(head.Data()));
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - start < 6s) {
        if (!trickler.Send("x", 1))
            break;
        closed = trickler.Closed(100ms);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(closed);
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 4500ms);
    Reply reply;
    ASSERT_TRUE(waiting.ReadReply(reply));
    EXPECT_EQ(1, reply.status);
    EXPECT_EQ(1u, CommandServer_BuildCount(server_));
}

// A server of the control port's size, for requests far larger than the fixture's.
class LargeRequestServer {
public:
    explicit LargeRequestServer(k64u maxRequest = COMMAND_SERVER_CONTROL_MAX_REQUEST)
    {
        status_ = CommandServer_Construct(&server_, 0, maxRequest, &owner_, dispatch, disconnected);
        if (kSUCCESS(status_))
            status_ = CommandServer_WaitReady(server_, 5000000, &port_);
    }
    ~LargeRequestServer() { CommandServer_Destroy(server_); }
    LargeRequestServer(const LargeRequestServer&) = delete;
    LargeRequestServer& operator=(const LargeRequestServer&) = delete;
    bool Ready() const { return status_ == kOK; }
    CommandServer Get() const { return server_; }
    k32u Port() const { return port_; }
    Owner& Peers() { return owner_; }

private:
    Owner owner_;
    CommandServer server_ = nullptr;
    k32u port_ = 0;
    kStatus status_ = kERROR;
};

// The bound follows the bytes that arrive, not the size declared: a peer that announces the
// largest request and then sends a byte now and then, each well inside the stall time-out, is
// dropped once it falls behind the minimum rate of its command (here 1 s of grace and one read
// piece at 64 KiB/s for a command, at 16 KiB/s for a Restore: about 2 s, where the declared size
// alone would allow over an hour), and the client waiting behind it is served.
TEST(CommandServerRate, TrickleBehindALargeDeclaredSizeIsDroppedWithinSeconds)
{
    LargeRequestServer server;
    ASSERT_TRUE(server.Ready());
    CommandServer_SetIoTimeout(server.Get(), 3000000);
    ASSERT_EQ(kOK, CommandServer_SetExchangeBound(server.Get(), 1000000, 64 * 1024, 16 * 1024));
    for (k64u id : { k64u(0x10), k64u(kCmdRestore) }) {
        SCOPED_TRACE(id);
        RawClient trickler(server.Port());
        RawClient waiting(server.Port());
        ASSERT_TRUE(waiting.Send(Request(0x10)));
        Bytes head;
        head.U64(COMMAND_SERVER_CONTROL_MAX_REQUEST).U64(id);
        ASSERT_TRUE(trickler.Send(head.Data()));
        const auto start = std::chrono::steady_clock::now();
        bool closed = false;
        while (!closed && std::chrono::steady_clock::now() - start < 30s) {
            if (!trickler.Send("x", 1))
                break;
            closed = trickler.Closed(300ms);
        }
        EXPECT_TRUE(closed) << "a trickle far below the minimum rate still holds the port after 30 s";
        Reply reply;
        ASSERT_TRUE(waiting.ReadReply(reply, 10000ms));
        EXPECT_EQ(1, reply.status);
    }
    EXPECT_EQ(1u, CommandServer_BuildCount(server.Get()));
}

// Every command's request and reply are held to the rate the one table gives it, with the rates
// the server was given.
TEST_F(CommandServerTest, EveryCommandIsHeldToTheRateOfWhatItMoves)
{
    constexpr k64u kCommandRate = 1000;
    constexpr k64u kTransferRate = 10;
    ASSERT_EQ(kOK, CommandServer_SetExchangeBound(server_, 500000, kCommandRate, kTransferRate));
    for (const auto& command : command_rates::kEveryCommand) {
        SCOPED_TRACE(command.id);
        EXPECT_EQ(command.rate == command_rates::Rate::kTransfer ? kTransferRate : kCommandRate,
            CommandServer_MinRateFor(server_, command.id));
    }
}

// A request is held to the rate its command moves at on the client too: a Restore or a WriteFile
// sent steadily below the command rate but above the transfer rate is served, while a command sent
// the same way is dropped. Here 128 KiB at 64 KiB/s, a quarter of the command rate and four times
// the transfer rate (pacing by sleeps only ever makes the sender slower, which a command stays
// below and a transfer keeps above even at a quarter of the pace).
TEST(CommandServerRate, TransfersAreHeldToTheTransferRateAndCommandsToTheCommandRate)
{
    LargeRequestServer server;
    ASSERT_TRUE(server.Ready());
    ASSERT_EQ(kOK,
        CommandServer_SetExchangeBound(
            server.Get(), 500000, ExchangeBound::kCommandMinRate_Bps, ExchangeBound::kTransferMinRate_Bps));
    constexpr size_t kSize = 128 * 1024;
    constexpr size_t kPiece = 8 * 1024;
    const struct {
        k64u id;
        bool served;
    } cases[] = { { kCmdRestore, true }, { kCmdWriteFile, true }, { 0x10, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Bytes request;
        request.U64(kSize).U64(c.id);
        request.Raw(std::vector<uint8_t>(kSize - 16, 3).data(), kSize - 16);
        RawClient client(server.Port());
        bool sent = true;
        // Paced to a schedule, so a late wake-up on a busy machine is made up, not added up.
        auto next = std::chrono::steady_clock::now();
        for (size_t at = 0; sent && at < kSize; at += kPiece) {
            if (at > 0)
                std::this_thread::sleep_until(next += 125ms);
            sent = client.Send(request.Data().data() + at, kPiece);
        }
        Reply reply;
        if (c.served) {
            EXPECT_TRUE(sent);
            ASSERT_TRUE(client.ReadReply(reply));
            EXPECT_EQ(kSize, reply.U64(0));
        } else {
            EXPECT_TRUE(client.Closed(10000ms));
        }
    }
}

// A reply is bounded by its command's rate, not by the stalls a slow reader's window makes: a
// Backup read in bursts, each pause longer than the stall time-out, far above the transfer rate
// and below the command rate, arrives whole. Here 16 MiB, more than the system would otherwise
// buffer, in 2 MiB reads 600 ms apart from the first: about 3 MiB/s, against a transfer rate of
// 256 KiB/s, a command rate of 64 MiB/s, a stall time-out of 300 ms and 1 s of grace.
TEST(CommandServerRate, ReplyReadInBurstsAboveItsRateArrivesWhole)
{
    LargeRequestServer server;
    ASSERT_TRUE(server.Ready());
    CommandServer_SetIoTimeout(server.Get(), 300000);
    ASSERT_EQ(kOK, CommandServer_SetExchangeBound(server.Get(), 1000000, 64u << 20, 256 * 1024));
    constexpr size_t kReply = 16u << 20;
    Bytes ask;
    ask.U64(kReply);
    RawClient client(server.Port());
    ASSERT_TRUE(client.Send(Request(kCmdBackup, ask)));
    uint64_t head[3] = {};
    ASSERT_TRUE(client.Read(head, sizeof(head)));
    EXPECT_EQ(kReply, head[0]);
    const PacedRead read = ReadPaced(client, kReply - sizeof(head), 2u << 20, (2u << 20) * 10 / 6, 120s);
    EXPECT_FALSE(read.closed) << "cut off after " << read.got << " bytes";
    EXPECT_EQ(kReply - sizeof(head), read.got);
    EXPECT_EQ(1, client.Exchange(Request(0x10)).status);
}

// A reader below its reply's rate is dropped once it falls behind, counted from what it took, and
// the client waiting behind it is served, for a command's reply and a transfer's alike: here 3 MiB
// replies read at 100 KiB/s against a rate of 256 KiB/s (a command's, then a Backup's) and 500 ms
// of grace. It is due to be dropped once grace + taken / rate has passed, with taken = 100 KiB/s x t
// (less what its receive window holds unread): within about 2 s. A server that credited the whole
// reply as it went into the buffers would wait out grace + reply / rate, 12.5 s; the test allows
// half of that.
TEST(CommandServerRate, ReplyReaderBelowItsRateIsDroppedAndTheNextClientServed)
{
    LargeRequestServer server;
    ASSERT_TRUE(server.Ready());
    constexpr size_t kReply = 3u << 20;
    constexpr k64s kGrace_us = 500000;
    constexpr k64u kRate = 256 * 1024;
    constexpr size_t kReadRate = 100 * 1024;
    const auto wholeReplyCredited = std::chrono::microseconds(kGrace_us + k64s(kReply * 1000000 / kRate));
    const struct {
        k64u id;
        k64u commandRate;
        k64u transferRate;
    } cases[] = { { 0x12, kRate, 16 * 1024 }, { kCmdBackup, 64u << 20, kRate } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(
            kOK, CommandServer_SetExchangeBound(server.Get(), kGrace_us, c.commandRate, c.transferRate));
        Bytes ask;
        ask.U64(kReply);
        RawClient slow(server.Port());
        ASSERT_TRUE(slow.Send(Request(c.id, ask)));
        RawClient waiting(server.Port());
        ASSERT_TRUE(waiting.Send(Request(0x10)));
        const PacedRead read = ReadPaced(slow, kReply, 4096, kReadRate, 30s);
        EXPECT_TRUE(read.closed) << read.got << " bytes read";
        EXPECT_LT(read.took, wholeReplyCredited / 2) << read.got << " bytes read";
        Reply reply;
        ASSERT_TRUE(waiting.ReadReply(reply, 10000ms));
        EXPECT_EQ(1, reply.status);
    }
}

// A client that keeps well above the minimum rate is served however long its request takes: here
// 256 KiB sent steadily over about 2 s, four times the grace, at eight times the minimum rate.
TEST(CommandServerRate, SteadySlowClientAboveTheMinimumRateIsServed)
{
    LargeRequestServer server;
    ASSERT_TRUE(server.Ready());
    ASSERT_EQ(kOK, CommandServer_SetExchangeBound(server.Get(), 500000, 16 * 1024, 16 * 1024));
    constexpr size_t kSize = 256 * 1024;
    constexpr size_t kPiece = 8 * 1024;
    Bytes request;
    request.U64(kSize).U64(0x10);
    request.Raw(std::vector<uint8_t>(kSize - 16, 3).data(), kSize - 16);
    RawClient client(server.Port());
    auto next = std::chrono::steady_clock::now();
    for (size_t at = 0; at < kSize; at += kPiece) {
        if (at > 0)
            std::this_thread::sleep_until(next += 62500us); // 128 KiB/s, on a schedule
        ASSERT_TRUE(client.Send(request.Data().data() + at, kPiece)) << "cut off at " << at;
    }
    Reply reply;
    ASSERT_TRUE(client.ReadReply(reply));
    EXPECT_EQ(1, reply.status);
    EXPECT_EQ(kSize, reply.U64(0));
}

// A request that grew the receive buffer gives the memory back as it ends, whether it was served,
// its peer left half-way or it stalled, before any other request comes.
TEST(CommandServerBuffer, ALargeRequestReleasesItsBufferHoweverItEnds)
{
    constexpr size_t kDeclared = 8u << 20;
    constexpr size_t kSent = 3u << 20;
    constexpr k64u kKept = 1u << 20;
    enum class Ending { Served, PeerLeaves, PeerStalls };
    for (Ending ending : { Ending::Served, Ending::PeerLeaves, Ending::PeerStalls }) {
        SCOPED_TRACE(int(ending));
        LargeRequestServer server(kDeclared);
        ASSERT_TRUE(server.Ready());
        if (ending == Ending::PeerStalls)
            CommandServer_SetIoTimeout(server.Get(), 500000);
        EXPECT_LE(CommandServer_BufferSize(server.Get()), kKept);
        RawClient client(server.Port());
        const size_t size = ending == Ending::Served ? kSent : kDeclared;
        Bytes request;
        request.U64(size).U64(0x10);
        request.Raw(std::vector<uint8_t>(kSent - 16, 5).data(), kSent - 16);
        ASSERT_TRUE(client.Send(request.Data()));
        if (ending == Ending::Served) {
            Reply reply;
            ASSERT_TRUE(client.ReadReply(reply));
            EXPECT_EQ(kSent, reply.U64(0));
        } else {
            ASSERT_TRUE(WaitFor([&] { return CommandServer_BufferSize(server.Get()) >= kSent; }, 10000ms));
            if (ending == Ending::PeerLeaves)
                client.Close();
        }
        EXPECT_TRUE(WaitFor([&] { return CommandServer_BufferSize(server.Get()) <= kKept; }, 10000ms))
            << CommandServer_BufferSize(server.Get()) << " bytes kept";
        if (ending == Ending::PeerStalls) {
            EXPECT_TRUE(client.Closed());
        }
    }
}

// The bound is on a request, not on the connection or a stall: a client idle between requests
// for longer than the bound is answered, and a request that arrives in pieces, taking longer
// than the stall time-out but inside its bound, is handled.
TEST_F(CommandServerTest, IdleClientsAndSlowButTimelyRequestsAreServed)
{
    CommandServer_SetExchangeBound(server_, 300000, 1 << 20, 1 << 20);
    RawClient client(port_);
    ASSERT_EQ(1, client.Exchange(Request(0x10)).status);
    EXPECT_FALSE(client.Closed(800ms));
    EXPECT_EQ(1, client.Exchange(Request(0x10)).status);

    CommandServer_SetIoTimeout(server_, 1000000);
    CommandServer_SetExchangeBound(server_, 5000000, 1 << 20, 1 << 20);
    Bytes request;
    request.U64(4096).U64(0x10);
    request.Raw(std::vector<uint8_t>(4096 - 16, 7).data(), 4096 - 16);
    for (size_t at = 0; at < request.Size(); at += 512) {
        if (at > 0)
            std::this_thread::sleep_for(250ms); // a steady sender: 8 pieces over 1.75 s
        ASSERT_TRUE(client.Send(request.Data().data() + at, 512));
    }
    Reply reply;
    ASSERT_TRUE(client.ReadReply(reply));
    EXPECT_EQ(1, reply.status);
    EXPECT_EQ(4096u, reply.U64(0));
}

TEST_F(CommandServerTest, DisconnectRunsTheOwnersFunctionAndStopsTheWatchdog)
{
    {
        RawClient client(port_);
        ASSERT_EQ(1, client.Exchange(Request(0x10)).status);
        CommandServer_SetWatchdog(server_, 100000);
    }
    ASSERT_TRUE(WaitFor([&] { return owner_.disconnects == 1; }));
    // The watchdog went with the client: a new one stays connected past the old time-out.
    RawClient next(port_);
    ASSERT_EQ(1, next.Exchange(Request(0x10)).status);
    EXPECT_FALSE(next.Closed(400ms));
    EXPECT_EQ(1u, CommandServer_BuildCount(server_));
}

TEST_F(CommandServerTest, WatchdogDropsTheSilentClientOnly)
{
    RawClient client(port_);
    ASSERT_EQ(1, client.Exchange(Request(0x10)).status);
    auto armed = std::chrono::steady_clock::now();
    CommandServer_SetWatchdog(server_, 300000);
    ASSERT_TRUE(client.Closed());
    EXPECT_GE(std::chrono::steady_clock::now() - armed, 300ms);
    ASSERT_TRUE(WaitFor([&] { return owner_.disconnects == 1; }));
    // The listening socket stayed.
    EXPECT_EQ(1u, CommandServer_BuildCount(server_));

    // The new connection is unwatched until it arms the watchdog itself.
    RawClient next(port_);
    ASSERT_EQ(1, next.Exchange(Request(0x10)).status);
    EXPECT_FALSE(next.Closed(500ms));
    EXPECT_EQ(1, owner_.disconnects);
}

// A client waiting behind the watched one, and one that connects the moment the watched one is
// dropped, are both served: a time-out costs the silent peer only, never a peer that happens to
// arrive meanwhile.
TEST_F(CommandServerTest, ClientsWaitingOrArrivingAtAWatchdogTimeOutAreServed)
{
    RawClient watched(port_);
    ASSERT_EQ(1, watched.Exchange(Request(0x10)).status);
    RawClient waiting(port_); // in the listen queue while `watched` is served
    ASSERT_TRUE(waiting.Connected());
    ASSERT_TRUE(waiting.Send(Request(0x10)));
    CommandServer_SetWatchdog(server_, 300000);
    ASSERT_TRUE(watched.Closed());
    RawClient arriving(port_);
    ASSERT_TRUE(arriving.Connected());

    Reply reply;
    ASSERT_TRUE(waiting.ReadReply(reply));
    EXPECT_EQ(1, reply.status);
    waiting.Close();
    EXPECT_EQ(1, arriving.Exchange(Request(0x10)).status);
}

TEST_F(CommandServerTest, WatchdogArmedAgainInTimeKeepsTheConnection)
{
    RawClient client(port_);
    ASSERT_EQ(1, client.Exchange(Request(0x10)).status);
    for (int i = 0; i < 5; ++i) {
        CommandServer_SetWatchdog(server_, 300000);
        EXPECT_FALSE(client.Closed(100ms));
    }
    CommandServer_SetWatchdog(server_, 0);
    EXPECT_FALSE(client.Closed(500ms));
    EXPECT_EQ(1u, CommandServer_BuildCount(server_));
}

// A time-out is any u64 a peer sends. One that the clock cannot count up to means no time-out in
// this run: it neither overflows nor wraps into the past and drops the client at once.
TEST_F(CommandServerTest, WatchdogBeyondWhatTheClockHoldsNeverExpires)
{
    RawClient client(port_);
    ASSERT_EQ(1, client.Exchange(Request(0x10)).status);
    for (k64u timeout_us :
        { 0x4000000000000000ull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull }) {
        SCOPED_TRACE(timeout_us);
        EXPECT_EQ(kOK, CommandServer_SetWatchdog(server_, timeout_us));
        EXPECT_FALSE(client.Closed(250ms));
        EXPECT_EQ(1, client.Exchange(Request(0x10)).status);
    }
    EXPECT_EQ(1u, CommandServer_BuildCount(server_));
    // A later, ordinary time-out still works.
    CommandServer_SetWatchdog(server_, 200000);
    EXPECT_TRUE(client.Closed());
}

TEST(CommandServerWire, MapsPlatformStatusesToWireStatuses)
{
    const std::pair<kStatus, k64s> cases[] = {
        { kOK, 1 },
        { kERROR_PARAMETER, -997 },
        { kERROR_BUSY, -995 },
        { kERROR_NOTIMPL, -996 },
        { kERROR_STATE, -1000 },
        { kERROR_NOT_FOUND, -999 },
        { kERROR_MEMORY, 0 },
        { kERROR, 0 },
    };
    for (auto [status, onWire] : cases)
        EXPECT_EQ(onWire, wire::StatusOf(status)) << status;
}

} // namespace
