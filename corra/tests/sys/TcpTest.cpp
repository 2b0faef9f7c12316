// kTcp over loopback: the server's callback thread, exact reads, counters, time-outs and teardown.
#include "SysTestSupport.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <corra/net.h>
#include <corra/object.h>
#include <corra/threads.h>
#include <csignal>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using corra_test::waitUntil;

namespace {

constexpr const char* kLoopback = "127.0.0.1";

kIpAddress ipv4(const char* text)
{
    in_addr a;
    inet_pton(AF_INET, text, &a);
    return kIpAddress { 4, ntohl(a.s_addr) };
}

// A server whose data callback reads one length-prefixed message (u32 length, then the bytes)
// and answers with the same message, as a request/reply server does.
struct EchoServer {
    kTcp tcp = nullptr;
    k32u port = 0;
    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<k64u> readCounts;
    std::atomic<int> connects { 0 };
    std::atomic<int> disconnects { 0 };
    std::atomic<int> dataCalls { 0 };
    std::atomic<int> failedReads { 0 };
    std::atomic<bool> destroyInCallback { false };
    std::atomic<bool> destroyedInCallback { false };
    std::vector<k32u> refused; // guarded by mutex

    static void onRefused(void* context, kTcp, kIpAddress peer)
    {
        auto* self = static_cast<EchoServer*>(context);
        std::lock_guard<std::mutex> guard(self->mutex);
        self->refused.push_back(peer.address);
    }

    static kStatus onConnect(void* context, kTcp)
    {
        static_cast<EchoServer*>(context)->connects++;
        return kOK;
    }
    static kStatus onDisconnect(void* context, kTcp)
    {
        static_cast<EchoServer*>(context)->disconnects++;
        return kOK;
    }
    static kStatus onData(void* context, kTcp tcp)
    {
        auto* self = static_cast<EchoServer*>(context);
        self->dataCalls++;
        if (self->destroyInCallback) {
            self->destroyedInCallback = kTcp_Destroy(tcp) == kOK;
            return kOK;
        }
        kTcp_ClearReadCount(tcp);
        k32u length = 0;
        std::string text;
        kStatus status = kTcp_Read(tcp, &length, sizeof(length));
        if (status > 0 && length <= 1 << 20) {
            text.resize(length);
            status = kTcp_Read(tcp, text.data(), length);
        }
        if (status <= 0) {
            self->failedReads++;
            return kOK;
        }
        {
            std::lock_guard<std::mutex> guard(self->mutex);
            self->messages.push_back(text);
            self->readCounts.push_back(kTcp_ReadCount(tcp));
        }
        kTcp_Write(tcp, &length, sizeof(length));
        kTcp_Write(tcp, text.data(), text.size());
        return kOK;
    }

    kStatus start(kSize buffer = 0, const kIpAddress* local = nullptr, const kIpAddress* acceptPeer = nullptr,
        k32u peerMask = 0xFFFFFFFFu)
    {
        kStatus status = kTcp_Construct(&tcp);
        if (status > 0)
            status = kTcp_SetCallbacks(tcp, onConnect, onData, onDisconnect);
        if (status > 0)
            status = kTcp_SetPeerFilter(tcp, peerMask, onRefused);
        if (status > 0 && buffer)
            status = kTcp_SetBuffer(tcp, buffer);
        if (status > 0)
            status = kTcp_ServerAt(tcp, this, local, 0, acceptPeer);
        if (status > 0)
            status = kTcp_Address(tcp, nullptr, &port);
        return status;
    }

    size_t messageCount()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return messages.size();
    }

    ~EchoServer()
    {
        if (!destroyedInCallback)
            kTcp_Destroy(tcp);
    }
};

std::string frame(const std::string& text)
{
    const k32u length = static_cast<k32u>(text.size());
    std::string bytes(reinterpret_cast<const char*>(&length), sizeof(length));
    return bytes + text;
}

