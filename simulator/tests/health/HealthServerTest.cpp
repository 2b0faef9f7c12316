// The health protocol against the real health server over loopback: its commands and replies,
// and the health channel it connects back with, driven by the control server's state changes.
#include "HealthGenerator.h"
#include "HealthServerManager.h"
#include "ResultLimits.h"
#include "ServerManager.h"
#include "SimEngine.h"
#include "TestSupport.h"
#include "WireProtocol.h"

#include <corra/containers.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

using namespace morlet_test;

namespace {

constexpr k64s kIdUptime = 3014;
constexpr k64s kIdState = 3011;
constexpr k64s kIdSystemState = 1000;

// One health result as rows {id, instance} -> value, with its id and attribute 0.
struct Health {
    k64s id = 0;
    k64s node = 0;
    size_t rowCount = 0;
    std::vector<std::array<k64s, 3>> rows;
    k64s Value(k64s indicator, k64s instance = 0) const
    {
        for (const auto& row : rows)
            if (row[0] == indicator && row[1] == instance)
                return row[2];
        return -1;
    }
};

Health Decode(kObject object)
{
    Health health;
    if (kObject_Type(object) != kTYPE_RESULT)
        return health;
    health.id = kResult_Id(object);
    health.node = kResult_AttrCount(object) > 0 ? kResult_Attr(object, 0) : -1;
    kArray2 rows = kResult_ItemCount(object) > 0 ? kResult_Item(object, 0) : kNULL;
    if (!rows || kObject_Type(rows) != kTYPE_ARRAY2 || kArray2_ItemType(rows) != kTYPE_64S
        || kArray2_Length(rows, 1) != 3)
        return health;
    health.rowCount = kArray2_Length(rows, 0);
    for (kSize i = 0; i < health.rowCount; ++i) {
        auto* row = static_cast<const k64s*>(kArray2_At(rows, i, 0));
        health.rows.push_back({ row[0], row[1], row[2] });
    }
    return health;
}

std::vector<uint8_t> StartRequest(uint32_t port)
{
    Bytes payload;
    payload.U32(0).U32(htonl(INADDR_LOOPBACK)).U64(port);
    return Request(kHealthCmdStart, payload);
}

class HealthServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(kOK, HealthServerManager_Construct(&health_, 0));
        ASSERT_EQ(kOK, CommandServer_WaitReady(HealthServerManager_CommandServer(health_), 5000000, &port_));
        client_ = std::make_unique<RawClient>(port_);
        ASSERT_TRUE(client_->Connected());
    }
    void TearDown() override
    {
        client_.reset();
        HealthServerManager_Destroy(health_);
    }

    Health Latest(Receiver& receiver)
    {
        auto items = receiver.Items();
        return items.empty() ? Health {} : Decode(items.back().object);
    }

    HealthServerManager health_ = nullptr;
    uint32_t port_ = 0;
    std::unique_ptr<RawClient> client_;
};

struct FixedReply {
    const char* name;
    uint64_t id;
    uint64_t payloadWords; // request payload of zeros, in 64-bit words
    uint64_t size;
    int64_t status;
    std::vector<uint8_t> body; // after the status
};

TEST_F(HealthServerTest, CommandsAnswerWithTheirLayouts)
{
    auto words = [](std::initializer_list<uint64_t> values) {
        Bytes bytes;
        for (uint64_t value : values)
            bytes.U64(value);
        return bytes.Data();
    };
    std::vector<uint8_t> dummy = words({ 9 });
    dummy.insert(dummy.end(), { 'D', 'u', 'm', 'm', 'y', 'I', 'n', 'f', 'o' });
    const FixedReply cases[] = {
        { "GetVersion", kHealthCmdGetVersion, 0, 40, 1, words({ 2, 0 }) },
        { "DownloadHealthLog", kHealthCmdDownloadHealthLog, 0, 41, 1, dummy },
        { "DownloadDumps", kHealthCmdDownloadDumps, 0, 41, 1, dummy },
        { "Stop while idle", kHealthCmdStop, 0, 24, 1, {} },
        { "SetWatchdog off", kHealthCmdSetWatchdog, 1, 24, 1, {} },
        { "SetWatchdog without its field", kHealthCmdSetWatchdog, 0, 24, 0, {} },
        { "Start without its fields", kHealthCmdStart, 0, 24, 0, {} },
        { "unknown command", 0x2005, 0, 24, -998, {} },
    };
    for (const FixedReply& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes payload;
        for (uint64_t i = 0; i < c.payloadWords; ++i)
            payload.U64(0);
        Reply reply = client_->Exchange(Request(c.id, payload));
        EXPECT_EQ(c.size, reply.size);
        EXPECT_EQ(c.id, reply.id);
        EXPECT_EQ(c.status, reply.status);
        EXPECT_EQ(c.body, reply.body);
    }
    // Exactly one reply per request: nothing is left over.
    EXPECT_TRUE(client_->Silent(100ms));
    EXPECT_FALSE(HealthServerManager_IsSending(health_));
}

