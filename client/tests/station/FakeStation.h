// A station on an ephemeral loopback port that answers by script, and the replies it sends.
#ifndef TAVIN_TESTS_FAKESTATION_H
#define TAVIN_TESTS_FAKESTATION_H

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <corra/types.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fakestation {

using Bytes = std::vector<k8u>;

inline void Put64(Bytes& bytes, k64u value)
{
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<k8u>(value >> (8 * i)));
}

inline k64u Get64(const k8u* at)
{
    k64u value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

inline void PutMagic(Bytes& bytes)
{
    const char magic[8] = { 'Q', 'R', 'X', 'U', 'D', 'P', 0, 0 };
    bytes.insert(bytes.end(), magic, magic + 8);
}

inline void PutAddress(Bytes& bytes, k32u address)
{
    Put64(bytes, k64u(htonl(address)) << 32);
}

inline Bytes GetReply(k32u serial, k64u status, bool dhcp, k32u ip, k32u mask, k32u gateway)
{
    Bytes reply;
    Put64(reply, 80);
    Put64(reply, 0x1001);
    Put64(reply, status);
    PutMagic(reply);
    Put64(reply, serial);
    Put64(reply, dhcp ? 1 : 0);
    PutAddress(reply, ip);
    PutAddress(reply, mask);
    PutAddress(reply, gateway);
    Put64(reply, 0);
    return reply;
}

inline Bytes SetReply(k32u serial, k64u status)
{
    Bytes reply;
    Put64(reply, 40);
    Put64(reply, 0x1002);
    Put64(reply, status);
    PutMagic(reply);
    Put64(reply, serial);
    return reply;
}

// A station on an ephemeral loopback port: each request is recorded and the script
// gives the datagrams to send back (none: silence).
class FakeStation {
public:
    using Script = std::function<std::vector<Bytes>(const Bytes& request)>;

    explicit FakeStation(Script script)
        : script_(std::move(script))
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeStation()
    {
        stopping_ = true;
        thread_.join();
        ::close(fd_);
    }

    k32u Port() const { return port_; }
    // The requests, once the station has read every datagram sent to it so far: a busy machine
    // may run the station's thread well after the exchange has sent and returned.
    std::vector<Bytes> Requests() const
    {
        for (;;) {
            int unread = 0;
            ::ioctl(fd_, FIONREAD, &unread); // the next datagram's size, 0 when none is waiting
            std::unique_lock<std::mutex> lock(mutex_);
            if (unread == 0 && !reading_)
                return requests_;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    void Serve()
    {
        while (!stopping_) {
            pollfd p { fd_, POLLIN, 0 };
            if (::poll(&p, 1, 20) <= 0)
                continue;
            {
                // Set before the datagram leaves the socket, cleared once it is recorded.
                std::lock_guard<std::mutex> lock(mutex_);
                reading_ = true;
            }
            k8u buffer[2048];
            sockaddr_in from {};
            socklen_t length = sizeof(from);
            ssize_t n
                = ::recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
            Bytes request(buffer, buffer + std::max<ssize_t>(n, 0));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                reading_ = false;
                if (n < 0)
                    continue;
                requests_.push_back(request);
            }
            for (const Bytes& reply : script_(request))
                ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }

    Script script_;
    int fd_ = -1;
    k32u port_ = 0;
    std::atomic<bool> stopping_ { false };
    mutable std::mutex mutex_;
    std::vector<Bytes> requests_;
    bool reading_ = false; // guarded by mutex_
    std::thread thread_;
};

} // namespace fakestation

#endif
