// A stand-in for the server's upgrade port that takes an upload slowly but steadily: it reads
// a small piece, pauses, and reads again, so no stall time-out ever ends the transfer. Its
// receive window is small, so the client's writes wait on its pace at once.
#ifndef TAVIN_TESTS_SLOWREADER_H
#define TAVIN_TESTS_SLOWREADER_H

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class SlowReader {
public:
    // About `piece_bytes` every `pause_ms`.
    explicit SlowReader(size_t piece_bytes = 4096, int pause_ms = 20)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int window = 8192; // inherited by the accepted socket
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &window, sizeof(window));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(listener_, 1) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, piece_bytes, pause_ms] { Serve(piece_bytes, pause_ms); });
    }
    // Closes the connection, so whatever the client still sends fails at once.
    ~SlowReader()
    {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;

    std::uint32_t Port() const { return port_; }
    std::uint64_t Received() const { return received_; }
    // The client closed the connection (or shut it down).
    bool Ended() const { return ended_; }

private:
    void Serve(size_t piece_bytes, int pause_ms)
    {
        const int peer = ::accept(listener_, nullptr, nullptr);
        if (peer < 0)
            return;
        std::vector<char> piece(piece_bytes);
        while (!stop_) {
            const ssize_t n = ::recv(peer, piece.data(), piece.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                ended_ = true;
                break;
            }
            if (n > 0)
                received_ += static_cast<std::uint64_t>(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        }
        ::close(peer);
    }

    int listener_ = -1;
    std::uint32_t port_ = 0;
    std::atomic<bool> stop_ { false };
    std::atomic<bool> ended_ { false };
    std::atomic<std::uint64_t> received_ { 0 };
    std::thread thread_;
};

#endif