TEST_F(HealthServerTest, WatchdogOfAnySizeFromThePeerIsAnsweredAndKeepsTheConnection)
{
    for (uint64_t timeout_us : { 0x4000000000000000ull, 0xFFFFFFFFFFFFFFFFull }) {
        SCOPED_TRACE(timeout_us);
        Bytes value;
        value.U64(timeout_us);
        EXPECT_EQ(1, client_->Exchange(Request(kHealthCmdSetWatchdog, value)).status);
        EXPECT_FALSE(client_->Closed(250ms));
        EXPECT_EQ(1, client_->Exchange(Request(kHealthCmdGetVersion)).status);
    }
    EXPECT_EQ(1u, CommandServer_BuildCount(HealthServerManager_CommandServer(health_)));
}

// Closing the health server while a Start connects back to a client that does not answer: the
// connect is abandoned, so the connection's thread that the server waits for ends at once.
TEST_F(HealthServerTest, DestroyAbandonsAStartStillConnecting)
{
    SlowListener silent(false);
    // Far beyond what a busy machine takes to destroy the server.
    EXPECT_EQ(kOK, HealthServerManager_SetConnectTimeout(health_, 60000000));
    EXPECT_TRUE(client_->Send(StartRequest(silent.Port())));
    const bool connecting = WaitFor([&] { return ConnectsUnderWay(silent.Port()) == 1; }, 10000ms);

    const auto begin = std::chrono::steady_clock::now();
    HealthServerManager_Destroy(health_);
    health_ = nullptr;
    const auto closing = std::chrono::steady_clock::now() - begin;
    ASSERT_TRUE(connecting);
    // Unless the connect is abandoned, this takes its whole time-out.
    EXPECT_LT(closing, 10s);
    EXPECT_TRUE(client_->Closed());
}

// After a watchdog time-out on the health port, a client waiting behind the silent one and a
// client connecting at once are answered, not reset.
TEST_F(HealthServerTest, AfterAWatchdogTimeOutTheNextClientIsServed)
{
    Bytes value;
    value.U64(500000);
    ASSERT_EQ(1, client_->Exchange(Request(kHealthCmdSetWatchdog, value)).status);
    RawClient waiting(port_);
    ASSERT_TRUE(waiting.Connected());
    ASSERT_TRUE(waiting.Send(Request(kHealthCmdGetVersion)));
    ASSERT_TRUE(client_->Closed());
    RawClient arriving(port_);
    ASSERT_TRUE(arriving.Connected());

    Reply reply;
    ASSERT_TRUE(waiting.ReadReply(reply));
    EXPECT_EQ(1, reply.status);
    waiting.Close();
    EXPECT_EQ(1, arriving.Exchange(Request(kHealthCmdGetVersion)).status);
}

TEST_F(HealthServerTest, StartSendsTheTableAtOnceThenOncePerSecond)
{
    Receiver receiver(limits::kMaxHealthResultSize); // what the client accepts
    const k64s before_us = HealthGenerator::Uptime_us();
    Reply reply = client_->Exchange(StartRequest(receiver.Port()));
    ASSERT_EQ(24u, reply.size);
    ASSERT_EQ(1, reply.status);
    ASSERT_TRUE(receiver.WaitCount(3));

    auto items = receiver.Items();
    std::vector<Health> results;
    for (const auto& item : items)
        results.push_back(Decode(item.object));
    const Health& first = results[0];
    EXPECT_EQ(1000, first.id);
    EXPECT_EQ(1000, first.node);
    ASSERT_EQ(21u, first.rowCount);
    EXPECT_EQ(3000, first.rows.front()[0]);
    EXPECT_EQ(84148224, first.Value(3000));
    EXPECT_EQ(84148481, first.Value(3001));
    EXPECT_EQ(1, first.Value(1001, 1000)); // node rows carry the node id as instance
    EXPECT_EQ(0, first.Value(1002, 1000));
    EXPECT_EQ(1005, first.rows.back()[0]);
    EXPECT_EQ(2, first.Value(kIdState));
    EXPECT_EQ(2, first.Value(kIdSystemState));

    // The first result does not wait for a period; the next ones follow a second apart, as
    // the generator's own uptime stamps show.
    EXPECT_LT(first.Value(kIdUptime) - before_us, 900000);
    for (size_t i = 1; i < 3; ++i) {
        const k64s step = results[i].Value(kIdUptime) - results[i - 1].Value(kIdUptime);
        EXPECT_GE(step, 990000) << i;
        EXPECT_LT(step, 2500000) << i;
    }
}

TEST_F(HealthServerTest, AClientThatCannotBeReachedGetsStatusZero)
{
    uint32_t closedPort = 0;
    {
        Receiver gone;
        closedPort = gone.Port();
    }
    Reply reply = client_->Exchange(StartRequest(closedPort));
    EXPECT_EQ(24u, reply.size);
    EXPECT_EQ(0, reply.status);
    EXPECT_FALSE(HealthServerManager_IsSending(health_));
}