kTcp connectClient(k32u port)
{
    kTcp client = nullptr;
    EXPECT_EQ(kOK, kTcp_Construct(&client));
    EXPECT_EQ(kOK, kTcp_Client(client, nullptr, 1, port, kLoopback));
    return client;
}

// A kTcp client connected over loopback to a plain socket the test reads and writes itself, so
// that the peer's pace is the test's own. A receive buffer size fixes the peer's window (the
// kernel would grow it to many megabytes).
struct RawPeerPair {
    int listenFd = -1;
    int peer = -1;
    kTcp client = nullptr;
    explicit RawPeerPair(int receiveBuffer_bytes = 0)
    {
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer_bytes > 0) // inherited by the accepted socket
            ::setsockopt(listenFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_bytes, sizeof(receiveBuffer_bytes));
        sockaddr_in sa {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sa);
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || ::listen(listenFd, 1) != 0
            || ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            return;
        client = connectClient(ntohs(sa.sin_port));
        peer = ::accept(listenFd, nullptr, nullptr);
    }
    ~RawPeerPair()
    {
        kTcp_Destroy(client);
        if (peer >= 0)
            ::close(peer);
        ::close(listenFd);
    }
};

std::string readFrame(kTcp client)
{
    k32u length = 0;
    if (kTcp_Read(client, &length, sizeof(length)) <= 0)
        return "<read failed>";
    std::string text(length, '\0');
    if (kTcp_Read(client, text.data(), length) <= 0)
        return "<read failed>";
    return text;
}

// Buffer sizes: the Part's 2048, one smaller than a message, and the default.
class TcpMessagesTest : public ::testing::TestWithParam<kSize> { };

TEST_P(TcpMessagesTest, ThreeMessagesInOneWriteGiveThreeCallsEachCountingItsOwnBytes)
{
    EchoServer server;
    ASSERT_EQ(kOK, server.start(GetParam()));
    ASSERT_NE(0u, server.port) << "port 0 binds a free port that Address reports";

    kTcp client = connectClient(server.port);
    const std::vector<std::string> sent = { "first", std::string(3000, 'b'), "third message" };
    const std::string all = frame(sent[0]) + frame(sent[1]) + frame(sent[2]);
    ASSERT_EQ(kOK, kTcp_Write(client, all.data(), all.size()));
    for (const std::string& text : sent)
        EXPECT_EQ(text, readFrame(client)) << "the reply written from inside onData arrives";

    ASSERT_TRUE(waitUntil([&] { return server.messageCount() == 3; }));
    EXPECT_EQ(1, server.connects.load());
    EXPECT_EQ(3, server.dataCalls.load());
    std::lock_guard<std::mutex> guard(server.mutex);
    EXPECT_EQ(sent, server.messages);
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sizeof(k32u) + sent[i].size(), server.readCounts[i]) << "message " << i;
    kTcp_Destroy(client);
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, TcpMessagesTest, ::testing::Values(kSize(2048), kSize(16), kSize(0)));

TEST(TcpServerTest, ServesTheNextPeerAfterADisconnect)
{
    EchoServer server;
    ASSERT_EQ(kOK, server.start());
    for (int round = 1; round <= 2; ++round) {
        kTcp client = connectClient(server.port);
        ASSERT_TRUE(waitUntil([&] { return kTcp_IsConnected(server.tcp) == kTRUE; }));
        const std::string request = frame("round " + std::to_string(round));
        ASSERT_EQ(kOK, kTcp_Write(client, request.data(), request.size()));
        EXPECT_EQ("round " + std::to_string(round), readFrame(client));
        kTcp_Destroy(client);
        ASSERT_TRUE(waitUntil([&] { return server.disconnects.load() == round; }));
        EXPECT_FALSE(kTcp_IsConnected(server.tcp));
    }
    EXPECT_EQ(2, server.connects.load());
    EXPECT_EQ(0, server.failedReads.load());
}

