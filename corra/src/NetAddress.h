// IPv4 address helpers shared by kTcp and kUdp.
#ifndef CORRA_SRC_NETADDRESS_H
#define CORRA_SRC_NETADDRESS_H

#include <arpa/inet.h>
#include <cerrno>
#include <corra/types.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace corra::net {

inline sockaddr_in toSockaddr(k32u hostAddress, k32u port)
{
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(hostAddress);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    return sa;
}

// A dotted IPv4 text; false when it is not one.
inline bool parseDotted(const kChar* text, k32u* hostAddress)
{
    in_addr addr;
    if (!text || inet_pton(AF_INET, text, &addr) != 1)
        return false;
    *hostAddress = ntohl(addr.s_addr);
    return true;
}

inline kIpAddress toIpAddress(const sockaddr_in& sa)
{
    kIpAddress a;
    a.version = 4;
    a.address = ntohl(sa.sin_addr.s_addr);
    return a;
}

// Local or remote endpoint of a socket.
inline kStatus endpoint(int fd, bool peer, kIpAddress* address, k32u* port)
{
    sockaddr_in sa;
    socklen_t len = sizeof(sa);
    const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len)
                        : getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (rc != 0 || sa.sin_family != AF_INET)
        return kERROR_OS;
    if (address)
        *address = toIpAddress(sa);
    if (port)
        *port = ntohs(sa.sin_port);
    return kOK;
}

// Poll time-out in milliseconds for a wait of `timeout_us` (negative: no limit), rounded up so a
// short wait does not become a busy poll.
inline int pollMs(k64s timeout_us)
{
    if (timeout_us < 0)
        return -1;
    const k64s ms = (timeout_us + 999) / 1000;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

} // namespace corra::net

#endif
