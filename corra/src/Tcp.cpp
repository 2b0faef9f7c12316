// kTcp: a TCP client, or a one-peer-at-a-time server whose callbacks run on a thread of its own.
//
// The sockets, the read buffer and the callback loop live in a TcpCore shared between the kTcp
// object and its callback thread, so that a server destroyed from inside its own callback stays
// valid until that thread has unwound.
//
// Lock order: readMutex_ -> writeMutex_ -> connMutex_. Reads hold readMutex_ and writes hold
// writeMutex_ for their whole duration; the connection is closed only while both are held, so a
// socket is never closed (and its number reused) under a reader or writer. A shutdown, which
// wakes blocked readers and writers, needs connMutex_ only.
#include "NetAddress.h"
#include "Stream.h"
#include "TcpPeer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <corra/net.h>
#include <corra/values.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corra {
namespace {

using Clock = std::chrono::steady_clock;

// Waits beyond about 31 years are taken as unlimited: adding them to the clock would overflow.
bool isLimit(k64s timeout_us)
{
    return timeout_us >= 0 && timeout_us <= 1000000000000000LL;
}

class Deadline {
public:
    // `whole_us` (when a limit) also bounds the whole transfer from now, however steadily it moves.
    explicit Deadline(k64s timeout_us, k64s whole_us = kINFINITE)
        : stallLimited_(isLimit(timeout_us))
        , limited_(stallLimited_ || isLimit(whole_us))
        , timeout_(timeout_us)
        , cap_(isLimit(whole_us) ? Clock::now() + std::chrono::microseconds(whole_us)
                                 : Clock::time_point::max())
    {
        Restart();
    }
    // A transfer restarts its deadline whenever bytes move, so the time-out bounds the longest
    // stall, never a steady transfer however long; only a whole-transfer bound ends it.
    void Restart()
    {
        end_ = stallLimited_ ? std::min(cap_, Clock::now() + std::chrono::microseconds(timeout_)) : cap_;
    }
    bool limited() const { return limited_; }
    int remainingMs() const
    {
        if (!limited_)
            return -1;
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(end_ - Clock::now()).count();
        return us <= 0 ? 0 : net::pollMs(us);
    }

private:
    bool stallLimited_;
    bool limited_;
    std::chrono::microseconds::rep timeout_;
    Clock::time_point cap_;
    Clock::time_point end_ {};
};

// Waits until `fd` is ready, within the deadline; without a limit the blocking call itself waits.
kStatus waitReady(int fd, short events, const Deadline& deadline)
{
    if (!deadline.limited())
        return kOK;
    for (;;) {
        pollfd p { fd, events, 0 };
        const int rc = ::poll(&p, 1, deadline.remainingMs());
        if (rc > 0)
            return kOK;
        if (rc == 0)
            return kERROR_TIMEOUT;
        if (errno != EINTR)
            return kERROR_STREAM;
    }
}

// Keep-alive settings of one kTcp; idle 0 is off.
struct KeepAlive {
    k32u idle_s = 0;
    k32u interval_s = 0;
    k32u count = 0;
};

void setKeepAlive(int fd, const KeepAlive& keepAlive)
{
    if (keepAlive.idle_s == 0)
        return;
    int one = 1;
    int idle = int(keepAlive.idle_s);
    int interval = int(std::max<k32u>(keepAlive.interval_s, 1));
    int count = int(std::max<k32u>(keepAlive.count, 1));
    // Probes run only while nothing written waits for the peer. No user time-out bounds the
    // rest: the system would apply it to the probing of a closed receive window too, and so cut
    // a peer that reads steadily through a small window once the transfer outlasts it. Data the
    // peer never acknowledges is bounded by the writer (kTcp_WriteBounded,
    // kTcp_WaitAcknowledged), which sees what the peer takes.
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count));
}

// 0 leaves the system's own send buffer, which grows to megabytes as the link allows.
void setSendBuffer(int fd, kSize size)
{
    if (size == 0)
        return;
    int bytes = int(std::min<kSize>(size, INT_MAX / 2));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes));
}

