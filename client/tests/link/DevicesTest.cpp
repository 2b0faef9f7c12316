#include "LinkTestSupport.h"
#include "WireProtocol.h"

#include <gtest/gtest.h>

using fake::Bytes;
using fake::Reply;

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

} // namespace
