// The event and health channels against a server that announces results larger than any it
// may send: each is refused from its header while the server still holds back its payload, the
// peer is dropped, one line says so in the log window, and the largest result a server may send
// is still taken.
#include "CManagementServer.h"
#include "CServer.h"
#include "CoreTestSupport.h"
#include "ResultLimits.h"
#include "kInfoLog.h"
#include "link/FakeServer.h"
#include "link/LinkTestSupport.h"

#include <corra/ObjectHolder.h>
#include <corra/containers.h>
#include <corra/io.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace core_test;

namespace {

constexpr k64u kAnnounced = k64u(96) << 20;

// A result of `rows` rows {id, 0, value}, with a label of `labelBytes` characters.
fake::Bytes ResultBytes(k64s node, kSize rows, k64s id, k64s value, size_t labelBytes = 0)
{
    kArray2 array = kNULL;
    EXPECT_GT(kArray2_Construct(&array, kTYPE_64S, rows, 3), 0);
    for (kSize row = 0; row < rows; ++row) {
        auto* values = static_cast<k64s*>(kArray2_At(array, row, 0));
        values[0] = id;
        values[1] = 0;
        values[2] = value;
    }
    kResult result = kNULL;
    EXPECT_GT(kResult_Construct(&result, 1001, 1, 1), 0);
    EXPECT_GT(kResult_SetAttr(result, 0, node), 0);
    EXPECT_GT(kResult_SetItem(result, 0, array), 0);
    if (labelBytes)
        EXPECT_GT(kData_SetLabel(result, std::string(labelBytes, 'x').c_str()), 0);
    fake::Bytes bytes = SerializedBytes(result);
    kData_Dispose(result);
    return bytes;
}

// The header of a result that announces `payload` bytes, and a little of that payload.
fake::Bytes AnnouncingHeader(k64u payload)
{
    fake::Bytes bytes = { 0x6B, 0x4F, 1, 0, kTYPE_RESULT, 0, 0, 0 };
    fake::Put64(bytes, payload);
    bytes.resize(bytes.size() + 64, 0);
    return bytes;
}

// True when the channel closes `fd` within 5 s while the peer keeps it open.
bool ClosedByTheChannel(int fd)
{
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
        pollfd waiting { fd, POLLIN, 0 };
        if (::poll(&waiting, 1, 50) > 0) {
            char byte = 0;
            return ::recv(fd, &byte, 1, 0) <= 0;
        }
    }
    return false;
}

int LinesContaining(const std::string& part)
{
    int count = 0;
    for (const std::string& line : LogLines())
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

// Sends each of `refused` on a connection of its own to the channel at `port`, held open, and
// expects it closed; then sends `largest` and expects it taken.
void ExpectRefusedThenTaken(k32u address, k32u port, const std::vector<fake::Bytes>& refused,
    const fake::Bytes& largest, const std::function<bool()>& taken)
{
    for (size_t i = 0; i < refused.size(); ++i) {
        const int fd = fake::ConnectFrom(kLoopback, address, port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(fake::SendAll(fd, refused[i]));
        EXPECT_TRUE(ClosedByTheChannel(fd)) << "result " << i << ": the peer was kept";
        ::close(fd);
    }
    EXPECT_FALSE(taken());
    const int fd = fake::ConnectFrom(kLoopback, address, port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(fake::SendAll(fd, largest));
    EXPECT_TRUE(WaitUntil(taken)) << "the largest result a server sends was not taken";
    ::close(fd);
}

class OversizeResult : public ::testing::Test {
protected:
    void SetUp() override { kInfoLog::EnableItemFading(false); }
    kInfoLog log_;
};

TEST_F(OversizeResult, TheEventChannelRefusesItFromTheHeaderAndLogsOnce)
{
    fake::FakeServer server;
    fake::ConnectBackTarget start;
    start.Answer(server, kCmdStartEvent);
    auto link = Connect(server);
    link->StartEvent();
    const kSize rows = limits::kMaxEventRows;
    ExpectRefusedThenTaken(start.address, start.port,
        { AnnouncingHeader(kAnnounced), AnnouncingHeader(kAnnounced), ResultBytes(0, rows, 3003, 1, 1) },
        ResultBytes(0, rows, 3003, 2), [&] {
            kResult event = link->GetEventResult();
            const bool taken = event && kArray2_Length(kResult_Item(event, 0), 0) == rows;
            if (event)
                kData_Dispose(event);
            return taken;
        });
    EXPECT_EQ(LinesContaining("Event channel: a result of 100663312 bytes refused (at most "
                  + std::to_string(limits::kMaxEventResultSize) + " bytes accepted), connection closed"),
        1);
    EXPECT_EQ(LinesContaining("refused (at most"), 1) << "one line for every refusal of a connection";
}

TEST_F(OversizeResult, TheHealthChannelRefusesItFromTheHeaderAndLogsOnce)
{
    fake::FakeServer server;
    fake::ConnectBackTarget start;
    start.Answer(server, kHealthCmdStart);
    CManagementServer::Options options;
    options.port = server.Port();
    CManagementServer link(kIpAddress_Ipv4(kLoopback), options);
    link.SetNodes({ 1000 });
    link.Start();
    const kSize rows = limits::HealthRows(limits::kMaxDevices);
    ExpectRefusedThenTaken(start.address, start.port,
        { AnnouncingHeader(kAnnounced), AnnouncingHeader(kAnnounced), ResultBytes(1000, rows, 1001, 1, 1) },
        ResultBytes(1000, rows, 1001, 2), [&] { return link.NodeCount() == 1; });
    EXPECT_EQ(LinesContaining("Health channel: a result of 100663312 bytes refused (at most "
                  + std::to_string(limits::kMaxHealthResultSize) + " bytes accepted), connection closed"),
        1);
    EXPECT_EQ(LinesContaining("refused (at most"), 1) << "one line for every refusal of a connection";
}

} // namespace