void setNoDelay(int fd)
{
    // Requests and replies are written in several small pieces; without this, delayed ACKs stall them.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

class TcpCore {
public:
    ~TcpCore()
    {
        closeConnection();
        if (listenFd_ >= 0)
            ::close(listenFd_);
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
    }

    kTcpFx onConnect = nullptr;
    kTcpRefusedFx onRefused = nullptr;
    std::atomic<k32u> peerMask { 0xFFFFFFFFu };
    kTcpFx onData = nullptr;
    kTcpFx onDisconnect = nullptr;
    void* context = nullptr;
    std::atomic<k64s> readTimeout_us { kINFINITE };
    std::atomic<k64s> writeTimeout_us { kINFINITE };
    k64s connectTimeout_us = kTCP_CONNECT_TIMEOUT_US;

    void setKeepAlive(const KeepAlive& keepAlive)
    {
        std::lock_guard<std::mutex> guard(connMutex_);
        keepAlive_ = keepAlive;
    }

    void setSendBuffer(kSize size)
    {
        std::lock_guard<std::mutex> guard(connMutex_);
        sendBuffer_ = size;
    }

    // Closes the current peer's connection; the callback loop sees it and accepts the next.
    kStatus dropPeer()
    {
        if (!isServer())
            return kERROR_STATE;
        std::lock_guard<std::mutex> guard(connMutex_);
        const int fd = connFd_.load();
        if (fd < 0)
            return kOK;
        dropPeer_.store(true);
        // Reset, not closed in turn: the peer learns at once, not after what is still queued for
        // it, and nothing queued for a peer that reads slowly or not at all lingers in the system.
        // Wakes the loop's poll and fails any read or write under way.
        resetConnection(fd);
        return kOK;
    }

    bool isServer() const { return listenFd_ >= 0; }
    bool isClient() const { return !isServer() && connFd_.load() >= 0; }

    kStatus connect(k32u port, const kChar* address)
    {
        k32u host = 0;
        if (!net::parseDotted(address, &host) || port > 0xFFFF)
            return kERROR_PARAMETER;
        if (isServer() || connFd_.load() >= 0)
            return kERROR_BUSY;
        const int cancel = openConnectCancel();
        if (cancel == kCancelled)
            return kERROR_STATE;
        if (cancel < 0)
            return kERROR_OS;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            closeConnectCancel();
            return kERROR_OS;
        }
        const sockaddr_in sa = net::toSockaddr(host, port);
        kStatus status = kOK;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) != 0) {
            if (errno != EINPROGRESS) {
                status = kERROR_OS; // refused at once, unreachable, ...
            } else {
                status = waitConnected(fd, cancel, Deadline(connectTimeout_us));
                int error = 0;
                socklen_t len = sizeof(error);
                if (status > 0 && (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0))
                    status = kERROR_OS;
            }
        }
        closeConnectCancel();
        const int flags = ::fcntl(fd, F_GETFL);
        if (status > 0 && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0))
            status = kERROR_OS;
        if (status <= 0) {
            ::close(fd);
            return status == kERROR_STREAM ? kERROR_OS : status;
        }
        setNoDelay(fd);
        {
            std::lock_guard<std::mutex> guard(connMutex_);
            corra::setKeepAlive(fd, keepAlive_);
            corra::setSendBuffer(fd, sendBuffer_);
        }
        peerClosed_ = false;
        net::notePeerWindow(fd, peerWindow_);
        connFd_.store(fd);
        return connectedUnlessShutDown(fd);
    }

    // Fails a connect under way at once, and every later one (any thread).
    void cancelConnect()
    {
        std::lock_guard<std::mutex> guard(connMutex_);
        wakeConnect();
    }

    // Ends a client's connection (any thread): a connect under way fails, and every later one;
    // reads and writes under way wake and fail, later ones fail. The number stays ours until the
    // object goes.
    kStatus shutdownClient()
    {
        if (isServer())
            return kERROR_STATE;
        std::lock_guard<std::mutex> guard(connMutex_);
        shutDown_ = true;
        wakeConnect();
        const int fd = connFd_.load();
        if (fd >= 0)
            resetConnection(fd);
        return kOK;
    }

    // A connect that succeeded while shutdownClient ran is ended too; connMutex_ orders the two.
    kStatus connectedUnlessShutDown(int fd)
    {
        std::lock_guard<std::mutex> guard(connMutex_);
        if (!shutDown_)
            return kOK;
        resetConnection(fd);
        return kERROR_STATE;
    }