TEST(TcpServerTest, DestroyWhileACallbackIsBlockedInAReadReturnsWithoutFurtherCallbacks)
{
    auto server = std::make_unique<EchoServer>();
    ASSERT_EQ(kOK, server->start());
    kTcp client = connectClient(server->port);
    const k32u length = 1000; // announces 1000 bytes and sends 3: the callback blocks in its read
    ASSERT_EQ(kOK, kTcp_Write(client, &length, sizeof(length)));
    ASSERT_EQ(kOK, kTcp_Write(client, "abc", 3));
    ASSERT_TRUE(waitUntil([&] { return server->dataCalls.load() == 1; }));

    auto destroyed = std::async(std::launch::async, [&] { return kTcp_Destroy(server->tcp); });
    ASSERT_EQ(std::future_status::ready, destroyed.wait_for(std::chrono::seconds(10))) << "destroy hangs";
    EXPECT_EQ(kOK, destroyed.get());
    server->destroyedInCallback = true; // already gone
    EXPECT_EQ(1, server->failedReads.load()) << "the blocked read fails";
    EXPECT_EQ(0, server->disconnects.load()) << "no callback once destroy has begun";
    EXPECT_EQ(1, server->dataCalls.load());
    kTcp_Destroy(client);
}

TEST(TcpServerTest, DestroyFromItsOwnCallbackDoesNotWaitForItself)
{
    EchoServer server;
    server.destroyInCallback = true;
    ASSERT_EQ(kOK, server.start());
    kTcp client = connectClient(server.port);
    const std::string request = frame("bye");
    ASSERT_EQ(kOK, kTcp_Write(client, request.data(), request.size()));
    ASSERT_TRUE(waitUntil([&] { return server.destroyedInCallback.load(); }));
    char byte = 0;
    EXPECT_EQ(kERROR_STREAM, kTcp_Read(client, &byte, 1)) << "the server's end was closed";
    EXPECT_EQ(1, server.dataCalls.load());
    EXPECT_EQ(0, server.disconnects.load());
    kTcp_Destroy(client);
}

