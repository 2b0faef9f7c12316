#include "CancelToken.h"
#include "CheckStatus.h"
#include "LinkTestSupport.h"
#include "MainFrameLogic.h"
#include "WireProtocol.h"

#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>

using fake::Bytes;
using fake::Reply;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

TEST(ControlLinkDevices, DiscoveryAtConnectSortsDevicesByType)
{
    fake::FakeServer server;
    server.SetDevices({
        { 1000, 3, "Station-A", 1 },
        { 7, 1, "SensorModel", 0 },
        { 9, 2, "Master", 0 },
        { 8, 1, "SensorModel2", 0 },
        { 11, 3, "Station-B", 0 },
    });
    auto link = Connect(server);
    ASSERT_EQ(link->Stations().size(), 2u);
    EXPECT_EQ(link->Stations()[0].id, 1000u);
    EXPECT_EQ(link->Stations()[0].model, "Station-A");
    EXPECT_TRUE(link->Stations()[0].isServer);
    EXPECT_EQ(link->Stations()[1].id, 11u);
    ASSERT_EQ(link->Sensors().size(), 2u);
    EXPECT_EQ(link->Sensors()[0].id, 7u);
    EXPECT_EQ(link->Sensors()[1].model, "SensorModel2");
    EXPECT_EQ(link->MasterId(), 9u);
    EXPECT_EQ(link->ServerSerial(), 1000u);
    EXPECT_FALSE(link->IsSingleSensor());

    // ListDevices first, then one GetDeviceInfo per id in the listed order.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].id, 0x1009u);
    EXPECT_EQ(requests[0].size, 16u);
    const std::uint64_t order[] = { 1000, 7, 9, 8, 11 };
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(requests[i + 1].id, 0x1016u);
        EXPECT_EQ(requests[i + 1].size, 24u);
        EXPECT_EQ(fake::Get64(requests[i + 1].payload.data()), order[i]);
    }
}

TEST(ControlLinkDevices, ServerThatIsItselfASensorIsSingleSensor)
{
    fake::FakeServer server;
    server.SetDevices({ { 42, 1, "OneSensor", 1 } });
    auto link = Connect(server);
    EXPECT_TRUE(link->IsSingleSensor());
    EXPECT_EQ(link->ServerSerial(), 42u);
    EXPECT_EQ(link->Sensors().size(), 1u);
}

TEST(ControlLinkDevices, ModelTextEndsAtItsFirstNul)
{
    fake::FakeServer server;
    server.SetDevices({ { 5, 1, std::string("Abc\0garbage", 11), 0 } });
    auto link = Connect(server);
    ASSERT_EQ(link->Sensors().size(), 1u);
    EXPECT_EQ(link->Sensors()[0].model, "Abc");
}

TEST(ControlLinkDevices, DeviceCountBeyondTheLimitFailsTheConnection)
{
    fake::FakeServer server;
    server.On(kCmdListDevices,
        [](const fake::Request& r) { return fake::RawReply(32 + 8 * 100000, r.id, 1, U64(100000)); });
    EXPECT_THROW(Connect(server), link_exception);
}

TEST(ControlLinkDevices, ListSizeThatDisagreesWithTheCountFailsTheConnection)
{
    fake::FakeServer server;
    server.On(kCmdListDevices, [](const fake::Request& r) {
        return fake::RawReply(32 + 8, r.id, 1, Cat({ U64(2), U64(1) }));
    });
    EXPECT_THROW(Connect(server), link_exception);
}

TEST(ControlLinkDevices, RefusedDeviceQueryFailsTheConnection)
{
    fake::FakeServer server;
    server.SetDevices({ { 5, 1, "S", 0 } });
    server.On(kCmdGetDeviceInfo, [](const fake::Request& r) { return Reply(r.id, 0, Bytes(296, 0)); });
    EXPECT_THROW(Connect(server), server_exception);
}

