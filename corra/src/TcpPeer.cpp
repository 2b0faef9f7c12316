// Kept apart from Tcp.cpp: the system's own tcp_info (with the peer's window) and the C
// library's cannot be in one file.
#include "TcpPeer.h"

#include <cstddef>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace corra::net {
namespace {

// The window the peer announced last; false on a system too old to tell it.
bool peerWindow(int fd, k64u* window)
{
    tcp_info info {};
    socklen_t length = sizeof(info);
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_snd_wnd) + sizeof(info.tcpi_snd_wnd))
        return false;
    *window = info.tcpi_snd_wnd;
    return true;
}

} // namespace

bool unacknowledgedBytes(int fd, k64u* unacknowledged)
{
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0)
        return false;
    *unacknowledged = k64u(queued);
    return true;
}

void notePeerWindow(int fd, PeerWindow& largestWindow)
{
    k64u window = 0;
    largestWindow.store(peerWindow(fd, &window) ? window : 0);
}

bool untakenBytes(int fd, PeerWindow& largestWindow, k64u* untaken)
{
    k64u unacknowledged = 0;
    if (!unacknowledgedBytes(fd, &unacknowledged))
        return false;
    k64u window = 0;
    if (!peerWindow(fd, &window)) {
        *untaken = unacknowledged;
        return true;
    }
    k64u largest = largestWindow.load();
    while (window > largest && !largestWindow.compare_exchange_weak(largest, window)) { }
    *untaken = unacknowledged + (largest > window ? largest - window : 0);
    return true;
}

} // namespace corra::net