TEST(TcpServerTest, PeerFilterClosesAForeignPeerWithoutCallbacks)
{
    const kIpAddress local = ipv4(kLoopback);
    EchoServer server;
    ASSERT_EQ(kOK, server.start(0, &local, &local));

    // A peer from another local address: 127.0.0.2 is a loopback address of its own on Linux.
    const int foreign = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(foreign, 0);
    sockaddr_in from {};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(ipv4("127.0.0.2").address);
    ASSERT_EQ(0, ::bind(foreign, reinterpret_cast<sockaddr*>(&from), sizeof(from)));
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(local.address);
    to.sin_port = htons(static_cast<uint16_t>(server.port));
    ASSERT_EQ(0, ::connect(foreign, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
    const std::string request = frame("intruder");
    ::send(foreign, request.data(), request.size(), MSG_NOSIGNAL);
    char byte = 0;
    EXPECT_LE(::recv(foreign, &byte, 1, 0), 0) << "the foreign peer is closed";
    ::close(foreign);

    kTcp client = connectClient(server.port);
    const std::string hello = frame("hello");
    ASSERT_EQ(kOK, kTcp_Write(client, hello.data(), hello.size()));
    EXPECT_EQ("hello", readFrame(client));
    EXPECT_EQ(1, server.connects.load()) << "only the accepted peer was connected";
    std::lock_guard<std::mutex> guard(server.mutex);
    EXPECT_EQ(std::vector<std::string> { "hello" }, server.messages);
    kTcp_Destroy(client);
}

// A listener announced on a network admits the server from any of that network's addresses;
// every refused peer is reported with its address.
TEST(TcpServerTest, PeerFilterAdmitsTheAnnouncedNetworkAndReportsRefusals)
{
    const kIpAddress local = ipv4(kLoopback);
    struct Case {
        const char* name;
        k32u mask;
        bool admitted;
    } cases[] = {
        { "one address", 0xFFFFFFFFu, false },
        { "the class A network", 0xFF000000u, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EchoServer server;
        ASSERT_EQ(kOK, server.start(0, &local, &local, c.mask));
        const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(peer, 0);
        sockaddr_in from {};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(ipv4("127.0.0.2").address);
        ASSERT_EQ(0, ::bind(peer, reinterpret_cast<sockaddr*>(&from), sizeof(from)));
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(local.address);
        to.sin_port = htons(static_cast<uint16_t>(server.port));
        ASSERT_EQ(0, ::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
        const std::string request = frame("from .2");
        ::send(peer, request.data(), request.size(), MSG_NOSIGNAL);
        k32u length = 0;
        const bool answered = ::recv(peer, &length, sizeof(length), MSG_WAITALL) == sizeof(length);
        ::close(peer);
        EXPECT_EQ(answered, c.admitted);
        std::lock_guard<std::mutex> guard(server.mutex);
        if (c.admitted)
            EXPECT_TRUE(server.refused.empty());
        else
            EXPECT_EQ(server.refused, std::vector<k32u> { ipv4("127.0.0.2").address });
    }
}

TEST(TcpServerTest, ServerBoundToALocalAddressReportsIt)
{
    const kIpAddress local = ipv4(kLoopback);
    EchoServer server;
    ASSERT_EQ(kOK, server.start(0, &local, nullptr));
    kIpAddress reported {};
    k32u port = 0;
    ASSERT_EQ(kOK, kTcp_Address(server.tcp, &reported, &port));
    EXPECT_EQ(local.address, reported.address);
    EXPECT_EQ(server.port, port);
}

// A port on which nothing listens: a server is opened to find a free one and closed again.
k32u closedPort()
{
    kTcp probe = nullptr;
    kTcp_Construct(&probe);
    kTcp_Server(probe, nullptr, 0);
    k32u port = 0;
    kTcp_Address(probe, nullptr, &port);
    kTcp_Destroy(probe);
    return port;
}

TEST(TcpClientTest, RefusedConnectFailsAtOnce)
{
    kTcp client = nullptr;
    ASSERT_EQ(kOK, kTcp_Construct(&client));
    ASSERT_EQ(kOK, kTcp_SetConnectTimeout(client, 60000000)); // a wait would hit the test limit
    const kStatus status = kTcp_Client(client, nullptr, 1, closedPort(), kLoopback);
    EXPECT_LE(status, 0);
    EXPECT_NE(kERROR_TIMEOUT, status);
    EXPECT_FALSE(kTcp_IsConnected(client));
    kTcp_Destroy(client);
}

// A listener that never accepts, its accept queue filled: the kernel drops every further SYN,
// so a connect to it gets no answer until its time-out.
struct UnansweringListener {
    int fd = -1;
    k32u port = 0;
    std::vector<int> fillers;
    UnansweringListener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sa);
        EXPECT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&sa), len));
        EXPECT_EQ(0, ::listen(fd, 0));
        EXPECT_EQ(0, ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len));
        port = ntohs(sa.sin_port);
        for (int i = 0; i < 3; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            [[maybe_unused]] int rc = ::connect(filler, reinterpret_cast<sockaddr*>(&sa), len);
            fillers.push_back(filler);
        }
    }
    ~UnansweringListener()
    {
        for (int filler : fillers)
            ::close(filler);
        ::close(fd);
    }
};

