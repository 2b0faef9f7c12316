// Feeds arbitrary bytes to the client's control link as the server's replies: a loopback server
// answers every request with the next bytes of the input, and the link connects (listing the
// devices) and then asks for the version, the mode, a parameter, the time, a file and a backup.
// Whatever the replies hold, the link either reads them as their layouts say or closes as out of
// step; it never reads past a reply, allocates what a reply only announces, or crashes.
#include "CServer.h"
#include "CheckStatus.h"

#include <arpa/inet.h>
#include <corra/corra.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// One listening socket for the whole run.
int listener(k32u* port)
{
    static int fd = -1;
    static k32u bound = 0;
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        bound = ntohs(address.sin_port);
    }
    *port = bound;
    return fd;
}

// Serves one connection: the input, then the end of the stream; requests are read and dropped.
void serve(int fd, const uint8_t* data, size_t size)
{
    const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
        return;
    int one = 1;
    ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    for (size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(peer, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    ::shutdown(peer, SHUT_WR);
    char scratch[4096];
    while (::recv(peer, scratch, sizeof(scratch), 0) > 0) { }
    ::close(peer);
}

// Where a Backup reply's package goes: a folder of this run's own, removed when the run ends.
char g_folder[] = "/tmp/fuzz-control-reply-XXXXXX";
char g_package[sizeof(g_folder) + 16];

const char* backupPath()
{
    if (!g_package[0]) {
        if (!::mkdtemp(g_folder))
            std::abort();
        std::snprintf(g_package, sizeof(g_package), "%s/package.bak", g_folder);
        std::atexit([] {
            ::unlink(g_package);
            ::rmdir(g_folder);
        });
    }
    return g_package;
}

template <class Call> void attempt(Call call)
{
    try {
        call();
    } catch (const std::exception&) {
        // a refusal, a closed link or an out-of-step reply: all are answers
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    k32u port = 0;
    const int fd = listener(&port);
    std::thread server(serve, fd, data, size);
    CServer::Options options;
    options.port = port;
    options.commandTimeout_us = 2'000'000;
    options.transferTimeout_us = 2'000'000;
    options.maxFileSize = 1 << 20;
    options.maxBackupSize = 1 << 20;
    options.maxDeviceCount = 64;
    attempt([&] {
        CServer link(kIpAddress_Ipv4(0x7F000001), options);
        k64u major = 0, minor = 0;
        attempt([&] { link.GetVersion(&major, &minor); });
        attempt([&] { link.GetMode(); });
        attempt([&] { link.GetParameter("Free", "gain"); });
        attempt([&] { link.GetTime(); });
        attempt([&] {
            std::vector<std::uint8_t> file;
            link.ReadFile("Settings.xml", file);
        });
        attempt([&] {
            std::string text;
            link.ReadSettingsFile(text);
        });
        attempt([&] { link.Backup(backupPath()); });
    });
    server.join();
    return 0;
}