private:
    // The caller holds connMutex_. Disconnecting resets the connection and drops what is still
    // queued for the peer: a shutdown alone would send its FIN only after what a slow peer has yet
    // to read.
    void resetConnection(int fd)
    {
        sockaddr unspecified {};
        unspecified.sa_family = AF_UNSPEC;
        [[maybe_unused]] int rc = ::connect(fd, &unspecified, sizeof(unspecified));
        ::shutdown(fd, SHUT_RDWR);
        peerClosed_ = true;
    }

    // The caller holds connMutex_.
    void wakeConnect()
    {
        connectCancelled_ = true;
        if (connectWakeFd_ >= 0) {
            const k64u one = 1;
            [[maybe_unused]] ssize_t n = ::write(connectWakeFd_, &one, sizeof(one));
        }
    }

public:
    kStatus listen(const kIpAddress* local, k32u port, const kIpAddress* acceptPeer)
    {
        if (port > 0xFFFF)
            return kERROR_PARAMETER;
        if (isServer() || connFd_.load() >= 0)
            return kERROR_BUSY;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return kERROR_OS;
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        const sockaddr_in sa = net::toSockaddr(local ? local->address : INADDR_ANY, port);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) != 0 || ::listen(fd, 16) != 0) {
            ::close(fd);
            return kERROR_OS;
        }
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            ::close(fd);
            return kERROR_OS;
        }
        filterPeer_ = acceptPeer != nullptr;
        acceptPeer_ = acceptPeer ? acceptPeer->address : 0;
        acceptMask_ = peerMask.load();
        listenFd_ = fd;
        wakeFd_ = wake;
        return kOK;
    }

    kStatus setBuffer(kSize size)
    {
        std::lock_guard<std::mutex> guard(readMutex_);
        compact();
        try {
            buffer_.resize(std::max<kSize>({ size, bufEnd_, 1 }));
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        }
        return kOK;
    }

    kStatus read(void* out, kSize size, k64s whole_us = kINFINITE)
    {
        std::lock_guard<std::mutex> guard(readMutex_);
        const int fd = connFd_.load();
        if (fd < 0 || stopping_.load())
            return kERROR_STREAM;
        Deadline deadline(readTimeout_us.load(), whole_us);
        // With a time-out, data already there is taken at once; poll only when there is none.
        const int flags = deadline.limited() ? MSG_DONTWAIT : 0;
        auto* dst = static_cast<k8u*>(out);
        kSize done = takeBuffered(dst, size);
        kStatus status = kOK;
        while (done < size) {
            const kSize remaining = size - done;
            ssize_t n;
            if (remaining >= buffer_.size()) {
                n = ::recv(fd, dst + done, remaining, flags); // large reads skip the buffer
            } else {
                bufStart_ = bufEnd_ = 0;
                n = ::recv(fd, buffer_.data(), buffer_.size(), flags);
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && deadline.limited()) {
                status = waitReady(fd, POLLIN, deadline);
                if (status <= 0)
                    break;
                continue;
            }
            if (n <= 0) {
                peerClosed_ = true;
                status = kERROR_STREAM;
                break;
            }
            deadline.Restart();
            if (remaining >= buffer_.size()) {
                done += static_cast<kSize>(n);
            } else {
                bufEnd_ = static_cast<kSize>(n);
                done += takeBuffered(dst + done, remaining);
            }
        }
        readCount_.fetch_add(done, std::memory_order_relaxed);
        consumed_.fetch_add(done, std::memory_order_relaxed);
        return status;
    }

    kStatus write(const void* data, kSize size, k64s whole_us = kINFINITE)
    {
        std::lock_guard<std::mutex> guard(writeMutex_);
        const int fd = connFd_.load();
        if (fd < 0 || stopping_.load())
            return kERROR_STREAM;
        Deadline deadline(writeTimeout_us.load(), whole_us);
        const int flags = MSG_NOSIGNAL | (deadline.limited() ? MSG_DONTWAIT : 0);
        auto* src = static_cast<const k8u*>(data);
        kSize sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(fd, src + sent, size - sent, flags);
            if (n < 0) {
                const kStatus status = afterFailedSend(fd, deadline);
                if (status <= 0)
                    return status;
                continue;
            }
            sent += static_cast<kSize>(n);
            deadline.Restart();
        }
        return kOK;
    }

    // Like write(), with a whole bound that `timeLeft` tells anew whenever the write would wait,
    // so that it can grow with what the peer takes while the write waits.
    kStatus writeBounded(const void* data, kSize size, kTcpTimeLeftFx timeLeft, void* context)
    {
        std::lock_guard<std::mutex> guard(writeMutex_);
        const int fd = connFd_.load();
        if (fd < 0 || stopping_.load())
            return kERROR_STREAM;
        Deadline stall(writeTimeout_us.load());
        // The peer's window before these bytes reach it: most often its whole receive buffer.
        k64u untaken = 0;
        net::untakenBytes(fd, peerWindow_, &untaken);
        auto* src = static_cast<const k8u*>(data);
        kSize sent = 0;
        while (sent < size) {
            const kSize part = std::min<kSize>(size - sent, kWindowSample);
            const ssize_t n = ::send(fd, src + sent, part, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) {
                sent += static_cast<kSize>(n);
                stall.Restart();
                // The peer's window is looked at between parts: it is widest early on, before
                // the first bytes fill it, and what it shrinks by from there is what waits unread.
                net::untakenBytes(fd, peerWindow_, &untaken);
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return kERROR_STREAM;
            if (!net::untakenBytes(fd, peerWindow_, &untaken))
                return kERROR_STREAM;
            const kStatus status = waitWithin(fd, POLLOUT, stall, timeLeft(context, sent, untaken));
            if (status <= 0)
                return status;
        }
        return kOK;
    }

    // Waits until the peer has acknowledged every byte written, within the bound `timeLeft` tells.
    kStatus waitAcknowledged(kTcpTimeLeftFx timeLeft, void* context)
    {
        std::lock_guard<std::mutex> guard(writeMutex_);
        const int fd = connFd_.load();
        if (fd < 0 || stopping_.load())
            return kERROR_STREAM;
        Deadline stall(writeTimeout_us.load());
        k64u last = ~k64u(0);
        for (;;) {
            k64u unacknowledged = 0;
            k64u untaken = 0;
            if (!net::unacknowledgedBytes(fd, &unacknowledged)
                || !net::untakenBytes(fd, peerWindow_, &untaken))
                return kERROR_STREAM;
            if (unacknowledged == 0)
                return kOK;
            if (unacknowledged < last)
                stall.Restart();
            last = unacknowledged;
            // No event tells of an acknowledgement: look again every few milliseconds, and at once
            // when the connection fails or is shut down.
            const kStatus status
                = waitWithin(fd, 0, stall, std::min<k64s>(timeLeft(context, 0, untaken), kAckLook_us));
            if (status <= 0)
                return status;
        }
    }

    // Like write(), with the parts handed to the system together: no joined copy, one call.
    kStatus writeGather(iovec* parts, kSize count)
    {
        std::lock_guard<std::mutex> guard(writeMutex_);
        const int fd = connFd_.load();
        if (fd < 0 || stopping_.load())
            return kERROR_STREAM;
        Deadline deadline(writeTimeout_us.load());
        const int flags = MSG_NOSIGNAL | (deadline.limited() ? MSG_DONTWAIT : 0);
        while (count > 0 && parts->iov_len == 0) {
            ++parts;
            --count;
        }
        while (count > 0) {
            msghdr msg {};
            msg.msg_iov = parts;
            msg.msg_iovlen = std::min<kSize>(count, IOV_MAX);
            const ssize_t n = ::sendmsg(fd, &msg, flags);
            if (n < 0) {
                const kStatus status = afterFailedSend(fd, deadline);
                if (status <= 0)
                    return status;
                continue;
            }
            count = skipWritten(parts, count, static_cast<kSize>(n));
            deadline.Restart();
        }
        return kOK;
    }

    // After a send that took nothing: kOK to try again (interrupted, or room has come within the
    // time-out), else the failure. A send is tried before any poll, so a free socket costs one call.
    static kStatus afterFailedSend(int fd, const Deadline& deadline)
    {
        if (errno == EINTR)
            return kOK;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && deadline.limited())
            return waitReady(fd, POLLOUT, deadline);
        return kERROR_STREAM;
    }

    // Waits for `events` on `fd` (0: only for a failure or a shutdown) at most `left_us`, what is
    // left of the stall limit and kAskAgain_us, so that a caller's bound that grows is asked again
    // soon: kOK to look again, kERROR_TIMEOUT once the bound or the stall limit has passed,
    // kERROR_STREAM when the connection failed.
    static kStatus waitWithin(int fd, short events, const Deadline& stall, k64s left_us)
    {
        const int stallMs = stall.remainingMs();
        if (left_us <= 0 || stallMs == 0)
            return kERROR_TIMEOUT;
        int ms = net::pollMs(std::min<k64s>(left_us, kAskAgain_us));
        if (stallMs > 0)
            ms = std::min(ms, stallMs);
        pollfd p { fd, events, 0 };
        const int rc = ::poll(&p, 1, ms);
        if (rc < 0)
            return errno == EINTR ? kOK : kERROR_STREAM;
        if (rc > 0 && events == 0)
            return kERROR_STREAM;
        return kOK;
    }
    static constexpr k64s kAskAgain_us = 50000;
    static constexpr k64s kAckLook_us = 5000;
    static constexpr kSize kWindowSample = 16 * 1024;

    kStatus address(kIpAddress* address, k32u* port)
    {
        const int conn = connFd_.load();
        if (isServer()) {
            kIpAddress local {};
            k32u boundPort = 0;
            const kStatus status = net::endpoint(listenFd_, false, &local, &boundPort);
            if (status <= 0)
                return status;
            if (conn >= 0 && local.address == INADDR_ANY)
                net::endpoint(conn, false, &local, nullptr);
            if (address)
                *address = local;
            if (port)
                *port = boundPort;
            return kOK;
        }
        return conn >= 0 ? net::endpoint(conn, false, address, port) : kERROR_STREAM;
    }

    kStatus peerAddress(kIpAddress* address, k32u* port)
    {
        std::lock_guard<std::mutex> guard(connMutex_);
        const int conn = connFd_.load();
        return conn >= 0 ? net::endpoint(conn, true, address, port) : kERROR_STREAM;
    }

    bool connected() const
    {
        return isServer() ? peerConnected_.load() : (connFd_.load() >= 0 && !peerClosed_);
    }
    k64u readCount() const { return readCount_.load(std::memory_order_relaxed); }
    void clearReadCount() { readCount_.store(0, std::memory_order_relaxed); }

    // Stops the server: no callback starts from now on, and blocked reads and writes fail.
    void beginStop()
    {
        stopping_.store(true);
        if (wakeFd_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof(one));
        }
        std::lock_guard<std::mutex> guard(connMutex_);
        const int fd = connFd_.load();
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }

    // The callback thread.
    void serve(kTcp self)
    {
        while (!stopping_.load()) {
            const int fd = acceptPeer(self);
            if (fd < 0)
                continue;
            {
                std::lock_guard<std::mutex> guard(connMutex_);
                if (stopping_.load()) {
                    ::close(fd);
                    break;
                }
                corra::setKeepAlive(fd, keepAlive_);
                corra::setSendBuffer(fd, sendBuffer_);
                peerClosed_ = false;
                dropPeer_.store(false);
                net::notePeerWindow(fd, peerWindow_);
                connFd_.store(fd);
            }
            peerConnected_.store(true);
            if (onConnect)
                onConnect(context, self);
            serveConnection(self);
            const bool dropped = stopping_.load();
            peerConnected_.store(false);
            closeConnection();
            if (!dropped && onDisconnect)
                onDisconnect(context, self);
        }
        closeConnection();
    }