TEST(TcpClientTest, CancelEndsAConnectUnderWayAndEveryLaterOne)
{
    UnansweringListener peer;
    kTcp client = nullptr;
    ASSERT_EQ(kOK, kTcp_Construct(&client));
    ASSERT_EQ(kOK, kTcp_SetConnectTimeout(client, 60000000));
    auto connecting = std::async(
        std::launch::async, [&] { return kTcp_Client(client, nullptr, 1, peer.port, kLoopback); });
    // Not answered: still waiting a while later.
    ASSERT_EQ(std::future_status::timeout, connecting.wait_for(std::chrono::milliseconds(300)));
    ASSERT_EQ(kOK, kTcp_CancelConnect(client));
    ASSERT_EQ(std::future_status::ready, connecting.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(kERROR_STATE, connecting.get());
    EXPECT_FALSE(kTcp_IsConnected(client));
    // Cancelled for good, also where a peer would answer.
    EchoServer server;
    ASSERT_EQ(kOK, server.start());
    EXPECT_EQ(kERROR_STATE, kTcp_Client(client, nullptr, 1, server.port, kLoopback));
    kTcp_Destroy(client);
}

// Another thread abandons a transfer: a read waiting for a silent peer and a write to a peer
// that stopped reading both fail at once, with or without stall limits (which are far beyond
// what the test waits), and nothing moves on the connection afterwards.
TEST(TcpClientTest, ShutdownFromAnotherThreadEndsAReadOrAWriteUnderWay)
{
    using namespace std::chrono_literals;
    const std::vector<char> bulk(16 << 20, 'x');
    for (const k64s stall_us : { k64s(kINFINITE), k64s(120'000'000) }) {
        for (const bool writing : { true, false }) {
            SCOPED_TRACE(
                std::string(writing ? "write" : "read") + (stall_us < 0 ? " unlimited" : " limited"));
            RawPeerPair pair(4096);
            ASSERT_GE(pair.peer, 0);
            ASSERT_EQ(kOK, kTcp_SetReadTimeout(pair.client, stall_us));
            ASSERT_EQ(kOK, kTcp_SetWriteTimeout(pair.client, stall_us));
            char buffer[16];
            auto transfer = std::async(std::launch::async, [&] {
                return writing ? kTcp_Write(pair.client, bulk.data(), bulk.size())
                               : kTcp_Read(pair.client, buffer, sizeof(buffer));
            });
            ASSERT_EQ(std::future_status::timeout, transfer.wait_for(300ms)) << "the transfer did not block";
            ASSERT_EQ(kOK, kTcp_Shutdown(pair.client));
            ASSERT_EQ(std::future_status::ready, transfer.wait_for(20s));
            EXPECT_EQ(kERROR_STREAM, transfer.get());
            EXPECT_FALSE(kTcp_IsConnected(pair.client));
            EXPECT_EQ(kERROR_STREAM, kTcp_Write(pair.client, "x", 1));
            EXPECT_EQ(kERROR_STREAM, kTcp_Read(pair.client, buffer, 1));
            // The peer sees the end at once, not after what was still queued for it.
            timeval wait { 10, 0 };
            ::setsockopt(pair.peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
            std::vector<char> piece(4096);
            size_t after = 0;
            ssize_t n = 0;
            while ((n = ::recv(pair.peer, piece.data(), piece.size(), 0)) > 0)
                after += static_cast<size_t>(n);
            EXPECT_TRUE(n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) << "the connection stayed up";
            EXPECT_LT(after, size_t(256) << 10) << "queued bytes still reached the peer";
        }
    }
    EchoServer server;
    ASSERT_EQ(kOK, server.start());
    EXPECT_EQ(kERROR_STATE, kTcp_Shutdown(server.tcp)) << "a server drops its peer instead";
}

TEST(TcpClientTest, BadAddressIsAParameterError)
{
    kTcp client = nullptr;
    ASSERT_EQ(kOK, kTcp_Construct(&client));
    EXPECT_EQ(kERROR_PARAMETER, kTcp_Client(client, nullptr, 1, 3190, "not.an.address"));
    EXPECT_EQ(kERROR_PARAMETER, kTcp_Client(client, nullptr, 1, 70000, kLoopback));
    kTcp_Destroy(client);
}

// A listener that accepts and immediately closes each connection.
struct ClosingListener {
    int fd = -1;
    k32u port = 0;
    std::thread thread;
    ClosingListener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        ::listen(fd, 1);
        socklen_t len = sizeof(sa);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
        thread = std::thread([this] {
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer >= 0)
                ::close(peer);
        });
    }
    ~ClosingListener()
    {
        thread.join();
        ::close(fd);
    }
};

