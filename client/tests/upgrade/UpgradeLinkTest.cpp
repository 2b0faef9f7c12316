// The upgrade link against a scripted fake server on 127.0.0.1 (ephemeral port).
#include "CUpgradeServer.h"
#include "CheckStatus.h"
#include "link/FakeServer.h"
#include "link/LinkTestSupport.h"
#include "upgrade/SlowReader.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <corra/values.h>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

class RecordingHandler : public IServerUpgradeHandler {
public:
    void UploadSucceeded() override { End(1); }
    void UploadFailed() override { End(0); }
    void UploadProgress(int percent) override
    {
        std::lock_guard lock(mutex_);
        progress.push_back(percent);
    }
    // 1 accepted, 0 failed, -1 no report in time.
    int Wait()
    {
        std::unique_lock lock(mutex_);
        ended_.wait_for(lock, std::chrono::seconds(20), [&] { return result_ >= 0; });
        return result_;
    }
    std::vector<int> progress;

private:
    void End(int result)
    {
        std::lock_guard lock(mutex_);
        result_ = result;
        ended_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable ended_;
    int result_ = -1;
};

struct Package {
    explicit Package(size_t size)
    {
        path = testing::TempDir() + "upgrade_package_" + std::to_string(::getpid()) + ".dat";
        bytes.resize(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    ~Package() { std::remove(path.c_str()); }
    std::string path;
    fake::Bytes bytes;
};

CUpgradeServer::Options FastOptions(std::uint32_t port)
{
    CUpgradeServer::Options options;
    options.port = port;
    options.commandTimeout_us = 300'000;
    options.stallTimeout_us = 500'000;
    return options;
}

std::unique_ptr<CUpgradeServer> Connect(std::uint32_t port)
{
    return std::make_unique<CUpgradeServer>(kIpAddress_Ipv4(kLoopback), FastOptions(port));
}

template <class Condition> bool WaitFor(Condition condition, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

fake::Bytes ProgressReply(std::uint64_t result, std::uint64_t percent)
{
    return fake::Reply(1, 1, Cat({ U64(result), U64(percent) }));
}

} // namespace

TEST(UpgradeLink, PackageGoesOutInPiecesAndTheServerAcceptsIt)
{
    fake::FakeServer server;
    server.On(0, [](const fake::Request&) { return fake::Reply(0, 1); });
    Package package(150'000);
    auto link = Connect(server.Port());
    RecordingHandler handler;
    link->Upgrade(package.path, &handler);
    EXPECT_EQ(handler.Wait(), 1);
    EXPECT_EQ(handler.progress, (std::vector<int> { 43, 87, 100 }));
    link->WaitForTransfer();

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].size, 150'024u);
    EXPECT_EQ(requests[0].id, 0u);
    ASSERT_EQ(requests[0].payload.size(), 150'008u);
    EXPECT_EQ(fake::Get64(requests[0].payload.data()), 150'000u);
    EXPECT_TRUE(std::equal(package.bytes.begin(), package.bytes.end(), requests[0].payload.begin() + 8));
}

TEST(UpgradeLink, UploadReplyDecidesTheOutcome)
{
    struct Case {
        const char* name;
        fake::Bytes reply;
        int result;
        bool inStep;
    } cases[] = {
        { "accepted", fake::Reply(0, 1), 1, true },
        { "refused", fake::Reply(0, 0), 0, true },
        { "padded by 6", fake::RawReply(30, 0, 1, fake::Bytes(6, 0xEE)), 1, true },
        { "padding past the bound", fake::RawReply(24 + (1u << 20) + 1, 0, 1), 0, false },
        { "size below the header", fake::RawReply(16, 0, 1), 0, false },
        { "other id", fake::Reply(5, 1), 0, false },
    };
    for (const Case& c : cases) {
        fake::FakeServer server;
        server.On(0, [&](const fake::Request&) { return c.reply; });
        server.On(1, [](const fake::Request&) { return ProgressReply(0, 12); });
        Package package(1000);
        auto link = Connect(server.Port());
        RecordingHandler handler;
        link->Upgrade(package.path, &handler);
        EXPECT_EQ(handler.Wait(), c.result) << c.name;
        // The answer is in: an abort, as from a window that has not yet taken the report, leaves
        // the link alone.
        EXPECT_FALSE(link->AbortTransfer()) << c.name;
        link->WaitForTransfer();
        EXPECT_EQ(link->InStep(), c.inStep) << c.name;
        if (c.inStep) {
            // The padding was consumed: the next exchange reads its own reply.
            int percent = 0, ok = 0;
            link->GetUpgradeProgress(&percent, &ok);
            EXPECT_EQ(percent, 12) << c.name;
        }
    }
}

TEST(UpgradeLink, ProgressAndLogReplies)
{
    fake::FakeServer server;
    std::vector<fake::Bytes> progress { ProgressReply(~0ull, 40), ProgressReply(~0ull, 100),
        ProgressReply(0, 99), ProgressReply(7, 100) };
    size_t next = 0;
    server.On(1, [&](const fake::Request&) { return progress[next++]; });
    auto link = Connect(server.Port());
    struct Expect {
        int percent, ok;
    } expected[] = { { 40, 0 }, { 100, 0 }, { 99, 1 }, { 100, 1 } };
    for (const Expect& e : expected) {
        int percent = -1, ok = -1;
        link->GetUpgradeProgress(&percent, &ok);
        EXPECT_EQ(percent, e.percent);
        EXPECT_EQ(ok, e.ok);
    }

    const std::string text = "step 1\nstep 2 <b>done</b>\n";
    fake::Bytes textBytes(text.begin(), text.end());
    std::int64_t logStatus = 1;
    server.On(2, [&](const fake::Request&) {
        return fake::Reply(2, logStatus, Cat({ U64(text.size()), textBytes }));
    });
    std::string log;
    link->GetLog(log);
    EXPECT_EQ(log, text);
    logStatus = 0;
    link->GetLog(log);
    EXPECT_EQ(log, "<Failed to get log>");
    EXPECT_TRUE(link->InStep());
}

TEST(UpgradeLink, BadRepliesCloseTheLinkAsOutOfStep)
{
    struct Case {
        const char* name;
        std::uint64_t command;
        fake::Bytes reply;
    } cases[] = {
        { "silent progress", 1, {} },
        { "short progress", 1, fake::Reply(1, 1, U64(0)) },
        { "progress of another id", 1, fake::Reply(2, 1, Cat({ U64(0), U64(5) })) },
        { "log over the bound", 2, fake::Reply(2, 1, U64((64ull << 20) + 1)) },
        { "log size disagrees", 2, fake::RawReply(40, 2, 1, Cat({ U64(100), U64(0) })) },
    };
    for (const Case& c : cases) {
        fake::FakeServer server;
        server.On(c.command, [&](const fake::Request&) { return c.reply; });
        auto link = Connect(server.Port());
        int percent = 0, ok = 0;
        std::string log;
        if (c.command == 1)
            EXPECT_THROW(link->GetUpgradeProgress(&percent, &ok), corra_exception) << c.name;
        else
            EXPECT_THROW(link->GetLog(log), corra_exception) << c.name;
        EXPECT_FALSE(link->InStep()) << c.name;
        // Later exchanges fail at once, without reading someone else's bytes.
        const size_t sent = server.Requests().size();
        EXPECT_THROW(link->GetUpgradeProgress(&percent, &ok), corra_exception) << c.name;
        EXPECT_EQ(server.Requests().size(), sent) << c.name;
    }
}

TEST(UpgradeLink, VanishedServerEndsInUploadFailed)
{
    fake::FakeServer server;
    server.On(0, [&](const fake::Request&) {
        server.Disconnect();
        return fake::Bytes {};
    });
    Package package(200'000);
    auto link = Connect(server.Port());
    RecordingHandler handler;
    link->Upgrade(package.path, &handler);
    EXPECT_EQ(handler.Wait(), 0);
    link->WaitForTransfer();
    int percent = 0, ok = 0;
    EXPECT_THROW(link->GetUpgradeProgress(&percent, &ok), corra_exception);
    std::string log;
    EXPECT_THROW(link->GetLog(log), corra_exception);
}

TEST(UpgradeLink, ServerThatStopsReadingTimesOutIntoUploadFailed)
{
    // Accepts and never reads: the socket buffers fill and the upload stalls.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    Package package(16u << 20);
    auto link = Connect(ntohs(address.sin_port));
    RecordingHandler handler;
    link->Upgrade(package.path, &handler);
    EXPECT_EQ(handler.Wait(), 0);
    ASSERT_FALSE(handler.progress.empty());
    EXPECT_LT(handler.progress.back(), 100);
    link.reset();
    ::close(listener);
}

// A server that reads the package slowly but steadily: no stall ends the transfer, and its bound
// (the stall time-out plus the package at the transfer rate) allows it many minutes. An abort
// from another thread ends it within seconds, and the link is out of step.
TEST(UpgradeLink, AbortEndsASlowUploadAtOnce)
{
    using namespace std::chrono_literals;
    // The handler and the package outlive the link, whose end waits for the transfer.
    RecordingHandler handler;
    Package package(32u << 20);
    std::unique_ptr<CUpgradeServer> link;
    // Goes before the link: a failing test still ends soon, as the reader's end fails the upload.
    SlowReader reader(4096, 50); // at most 80 KiB/s: the package takes over six minutes
    CUpgradeServer::Options options;
    options.port = reader.Port();
    link = std::make_unique<CUpgradeServer>(kIpAddress_Ipv4(kLoopback), options);
    link->Upgrade(package.path, &handler);
    ASSERT_TRUE(WaitFor([&] { return reader.Received() > (256u << 10); }, 20s));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(link->AbortTransfer());
    // Bounded: an abort that does not work must not hold the test for the whole upload.
    ASSERT_EQ(handler.Wait(), 0) << "the upload goes on after the abort";
    link->WaitForTransfer();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 20s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    ASSERT_FALSE(handler.progress.empty());
    EXPECT_LT(handler.progress.back(), 100);
    EXPECT_FALSE(link->InStep());
    // The server sees the end at once, not after the megabytes queued for it.
    EXPECT_TRUE(WaitFor([&] { return reader.Ended(); }, 10s)) << "the server still sees the connection";
    int percent = 0, ok = 0;
    EXPECT_THROW(link->GetUpgradeProgress(&percent, &ok), corra_exception);
}

// An abort may land at any moment of an upload: while the package goes out, as the transfer thread
// reads the server's answer, or after it has read it but before the report has reached a window.
// Exactly one of the two settles the outcome: an abort that ends the upload leaves it failed and
// the link out of step; one that comes too late leaves the link alone, so an accepted package's
// progress can be polled. (Run under the address sanitizer, the abort never reaches a socket gone.)
TEST(UpgradeLink, AbortAtAnyMomentEitherEndsTheUploadOrLeavesItsOutcomeAlone)
{
    struct Case {
        const char* name;
        std::uint64_t answerId; // 0: the upload's own, another: out of step
    } cases[] = { { "accepted", 0 }, { "answer of another id", 5 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeServer server;
        server.On(0, [&](const fake::Request&) { return fake::Reply(c.answerId, 1); });
        server.On(1, [](const fake::Request&) { return ProgressReply(0, 12); });
        Package package(1000);
        // Aborts spread over twice the time an upload takes here, so that some land before the
        // answer and some after it, however fast the machine.
        const auto upload_us = [&] {
            RecordingHandler handler;
            auto link = Connect(server.Port());
            const auto start = std::chrono::steady_clock::now();
            link->Upgrade(package.path, &handler);
            handler.Wait();
            return std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start)
                .count();
        }();
        std::mt19937 random(49);
        std::uniform_int_distribution<long long> abortAfter_us(0, 2 * upload_us);
        for (int round = 0; round < 300; ++round) {
            RecordingHandler handler;
            auto link = Connect(server.Port());
            link->Upgrade(package.path, &handler);
            std::this_thread::sleep_for(std::chrono::microseconds(abortAfter_us(random)));
            const bool aborted = link->AbortTransfer();
            const int result = handler.Wait();
            ASSERT_GE(result, 0) << "no report, round " << round;
            link->WaitForTransfer();
            if (aborted || c.answerId != 0) {
                ASSERT_EQ(result, 0) << "round " << round;
                ASSERT_FALSE(link->InStep()) << "round " << round;
                continue;
            }
            ASSERT_EQ(result, 1) << "round " << round;
            ASSERT_TRUE(link->InStep()) << "round " << round;
            int percent = 0, ok = 0;
            link->GetUpgradeProgress(&percent, &ok);
            ASSERT_EQ(percent, 12) << "round " << round;
        }
    }
}

TEST(UpgradeLink, MissingPackageIsRefusedBeforeAnythingIsSent)
{
    fake::FakeServer server;
    auto link = Connect(server.Port());
    RecordingHandler handler;
    EXPECT_THROW(link->Upgrade(testing::TempDir() + "no_such_package.dat", &handler), corra_exception);
    EXPECT_FALSE(link->IsTransferring());
    EXPECT_TRUE(server.Requests().empty());
}

TEST(UpgradeLink, NoServerMeansNoLink)
{
    // Port 1 on loopback: nothing listens, the connection is refused at once.
    EXPECT_THROW(CUpgradeServer(kIpAddress_Ipv4(kLoopback), FastOptions(1)), corra_exception);
}

// A server that sends each reply a byte at a time, every pause far below the time-outs: the
// progress poll, the log and the upload's answer each end within their time-out plus a little,
// whatever size the reply announces, and leave the link out of step.
TEST(UpgradeLink, TricklingRepliesEndWithinTheTimeOut)
{
    using namespace std::chrono_literals;
    constexpr k64u kAnnounced = 60ull << 20;
    struct Case {
        const char* name;
        std::uint64_t command;
        fake::Bytes reply;
        size_t lead; // bytes sent at once before the trickle
    } cases[] = {
        { "progress", 1, ProgressReply(0, 50), 0 },
        { "log announcing much", 2,
            fake::RawReply(32 + kAnnounced, 2, 1, Cat({ U64(kAnnounced), fake::Bytes(100, 'l') })), 32 },
        { "upload answer announcing padding", 0, fake::RawReply(24 + (1u << 20), 0, 1, fake::Bytes(100, 'p')),
            24 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeServer server;
        server.On(c.command, [&](const fake::Request&) { return c.reply; });
        server.SetTrickle(1, 300, c.lead);
        CUpgradeServer::Options options = FastOptions(server.Port());
        options.commandTimeout_us = 1'000'000;
        options.stallTimeout_us = 1'000'000;
        CUpgradeServer link(kIpAddress_Ipv4(kLoopback), options);
        Package package(1000);
        RecordingHandler handler;
        const auto start = std::chrono::steady_clock::now();
        if (c.command == 0) {
            link.Upgrade(package.path, &handler);
            EXPECT_EQ(handler.Wait(), 0);
            link.WaitForTransfer();
        } else {
            int percent = 0, ok = 0;
            std::string log;
            try {
                if (c.command == 1)
                    link.GetUpgradeProgress(&percent, &ok);
                else
                    link.GetLog(log);
                ADD_FAILURE() << "the exchange ended without a time-out";
            } catch (const corra_exception& e) {
                EXPECT_EQ(e.Status(), kERROR_TIMEOUT) << e.what();
            }
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, 5s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_FALSE(link.InStep());
    }
}