private:
    // The next acceptable peer's socket; -1 when there is none (yet), or the server stops.
    int acceptPeer(kTcp self)
    {
        pollfd p[2] = { { listenFd_, POLLIN, 0 }, { wakeFd_, POLLIN, 0 } };
        if (::poll(p, 2, -1) < 0 || stopping_.load() || !(p[0].revents & POLLIN))
            return -1;
        sockaddr_in peer;
        socklen_t len = sizeof(peer);
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pollfd w { wakeFd_, POLLIN, 0 }; // out of resources: back off instead of spinning
                ::poll(&w, 1, 100);
            }
            return -1;
        }
        const k32u from = ntohl(peer.sin_addr.s_addr);
        if (filterPeer_ && (from & acceptMask_) != (acceptPeer_ & acceptMask_)) {
            if (onRefused) // told before the peer sees the close
                onRefused(context, self, kIpAddress_Ipv4(from));
            ::close(fd);
            return -1;
        }
        setNoDelay(fd);
        return fd;
    }

    // Calls onData while data is available, on the socket or in the buffer; returns when the
    // peer is gone or the server stops.
    void serveConnection(kTcp self)
    {
        const int fd = connFd_.load();
        while (!stopping_.load() && !dropPeer_.load()) {
            if (buffered() > 0) {
                if (!onData) {
                    discardBuffered();
                } else {
                    const k64u before = consumed_.load();
                    onData(context, self);
                    if (stopping_.load() || dropPeer_.load())
                        return;
                    if (consumed_.load() != before)
                        continue;
                    // The callback took nothing: call it again only once more data has arrived;
                    // with a full buffer it can never make progress, so the peer is dropped.
                    if (bufferFull())
                        return;
                }
            }
            pollfd p[2] = { { fd, POLLIN, 0 }, { wakeFd_, POLLIN, 0 } };
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (stopping_.load())
                return;
            if (p[0].revents && !fillBuffer(fd))
                return;
        }
    }

    // Appends what the socket holds now; false when the peer has closed or the socket failed.
    bool fillBuffer(int fd)
    {
        std::lock_guard<std::mutex> guard(readMutex_);
        compact();
        if (bufEnd_ == buffer_.size())
            return true;
        for (;;) {
            const ssize_t n = ::recv(fd, buffer_.data() + bufEnd_, buffer_.size() - bufEnd_, MSG_DONTWAIT);
            if (n > 0) {
                bufEnd_ += static_cast<kSize>(n);
                return true;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            peerClosed_ = true;
            return false;
        }
    }

    kSize buffered()
    {
        std::lock_guard<std::mutex> guard(readMutex_);
        return bufEnd_ - bufStart_;
    }

    bool bufferFull()
    {
        std::lock_guard<std::mutex> guard(readMutex_);
        return bufEnd_ - bufStart_ >= buffer_.size();
    }

    void discardBuffered()
    {
        std::lock_guard<std::mutex> guard(readMutex_);
        bufStart_ = bufEnd_ = 0;
    }

    kSize takeBuffered(k8u* dst, kSize size)
    {
        const kSize n = std::min(size, bufEnd_ - bufStart_);
        if (n) {
            std::memcpy(dst, buffer_.data() + bufStart_, n);
            bufStart_ += n;
        }
        if (bufStart_ == bufEnd_)
            bufStart_ = bufEnd_ = 0;
        return n;
    }

    void compact()
    {
        if (bufStart_ == 0)
            return;
        std::memmove(buffer_.data(), buffer_.data() + bufStart_, bufEnd_ - bufStart_);
        bufEnd_ -= bufStart_;
        bufStart_ = 0;
    }

    void closeConnection()
    {
        {
            std::lock_guard<std::mutex> guard(connMutex_);
            const int fd = connFd_.load();
            if (fd < 0)
                return;
            ::shutdown(fd, SHUT_RDWR); // wakes a writer blocked on a peer that stopped reading
        }
        std::lock_guard<std::mutex> readGuard(readMutex_);
        std::lock_guard<std::mutex> writeGuard(writeMutex_);
        std::lock_guard<std::mutex> guard(connMutex_);
        const int fd = connFd_.exchange(-1);
        if (fd >= 0)
            ::close(fd);
        bufStart_ = bufEnd_ = 0;
    }

    static constexpr int kCancelled = -2;

    // The event a connect waits on besides its socket, so that cancelConnect can end the wait; it
    // lives only while the connect does. kCancelled when the connect is cancelled already.
    int openConnectCancel()
    {
        std::lock_guard<std::mutex> guard(connMutex_);
        if (connectCancelled_)
            return kCancelled;
        connectWakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return connectWakeFd_;
    }
    void closeConnectCancel()
    {
        std::lock_guard<std::mutex> guard(connMutex_);
        if (connectWakeFd_ >= 0)
            ::close(connectWakeFd_);
        connectWakeFd_ = -1;
    }
    // Waits until the connecting socket is writable, the deadline passes (kERROR_TIMEOUT) or the
    // connect is cancelled (kERROR_STATE).
    static kStatus waitConnected(int fd, int cancel, const Deadline& deadline)
    {
        for (;;) {
            pollfd p[2] = { { fd, POLLOUT, 0 }, { cancel, POLLIN, 0 } };
            const int rc = ::poll(p, 2, deadline.remainingMs());
            if (rc > 0)
                return (p[1].revents & POLLIN) ? kERROR_STATE : kOK;
            if (rc == 0)
                return kERROR_TIMEOUT;
            if (errno != EINTR)
                return kERROR_STREAM;
        }
    }

    std::mutex readMutex_;
    std::mutex writeMutex_;
    std::mutex connMutex_;
    int connectWakeFd_ = -1; // guarded by connMutex_
    bool connectCancelled_ = false; // guarded by connMutex_
    bool shutDown_ = false; // guarded by connMutex_
    std::atomic<int> connFd_ { -1 };
    int listenFd_ = -1;
    int wakeFd_ = -1;
    bool filterPeer_ = false;
    k32u acceptPeer_ = 0;
    k32u acceptMask_ = 0xFFFFFFFFu;
    std::atomic<bool> stopping_ { false };
    std::atomic<bool> dropPeer_ { false };
    KeepAlive keepAlive_; // guarded by connMutex_
    kSize sendBuffer_ = 0; // guarded by connMutex_
    net::PeerWindow peerWindow_ { 0 }; // of the current connection
    std::atomic<bool> peerConnected_ { false };
    std::atomic<bool> peerClosed_ { false };
    std::vector<k8u> buffer_ = std::vector<k8u>(kTCP_DEFAULT_BUFFER_SIZE);
    kSize bufStart_ = 0;
    kSize bufEnd_ = 0;
    std::atomic<k64u> readCount_ { 0 };
    std::atomic<k64u> consumed_ { 0 }; // never cleared: tells the loop whether a callback read anything
};

