// The event and health channels against a server that sends results of every size a server may
// send, and larger ones: what a server may send is taken (labels, more rows than our simulator
// sends, the master's table of the largest system); a larger result is read past without being
// kept, one line says so in the log window, and the results after it on the same connection
// are taken.
#include "CManagementServer.h"
#include "CServer.h"
#include "CoreTestSupport.h"
#include "ResultLimits.h"
#include "StatusViews.h"
#include "kInfoLog.h"
#include "link/FakeServer.h"
#include "link/LinkTestSupport.h"

#include <algorithm>
#include <array>
#include <corra/ObjectHolder.h>
#include <corra/containers.h>
#include <corra/io.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace core_test;

namespace {

constexpr k64u kAnnounced = k64u(96) << 20;

using HealthRow = std::array<k64s, 3>; // id, instance, value

// A result {id 1001, attribute 0 = node} of one kArray2 of `rows`, the result and the array
// labelled when `label` is not empty.
fake::Bytes ResultBytes(k64s node, const std::vector<HealthRow>& rows, const std::string& label = {})
{
    kArray2 array = kNULL;
    EXPECT_GT(kArray2_Construct(&array, kTYPE_64S, rows.size(), 3), 0);
    for (kSize row = 0; row < rows.size(); ++row)
        std::copy(rows[row].begin(), rows[row].end(), static_cast<k64s*>(kArray2_At(array, row, 0)));
    kResult result = kNULL;
    EXPECT_GT(kResult_Construct(&result, 1001, 1, 1), 0);
    EXPECT_GT(kResult_SetAttr(result, 0, node), 0);
    EXPECT_GT(kResult_SetItem(result, 0, array), 0);
    if (!label.empty()) {
        EXPECT_GT(kData_SetLabel(result, label.c_str()), 0);
        EXPECT_GT(kData_SetLabel(array, label.c_str()), 0);
    }
    fake::Bytes bytes = SerializedBytes(result);
    kData_Dispose(result);
    return bytes;
}

// Sends a result's header announcing `payload` bytes, then that many bytes (zeros), from a
// small buffer: the sender holds nothing of the size it announces.
bool SendAnnounced(int fd, k64u payload)
{
    fake::Bytes head = { 0x6B, 0x4F, 1, 0, kTYPE_RESULT, 0, 0, 0 };
    fake::Put64(head, payload);
    if (!fake::SendAll(fd, head))
        return false;
    const fake::Bytes zeros(64 * 1024, 0);
    for (k64u left = payload; left > 0;) {
        const size_t n = size_t(std::min<k64u>(left, zeros.size()));
        if (!fake::SendAll(fd, fake::Bytes(zeros.begin(), zeros.begin() + std::ptrdiff_t(n))))
            return false;
        left -= n;
    }
    return true;
}

// True while the channel keeps the connection `fd` open: nothing to read, no end seen.
bool StillOpen(int fd)
{
    pollfd waiting { fd, POLLIN, 0 };
    return ::poll(&waiting, 1, 0) == 0;
}

int LinesContaining(const std::string& part)
{
    int count = 0;
    for (const std::string& line : LogLines())
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

// An event of the three known events with values `base` + 1, + 2 and inputs 0110, at rows
// `at`, among `rows` rows of other ids.
std::vector<HealthRow> EventRows(kSize rows, kSize at, k64s base)
{
    std::vector<HealthRow> events(rows);
    for (kSize row = 0; row < rows; ++row)
        events[row] = { 7000 + k64s(row), 0, k64s(row) };
    events[at] = { 3003, 0, base + 1 };
    events[at + 1] = { 3004, 0, base + 2 };
    events[at + 2] = { 3005, 0, 6 };
    return events;
}

class OversizeResult : public ::testing::Test {
protected:
    void SetUp() override { kInfoLog::EnableItemFading(false); }

    // The "Events" rows of the link's latest event, empty when it has none.
    static StatusViews::Rows Shown(CServer& link)
    {
        StatusViews::Rows rows;
        if (kResult event = link.GetEventResult()) {
            StatusViews::ReadEventRows(event, &rows);
            kData_Dispose(event);
        }
        return rows;
    }
    // True once the link's latest event shows the known events of EventRows(..., base).
    static bool Shows(CServer& link, k64s base)
    {
        return WaitUntil([&] {
            return Shown(link)
                == StatusViews::Rows { { "Connection Status", "Connected" },
                       { "Encoder Value", std::to_string(base + 1) },
                       { "Encoder Index", std::to_string(base + 2) }, { "Digital Inputs", "0110" } };
        });
    }

    kInfoLog log_;
};

// Events of sizes the Parts allow show their rows wherever they stand; larger ones, of 96 MiB
// or one byte over the limit, are read past and the events after them on the same connection
// still show. One line in the log for the channel's start.
TEST_F(OversizeResult, TheEventChannelShowsEventsOfAnyLegalSizeAndSkipsLargerOnes)
{
    fake::FakeServer server;
    fake::ConnectBackTarget start;
    start.Answer(server, kCmdStartEvent);
    auto link = Connect(server);
    link->StartEvent();
    const int fd = fake::ConnectFrom(kLoopback, start.address, start.port);
    ASSERT_GE(fd, 0);

    ASSERT_TRUE(fake::SendAll(fd, ResultBytes(0, EventRows(80, 0, 10))));
    EXPECT_TRUE(Shows(*link, 10)) << "an event of 80 rows, 3003 to 3005 first";
    ASSERT_TRUE(fake::SendAll(fd, ResultBytes(0, EventRows(64, 61, 20), "Events of the line")));
    EXPECT_TRUE(Shows(*link, 20)) << "a labelled event of 64 rows, 3003 to 3005 last";
    const k64u largestRows = limits::RowsWithin(limits::kMaxEventResultSize);
    ASSERT_TRUE(fake::SendAll(fd, ResultBytes(0, EventRows(largestRows, largestRows / 2, 30))));
    EXPECT_TRUE(Shows(*link, 30)) << "the largest event the channel takes";

    ASSERT_TRUE(SendAnnounced(fd, kAnnounced));
    ASSERT_TRUE(fake::SendAll(fd, ResultBytes(0, EventRows(3, 0, 40))));
    EXPECT_TRUE(Shows(*link, 40)) << "the event after a 96 MiB one";
    ASSERT_TRUE(SendAnnounced(fd, limits::kMaxEventResultSize - 16 + 1));
    ASSERT_TRUE(fake::SendAll(fd, ResultBytes(0, EventRows(3, 0, 50))));
    EXPECT_TRUE(Shows(*link, 50)) << "the event after one a byte over the limit";
    EXPECT_TRUE(StillOpen(fd));
    EXPECT_EQ(LinesContaining("Event channel: a result of 100663312 bytes skipped (at most "
                  + std::to_string(limits::kMaxEventResultSize) + " bytes accepted)"),
        1);
    EXPECT_EQ(LinesContaining("Event channel:"), 1) << "one line for the channel's start";
    ::close(fd);
}

// The master's table of the largest system with every indicator is kept; a 96 MiB result after
// it on the same connection is read past and the result after that kept.
TEST_F(OversizeResult, TheHealthChannelKeepsTheMastersTableAndTheResultAfterA96MiBOne)
{
    fake::FakeServer server;
    fake::ConnectBackTarget start;
    start.Answer(server, kHealthCmdStart);
    CManagementServer::Options options;
    options.port = server.Port();
    CManagementServer link(kIpAddress_Ipv4(kLoopback), options);
    link.SetNodes({ 1000 });
    link.Start();
    const int fd = fake::ConnectFrom(kLoopback, start.address, start.port);
    ASSERT_GE(fd, 0);

    // The server node's indicators, the system's, and two rows for every node of the system.
    std::vector<HealthRow> table;
    for (k64s id = 3000; id <= 3014; ++id)
        table.push_back({ id, 0, 1 });
    for (k64s id : { 1000, 1003, 1004, 1005, 1006, 1007 })
        table.push_back({ id, 0, 2 });
    for (k64s node = 1000; node < 1000 + k64s(limits::kMaxDevices); ++node) {
        table.push_back({ 1001, node, 1 });
        table.push_back({ 1002, node, 0 });
    }
    const fake::Bytes master = ResultBytes(1000, table);
    ASSERT_EQ(master.size(), 197'200u);

    // The rows of the node's kept table, 0 when none is kept.
    const auto keptRows = [&] {
        kObject kept = link.CloneLatestResult(1000);
        const kSize rows = kept ? kArray2_Length(kResult_Item(kept, 0), 0) : 0;
        kData_Dispose(kept);
        return rows;
    };
    ASSERT_TRUE(fake::SendAll(fd, master));
    EXPECT_TRUE(WaitUntil([&] { return keptRows() == table.size(); })) << "the master's table was not kept";
    ASSERT_TRUE(SendAnnounced(fd, kAnnounced));
    ASSERT_TRUE(fake::SendAll(fd, ResultBytes(1000, { { 3011, 0, 3 } })));
    EXPECT_TRUE(WaitUntil([&] { return keptRows() == 1; })) << "the result after a 96 MiB one";
    EXPECT_TRUE(StillOpen(fd));
    EXPECT_EQ(LinesContaining("Health channel: a result of 100663312 bytes skipped (at most "
                  + std::to_string(limits::kMaxHealthResultSize) + " bytes accepted)"),
        1);
    EXPECT_EQ(LinesContaining("Health channel:"), 1);
    ::close(fd);
}

// A server that announces 96 MiB and then holds back its bytes holds the channel only as long
// as the channel lasts: stopping it ends the read at once, and the next start takes events.
TEST_F(OversizeResult, AServerThatStallsInsideALargerEventIsEndedByStoppingTheChannel)
{
    fake::FakeServer server;
    fake::ConnectBackTarget start;
    start.Answer(server, kCmdStartEvent);
    server.On(kCmdStopEvent, [](const fake::Request& r) { return fake::Reply(r.id, 1); });
    auto link = Connect(server);
    link->StartEvent();
    const int stalled = fake::ConnectFrom(kLoopback, start.address, start.port);
    ASSERT_GE(stalled, 0);
    fake::Bytes head = { 0x6B, 0x4F, 1, 0, kTYPE_RESULT, 0, 0, 0 };
    fake::Put64(head, kAnnounced);
    head.resize(head.size() + 100'000, 0);
    ASSERT_TRUE(fake::SendAll(stalled, head));

    auto stopping = std::async(std::launch::async, [&] { link->StopEvent(); });
    EXPECT_EQ(stopping.wait_for(10s), std::future_status::ready) << "the stop waited for the stalled peer";
    stopping.get();
    ::close(stalled);

    link->StartEvent();
    const int fd = fake::ConnectFrom(kLoopback, start.address, start.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(fake::SendAll(fd, ResultBytes(0, EventRows(3, 0, 60))));
    EXPECT_TRUE(Shows(*link, 60));
    ::close(fd);
}

} // namespace
