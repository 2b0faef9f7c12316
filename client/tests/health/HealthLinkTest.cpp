// The health link against a scripted fake server on 127.0.0.1: commands, the connect-back
// channel and the downloads.
#include "CManagementServer.h"
#include "CheckStatus.h"
#include "ExchangeBound.h"
#include "ResultLimits.h"
#include "WireProtocol.h"
#include "link/FakeServer.h"
#include "link/LinkTestSupport.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <corra/containers.h>
#include <corra/io.h>
#include <corra/net.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <corra/values.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint64_t kStart = kHealthCmdStart;
constexpr std::uint64_t kStop = kHealthCmdStop;
constexpr std::uint64_t kHealthLog = kHealthCmdDownloadHealthLog;
constexpr std::uint64_t kDumps = kHealthCmdDownloadDumps;

// Half a second per command keeps the cases with a silent server short.
CManagementServer::Options FastOptions(const fake::FakeServer& server)
{
    CManagementServer::Options options;
    options.port = server.Port();
    options.commandTimeout_us = 500'000;
    return options;
}

// A health link that keeps the results of `nodes`, as the server's device list would give.
std::unique_ptr<CManagementServer> ConnectHealth(
    const fake::FakeServer& server, const std::vector<k64u>& nodes = { 1, 2, 3, 4, 5, 7, 9 })
{
    auto link = std::make_unique<CManagementServer>(kIpAddress_Ipv4(kLoopback), FastOptions(server));
    // The list has to be set before any result arrives, since results of nodes outside it are
    // dropped. A test that sends for another node must pass its own list.
    link->SetNodes(nodes);
    return link;
}

// A health result of `node` with one row {id, instance, value} per entry.
kResult HealthResult(
    k64s node, std::vector<std::array<k64s, 3>> rows, kType itemType = kTYPE_64S, kSize columns = 3)
{
    kArray2 array = kNULL;
    kArray2_Construct(&array, itemType, rows.size(), columns);
    // Zeroed because the loop below fills only the regular layout; the tables of another type or
    // width go out with zeros.
    kArray2_Zero(array);
    // The cells are written as `k64s` in three columns, so any other type or width must skip the
    // loop. Those shapes serve to be rejected, and their content does not matter.
    if (itemType == kTYPE_64S && columns == 3)
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < 3; ++c)
                *static_cast<k64s*>(kArray2_At(array, r, c)) = rows[r][c];
    kResult result = kNULL;
    // One attribute for the node and one item for the table. The malformed results in the tests
    // are built with one or both of these missing.
    kResult_Construct(&result, 0, 1, 1);
    kResult_SetAttr(result, 0, node);
    // The array is handed to the result and not released here; `Channel::Send` disposes of the
    // result later.
    kResult_SetItem(result, 0, array);
    return result;
}

// The server's end of the health channel: connects back where the client said and sends.
class Channel {
public:
    // A failed connection is noted and not raised, so a test checks `Connected()` before it sends.
    explicit Channel(k32u port)
    {
        kTcp_Construct(&tcp_);
        connected_ = kTcp_Client(tcp_, nullptr, 1, port, "127.0.0.1") > 0;
        kSerializer_Construct(&serializer_, tcp_);
    }
    ~Channel()
    {
        // The serializer was built on the socket object, so it is destroyed before it.
        kObject_Destroy(serializer_);
        kObject_Destroy(tcp_);
    }
    bool Connected() const { return connected_; }
    // Takes over `result` and disposes of it once written, so the caller must not use it again. A
    // failed write is reported as a test failure, but the test runs on.
    void Send(kResult result)
    {
        EXPECT_GT(kResult_Format(result, serializer_), 0);
        kData_Dispose(result);
    }

private:
    kTcp tcp_ = kNULL;
    kSerializer serializer_ = kNULL;
    bool connected_ = false;
};

// Answers Start with `status` and notes the announced address and port.
struct StartScript : fake::ConnectBackTarget {
    // May be called again on the same server to change the answer to later starts, as the refusal
    // test does to go from 0 to 1.
    void Install(fake::FakeServer& server, std::int64_t startStatus = 1)
    {
        status = startStatus;
        Answer(server, kStart);
    }
};