class Tcp final : public Stream {
public:
    Tcp()
        : Stream(kTYPE_TCP)
    {
    }
    ~Tcp() override
    {
        if (thread_.joinable()) {
            core_->beginStop();
            if (thread_.get_id() == std::this_thread::get_id())
                thread_.detach(); // destroyed from its own callback: the loop ends when it returns
            else
                thread_.join();
        }
    }

    kStatus read(void* buffer, kSize size) override { return core_->read(buffer, size); }
    kStatus readWithin(void* buffer, kSize size, k64s whole_us)
    {
        return core_->read(buffer, size, whole_us);
    }
    kStatus write(const void* buffer, kSize size) override { return core_->write(buffer, size); }
    kStatus writeWithin(const void* buffer, kSize size, k64s whole_us)
    {
        return core_->write(buffer, size, whole_us);
    }
    kStatus writeGather(iovec* parts, kSize count) override { return core_->writeGather(parts, count); }

    kStatus serve(void* context, const kIpAddress* local, k32u port, const kIpAddress* acceptPeer)
    {
        const kStatus status = core_->listen(local, port, acceptPeer);
        if (status <= 0)
            return status;
        core_->context = context;
        try {
            thread_ = std::thread([core = core_, self = handle()] { core->serve(self); });
        } catch (const std::system_error&) {
            return kERROR_OS;
        }
        return kOK;
    }