std::vector<fake::Device> Sensors(std::uint64_t count)
{
    std::vector<fake::Device> devices;
    for (std::uint64_t i = 0; i < count; ++i)
        devices.push_back({ 100 + i, i == 0 ? 3u : 1u, "Sensor", i == 0 ? 1u : 0u });
    return devices;
}

// Each device answering just inside the time-out: one time-out per device would hold the connect
// 16 x 0.7 s; the connect as a whole ends at its time-out plus what its few bytes earn.
TEST(ControlLinkDevices, DevicesEachAnsweringInsideTheTimeOutEndTheConnectAtTheTimeOut)
{
    fake::FakeServer server;
    server.SetDevices(Sensors(16));
    server.SetReplyDelay(kCmdGetDeviceInfo, 700);
    CServer::Options options = LinkOptions(server);
    options.commandTimeout_us = 1'000'000;
    const Clock::time_point start = Clock::now();
    EXPECT_ANY_THROW(CServer(kIpAddress_Ipv4(kLoopback), options));
    EXPECT_LT(Clock::now() - start, 6s);
    EXPECT_LE(server.Count(kCmdGetDeviceInfo), 3u) << "no query after the bound";
    EXPECT_TRUE(server.WaitForClosedConnections(1)) << "the connection is closed";
}

// A connect of many devices, answered as they come, completes within a bound that began before it.
TEST(ControlLinkDevices, ManyDevicesAnsweredAtOnceConnectWithinTheBound)
{
    fake::FakeServer server;
    server.SetDevices(Sensors(1024));
    CServer::Options options = LinkOptions(server);
    options.commandTimeout_us = 20'000'000;
    ExchangeBound bound(options.commandTimeout_us, ExchangeBound::kCommandMinRate_Bps);
    CServer link(kIpAddress_Ipv4(kLoopback), options, &bound, nullptr);
    EXPECT_EQ(link.Sensors().size(), 1023u);
    EXPECT_EQ(link.Stations().size(), 1u);
    EXPECT_GT(bound.TimeLeft_us(), 0);
}

// Runs `connect` on a thread of its own and waits up to `limit` for it; a connect still under way
// then is cancelled, so a failing test ends soon. Whether it ended in time, and what it gave.
template <class Result>
std::pair<bool, Result> ConnectBefore(
    Clock::duration limit, CancelToken& cancel, const std::function<Result()>& connect)
{
    auto connecting = std::async(std::launch::async, connect);
    const bool ended = connecting.wait_for(limit) == std::future_status::ready;
    if (!ended)
        cancel.Cancel();
    return { ended, connecting.get() };
}

