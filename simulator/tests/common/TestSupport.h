// Helpers shared by the simulator's test areas: a raw control client that speaks framed
// requests over a plain socket, a receiver that collects serialised objects on a listening
// socket, temporary folders and condition waits.
#ifndef MORLET_TESTS_TESTSUPPORT_H
#define MORLET_TESTS_TESTSUPPORT_H

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <corra/io.h>
#include <corra/net.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <corra/values.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace morlet_test {

using namespace std::chrono_literals;

// Polls `condition` until it holds or `timeout` passes.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5000ms)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

inline std::string TestData(const char* name)
{
    return std::string(MORLET_TESTDATA_DIR) + "/" + name;
}

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempDir {
public:
    // In memory: a folder where syncing costs nothing (for tests that sync files hundreds of times),
    // when the machine has one.
    enum Where { kTemporary, kInMemory };

    explicit TempDir(Where where = kTemporary)
    {
        std::random_device random;
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path();
        if (where == kInMemory && std::filesystem::is_directory("/dev/shm", error)
            && ::access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";
        path_ = base / ("morlet-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string Path() const { return path_.string(); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Little-endian request and reply words.
class Bytes {
public:
    Bytes& U64(uint64_t value) { return raw(&value, 8); }
    Bytes& U32(uint32_t value) { return raw(&value, 4); }
    Bytes& Text(const std::string& text, size_t width)
    {
        size_t at = data_.size();
        data_.resize(at + width, 0);
        std::memcpy(data_.data() + at, text.data(), std::min(text.size(), width));
        return *this;
    }
    Bytes& Raw(const void* data, size_t size) { return raw(data, size); }
    const std::vector<uint8_t>& Data() const { return data_; }
    size_t Size() const { return data_.size(); }

private:
    Bytes& raw(const void* data, size_t size)
    {
        auto* from = static_cast<const uint8_t*>(data);
        data_.insert(data_.end(), from, from + size);
        return *this;
    }
    std::vector<uint8_t> data_;
};

// A request: size (whole request), id, then the payload.
inline std::vector<uint8_t> Request(uint64_t id, const Bytes& payload = {})
{
    Bytes request;
    request.U64(16 + payload.Size()).U64(id).Raw(payload.Data().data(), payload.Size());
    return request.Data();
}

struct Reply {
    uint64_t size = 0;
    uint64_t id = 0;
    int64_t status = 0;
    std::vector<uint8_t> body; // after the status
    uint64_t U64(size_t offset) const
    {
        uint64_t value = 0;
        if (offset + 8 <= body.size())
            std::memcpy(&value, body.data() + offset, 8);
        return value;
    }
    std::string Text(size_t offset, size_t width) const
    {
        if (offset + width > body.size())
            return {};
        const char* start = reinterpret_cast<const char*>(body.data() + offset);
        return std::string(start, strnlen(start, width));
    }
};

// The control client side over a plain socket, so tests can send anything at all. A receive
// buffer size fixes its window, as a small-memory or far-away client's (the system would grow it).
class RawClient {
public:
    explicit RawClient(uint32_t port, int receiveBuffer_bytes = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer_bytes > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_bytes, sizeof(receiveBuffer_bytes));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }
    uint32_t LocalPort() const
    {
        sockaddr_in address {};
        socklen_t length = sizeof(address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    bool Send(const void* data, size_t size)
    {
        auto* from = static_cast<const uint8_t*>(data);
        while (size > 0) {
            ssize_t sent = ::send(fd_, from, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            from += sent;
            size -= size_t(sent);
        }
        return true;
    }
    bool Send(const std::vector<uint8_t>& data) { return Send(data.data(), data.size()); }
    // Reads exactly `size` bytes within the time-out.
    bool Read(void* into, size_t size, std::chrono::milliseconds timeout = 5000ms)
    {
        auto* to = static_cast<uint8_t*>(into);
        auto end = std::chrono::steady_clock::now() + timeout;
        while (size > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd waiting { fd_, POLLIN, 0 };
            if (::poll(&waiting, 1, int(left.count())) <= 0)
                return false;
            ssize_t got = ::recv(fd_, to, size, 0);
            if (got <= 0)
                return false;
            to += got;
            size -= size_t(got);
        }
        return true;
    }
    // One reply, read whole by its size field.
    bool ReadReply(Reply& reply, std::chrono::milliseconds timeout = 5000ms)
    {
        uint64_t head[3] = {};
        if (!Read(head, sizeof(head), timeout))
            return false;
        reply.size = head[0];
        reply.id = head[1];
        reply.status = int64_t(head[2]);
        if (reply.size < 24 || reply.size > (1ull << 30))
            return false;
        reply.body.resize(reply.size - 24);
        return reply.body.empty() || Read(reply.body.data(), reply.body.size(), timeout);
    }
    Reply Exchange(const std::vector<uint8_t>& request)
    {
        Reply reply;
        reply.status = 12345; // nothing read
        if (Send(request))
            ReadReply(reply);
        return reply;
    }
    // True when nothing arrives within `quiet`.
    bool Silent(std::chrono::milliseconds quiet = 200ms)
    {
        pollfd waiting { fd_, POLLIN, 0 };
        return ::poll(&waiting, 1, int(quiet.count())) == 0;
    }
    // True when the server closed the connection within the time-out.
    bool Closed(std::chrono::milliseconds timeout = 3000ms)
    {
        auto end = std::chrono::steady_clock::now() + timeout;
        uint8_t byte = 0;
        while (std::chrono::steady_clock::now() < end) {
            pollfd waiting { fd_, POLLIN, 0 };
            if (::poll(&waiting, 1, 50) > 0) {
                ssize_t got = ::recv(fd_, &byte, 1, 0);
                if (got <= 0)
                    return true;
            }
        }
        return false;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Reads up to `size` bytes in pieces of `piece` at `rate_Bps`, the first at once, paced to a
// schedule so that a late wake-up on a busy machine is made up, for at most `cap`: what came, when
// the connection closed (if it did), measured from the call.
struct PacedRead {
    size_t got = 0;
    bool closed = false;
    std::chrono::steady_clock::duration took {};
};
inline PacedRead ReadPaced(
    RawClient& client, size_t size, size_t piece, size_t rate_Bps, std::chrono::milliseconds cap)
{
    PacedRead read;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + cap;
    const auto pause = std::chrono::microseconds(uint64_t(piece) * 1000000 / rate_Bps);
    std::vector<uint8_t> bytes(piece);
    auto next = start;
    while (read.got < size && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_until(next);
        next += pause;
        const size_t n = std::min(size - read.got, piece);
        if (!client.Read(bytes.data(), n, 10000ms)) {
            read.closed = true;
            break;
        }
        read.got += n;
    }
    read.took = std::chrono::steady_clock::now() - start;
    return read;
}

// Listens on 127.0.0.1 (a free port) and collects every object a peer sends, in order; with a
// size, an object larger than it (header included) is refused as the client refuses it.
class Receiver {
public:
    explicit Receiver(k64u maxObjectSize = 0)
    {
        kTcp_Construct(&tcp_);
        kTcp_SetCallbacks(tcp_, onConnect, onData, onDisconnect);
        kIpAddress local = kIpAddress_Ipv4(0x7F000001);
        kTcp_ServerAt(tcp_, this, &local, 0, nullptr);
        kIpAddress bound {};
        kTcp_Address(tcp_, &bound, &port_);
        kSerializer_Construct(&serializer_, tcp_);
        kSerializer_SetMaxObjectSize(serializer_, maxObjectSize);
    }
    ~Receiver()
    {
        kTcp_Destroy(tcp_);
        kObject_Destroy(serializer_);
        for (auto& item : items_)
            kData_Dispose(item.object);
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    struct Item {
        kObject object;
        std::chrono::steady_clock::time_point when;
    };

    uint32_t Port() const { return port_; }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }
    int Connections()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return connections_;
    }
    int Disconnections()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return disconnections_;
    }
    // A copy of what arrived so far; the objects stay owned by the receiver.
    std::vector<Item> Items()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_;
    }
    bool WaitCount(size_t count, std::chrono::milliseconds timeout = 5000ms)
    {
        return WaitFor([&] { return Count() >= count; }, timeout);
    }

private:
    static kStatus onConnect(void* context, kTcp)
    {
        auto* self = static_cast<Receiver*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->connections_++;
        return kOK;
    }
    static kStatus onDisconnect(void* context, kTcp)
    {
        auto* self = static_cast<Receiver*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->disconnections_++;
        return kOK;
    }
    static kStatus onData(void* context, kTcp)
    {
        auto* self = static_cast<Receiver*>(context);
        kObject object = kNULL;
        if (kSUCCESS(kSerializer_Read(self->serializer_, &object))) {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->items_.push_back(Item { object, std::chrono::steady_clock::now() });
        }
        return kOK;
    }

    kTcp tcp_ = kNULL;
    kSerializer serializer_ = kNULL;
    uint32_t port_ = 0;
    std::mutex mutex_;
    std::vector<Item> items_;
    int connections_ = 0;
    int disconnections_ = 0;
};

// A slow data receiver on 127.0.0.1: accepts one peer at a time and reads its bytes only while
// reading is on, at most `piece` bytes every `pause`. Its small receive buffer makes a sender
// block soon after reading stops. It counts what it read and can tell how much waits unread.
class SlowReceiver {
public:
    explicit SlowReceiver(size_t piece = 64 * 1024, std::chrono::microseconds pause = 0us)
        : piece_(piece)
        , pause_(pause)
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
            && ::listen(listen_, 4) == 0
            && ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~SlowReceiver()
    {
        stop_ = true;
        thread_.join();
        if (peer_ >= 0)
            ::close(peer_);
        ::close(listen_);
    }
    SlowReceiver(const SlowReceiver&) = delete;
    SlowReceiver& operator=(const SlowReceiver&) = delete;

    uint32_t Port() const { return port_; }
    void SetReading(bool reading) { reading_ = reading; }
    uint64_t Received() const { return received_; }
    // Bytes that arrived and wait unread (0 without a peer).
    int Queued() const { return queued_; }

private:
    void run()
    {
        std::vector<uint8_t> buffer(piece_);
        while (!stop_) {
            if (peer_ < 0) {
                pollfd waiting { listen_, POLLIN, 0 };
                if (::poll(&waiting, 1, 20) > 0)
                    peer_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                continue;
            }
            int queued = 0;
            ::ioctl(peer_, FIONREAD, &queued);
            queued_ = queued;
            if (!reading_) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            pollfd waiting { peer_, POLLIN, 0 };
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            ssize_t got = ::recv(peer_, buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                ::close(peer_);
                peer_ = -1;
                queued_ = 0;
                continue;
            }
            received_ += uint64_t(got);
            if (pause_.count() > 0)
                std::this_thread::sleep_for(pause_);
        }
    }

    size_t piece_;
    std::chrono::microseconds pause_;
    int listen_ = -1;
    int peer_ = -1;
    uint32_t port_ = 0;
    std::atomic<bool> stop_ { false };
    std::atomic<bool> reading_ { true };
    std::atomic<uint64_t> received_ { 0 };
    std::atomic<int> queued_ { 0 };
    std::thread thread_;
};

// A client's listener that is slow to take connections, as one far away or overloaded: its
// accept queue (one place) is kept full, so the kernel drops each new SYN and the connecting
// side tries again about a second later, by when the listener has taken the connection before.
// Every connect to it succeeds, each after about a second; or, when it `takes` none, every
// connect waits out its time-out.
class SlowListener {
public:
    explicit SlowListener(bool takes = true)
        : takes_(takes)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(fd_, 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Fills the queue before the first connect comes.
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&address), length);
        thread_ = std::thread([this] { run(); });
    }
    ~SlowListener()
    {
        quit_ = true;
        thread_.join();
        for (int fd : accepted_)
            ::close(fd);
        ::close(filler_);
        ::close(fd_);
    }
    SlowListener(const SlowListener&) = delete;
    SlowListener& operator=(const SlowListener&) = delete;

    uint32_t Port() const { return port_; }
    // Connections taken so far, the filler's included.
    int Accepted() const { return count_; }

private:
    void run()
    {
        while (!quit_) {
            if (!takes_) {
                std::this_thread::sleep_for(20ms);
                continue;
            }
            pollfd queued { fd_, POLLIN, 0 };
            if (::poll(&queued, 1, 20) <= 0)
                continue;
            // Leaves it queued a while, so that the next connect finds no room.
            for (int i = 0; i < 20 && !quit_; ++i)
                std::this_thread::sleep_for(20ms);
            const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                accepted_.push_back(fd);
                ++count_;
            }
        }
    }

    const bool takes_;
    int fd_ = -1;
    int filler_ = -1;
    uint32_t port_ = 0;
    std::vector<int> accepted_; // the thread's until it ends
    std::atomic<int> count_ { 0 };
    std::atomic<bool> quit_ { false };
    std::thread thread_;
};

// Connects under way from this network namespace to 127.0.0.1:`port`: sockets that sent their
// SYN and have no answer yet (SYN_SENT in /proc/net/tcp). -1 when the table cannot be read.
inline int ConnectsUnderWay(uint32_t port)
{
    std::FILE* table = std::fopen("/proc/net/tcp", "re");
    if (!table)
        return -1;
    char line[512];
    int count = 0;
    // "sl: local-address:port remote-address:port state ...", addresses and ports in hex.
    while (std::fgets(line, sizeof(line), table)) {
        unsigned remoteAddress = 0;
        unsigned remotePort = 0;
        unsigned state = 0;
        if (std::sscanf(line, " %*u: %*x:%*x %x:%x %x", &remoteAddress, &remotePort, &state) == 3
            && remoteAddress == htonl(INADDR_LOOPBACK) && remotePort == port && state == 0x02)
            ++count;
    }
    std::fclose(table);
    return count;
}

// Moves the calling thread (and the threads it starts from then on) into a network namespace
// of its own with loopback up, and back out when destroyed. There a firewall rule can cut one
// connection's packets, so a peer behaves like a host that lost power: loopback alone always
// answers keep-alive probes.
class IsolatedNetwork {
public:
    IsolatedNetwork()
    {
        original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (original_ < 0) {
            why_ = "cannot open this thread's network namespace";
            return;
        }
        if (::unshare(CLONE_NEWNET) != 0) {
            why_ = std::string("cannot create a network namespace: ") + std::strerror(errno);
            return;
        }
        entered_ = true;
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request {};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags |= IFF_UP;
        up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!up)
            why_ = "cannot bring loopback up in the new network namespace";
        else if (std::system("nft add table inet cut >/dev/null 2>&1") != 0
            || std::system(
                   "nft add chain inet cut in '{ type filter hook input priority 0; }' >/dev/null 2>&1")
                != 0)
            why_ = "nft cannot set rules (is nftables installed?)";
    }
    ~IsolatedNetwork()
    {
        if (entered_)
            ::setns(original_, CLONE_NEWNET);
        if (original_ >= 0)
            ::close(original_);
    }
    IsolatedNetwork(const IsolatedNetwork&) = delete;
    IsolatedNetwork& operator=(const IsolatedNetwork&) = delete;

    // Empty when the namespace and its firewall are ready; otherwise why not.
    const std::string& Unavailable() const { return why_; }
    // Drops every packet sent from local TCP port `port` from now on.
    bool CutPackets(uint32_t port)
    {
        std::string rule = "nft add rule inet cut in tcp sport " + std::to_string(port) + " drop";
        return std::system(rule.c_str()) == 0;
    }

private:
    int original_ = -1;
    bool entered_ = false;
    std::string why_;
};

} // namespace morlet_test

#endif