TEST(TcpClientTest, WriteToAClosedPeerFailsWithoutSigpipe)
{
    // The default action of SIGPIPE ends the process: the test would die instead of failing.
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    ClosingListener listener;
    kTcp client = connectClient(listener.port);
    char byte = 0;
    EXPECT_EQ(kERROR_STREAM, kTcp_Read(client, &byte, 1)) << "the peer closed";
    EXPECT_FALSE(kTcp_IsConnected(client));
    const std::vector<char> chunk(65536, 'x');
    kStatus status = kOK;
    for (int i = 0; i < 100 && status > 0; ++i)
        status = kTcp_Write(client, chunk.data(), chunk.size());
    EXPECT_EQ(kERROR_STREAM, status);
    kTcp_Destroy(client);
    std::signal(SIGPIPE, previous);
}

// A listener that accepts one connection and keeps it open without ever reading from it.
struct SilentListener {
    int fd = -1;
    int peer = -1;
    k32u port = 0;
    SilentListener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096; // inherited by the accepted socket: a stalled reader fills up quickly
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        sockaddr_in sa {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        ::listen(fd, 1);
        socklen_t len = sizeof(sa);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    void accept() { peer = ::accept(fd, nullptr, nullptr); }
    ~SilentListener()
    {
        if (peer >= 0)
            ::close(peer);
        ::close(fd);
    }
};

// A user who cancels a connect sequence ends the read it waits in at once, whatever the time-outs.
TEST(TcpClientTest, ShutdownEndsAReadUnderWayAndEveryLaterExchange)
{
    SilentListener listener;
    kTcp client = connectClient(listener.port);
    listener.accept();
    ASSERT_EQ(kOK, kTcp_SetReadTimeout(client, 60000000));
    char byte = 0;
    auto reading = std::async(std::launch::async, [&] { return kTcp_Read(client, &byte, 1); });
    ASSERT_EQ(std::future_status::timeout, reading.wait_for(std::chrono::milliseconds(300)));
    ASSERT_EQ(kOK, kTcp_Shutdown(client));
    ASSERT_EQ(std::future_status::ready, reading.wait_for(std::chrono::seconds(10)));
    EXPECT_LE(reading.get(), 0);
    EXPECT_LE(kTcp_Write(client, "x", 1), 0);
    EXPECT_LE(kTcp_Read(client, &byte, 1), 0);
    kTcp_Destroy(client);

    // Before its connect: the connect fails, also where a peer answers.
    EchoServer server;
    ASSERT_EQ(kOK, server.start());
    kTcp early = nullptr;
    ASSERT_EQ(kOK, kTcp_Construct(&early));
    ASSERT_EQ(kOK, kTcp_Shutdown(early));
    EXPECT_EQ(kERROR_STATE, kTcp_Client(early, nullptr, 1, server.port, kLoopback));
    kTcp_Destroy(early);
}

TEST(TcpClientTest, ReadAndWriteTimeOutWhenThePeerIsSilentOrStopsReading)
{
    SilentListener listener;
    kTcp client = connectClient(listener.port);
    listener.accept();

    ASSERT_EQ(kOK, kTcp_SetReadTimeout(client, 20000));
    char byte = 0;
    EXPECT_EQ(kERROR_TIMEOUT, kTcp_Read(client, &byte, 1));
    EXPECT_EQ(0u, kTcp_ReadCount(client));

    ASSERT_EQ(kOK, kTcp_SetWriteTimeout(client, 20000));
    const std::vector<char> bulk(16 << 20, 'x'); // more than the sender's buffer and the peer's window
    EXPECT_EQ(kERROR_TIMEOUT, kTcp_Write(client, bulk.data(), bulk.size()));
    kTcp_Destroy(client);
}

// Time-outs bound the longest stall: a peer that reads or writes slowly but steadily is served
// however long the whole transfer takes. The stall limit is the wall clock's, so the peer's pause
// between pieces is a tenth of it and its pieces are few: a busy machine that runs the peer late
// stays far inside the limit, while the pauses alone make the transfer outlast it.
TEST(TcpClientTest, ASlowButSteadyPeerNeverTimesOut)
{
    using namespace std::chrono_literals;
    constexpr k64s kTimeout_us = 2000000;
    constexpr auto kPause = std::chrono::microseconds(kTimeout_us / 10);
    constexpr kSize kPiece = 1024 * 1024;
    // 16 MB in 16 pieces: the client's send buffer (at most 4 MB) and the peer's small window
    // hold a quarter, so the write waits out at least 12 pauses, 1.2 time-outs.
    constexpr kSize kTotal = 16 * kPiece;
    RawPeerPair pair(256 * 1024);
    ASSERT_GE(pair.peer, 0);
    const kTcp client = pair.client;
    const int peer = pair.peer;
    ASSERT_EQ(kOK, kTcp_SetWriteTimeout(client, kTimeout_us));
    ASSERT_EQ(kOK, kTcp_SetReadTimeout(client, kTimeout_us));

    std::atomic<kSize> drained { 0 };
    std::thread reader([&] {
        std::vector<char> piece(kPiece);
        while (drained < kTotal) {
            std::this_thread::sleep_for(kPause);
            const ssize_t n = ::recv(peer, piece.data(), piece.size(), MSG_WAITALL);
            if (n <= 0)
                break;
            drained += kSize(n);
        }
    });
    const std::vector<char> bulk(kTotal, 'x');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kOK, kTcp_Write(client, bulk.data(), bulk.size()));
    const auto took = std::chrono::steady_clock::now() - start;
    reader.join();
    EXPECT_EQ(drained.load(), kTotal);
    EXPECT_GT(took, std::chrono::microseconds(kTimeout_us)) << "the write must outlast the time-out";

