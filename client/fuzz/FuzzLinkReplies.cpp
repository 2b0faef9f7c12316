// Feeds arbitrary replies to the client's health and upgrade links as a server would send them:
// the health link's commands (Start, Stop) and downloads (health log, dumps), and the upgrade
// link's package transfer, progress and log exchanges, through their real reading code. The
// peer on 127.0.0.1 takes the link's connection, drains whatever the link sends and sends the
// input's bytes in pieces of sizes the input chooses, so every read of a reply may find it cut
// anywhere, then ends its side. The links must take what fits, close themselves as out of step
// on what does not, and never crash, leak or hang.
//
// Input: byte 0 chooses the link (even: health, odd: upgrade) and the exchange it starts with
// (byte 0 / 2, modulo the link's exchanges; the others follow in turn), bytes 1 and 2 the piece
// sizes (used in turn: a byte below 128 gives 1 to 128 bytes, one above gives 1 to 128 KiB), the
// rest is what the server sends.
#include "CManagementServer.h"
#include "CUpgradeServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <corra/corra.h>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr k32u kLoopback = 0x7F000001;
constexpr k64s kTimeout_us = 2'000'000;

size_t pieceSize(uint8_t choice)
{
    return choice < 128 ? size_t(choice) + 1 : (size_t(choice) - 127) * 1024;
}

// A listening socket on 127.0.0.1 that the links connect to, and a scratch folder for the
// downloads and the package; both live for the whole run.
struct Peer {
    int listenFd = -1;
    k32u port = 0;
    std::filesystem::path folder;
    std::string package;

    Peer()
    {
        Corra_Initialize();
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(kLoopback);
        socklen_t length = sizeof(address);
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(listenFd, 4) != 0
            || ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port = ntohs(address.sin_port);
        char pattern[] = "/tmp/fuzz-link-replies-XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        folder = pattern;
        package = (folder / "package.bin").string();
        std::ofstream(package, std::ios::binary) << std::string(100, 'P');
        std::atexit([] { std::filesystem::remove_all(instance()->folder); });
    }

    static Peer* instance()
    {
        static Peer* peer = new Peer; // lives for the whole run
        return peer;
    }

    // Takes the link's connection, drains what it sends, sends `bytes` in pieces and ends its
    // side; returns when the link has closed the connection.
    void Serve(const uint8_t* bytes, size_t size, size_t first, size_t second) const
    {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            std::abort();
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        std::thread drain([fd] {
            char scratch[65536];
            for (;;) {
                const ssize_t n = ::recv(fd, scratch, sizeof(scratch), 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return;
            }
        });
        size_t at = 0;
        for (int turn = 0; at < size; turn ^= 1) {
            const size_t piece = std::min(size - at, turn ? second : first);
            size_t sent = 0;
            while (sent < piece) {
                const ssize_t n = ::send(fd, bytes + at + sent, piece - sent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break; // the link closed the connection
                sent += size_t(n);
            }
            if (sent < piece)
                break;
            at += piece;
            std::this_thread::yield(); // give the link a chance to read the piece alone
        }
        ::shutdown(fd, SHUT_WR);
        drain.join();
        ::close(fd);
    }
};

class QuietHandler : public IServerUpgradeHandler {
public:
    void UploadSucceeded() override { }
    void UploadFailed() override { }
    void UploadProgress(int) override { }
};

void healthExchanges(const Peer& peer, unsigned first)
{
    CManagementServer::Options options;
    options.port = peer.port;
    options.connectTimeout_us = kTimeout_us;
    options.commandTimeout_us = kTimeout_us;
    CManagementServer link(kIpAddress_Ipv4(kLoopback), options);
    const std::string log = (peer.folder / "healthlog.bin").string();
    const std::string dumps = (peer.folder / "dumps.bin").string();
    for (unsigned i = 0; i < 4; ++i) {
        try {
            switch ((first + i) % 4) {
            case 0:
                link.Start();
                break;
            case 1:
                link.Stop();
                break;
            case 2:
                link.DownloadHealthLog(log.c_str());
                break;
            default:
                link.DownloadDumps(dumps.c_str());
                break;
            }
        } catch (const std::exception&) {
        }
    }
}

void upgradeExchanges(const Peer& peer, unsigned first)
{
    CUpgradeServer::Options options;
    options.port = peer.port;
    options.connectTimeout_us = kTimeout_us;
    options.commandTimeout_us = kTimeout_us;
    options.stallTimeout_us = kTimeout_us;
    CUpgradeServer link(kIpAddress_Ipv4(kLoopback), options);
    QuietHandler handler;
    for (unsigned i = 0; i < 3; ++i) {
        try {
            switch ((first + i) % 3) {
            case 0:
                link.Upgrade(peer.package, &handler);
                link.WaitForTransfer();
                break;
            case 1: {
                int percent = 0, ok = 0;
                link.GetUpgradeProgress(&percent, &ok);
                break;
            }
            default: {
                std::string text;
                link.GetLog(text);
                break;
            }
            }
        } catch (const std::exception&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Peer* peer = Peer::instance();
    if (size < 3)
        return 0;
    const bool upgrade = data[0] % 2 == 1;
    const unsigned first = data[0] / 2;
    std::thread server([&] { peer->Serve(data + 3, size - 3, pieceSize(data[1]), pieceSize(data[2])); });
    try {
        if (upgrade)
            upgradeExchanges(*peer, first);
        else
            healthExchanges(*peer, first);
    } catch (const std::exception&) {
        // The link could not be made; the peer still has its connection attempt to end.
    }
    server.join();
    std::error_code ignored;
    std::filesystem::remove(peer->folder / "healthlog.bin", ignored);
    std::filesystem::remove(peer->folder / "dumps.bin", ignored);
    return 0;
}
