// kUdp: a blocking IPv4 datagram socket.
#include "NetAddress.h"
#include "Object.h"

#include <corra/net.h>
#include <unistd.h>

namespace corra {
namespace {

// Owns one socket descriptor from open() until the destructor. kUdp_Construct creates the object
// and opens it in one step, so the other calls work on a socket that is already bound.
class Udp final : public Object {
public:
    Udp()
        : Object(kTYPE_UDP)
    {
    }
    ~Udp() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    kStatus open(const kIpAddress* local, k32u port)
    {
        // The port arrives as 32 bits but UDP has only 16, so a larger value is refused instead of
        // being cut to another port. Port 0 lets the system choose one.
        if (port > 0xFFFF)
            return kERROR_PARAMETER;
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return kERROR_OS;
        // fd_ is set before bind, so when bind fails the destructor still closes the socket.
        // Without a local address it binds to every interface.
        const sockaddr_in sa = net::toSockaddr(local ? local->address : INADDR_ANY, port);
        return ::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) == 0 ? kOK : kERROR_OS;
    }

    kStatus enableBroadcast(bool enable)
    {
        // The system refuses to send to a broadcast address while this option is off.
        int on = enable ? 1 : 0;
        return ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == 0 ? kOK : kERROR_OS;
    }

    kStatus writeTo(const void* buffer, kSize size, const kChar* address, k32u port)
    {
        k32u host = 0;
        if (!net::parseDotted(address, &host) || port > 0xFFFF)
            return kERROR_PARAMETER;
        const sockaddr_in sa = net::toSockaddr(host, port);
        for (;;) {
            const ssize_t n = ::sendto(
                fd_, buffer, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
            // A signal that arrives before anything was sent only repeats the call. A datagram is
            // sent whole or not at all, so a differing count is reported as a stream error.
            if (n >= 0)
                return static_cast<kSize>(n) == size ? kOK : kERROR_STREAM;
            if (errno != EINTR)
                return kERROR_STREAM;
        }
    }

    kStatus waitForData(k64u timeout_us)
    {
        // Values above INT64_MAX would turn negative in the cast, so they are clamped to the
        // largest signed wait.
        const k64s limited
            = timeout_us > static_cast<k64u>(INT64_MAX) ? INT64_MAX : static_cast<k64s>(timeout_us);
        for (;;) {
            pollfd p { fd_, POLLIN, 0 };
            const int rc = ::poll(&p, 1, net::pollMs(limited));
            // poll also returns a positive count for an error condition on the socket, so kOK
            // means that a read will not block, not that it will succeed.
            if (rc > 0)
                return kOK;
            if (rc == 0)
                return kERROR_TIMEOUT;
            if (errno != EINTR)
                return kERROR_OS;
        }
    }

    kStatus read(void* buffer, kSize capacity, kSize* received, kIpAddress* from, k32u* fromPort)
    {
        sockaddr_in sa;
        socklen_t len = sizeof(sa);
        for (;;) {
            // MSG_TRUNC gives the datagram's own size even when it was cut to `capacity`.
            const ssize_t n
                = ::recvfrom(fd_, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa), &len);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return kERROR_STREAM;
            }
            // This can exceed `capacity`: a 300-byte datagram read into 100 bytes stores 100,
            // reports 300 and still returns kOK. Callers detect the cut by comparing the two, and
            // the rest of the datagram is gone.
            if (received)
                *received = static_cast<kSize>(n);
            if (from)
                *from = net::toIpAddress(sa);
            if (fromPort)
                *fromPort = ntohs(sa.sin_port);
            return kOK;
        }
    }

    kStatus address(kIpAddress* address, k32u* port) { return net::endpoint(fd_, false, address, port); }

private:
    int fd_ = -1;
};

Udp* udp(kUdp handle)
{
    return as<Udp>(handle, kTYPE_UDP);
}

} // namespace
} // namespace corra

using namespace corra;

extern "C" {

kStatus kUdp_Construct(kUdp* u, const kIpAddress* localAddress, k32u localPort)
{
    kStatus status = construct<Udp>(u);
    // Success codes are positive, errors are zero or below. The handle in *u is used only after
    // construct succeeded; a failed open destroys the object again, so no unbound socket is left
    // with the caller.
    if (status > 0)
        status = udp(*u)->open(localAddress, localPort);
    if (status <= 0 && u)
        kDestroy(u);
    return status;
}

kStatus kUdp_EnableBroadcast(kUdp u, kBool enable)
{
    Udp* s = udp(u);
    return s ? s->enableBroadcast(enable != kFALSE) : kERROR_HANDLE;
}

kStatus kUdp_WriteTo(kUdp u, const void* buffer, kSize size, const kChar* address, k32u port)
{
    Udp* s = udp(u);
    if (!s)
        return kERROR_HANDLE;
    // A null buffer is allowed with size 0, which sends an empty datagram.
    if (size && !buffer)
        return kERROR_PARAMETER;
    return s->writeTo(buffer, size, address, port);
}

kStatus kUdp_WaitForData(kUdp u, k64u timeout_us)
{
    Udp* s = udp(u);
    return s ? s->waitForData(timeout_us) : kERROR_HANDLE;
}

kStatus kUdp_Read(kUdp u, void* buffer, kSize capacity, kSize* received, kIpAddress* from, k32u* fromPort)
{
    Udp* s = udp(u);
    if (!s)
        return kERROR_HANDLE;
    if (capacity && !buffer)
        return kERROR_PARAMETER;
    return s->read(buffer, capacity, received, from, fromPort);
}

kStatus kUdp_Address(kUdp u, kIpAddress* address, k32u* port)
{
    Udp* s = udp(u);
    return s ? s->address(address, port) : kERROR_HANDLE;
}

kStatus kUdp_Destroy(kUdp u)
{
    if (u && !udp(u))
        return kERROR_HANDLE;
    return kObject_Destroy(u);
}

} // extern "C"