    bool serving() const { return thread_.joinable(); }
    TcpCore& core() { return *core_; }

private:
    std::shared_ptr<TcpCore> core_ = std::make_shared<TcpCore>();
    std::thread thread_;
};

Tcp* tcp(kTcp handle)
{
    return as<Tcp>(handle, kTYPE_TCP);
}

} // namespace
} // namespace corra

using namespace corra;

extern "C" {

kStatus kTcp_Construct(kTcp* t)
{
    try {
        return construct<Tcp>(t);
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
}

kStatus kTcp_SetCallbacks(kTcp t, kTcpFx onConnect, kTcpFx onData, kTcpFx onDisconnect)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    if (s->serving())
        return kERROR_BUSY; // the callback thread reads them without a lock
    s->core().onConnect = onConnect;
    s->core().onData = onData;
    s->core().onDisconnect = onDisconnect;
    return kOK;
}

kStatus kTcp_Client(kTcp t, void* context, k32s wait, k32u port, const kChar* address)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    s->core().context = context;
    return s->core().connect(port, address);
}

kStatus kTcp_CancelConnect(kTcp t)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    s->core().cancelConnect();
    return kOK;
}

kStatus kTcp_Shutdown(kTcp t)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    return s->core().shutdownClient();
}

kStatus kTcp_SetConnectTimeout(kTcp t, k64s timeout_us)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    s->core().connectTimeout_us = timeout_us;
    return kOK;
}

