#include "ExchangeBound.h"

#include "support/CommandRates.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <corra/net.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr k64u kPiece = ExchangeBound::kPieceBytes;

// A kTcp client connected over loopback to a plain socket the test reads (or not) at its own
// pace. A receive buffer size fixes the peer's window; 0 leaves the system's.
class PeerPair {
public:
    explicit PeerPair(int receiveBuffer_bytes)
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer_bytes > 0) // inherited by the accepted socket
            ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_bytes, sizeof(receiveBuffer_bytes));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listen_, 1) != 0
            || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        kTcp_Construct(&client_);
        // Probes after a second, given up after one more: a system time-out of that size on the
        // probing of a closed window would cut the steady reader below.
        kTcp_SetKeepAlive(client_, 1, 1, 1);
        if (kTcp_Client(client_, nullptr, 1, ntohs(address.sin_port), "127.0.0.1") > 0)
            peer_ = ::accept(listen_, nullptr, nullptr);
    }
    ~PeerPair()
    {
        kTcp_Destroy(client_);
        if (peer_ >= 0)
            ::close(peer_);
        ::close(listen_);
    }
    PeerPair(const PeerPair&) = delete;
    PeerPair& operator=(const PeerPair&) = delete;

    bool Connected() const { return peer_ >= 0; }
    kTcp Client() const { return client_; }
    // Reads `size` bytes at `rate_Bps` in 4 KiB pieces, on a schedule.
    size_t ReadPaced(size_t size, size_t rate_Bps)
    {
        constexpr size_t kRead = 4096;
        std::vector<char> bytes(kRead);
        const auto pause = std::chrono::microseconds(kRead * 1000000 / rate_Bps);
        auto next = std::chrono::steady_clock::now();
        size_t got = 0;
        while (got < size) {
            std::this_thread::sleep_until(next += pause);
            const ssize_t n = ::recv(peer_, bytes.data(), std::min(kRead, size - got), MSG_WAITALL);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        return got;
    }

private:
    int listen_ = -1;
    int peer_ = -1;
    kTcp client_ = kNULL;
};

} // namespace

// The server holds each command to its rate, and the client is never less strict: both ends'
// tests read this one table.
TEST(ExchangeBound, EveryCommandHasTheRateOfWhatItMoves)
{
    for (const auto& command : command_rates::kEveryCommand) {
        SCOPED_TRACE(command.id);
        EXPECT_EQ(command_rates::RateOf(command.rate), ExchangeBound::MinRateFor(command.id));
    }
    EXPECT_EQ(ExchangeBound::kCommandMinRate_Bps, ExchangeBound::MinRateFor(0x1234));
    EXPECT_LT(ExchangeBound::kTransferMinRate_Bps, ExchangeBound::kCommandMinRate_Bps);
}

// A write is credited with what the peer took, not with what the buffers on the way hold: to a
// peer that never reads, the write and the wait for its delivery end once the time-out passes
// (plus what the peer's receive window grows by unread, here up to two pieces at the rate),
// whatever the peer's receive buffer. Crediting what entered the buffers, the system's default
// window alone (over 100 KiB) would have bought more than the test allows, and the writer's own
// send buffer, which takes the whole 2 MiB at once here, all of it.
TEST(ExchangeBound, AWriteToAPeerThatNeverReadsEndsSoonAfterItsTimeOut)
{
    constexpr k64s kTimeout_us = 300000;
    constexpr k64u kRate = 16 * 1024;
    const auto allowed = std::chrono::microseconds(kTimeout_us + k64s(4 * kPiece * 1000000 / kRate));
    for (int window : { 0, 8 * 1024 }) {
        SCOPED_TRACE(window);
        PeerPair pair(window);
        ASSERT_TRUE(pair.Connected());
        const std::vector<char> reply(2 << 20, 'r');
        const auto start = std::chrono::steady_clock::now();
        ExchangeBound bound(kTimeout_us, kRate);
        kStatus status = bound.Write(pair.Client(), reply.data(), reply.size());
        if (status > 0)
            status = bound.WaitDelivered(pair.Client());
        EXPECT_EQ(kERROR_TIMEOUT, status);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::microseconds(kTimeout_us));
        EXPECT_LT(took, allowed) << std::chrono::duration<double>(took).count() << " s";
    }
}

// A reader that keeps above the rate through an 8 KiB receive window is never cut, by the bound
// or by the system: its window stays closed most of the time, for longer in all than the
// keep-alive settings' 2 s (a system time-out of that size on the probing of a closed window cut
// it), and the write ends delivered once the last byte is acknowledged.
TEST(ExchangeBound, AReaderAboveTheRateThroughASmallWindowIsServedWhole)
{
    constexpr k64u kRate = 16 * 1024;
    constexpr size_t kReadRate = 24 * 1024;
    constexpr size_t kSize = 96 * 1024; // 4 s at the reader's rate
    PeerPair pair(8 * 1024);
    ASSERT_TRUE(pair.Connected());
    size_t read = 0;
    std::thread reader([&] { read = pair.ReadPaced(kSize, kReadRate); });
    const std::vector<char> reply(kSize, 'r');
    ExchangeBound bound(300000, kRate);
    EXPECT_EQ(kOK, bound.Write(pair.Client(), reply.data(), reply.size()));
    EXPECT_EQ(kOK, bound.WaitDelivered(pair.Client()));
    reader.join();
    EXPECT_EQ(kSize, read);
}

// The peer that stops acknowledging once the bytes are out is found by the wait for delivery,
// within the bound; one that reads them all is delivered at once.
TEST(ExchangeBound, WaitDeliveredEndsWithinTheBoundWhenThePeerTakesNothing)
{
    constexpr k64s kTimeout_us = 300000;
    constexpr k64u kRate = 16 * 1024;
    PeerPair pair(8 * 1024);
    ASSERT_TRUE(pair.Connected());
    const std::vector<char> reply(48 * 1024, 'r'); // more than the window, less than the buffers
    ExchangeBound bound(kTimeout_us, kRate);
    ASSERT_EQ(kOK, bound.Write(pair.Client(), reply.data(), reply.size()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kERROR_TIMEOUT, bound.WaitDelivered(pair.Client()));
    EXPECT_LT(std::chrono::steady_clock::now() - start,
        std::chrono::microseconds(kTimeout_us + k64s(4 * kPiece * 1000000 / kRate)));

    EXPECT_EQ(reply.size(), pair.ReadPaced(reply.size(), 1 << 20));
    ExchangeBound next(kTimeout_us, kRate);
    EXPECT_EQ(kOK, next.WaitDelivered(pair.Client()));
}