// Every step of a connect waits at most what is left of the bound it was given, however long its
// own time-out: the TCP connect, the device list, and a bound already spent (as by a slow name
// lookup) ends the connect before it starts.
TEST(ControlLinkDevices, ANearlySpentBoundCapsEveryStepOfTheConnect)
{
    fake::UnansweredPort unanswered;
    fake::FakeServer silent;
    silent.SetReplyDelay(kCmdListDevices, 120'000);
    struct Case {
        const char* name;
        std::uint32_t port;
        k64s bound_us;
    } cases[] = {
        { "connect unanswered", unanswered.Port(), 300'000 },
        { "device list unanswered", silent.Port(), 300'000 },
        { "bound spent", unanswered.Port(), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CServer::Options options;
        options.port = c.port;
        // Far beyond what the test waits: only the bound can end the connect in time.
        options.connectTimeout_us = 120'000'000;
        options.commandTimeout_us = 120'000'000;
        ExchangeBound bound(c.bound_us, ExchangeBound::kCommandMinRate_Bps);
        CancelToken cancel;
        const auto [ended, status] = ConnectBefore<kStatus>(5s, cancel, [&]() -> kStatus {
            try {
                CServer link(kIpAddress_Ipv4(kLoopback), options, &bound, &cancel);
                return kOK;
            } catch (const corra_exception& e) {
                return e.Status();
            } catch (const std::exception&) {
                return kERROR;
            }
        });
        EXPECT_TRUE(ended) << "the connect outlived its bound by seconds";
        EXPECT_EQ(status, kERROR_TIMEOUT);
    }
}

// The name lookup's time comes out of the connect's bound: after a slow name server the link has
// only what is left, not a bound of its own.
TEST(ControlLinkDevices, ASlowNameLookupLeavesTheLinkOnlyWhatIsLeftOfTheBound)
{
    fake::FakeServer silent;
    silent.SetReplyDelay(kCmdListDevices, 120'000);
    CServer::Options options = LinkOptions(silent);
    options.commandTimeout_us = 4'000'000;
    const auto start = Clock::now();
    // A name server that answers 3 s into the 4 s bound.
    const MainFrameLogic::HostResolver slow = [start](const std::string&, k32u* address) {
        std::this_thread::sleep_until(start + 3s);
        *address = kLoopback;
        return true;
    };
    CancelToken cancel;
    auto [ended, outcome] = ConnectBefore<MainFrameLogic::ConnectOutcome>(5500ms, cancel,
        [&] { return MainFrameLogic::ConnectWithin("server.example", slow, options, &cancel); });
    EXPECT_TRUE(ended) << "the link took a bound of its own after the lookup";
    EXPECT_EQ(outcome.lookup, MainFrameLogic::Lookup::kFound);
    EXPECT_EQ(outcome.address, kLoopback);
    EXPECT_EQ(outcome.control, nullptr);
    EXPECT_NE(outcome.failure.find("time"), std::string::npos) << outcome.failure;
}

// Cancel ends the connect at once, in whichever step it waits; the link is never made.
TEST(ControlLinkDevices, CancelEndsTheConnectAtOnce)
{
    struct Case {
        const char* name;
        std::uint64_t waitFor; // the request the connect waits to be answered; 0: cancelled before
    } cases[] = { { "before it starts", 0 }, { "device list", kCmdListDevices },
        { "device query", kCmdGetDeviceInfo } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeServer server;
        server.SetDevices(Sensors(4));
        if (c.waitFor)
            server.SetReplyDelay(c.waitFor, 60'000);
        CServer::Options options = LinkOptions(server);
        options.commandTimeout_us = 120'000'000;
        CancelToken cancel;
        if (!c.waitFor)
            cancel.Cancel();
        auto connecting = std::async(std::launch::async, [&] {
            try {
                CServer link(kIpAddress_Ipv4(kLoopback), options, nullptr, &cancel);
                return std::string("connected");
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
        });
        if (c.waitFor) {
            ASSERT_TRUE(server.WaitFor(c.waitFor, 1, 20'000));
            cancel.Cancel();
        }
        ASSERT_EQ(connecting.wait_for(20s), std::future_status::ready) << "still waiting for the server";
        EXPECT_NE(connecting.get(), "connected");
        EXPECT_EQ(server.Count(kCmdGetDeviceInfo), c.waitFor == kCmdGetDeviceInfo ? 1u : 0u);
    }
}

// A Cancel may land at any moment of a connect that fails on its own: while the link closes itself
// as out of step, and after. It never reaches the socket once the link has closed it (run under
// the address sanitizer, a Cancel that did would be a use after free).
TEST(ControlLinkDevices, CancelAtAnyMomentOfAFailingConnectNeverReachesAClosedSocket)
{
    fake::FakeServer server;
    server.On(kCmdListDevices, [](const fake::Request& r) { return fake::Reply(r.id + 1, 1, U64(0)); });
    const CServer::Options options = LinkOptions(server);
    std::mt19937 random(49);
    std::uniform_int_distribution<int> cancelAfter_us(0, 600);
    for (int round = 0; round < 4000; ++round) {
        CancelToken cancel;
        std::thread canceller([&cancel, after_us = cancelAfter_us(random)] {
            std::this_thread::sleep_for(std::chrono::microseconds(after_us));
            cancel.Cancel();
        });
        EXPECT_THROW(CServer(kIpAddress_Ipv4(kLoopback), options, nullptr, &cancel), std::exception);
        canceller.join();
    }
}

} // namespace