    std::thread writer([&] {
        const std::vector<char> piece(kPiece, 'y');
        for (kSize sent = 0; sent < kTotal; sent += kPiece) {
            std::this_thread::sleep_for(kPause);
            if (::send(peer, piece.data(), piece.size(), MSG_NOSIGNAL) != ssize_t(kPiece))
                break;
        }
    });
    std::vector<char> received(kTotal);
    const auto readStart = std::chrono::steady_clock::now();
    EXPECT_EQ(kOK, kTcp_Read(client, received.data(), received.size()));
    const auto readTook = std::chrono::steady_clock::now() - readStart;
    writer.join();
    EXPECT_EQ(received, std::vector<char>(kTotal, 'y'));
    EXPECT_GT(readTook, std::chrono::microseconds(kTimeout_us)) << "the read must outlast the time-out";
}

// A read bounded whole ends when its bound passes, however steadily the bytes come; the same
// trickle read without the bound is never cut off by the stall time-out.
TEST(TcpClientTest, ReadWithinEndsATrickleThatTheStallTimeOutLetsThrough)
{
    using namespace std::chrono_literals;
    RawPeerPair pair;
    ASSERT_GE(pair.peer, 0);
    const kTcp client = pair.client;
    const int peer = pair.peer;
    ASSERT_EQ(kOK, kTcp_SetReadTimeout(client, 200000));

    std::atomic<bool> stop { false };
    std::thread trickle([&] {
        while (!stop) {
            if (::send(peer, "t", 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for(20ms);
        }
    });
    char bytes[64] = {};
    EXPECT_EQ(kOK, kTcp_Read(client, bytes, 20)) << "20 bytes over 400 ms: each stall far below 200 ms";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kERROR_TIMEOUT, kTcp_ReadWithin(client, bytes, sizeof(bytes), 300000));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 1000ms);
    EXPECT_EQ(kERROR_TIMEOUT, kTcp_ReadWithin(client, bytes, 1, -1));
    stop = true;
    trickle.join();
}