kStatus kTcp_Server(kTcp t, void* context, k32u port)
{
    return kTcp_ServerAt(t, context, nullptr, port, nullptr);
}

kStatus kTcp_ServerAt(
    kTcp t, void* context, const kIpAddress* localAddress, k32u port, const kIpAddress* acceptPeer)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    return s->serve(context, localAddress, port, acceptPeer);
}

kStatus kTcp_SetPeerFilter(kTcp t, k32u mask, kTcpRefusedFx onRefused)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    s->core().peerMask.store(mask);
    s->core().onRefused = onRefused;
    return kOK;
}

kStatus kTcp_SetBuffer(kTcp t, kSize size)
{
    Tcp* s = tcp(t);
    return s ? s->core().setBuffer(size) : kERROR_HANDLE;
}

kStatus kTcp_SetReadTimeout(kTcp t, k64s timeout_us)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    s->core().readTimeout_us.store(timeout_us);
    return kOK;
}

kStatus kTcp_SetWriteTimeout(kTcp t, k64s timeout_us)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    s->core().writeTimeout_us.store(timeout_us);
    return kOK;
}

kStatus kTcp_SetKeepAlive(kTcp t, k32u idle_s, k32u interval_s, k32u count)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    s->core().setKeepAlive(KeepAlive { idle_s, interval_s, count });
    return kOK;
}