TEST_F(HealthServerTest, StopEndsTheChannelAndASecondStartSendsAFreshTable)
{
    Receiver first;
    ASSERT_EQ(1, client_->Exchange(StartRequest(first.Port())).status);
    ASSERT_TRUE(first.WaitCount(1));
    ASSERT_EQ(1, client_->Exchange(Request(kHealthCmdStop)).status);
    EXPECT_TRUE(WaitFor([&] { return first.Disconnections() == 1; }));
    EXPECT_FALSE(HealthServerManager_IsSending(health_));

    Receiver second;
    ASSERT_EQ(1, client_->Exchange(StartRequest(second.Port())).status);
    ASSERT_TRUE(second.WaitCount(1));
    EXPECT_EQ(21u, Decode(second.Items()[0].object).rowCount);
    // Start while sending replaces the running channel rather than leaking it.
    Receiver third;
    ASSERT_EQ(1, client_->Exchange(StartRequest(third.Port())).status);
    EXPECT_TRUE(WaitFor([&] { return second.Disconnections() == 1; }));
    EXPECT_TRUE(third.WaitCount(1));
}

TEST_F(HealthServerTest, TheHealthClientLeavingStopsTheGenerator)
{
    Receiver receiver;
    ASSERT_EQ(1, client_->Exchange(StartRequest(receiver.Port())).status);
    ASSERT_TRUE(receiver.WaitCount(1));
    client_->Close();
    EXPECT_TRUE(WaitFor([&] { return !HealthServerManager_IsSending(health_); }));
    EXPECT_TRUE(WaitFor([&] { return receiver.Disconnections() == 1; }));
}

TEST_F(HealthServerTest, AVanishedChannelNeitherBlocksNorKillsTheServer)
{
    auto receiver = std::make_unique<Receiver>();
    ASSERT_EQ(1, client_->Exchange(StartRequest(receiver->Port())).status);
    ASSERT_TRUE(receiver->WaitCount(1));
    // The listener goes away while the generator goes on; its next two sends meet a closed and
    // then a reset connection (a send that raised SIGPIPE would end this test program).
    receiver.reset();
    const k64s closed_us = HealthGenerator::Uptime_us();
    ASSERT_TRUE(WaitFor([&] { return HealthGenerator::Uptime_us() > closed_us + 2100000; }));
    Reply version = client_->Exchange(Request(kHealthCmdGetVersion));
    EXPECT_EQ(1, version.status);
    Receiver next;
    ASSERT_EQ(1, client_->Exchange(StartRequest(next.Port())).status);
    EXPECT_TRUE(next.WaitCount(1));
}

const char* const kMorletXml = R"(<Morlet><Version>1</Version><Loop>0</Loop><ManualPlayback>0</ManualPlayback>
<ResumeRestarts>0</ResumeRestarts><OutputMode>0</OutputMode><StorageDir>storage</StorageDir><IsQuorvel>0</IsQuorvel>
<Modes><Mode><Name>Free</Name></Mode></Modes>
<Nodes><Node isServer="1"><Id>1000</Id><Type>Station</Type><Model>Simulator</Model></Node></Nodes></Morlet>)";

// The control server tells the health server every state change, as the program wires them.
TEST_F(HealthServerTest, TheReportedStateFollowsTheControlClient)
{
    TempDir folder;
    std::ofstream(folder.File("Morlet.xml")) << kMorletXml;
    CSimEngine::Options options;
    options.programFolder = folder.Path();
    CSimEngine engine(options);
    ServerManager control = nullptr;
    HealthServerManager health = health_;
    ASSERT_EQ(kOK,
        ServerManager_Construct(
            &control, &engine, [health](k32u state) { HealthServerManager_SetState(health, state); }, 0));
    k32u controlPort = 0;
    ASSERT_EQ(kOK, CommandServer_WaitReady(ServerManager_CommandServer(control), 5000000, &controlPort));
    RawClient controller(controlPort);

    Receiver receiver;
    ASSERT_EQ(1, client_->Exchange(StartRequest(receiver.Port())).status);
    ASSERT_TRUE(receiver.WaitCount(1));
    const struct {
        uint64_t command;
        k64s state;
    } steps[] = { { kCmdStart, 3 }, { kCmdPause, 4 }, { kCmdResume, 3 }, { kCmdStop, 2 } };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        Bytes payload;
        if (step.command == kCmdStart)
            payload.U64(0);
        ASSERT_EQ(1, controller.Exchange(Request(step.command, payload)).status);
        EXPECT_TRUE(WaitFor([&] {
            Health latest = Latest(receiver);
            return latest.Value(kIdSystemState) == step.state && latest.Value(kIdState) == step.state;
        }));
    }
    // Uptime grows from result to result.
    auto items = receiver.Items();
    ASSERT_GE(items.size(), 2u);
    EXPECT_GT(Decode(items.back().object).Value(kIdUptime), Decode(items.front().object).Value(kIdUptime));
    ServerManager_Destroy(control);
}

} // namespace