// The same for writes: a peer that takes the bytes steadily, each pause far below the stall
// time-out, is cut off when the whole bound passes.
TEST(TcpClientTest, WriteWithinEndsASlowReaderThatTheStallTimeOutLetsThrough)
{
    using namespace std::chrono_literals;
    RawPeerPair pair;
    ASSERT_GE(pair.peer, 0);
    const kTcp client = pair.client;
    const int peer = pair.peer;
    // A stall limit far beyond the bound, so a busy machine that ends the write late still tells
    // the two apart.
    ASSERT_EQ(kOK, kTcp_SetWriteTimeout(client, 30000000));

    std::atomic<bool> stop { false };
    std::thread reader([&] {
        std::vector<char> piece(4096);
        while (!stop) {
            if (::recv(peer, piece.data(), piece.size(), MSG_DONTWAIT) == 0)
                break;
            std::this_thread::sleep_for(10ms);
        }
    });
    // 64 MB at about 400 KB/s: far more than the sockets' buffers hold and than 300 ms move.
    const std::vector<char> bulk(64 << 20, 'x');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kERROR_TIMEOUT, kTcp_WriteWithin(client, bulk.data(), bulk.size(), 300000));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 15s) << "the stall time-out of 30 s must not be what ended it";
    EXPECT_EQ(kERROR_TIMEOUT, kTcp_WriteWithin(client, bulk.data(), 1, -1));
    EXPECT_EQ(kOK, kTcp_WriteWithin(client, nullptr, 0, 0));
    stop = true;
    reader.join();
}

// A small send buffer keeps a writer close to its peer: to a peer that reads nothing (its window
// fixed at 64 KiB), a 1 MiB write bounded at 500 ms ends at its bound, where the system's own
// buffer, grown to megabytes, would take it whole.
TEST(TcpClientTest, SmallSendBufferKeepsAWriteCloseToWhatThePeerTook)
{
    int listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    int window = 64 * 1024;
    ::setsockopt(listenFd, SOL_SOCKET, SO_RCVBUF, &window, sizeof(window));
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    ASSERT_EQ(0, ::bind(listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)));
    ASSERT_EQ(0, ::listen(listenFd, 1));
    ASSERT_EQ(0, ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&sa), &len));
    kTcp client = nullptr;
    ASSERT_EQ(kOK, kTcp_Construct(&client));
    ASSERT_EQ(kOK, kTcp_SetSendBuffer(client, 16 * 1024));
    ASSERT_EQ(kOK, kTcp_Client(client, nullptr, 1, ntohs(sa.sin_port), kLoopback));
    const int peer = ::accept(listenFd, nullptr, nullptr);
    ASSERT_EQ(kOK, kTcp_SetWriteTimeout(client, 30000000));
    const std::vector<char> bulk(1 << 20, 'x');
    EXPECT_EQ(kERROR_TIMEOUT, kTcp_WriteWithin(client, bulk.data(), bulk.size(), 500000));
    EXPECT_EQ(kERROR_HANDLE, kTcp_SetSendBuffer(nullptr, 1));
    kTcp_Destroy(client);
    ::close(peer);
    ::close(listenFd);
}

TEST(TcpClientTest, AddressGivesTheLocalEndpoint)
{
    EchoServer server;
    ASSERT_EQ(kOK, server.start());
    kTcp client = connectClient(server.port);
    kIpAddress local {};
    k32u localPort = 0;
    ASSERT_EQ(kOK, kTcp_Address(client, &local, &localPort));
    EXPECT_EQ(ipv4(kLoopback).address, local.address);
    EXPECT_NE(0u, localPort);
    EXPECT_NE(server.port, localPort);
    kIpAddress peer {};
    k32u peerPort = 0;
    ASSERT_EQ(kOK, kTcp_PeerAddress(client, &peer, &peerPort));
    EXPECT_EQ(server.port, peerPort);
    kTcp_Destroy(client);
}

} // namespace