kStatus kTcp_SetSendBuffer(kTcp t, kSize size)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    s->core().setSendBuffer(size);
    return kOK;
}

kStatus kTcp_DropPeer(kTcp t)
{
    Tcp* s = tcp(t);
    return s ? s->core().dropPeer() : kERROR_HANDLE;
}

kStatus kTcp_Read(kTcp t, void* buffer, kSize size)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    if (size && !buffer)
        return kERROR_PARAMETER;
    return size ? s->read(buffer, size) : kOK;
}

kStatus kTcp_ReadWithin(kTcp t, void* buffer, kSize size, k64s within_us)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    if (size && !buffer)
        return kERROR_PARAMETER;
    if (within_us < 0)
        return kERROR_TIMEOUT;
    return size ? s->readWithin(buffer, size, within_us) : kOK;
}

kStatus kTcp_Write(kTcp t, const void* buffer, kSize size)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    if (size && !buffer)
        return kERROR_PARAMETER;
    return size ? s->write(buffer, size) : kOK;
}

kStatus kTcp_WriteWithin(kTcp t, const void* buffer, kSize size, k64s within_us)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    if (size && !buffer)
        return kERROR_PARAMETER;
    if (within_us < 0)
        return kERROR_TIMEOUT;
    return size ? s->writeWithin(buffer, size, within_us) : kOK;
}

kStatus kTcp_WriteBounded(kTcp t, const void* buffer, kSize size, kTcpTimeLeftFx timeLeft, void* context)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    if ((size && !buffer) || !timeLeft)
        return kERROR_PARAMETER;
    return size ? s->core().writeBounded(buffer, size, timeLeft, context) : kOK;
}

kStatus kTcp_WaitAcknowledged(kTcp t, kTcpTimeLeftFx timeLeft, void* context)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    if (!timeLeft)
        return kERROR_PARAMETER;
    return s->core().waitAcknowledged(timeLeft, context);
}

kStatus kTcp_Address(kTcp t, kIpAddress* address, k32u* port)
{
    Tcp* s = tcp(t);
    return s ? s->core().address(address, port) : kERROR_HANDLE;
}

kStatus kTcp_PeerAddress(kTcp t, kIpAddress* address, k32u* port)
{
    Tcp* s = tcp(t);
    return s ? s->core().peerAddress(address, port) : kERROR_HANDLE;
}

kBool kTcp_IsConnected(kTcp t)
{
    Tcp* s = tcp(t);
    return (s && s->core().connected()) ? kTRUE : kFALSE;
}

k64u kTcp_ReadCount(kTcp t)
{
    Tcp* s = tcp(t);
    return s ? s->core().readCount() : 0;
}

kStatus kTcp_ClearReadCount(kTcp t)
{
    Tcp* s = tcp(t);
    if (!s)
        return kERROR_HANDLE;
    s->core().clearReadCount();
    return kOK;
}

kStatus kTcp_Destroy(kTcp t)
{
    if (t && !tcp(t))
        return kERROR_HANDLE;
    return kObject_Destroy(t);
}

} // extern "C"
