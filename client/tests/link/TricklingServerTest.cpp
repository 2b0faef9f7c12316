// The control link against a server that sends each reply a byte at a time, every pause far
// shorter than the time-out: the socket's time-out never trips, so only the bound on the whole
// reply ends the exchange. Every exchange (connect, commands, file reads, backup) must end within
// the time-out plus a little and close the link, whatever size the reply announces, while a
// steady slow transfer still goes through.
#include "CheckStatus.h"
#include "LinkTestSupport.h"
#include "WireProtocol.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

using fake::Bytes;
using fake::Reply;
using namespace std::chrono_literals;

namespace {

constexpr k64s kTimeout_us = 1'000'000;
// One byte every 300 ms: a 24-byte reply takes about 7 s, yet no pause comes near the time-out.
constexpr size_t kTrickleBytes = 1;
constexpr int kTricklePause_ms = 300;
// Generous for a loaded machine; the bound itself ends each exchange about 1 to 2 s in.
constexpr auto kEndsWithin = 5s;

CServer::Options TrickleOptions(const fake::FakeServer& server)
{
    CServer::Options options = LinkOptions(server);
    options.commandTimeout_us = kTimeout_us;
    options.transferTimeout_us = kTimeout_us;
    return options;
}

std::unique_ptr<CServer> ConnectTrickle(const fake::FakeServer& server)
{
    return std::make_unique<CServer>(kIpAddress_Ipv4(kLoopback), TrickleOptions(server));
}

// Runs `call`, which must fail with a time-out, and gives how long it took.
std::chrono::steady_clock::duration TimeOut(const std::function<void()>& call)
{
    const auto start = std::chrono::steady_clock::now();
    try {
        call();
        ADD_FAILURE() << "the exchange ended without a time-out";
    } catch (const corra_exception& e) {
        EXPECT_EQ(e.Status(), kERROR_TIMEOUT) << e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected failure: " << e.what();
    }
    return std::chrono::steady_clock::now() - start;
}

std::string TempFile(const char* name)
{
    return testing::TempDir() + name + std::to_string(::getpid());
}

struct TrickleCase {
    const char* name;
    std::uint64_t id;
    Bytes reply; // the whole reply, trickled
    size_t lead; // bytes sent at once before the trickle
    std::function<void(CServer&)> call;
};

std::vector<TrickleCase> Cases()
{
    constexpr k64u kAnnouncedFile = 60ull << 20; // below the file limit: the announcement is believed
    constexpr k64u kAnnouncedBackup = 200ull << 20;
    return {
        { "Start", kCmdStart, Reply(kCmdStart, 1), 0, [](CServer& s) { s.Start(); } },
        { "Stop", kCmdStop, Reply(kCmdStop, 1), 0, [](CServer& s) { s.Stop(); } },
        { "GetMode", kCmdGetMode, Reply(kCmdGetMode, 1, Text("Free", 16)), 0,
            [](CServer& s) { s.GetMode(); } },
        { "StartEvent", kCmdStartEvent, Reply(kCmdStartEvent, 1), 0, [](CServer& s) { s.StartEvent(); } },
        { "ReadSettingsFile", kCmdReadFile, Reply(kCmdReadFile, 1, Cat({ U64(8), Text("<S/>", 8) })), 0,
            [](CServer& s) {
                std::string text;
                s.ReadSettingsFile(text);
            } },
        // The header and a huge length come at once, then the bytes trickle: the announced size
        // must not lengthen the bound.
        { "ReadFileAnnouncingMuch", kCmdReadFile,
            fake::RawReply(
                32 + kAnnouncedFile, kCmdReadFile, 1, Cat({ U64(kAnnouncedFile), Bytes(100, 'x') })),
            32,
            [](CServer& s) {
                std::vector<std::uint8_t> data;
                s.ReadFile("tree.xml", data);
            } },
        { "BackupAnnouncingMuch", kCmdBackup,
            fake::RawReply(
                32 + kAnnouncedBackup, kCmdBackup, 1, Cat({ U64(kAnnouncedBackup), Bytes(100, 'b') })),
            32, [](CServer& s) { s.Backup(TempFile("trickled_backup_")); } },
    };
}

} // namespace

TEST(TricklingServer, ConnectEndsWithinTheTimeOutAndClosesTheConnection)
{
    fake::FakeServer server;
    server.SetDevices(
        { { 1000, 3, "Simulator", 1 }, { 1001, 1, "Sensor A", 0 }, { 1002, 1, "Sensor B", 0 } });
    server.SetTrickle(kTrickleBytes, kTricklePause_ms);
    const auto took = TimeOut([&] { ConnectTrickle(server); });
    EXPECT_LT(took, kEndsWithin);
    EXPECT_TRUE(server.WaitForClosedConnections(1)) << "the client closed the connection";
    EXPECT_EQ(server.Count(kCmdGetDeviceInfo), 0u) << "nothing was asked after the device list";
}

TEST(TricklingServer, EachExchangeOfAConnectedLinkEndsWithinTheTimeOutAndClosesTheLink)
{
    for (const TrickleCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        fake::FakeServer server;
        auto link = ConnectTrickle(server);
        ASSERT_TRUE(link->IsConnected());
        server.On(c.id, [&](const fake::Request&) { return c.reply; });
        server.SetTrickle(kTrickleBytes, kTricklePause_ms, c.lead);

        const auto took = TimeOut([&] { c.call(*link); });
        EXPECT_LT(took, kEndsWithin);
        EXPECT_FALSE(link->IsConnected());
        EXPECT_TRUE(server.WaitForClosedConnections(1)) << "the client closed the connection";
        const size_t before = server.Requests().size();
        EXPECT_THROW(link->Stop(), link_exception) << "a closed link sends nothing";
        EXPECT_EQ(server.Requests().size(), before);
    }
    std::remove(TempFile("trickled_backup_").c_str());
}

// A transfer that keeps up a modest rate is never cut off, though it lasts well beyond the
// time-out: its bound grows with the bytes that have arrived.
TEST(TricklingServer, SteadySlowBackupOutlastingTheTimeOutIsKept)
{
    fake::FakeServer server;
    Bytes package(192 * 1024);
    for (size_t i = 0; i < package.size(); ++i)
        package[i] = static_cast<std::uint8_t>(i * 13 + 5);
    server.On(kCmdBackup, [&](const fake::Request& r) {
        return Reply(r.id, 1, Cat({ U64(package.size()), package }));
    });
    auto link = ConnectTrickle(server);
    // 8 KiB every 100 ms, about 80 KiB/s: some 2.4 s in all, each pause a tenth of the time-out.
    server.SetTrickle(8 * 1024, 100, 32);
    const std::string path = TempFile("steady_backup_");
    ASSERT_NO_THROW(link->Backup(path));
    EXPECT_TRUE(link->IsConnected());
    std::ifstream in(path, std::ios::binary);
    const Bytes written { std::istreambuf_iterator<char>(in), {} };
    EXPECT_EQ(written, package);
    std::remove(path.c_str());
}