// Polls for what arrives over the channel while the test runs. The condition is tried at once and
// then every 10 ms, up to 500 times, so it gives up after about 5 s. It may run many times and
// must release whatever it obtains on each call.
template <class Condition> bool WaitUntil(Condition condition)
{
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Row 0, column 2: the value of the first {id, instance, value} row. `result` must not be null and
// must hold a 64-bit table with at least one row.
k64s FirstValue(kObject result)
{
    kArray2 rows = kResult_Item(result, 0);
    return *static_cast<k64s*>(kArray2_At(rows, 0, 2));
}

// A missing file reads as an empty string, so a test that expects an empty file has to check
// separately that it exists.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(HealthLink, StartAnnouncesTheLocalAddressAndKeepsTheLatestResultPerNode)
{
    fake::FakeServer server;
    StartScript start;
    start.Install(server);
    auto link = ConnectHealth(server);
    link->Start();
    EXPECT_TRUE(link->IsStarted());
    EXPECT_EQ(start.address.load(), kLoopback);
    // The tests connect back to this port, so the test ends here if none was announced.
    ASSERT_NE(start.port.load(), 0u);

    Channel channel(start.port);
    ASSERT_TRUE(channel.Connected());
    channel.Send(HealthResult(7, { { 1, 0, 100 } }));
    channel.Send(HealthResult(7, { { 1, 0, 200 } }));
    channel.Send(HealthResult(9, { { 1, 0, 300 } }));
    // All three results use one connection and node 9 comes last, so a count of 2 means that both
    // results of node 7 were sent before; the second replaced the first and did not add to the
    // count.
    ASSERT_TRUE(WaitUntil([&] { return link->NodeCount() == 2; }));
    ASSERT_TRUE(WaitUntil([&] {
        // The clone belongs to the caller, so each poll disposes of its own. It may be null until
        // the first result is in, hence the check before `FirstValue`.
        kObject copy = link->CloneLatestResult(7);
        const bool later = copy && FirstValue(copy) == 200;
        if (copy)
            kData_Dispose(copy);
        return later;
    }));
    // What `GetResult` returns is used only while the buffer is locked and is not disposed of, in
    // contrast to a clone.
    link->LockBuffer();
    EXPECT_EQ(FirstValue(link->GetResult(9)), 300);
    EXPECT_EQ(link->GetResult(8), nullptr);
    link->UnlockBuffer();
    EXPECT_EQ(link->CloneLatestResult(8), nullptr);

    // Start was answered by the script, but Stop needs its own handler; status 1 accepts it.
    server.On(kStop, [](const fake::Request&) { return fake::Reply(kStop, 1); });
    link->Stop();
    EXPECT_FALSE(link->IsStarted());
    EXPECT_EQ(server.Count(kStop), 1u);
}

TEST(HealthLink, MalformedResultsAreDroppedAndNodesAreBounded)
{
    fake::FakeServer server;
    StartScript start;
    start.Install(server);
    auto link = ConnectHealth(server);
    link->Start();
    Channel channel(start.port);
    ASSERT_TRUE(channel.Connected());

    // No attribute, so nothing says which node the result belongs to.
    kResult noAttribute = kNULL;
    kResult_Construct(&noAttribute, 0, 0, 0);
    channel.Send(noAttribute);
    // The right shape with 32-bit cells, then 64-bit cells with a fourth column: each breaks one
    // property of the table, under a node that is on the list, so the node id cannot be the reason
    // for the drop.
    channel.Send(HealthResult(1, { { 1, 0, 5 } }, kTYPE_32S, 3));
    channel.Send(HealthResult(2, { { 1, 0, 5 } }, kTYPE_64S, 4));
    // Names node 3, which is listed, but carries no table.
    kResult noItem = kNULL;
    kResult_Construct(&noItem, 0, 1, 0);
    kResult_SetAttr(noItem, 0, 3);
    channel.Send(noItem);
    // The one good result is sent last. Once it is counted, the four malformed ones before it on
    // the same connection have been handled.
    channel.Send(HealthResult(4, { { 1, 0, 5 } }));
    ASSERT_TRUE(WaitUntil([&] { return link->NodeCount() == 1; }));
    // A little more time for a wrongly kept result to show up before the count is checked again.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(link->NodeCount(), 1u);

    // Results of nodes outside the list are dropped, however many ids arrive.
    for (k64s node = 100; node < 100 + 1100; ++node)
        channel.Send(HealthResult(node, { { 1, 0, node } }));
    // A marker behind the 1,100 foreign results: when node 4 changes from 5 to 77, those were all
    // read, and the count of 1 below shows that none was kept.
    channel.Send(HealthResult(4, { { 1, 0, 77 } }));
    EXPECT_TRUE(WaitUntil([&] {
        kObject copy = link->CloneLatestResult(4);
        const bool updated = copy && FirstValue(copy) == 77;
        if (copy)
            kData_Dispose(copy);
        return updated;
    }));
    EXPECT_EQ(link->NodeCount(), 1u);
}

// The largest health table a server may send.
static std::vector<std::array<k64s, 3>> LargestTable(k64s value)
{
    // Every row is the same triple, so `FirstValue` of the table gives `value` and tells one table
    // from another.
    return std::vector<std::array<k64s, 3>>(limits::kMaxHealthRows, { 1001, 1, value });
}

// A health link made as the client makes it, from a control link to a server that lists
// `devices`, and started.
struct LinkOfListedDevices {
    explicit LinkOfListedDevices(const std::vector<fake::Device>& devices)
    {
        // The devices must be set before the control link connects, as the nodes to keep are taken
        // from that link.
        controlServer.SetDevices(devices);
        control = Connect(controlServer);
        start.Install(server);
        // `SetNodes` is not called here, unlike in `ConnectHealth`: the factory gets the control
        // link and derives the list from it, which is the path these tests are about.
        made = CManagementServer::Factory(FastOptions(server))(kIpAddress_Ipv4(kLoopback), control.get());
        link = static_cast<CManagementServer*>(made.get());
        link->Start();
    }

    // The order of the members matters: they are destroyed from the last to the first, so `made`
    // goes while both servers, the control link and the script still exist for its closing stop.
    // `link` is a plain pointer into `made` and owns nothing.
    fake::FakeServer controlServer;
    std::unique_ptr<CServer> control;
    fake::FakeServer server;
    StartScript start;
    std::unique_ptr<IHealthLink> made;
    CManagementServer* link = nullptr;
};

// A server that sends results under a new node id each time: the store keeps only the nodes
// of the device list; the table of the largest system is kept whole.
TEST(HealthLink, KeepsTheResultsOfTheListedDevicesOnly)
{
    LinkOfListedDevices listed({ { 1000, 3, "Station", 1 }, { 1001, 1, "Sensor", 0 } });
    CManagementServer* link = listed.link;
    Channel channel(listed.start.port);
    ASSERT_TRUE(channel.Connected());

    // 1,500 results, each under an id that was not seen before, so a store that took any node
    // would grow with each of them.
    for (k64s node = 5000; node < 5000 + 1500; ++node)
        channel.Send(HealthResult(node, { { 1, 0, node } }));
    // Sent after the unlisted ones on the same connection, so its arrival shows that they were
    // handled.
    channel.Send(HealthResult(1001, { { 1, 0, 1 }, { 2, 0, 2 } }));
    ASSERT_TRUE(WaitUntil([&] {
        kObject copy = link->CloneLatestResult(1001);
        const bool arrived = copy != kNULL;
        if (copy)
            kData_Dispose(copy);
        return arrived;
    }));
    EXPECT_EQ(link->NodeCount(), 1u) << "results of unlisted nodes are dropped";
    EXPECT_EQ(link->CloneLatestResult(5000), nullptr);

    // The second listed device, with as many rows as the limit allows: the count can go from 1 to
    // 2 only if a table of exactly that size is accepted.
    channel.Send(HealthResult(1000, LargestTable(8)));
    EXPECT_TRUE(WaitUntil([&] { return link->NodeCount() == 2; })) << "the largest table was dropped";
}

// A server that sends the largest table for every node it lists cannot grow the store past its
// bound; a node whose result is kept still gets its updates.
TEST(HealthLink, KeptResultsAreBoundedInTotal)
{
    fake::FakeServer server;
    StartScript start;
    start.Install(server);
    std::vector<k64u> nodes;
    // All 40 nodes are on the list, so a result dropped below is dropped for the total size and
    // not for its node.
    for (k64u node = 1; node <= 40; ++node)
        nodes.push_back(node);
    auto link = ConnectHealth(server, nodes);
    link->Start();
    Channel channel(start.port);
    ASSERT_TRUE(channel.Connected());
    for (k64s node = 1; node <= 40; ++node)
        channel.Send(HealthResult(node, LargestTable(node)));
    // Node 1 was sent first, when the store was empty, so its large table was kept. This small
    // update must still get through after the store has filled up, and as the last result sent it
    // also marks the end of the 40 tables.
    channel.Send(HealthResult(1, { { 1, 0, 77 } }));
    ASSERT_TRUE(WaitUntil([&] {
        kObject copy = link->CloneLatestResult(1);
        const bool last = copy && FirstValue(copy) == 77;
        if (copy)
            kData_Dispose(copy);
        return last;
    }));
    EXPECT_LE(link->KeptBytes(), CManagementServer::kMaxKeptBytes);
    // Fewer than 40 nodes kept proves that the bound was really reached; without this, the check
    // above could pass with room to spare.
    EXPECT_LT(link->NodeCount(), nodes.size());
    // The lower limit keeps the store from being too strict: it must hold the number of largest
    // results that fit in the bound by whole division, less one.
    EXPECT_GE(link->NodeCount(), CManagementServer::kMaxKeptBytes / limits::kMaxHealthResultSize - 1);
}

// Every device the server lists reports health: the store made for the control link keeps the
// results of each, whatever its type, and only theirs.
TEST(HealthLink, KeepsTheResultsOfEveryListedDeviceWhateverItsType)
{
    struct Case {
        const char* type;
        fake::Device device;
    } cases[] = {
        { "station (the server)", { 1000, 3, "Station", 1 } },
        { "sensor", { 1001, 1, "Sensor", 0 } },
        { "master", { 7, 2, "Master", 0 } },
        { "unknown type 0", { 42, 0, "Unknown", 0 } },
        { "unknown type 9", { 43, 9, "Other", 0 } },
    };
    std::vector<fake::Device> devices;
    for (const Case& c : cases)
        devices.push_back(c.device);
    LinkOfListedDevices listed(devices);
    CManagementServer* link = listed.link;
    Channel channel(listed.start.port);
    ASSERT_TRUE(channel.Connected());

    // The unlisted node goes first, so it has been handled by the time the last listed one is
    // found.
    channel.Send(HealthResult(5000, { { 1, 0, 1 } }));
    for (const Case& c : cases)
        channel.Send(
            HealthResult(static_cast<k64s>(c.device.id), { { 1, 0, static_cast<k64s>(c.device.id) + 1 } }));
    // Results are kept in arrival order: once the last one is there, every earlier one was handled.
    ASSERT_TRUE(WaitUntil([&] {
        // 43 is the id of the last entry in `cases`. A case added behind it needs this id changed,
        // or the checks below may run too early.
        kObject last = link->CloneLatestResult(43);
        if (last)
            kData_Dispose(last);
        return last != kNULL;
    }));
    for (const Case& c : cases) {
        kObject kept = link->CloneLatestResult(static_cast<k32u>(c.device.id));
        EXPECT_NE(kept, nullptr) << c.type << " dropped";
        if (kept) {
            // Each device was sent its own id plus 1 (7 gets 8, 42 gets 43), so a result filed
            // under the wrong node would show.
            EXPECT_EQ(FirstValue(kept), static_cast<k64s>(c.device.id) + 1) << c.type;
            kData_Dispose(kept);
        }
    }
    EXPECT_EQ(link->CloneLatestResult(5000), nullptr) << "a node the server does not list";
    // The five cases and nothing else; node 5000 would make it six.
    EXPECT_EQ(link->NodeCount(), std::size(cases));
}

TEST(HealthLink, AStreamOutOfStepLosesItsPeerAndTheNextConnectionIsRead)
{
    fake::FakeServer server;
    StartScript start;
    start.Install(server);
    auto link = ConnectHealth(server);
    link->Start();
    // Bytes that are no object at all, then the server comes back with good results.
    const int garbage = fake::ConnectFrom(kLoopback, kLoopback, start.port);
    ASSERT_GE(garbage, 0);
    ASSERT_TRUE(fake::SendAll(garbage, fake::Bytes(64, 0xEE)));
    // The channel closes the peer that sent them (waited for at most 3 s).
    timeval wait { 3, 0 };
    ::setsockopt(garbage, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    char byte = 0;
    const ssize_t got = ::recv(garbage, &byte, 1, 0);
    // 0 is an orderly close, and an error such as a reset also means the connection is gone.
    // EAGAIN or EWOULDBLOCK means that the 3 s ran out with the peer still connected.
    EXPECT_TRUE(got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) << "the peer was kept";
    ::close(garbage);

    // The same port is used without another `Start`: the channel has to keep listening after it
    // dropped a peer.
    Channel channel(start.port);
    ASSERT_TRUE(channel.Connected());
    // Value 5 is sent last, so finding it shows that reading went on through the whole series and
    // did not stop after the first result.
    for (k64s value = 1; value <= 5; ++value)
        channel.Send(HealthResult(7, { { 1, 0, value } }));
    EXPECT_TRUE(WaitUntil([&] {
        kObject copy = link->CloneLatestResult(7);
        const bool last = copy && FirstValue(copy) == 5;
        if (copy)
            kData_Dispose(copy);
        return last;
    })) << "health updates stopped after the bad stream";
}

TEST(HealthLink, ForeignPeerIsRefusedOnTheChannel)
{
    fake::FakeServer server;
    StartScript start;
    start.Install(server);
    auto link = ConnectHealth(server);
    link->Start();
    const int foreign = fake::ConnectFrom(0x7F000002, kLoopback, start.port);
    // Not every system lets a socket use 127.0.0.2. Where the connection cannot be made, this part
    // is skipped and the test still checks that the server itself gets in.
    if (foreign >= 0) {
        // Whatever it sends is never read: the channel closes it at once.
        char byte = 0;
        // 0 for a close or -1 for a reset; a byte received would give 1. No receive time-out is
        // set, so the call waits until the channel closes the connection.
        EXPECT_LE(::recv(foreign, &byte, 1, 0), 0);
        ::close(foreign);
    }
    // The refused peer must not use up the channel: the real server connects after it and its
    // result is kept.
    Channel channel(start.port);
    ASSERT_TRUE(channel.Connected());
    channel.Send(HealthResult(5, { { 1, 0, 1 } }));
    EXPECT_TRUE(WaitUntil([&] { return link->NodeCount() == 1; }));
}

TEST(HealthLink, StartAndStopRefusalsAndStopWhenNotStarted)
{
    fake::FakeServer server;
    StartScript start;
    // Status 0 makes the server refuse the start with a complete, regular reply.
    start.Install(server, 0);
    auto link = ConnectHealth(server);
    link->Stop(); // not started: nothing is sent
    EXPECT_EQ(server.Count(kStop), 0u);
    try {
        link->Start();
        FAIL() << "a refused start must raise";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not start health channel.");
    }
    EXPECT_FALSE(link->IsStarted());

    // The refusal left the link usable, so the same object can start once the server agrees.
    start.Install(server, 1);
    link->Start();
    server.On(kStop, [](const fake::Request&) { return fake::Reply(kStop, 0); });
    try {
        link->Stop();
        FAIL() << "a refused stop must raise";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not stop health channel.");
    }
    // A refused stop was answered properly, so the channel stays started. Compare the failed
    // exchange below, after which it is closed.
    EXPECT_TRUE(link->IsStarted());

    // A stop whose exchange fails closes the channel all the same.
    server.On(kStop, [](const fake::Request&) { return fake::Bytes {}; });
    // An empty reply means that the server sends nothing, so the command runs into its time-out of
    // half a second.
    EXPECT_THROW(link->Stop(), corra_exception);
    EXPECT_FALSE(link->IsStarted());
    // The failed exchange also ends the command connection, not just the channel.
    EXPECT_FALSE(link->InStep());
}

TEST(HealthLink, AnExchangeThatFailsClosesTheHealthConnection)
{
    const std::string path = testing::TempDir() + "health_closed_" + std::to_string(::getpid()) + ".bin";
    struct Case {
        const char* name;
        bool started; // the channel runs before the failing exchange
        std::function<void(CManagementServer&)> exchange;
        std::uint64_t command;
        // Empty means no answer at all. In the last case the payload length says 5,000 but 100
        // bytes follow, so the client is left waiting for the other 4,900.
        fake::Bytes reply;
    } cases[] = {
        { "start unanswered", false, [](CManagementServer& link) { EXPECT_ANY_THROW(link.Start()); }, kStart,
            {} },
        { "start answered with another id", false,
            [](CManagementServer& link) { EXPECT_ANY_THROW(link.Start()); }, kStart, fake::Reply(kStop, 1) },
        { "stop unanswered", true, [](CManagementServer& link) { EXPECT_ANY_THROW(link.Stop()); }, kStop,
            {} },
        { "download unanswered", false,
            [&path](CManagementServer& link) { EXPECT_LE(link.DownloadHealthLog(path.c_str()), 0); },
            kHealthLog, {} },
        { "download cut short", false,
            [&path](CManagementServer& link) { EXPECT_LE(link.DownloadHealthLog(path.c_str()), 0); },
            kHealthLog, fake::RawReply(32 + 5000, kHealthLog, 1, Cat({ U64(5000), fake::Bytes(100, 1) })) },
    };
    for (const Case& c : cases) {
        fake::FakeServer server;
        StartScript start;
        start.Install(server);
        auto link = ConnectHealth(server);
        // Has to come before the failing handler is installed, so that the start itself succeeds.
        if (c.started)
            link->Start();
        // Replaces the handler for this one command; for the start cases that is the good answer
        // `Install` has just set.
        server.On(c.command, [&c](const fake::Request&) { return c.reply; });
        c.exchange(*link);
        EXPECT_FALSE(link->InStep()) << c.name;
        EXPECT_TRUE(server.WaitForClosedConnections(1, 3000)) << c.name << ": the connection stayed open";
        // Later exchanges fail at once, sending nothing.
        const size_t requests = server.Requests().size();
        EXPECT_LE(link->DownloadDumps(path.c_str()), 0) << c.name;
        EXPECT_ANY_THROW(link->Start()) << c.name;
        EXPECT_EQ(server.Requests().size(), requests) << c.name;
        link.reset(); // the destructor's stop fails quietly
        std::remove(path.c_str());
    }
}

TEST(HealthLink, DownloadsCopyThePayloadIntoTheFile)
{
    fake::FakeServer server;
    fake::Bytes log(5000);
    // The pattern repeats every 253 bytes, which is no power of two, so a block written twice or
    // at the wrong place would show: byte 256 is 3 and not 0 again.
    for (size_t i = 0; i < log.size(); ++i)
        log[i] = static_cast<std::uint8_t>(i % 253);
    server.On(kHealthLog, [&](const fake::Request&) {
        return fake::Reply(kHealthLog, 1, Cat({ U64(log.size()), log }));
    });
    // A length of 0 is a valid download, and it must still create the file.
    server.On(kDumps, [](const fake::Request&) { return fake::Reply(kDumps, 1, U64(0)); });
    auto link = ConnectHealth(server);
    const std::string dir = testing::TempDir();
    const std::string logPath = dir + "health_download_" + std::to_string(::getpid()) + ".bin";
    const std::string dumpPath = logPath + ".dumps";
    EXPECT_EQ(link->DownloadHealthLog(logPath.c_str()), kOK);
    EXPECT_EQ(ReadFile(logPath), std::string(log.begin(), log.end()));
    EXPECT_EQ(link->DownloadDumps(dumpPath.c_str()), kOK);
    // Checked on its own because `ReadFile` would return "" for a missing file too.
    EXPECT_TRUE(kFile_Exists(dumpPath.c_str()));
    EXPECT_EQ(ReadFile(dumpPath), "");
    std::remove(logPath.c_str());
    std::remove(dumpPath.c_str());
}

// The downloads behind "Save debug data" keep the transfer rate: a server that sends them far
// below the command rate and above the transfer rate, for longer than the time-out, is waited for
// and the file arrives whole (at the command rate each would be cut within the time-out and a
// quarter of a second). The size and the pace are the test's: 64 KiB at about 40 KiB/s.
TEST(HealthLink, DownloadsBehindSaveDebugDataKeepTheTransferRate)
{
    // 64 KiB in pieces of 2 KiB makes 32 pieces, and at 50 ms each about 1.6 s, well past the
    // time-out of half a second in `FastOptions`.
    constexpr size_t kSize = 64 * 1024;
    constexpr size_t kPiece = 2048;
    constexpr int kPause_ms = 50;
    // 2048 * 1000 / 50 is 40,960 bytes a second. The two assertions hold this pace above twice the
    // transfer rate and below a quarter of the command rate, so changing either rate too far stops
    // the build and does not leave a test that proves nothing.
    static_assert(kPiece * 1000 / kPause_ms > 2 * ExchangeBound::kTransferMinRate_Bps);
    static_assert(kPiece * 1000 / kPause_ms < ExchangeBound::kCommandMinRate_Bps / 4);
    const std::string path = testing::TempDir() + "health_paced_" + std::to_string(::getpid()) + ".bin";
    fake::Bytes payload(kSize);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i % 251);
    // Both download commands are run, each with its own server and link, so neither can pass on
    // the strength of the other.
    for (std::uint64_t command : { kHealthLog, kDumps }) {
        SCOPED_TRACE(command);
        fake::FakeServer server;
        server.On(command, [&](const fake::Request&) {
            return fake::Reply(command, 1, Cat({ U64(payload.size()), payload }));
        });
        auto link = ConnectHealth(server);
        server.SetTrickle(kPiece, kPause_ms);
        const auto start = std::chrono::steady_clock::now();
        const kStatus status = command == kHealthLog ? link->DownloadHealthLog(path.c_str())
                                                     : link->DownloadDumps(path.c_str());
        EXPECT_EQ(kOK, status);
        // Guards the test itself: a reply that was not slowed down would arrive far sooner than
        // the expected 1.6 s and say nothing about the rate.
        EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "not paced";
        EXPECT_EQ(ReadFile(path), std::string(payload.begin(), payload.end()));
        EXPECT_TRUE(link->InStep());
        std::remove(path.c_str());
    }
}

TEST(HealthLink, RefusedOrMalformedDownloads)
{
    const std::string path = testing::TempDir() + "health_refused_" + std::to_string(::getpid()) + ".bin";
    struct Case {
        const char* name;
        // "over the bound" claims one byte more than 64 MiB (67,108,865) and sends none of them.
        // "size disagrees" gives a length of 10 with only one 8-byte number behind it. "other id"
        // is a good reply to a different command.
        fake::Bytes reply;
        // Only the refusal is a complete reply that matches its request, so only there can the
        // connection be used again; after the others the client cannot tell where the next reply
        // would begin.
        bool inStep;
    } cases[] = {
        { "refused with bytes", fake::Reply(kHealthLog, 0, Cat({ U64(3), fake::Bytes { 1, 2, 3 } })), true },
        { "over the bound", fake::Reply(kHealthLog, 1, U64((64ull << 20) + 1)), false },
        { "size disagrees", fake::RawReply(40, kHealthLog, 1, Cat({ U64(10), U64(0) })), false },
        { "other id", fake::Reply(kDumps, 1, U64(0)), false },
        { "silent", {}, false },
    };
    for (const Case& c : cases) {
        fake::FakeServer server;
        server.On(kHealthLog, [&](const fake::Request&) { return c.reply; });
        server.On(kStop, [](const fake::Request&) { return fake::Reply(kStop, 1); });
        auto link = ConnectHealth(server);
        EXPECT_LE(link->DownloadHealthLog(path.c_str()), 0) << c.name;
        // A failed download must not leave a file, not even an empty one. The path is shared by
        // all cases, so a leftover would also fail the ones that follow.
        EXPECT_FALSE(kFile_Exists(path.c_str())) << c.name;
        EXPECT_EQ(link->InStep(), c.inStep) << c.name;
        if (c.inStep) {
            // The refused payload was drained: the next exchange is in step.
            server.On(kHealthLog, [](const fake::Request&) { return fake::Reply(kHealthLog, 1, U64(0)); });
            // Had the three refused bytes stayed in the stream, they would be taken for the start
            // of this reply and the download would fail.
            EXPECT_EQ(link->DownloadHealthLog(path.c_str()), kOK) << c.name;
            // This download did create the file, and the next case expects it to be absent.
            std::remove(path.c_str());
        }
    }
}
