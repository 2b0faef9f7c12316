// The health link against a server that sends each reply a byte at a time, every pause far
// below the time-out: Start, Stop and the downloads each end within the time-out plus a little,
// whatever size the reply announces, and close the health connection.
#include "CManagementServer.h"
#include "CheckStatus.h"
#include "WireProtocol.h"
#include "link/FakeServer.h"
#include "link/LinkTestSupport.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr k64u kAnnounced = 60ull << 20;

struct TrickleCase {
    const char* name;
    bool started; // the channel runs before the trickled exchange
    std::uint64_t command;
    fake::Bytes reply;
    size_t lead; // bytes sent at once before the trickle
    std::function<void(CManagementServer&)> call; // checks the failure
};

void ExpectTimeOut(const std::function<void()>& call)
{
    try {
        call();
        ADD_FAILURE() << "the exchange ended without a time-out";
    } catch (const corra_exception& e) {
        EXPECT_EQ(e.Status(), kERROR_TIMEOUT) << e.what();
    }
}

} // namespace

TEST(HealthLinkTrickle, EachExchangeEndsWithinTheTimeOutAndClosesTheConnection)
{
    const std::string path = testing::TempDir() + "health_trickle_" + std::to_string(::getpid()) + ".bin";
    const TrickleCase cases[] = {
        { "start", false, kHealthCmdStart, fake::Reply(kHealthCmdStart, 1), 0,
            [](CManagementServer& link) {
                ExpectTimeOut([&] { link.Start(); });
                EXPECT_FALSE(link.IsStarted());
            } },
        { "stop", true, kHealthCmdStop, fake::Reply(kHealthCmdStop, 1), 0,
            [](CManagementServer& link) {
                ExpectTimeOut([&] { link.Stop(); });
                EXPECT_FALSE(link.IsStarted());
            } },
        { "download announcing much", false, kHealthCmdDownloadHealthLog,
            fake::RawReply(32 + kAnnounced, kHealthCmdDownloadHealthLog, 1,
                Cat({ U64(kAnnounced), fake::Bytes(100, 'h') })),
            32,
            [&path](CManagementServer& link) {
                EXPECT_EQ(link.DownloadHealthLog(path.c_str()), kERROR_TIMEOUT);
            } },
    };
    for (const TrickleCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeServer server;
        server.On(kHealthCmdStart, [](const fake::Request&) { return fake::Reply(kHealthCmdStart, 1); });
        CManagementServer::Options options;
        options.port = server.Port();
        options.commandTimeout_us = 1'000'000;
        CManagementServer link(kIpAddress_Ipv4(kLoopback), options);
        if (c.started)
            link.Start();
        server.On(c.command, [&c](const fake::Request&) { return c.reply; });
        server.SetTrickle(1, 300, c.lead);

        const auto start = std::chrono::steady_clock::now();
        c.call(link);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_FALSE(link.InStep());
        EXPECT_TRUE(server.WaitForClosedConnections(1)) << "the connection stayed open";
        std::remove(path.c_str());
    }
}
