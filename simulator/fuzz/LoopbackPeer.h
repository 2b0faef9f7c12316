// What the port fuzzers share: a peer on 127.0.0.1 that sends an input to a server in pieces
// of sizes the input chooses (so every read of the server may find a request cut anywhere),
// then ends its side and reads the replies until the server closes; and a sink that takes the
// connections the server makes back (event, health and data channels) and drains them, so no
// connection leaves this machine.
//
// An input is two bytes that choose the piece sizes, used in turn (a byte below 128 gives 1 to 128
// bytes, one above gives 1 to 128 KiB), then the bytes sent.
#ifndef MORLET_FUZZ_LOOPBACKPEER_H
#define MORLET_FUZZ_LOOPBACKPEER_H

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fuzzpeer {

// The servers log every connection on the standard output; libFuzzer reports on the error output.
inline void quietStdout()
{
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, 1);
        ::close(null);
    }
}

inline int connectLoopback(std::uint32_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    // The server serves one peer at a time: the previous one may still be leaving.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::abort(); // the server stopped listening
}

// Sends `bytes` in pieces of `first` and `second` bytes in turn; stops when the server closes.
inline void sendInPieces(int fd, const std::uint8_t* bytes, size_t size, size_t first, size_t second)
{
    size_t at = 0;
    for (int turn = 0; at < size; turn ^= 1) {
        const size_t piece = std::min(size - at, turn ? second : first);
        for (size_t sent = 0; sent < piece;) {
            const ssize_t n = ::send(fd, bytes + at + sent, piece - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            sent += size_t(n);
        }
        at += piece;
        std::this_thread::yield(); // give the server a chance to read the piece alone
    }
}

// Ends the peer's side and reads until the server closes (or `timeout_ms` of silence).
inline void finish(int fd, int timeout_ms)
{
    ::shutdown(fd, SHUT_WR);
    char scratch[65536];
    for (;;) {
        pollfd p { fd, POLLIN, 0 };
        const int ready = ::poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR)
            continue; // libFuzzer's timer
        if (ready <= 0)
            break;
        if (::recv(fd, scratch, sizeof(scratch), 0) <= 0)
            break;
    }
    ::close(fd);
}

inline size_t pieceSize(std::uint8_t choice)
{
    return choice < 128 ? size_t(choice) + 1 : (size_t(choice) - 127) * 1024;
}

// Plays one input against the server on `port`.
inline void play(std::uint32_t port, const std::uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    const size_t first = pieceSize(data[0]), second = pieceSize(data[1]);
    const int fd = connectLoopback(port);
    sendInPieces(fd, data + 2, size - 2, first, second);
    finish(fd, 5000);
}

// Accepts every connection made to it and reads it until it closes.
class Sink {
public:
    Sink()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd_, 16) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        std::thread([fd = fd_] {
            for (;;) {
                const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer < 0)
                    continue;
                std::thread([peer] {
                    char scratch[65536];
                    while (::recv(peer, scratch, sizeof(scratch), 0) > 0) { }
                    ::close(peer);
                }).detach();
            }
        }).detach();
    }
    std::uint32_t Port() const { return port_; }

private:
    int fd_ = -1;
    std::uint32_t port_ = 0;
};

inline std::uint64_t load64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Walks the requests as the server frames them (a size below 16 skips 8 bytes; a size above
// `maxRequest` ends the connection) and points every address and port of a request in `ids`
// (the fields right after size and id) at the sink.
inline std::vector<std::uint8_t> pointConnectBacksAtSink(const std::uint8_t* data, size_t size,
    std::uint64_t maxRequest, std::initializer_list<std::uint64_t> ids, std::uint32_t sinkPort)
{
    std::vector<std::uint8_t> bytes(data, data + size);
    if (size < 2)
        return bytes;
    size_t at = 2; // past the piece sizes
    while (bytes.size() - at >= 8) {
        const std::uint64_t requestSize = load64(&bytes[at]);
        if (std::int64_t(requestSize) < 16) {
            at += 8;
            continue;
        }
        if (requestSize > maxRequest)
            break;
        const size_t end = size_t(std::min<std::uint64_t>(at + requestSize, bytes.size()));
        const std::uint64_t id = bytes.size() - at >= 16 ? load64(&bytes[at + 8]) : 0;
        for (std::uint64_t wanted : ids) {
            if (id == wanted && end >= at + 16 + 16) {
                const std::uint32_t ignored = 0, loopback = htonl(INADDR_LOOPBACK);
                const std::uint64_t port = sinkPort;
                std::memcpy(&bytes[at + 16], &ignored, 4);
                std::memcpy(&bytes[at + 20], &loopback, 4);
                std::memcpy(&bytes[at + 24], &port, 8);
            }
        }
        if (requestSize > bytes.size() - at)
            break;
        at += size_t(requestSize);
    }
    return bytes;
}

} // namespace fuzzpeer

#endif
