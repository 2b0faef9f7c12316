// Peak resident size (VmHWM) of the client's event and health channels while a server sends
// each one well-formed result of 96 MiB: the link classes as the client makes them, a fake
// server for their commands, and a sender that streams the result from a 64 KiB buffer so
// that its own memory does not count. Prints the peak before and after each result.
//
//   bench_oversize_results [MiB]
#include "CManagementServer.h"
#include "CServer.h"
#include "FakeServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <corra/corra.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr k32u kLoopback = 0x7F000001;

long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

template <class T> void Put(std::vector<k8u>& bytes, T value)
{
    const auto* p = reinterpret_cast<const k8u*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}

// The bytes of a result {id 1001, attribute 0 = node, one kArray2 of `rows` x 3 64-bit values}
// up to the array's values, which the caller streams.
std::vector<k8u> ResultHead(k64s node, k64u rows)
{
    const k64u values = rows * 3 * 8;
    const k64u arrayPayload = 4 + 8 + 16 + values;
    const k64u resultPayload = 4 + 8 + 4 + 8 + 4 + 16 + arrayPayload;
    std::vector<k8u> bytes;
    Put<k16u>(bytes, 0x4F6B);
    Put<k16u>(bytes, 1);
    Put<k32u>(bytes, kTYPE_RESULT);
    Put<k64u>(bytes, resultPayload);
    Put<k32u>(bytes, 0); // label
    Put<k64s>(bytes, 1001);
    Put<k32u>(bytes, 1);
    Put<k64s>(bytes, node);
    Put<k32u>(bytes, 1);
    Put<k16u>(bytes, 0x4F6B);
    Put<k16u>(bytes, 1);
    Put<k32u>(bytes, kTYPE_ARRAY2);
    Put<k64u>(bytes, arrayPayload);
    Put<k32u>(bytes, 0); // label
    Put<k32u>(bytes, kTYPE_64S);
    Put<k32u>(bytes, 8);
    Put<k64u>(bytes, rows);
    Put<k64u>(bytes, 3);
    return bytes;
}

int ConnectTo(k32u port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(kLoopback);
    address.sin_port = htons(std::uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

// Streams one result of `mib` MiB of values to `port`; stops when the channel closes the
// connection. Returns the bytes sent, then waits until the channel has closed it or 3 s
// have passed since the last byte.
k64u SendResult(k32u port, k64s node, k64u mib)
{
    const k64u rows = (mib << 20) / 24;
    const std::vector<k8u> head = ResultHead(node, rows);
    std::vector<k8u> piece(64 * 1024);
    for (size_t i = 0; i + 8 <= piece.size(); i += 8) {
        const k64s value = 1001;
        std::memcpy(piece.data() + i, &value, 8);
    }
    const int fd = ConnectTo(port);
    k64u sent = 0;
    auto sendAll = [&](const k8u* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
            sent += k64u(n);
        }
        return true;
    };
    bool open = sendAll(head.data(), head.size());
    for (k64u left = rows * 24; open && left > 0;) {
        const size_t n = size_t(std::min<k64u>(left, piece.size()));
        open = sendAll(piece.data(), n);
        left -= n;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        pollfd waiting { fd, POLLIN, 0 };
        if (::poll(&waiting, 1, 50) > 0) {
            char byte = 0;
            if (::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0)
                break;
        }
    }
    ::close(fd);
    return sent;
}

k32u AnnouncedPort(const fake::Request& request)
{
    return request.payload.size() >= 16 ? k32u(fake::Get64(request.payload.data() + 8)) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const k64u mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 96;
    fake::FakeServer control;
    fake::FakeServer health;
    std::atomic<k32u> eventPort { 0 }, healthPort { 0 };
    control.On(kCmdStartEvent, [&](const fake::Request& r) {
        eventPort = AnnouncedPort(r);
        return fake::Reply(r.id, 1);
    });
    health.On(kHealthCmdStart, [&](const fake::Request& r) {
        healthPort = AnnouncedPort(r);
        return fake::Reply(r.id, 1);
    });
    CServer::Options options;
    options.port = control.Port();
    CServer server(kIpAddress_Ipv4(kLoopback), options);
    server.StartEvent();
    CManagementServer::Options healthOptions;
    healthOptions.port = health.Port();
    CManagementServer healthLink(kIpAddress_Ipv4(kLoopback), healthOptions);
    healthLink.SetNodes({ 1000 });
    healthLink.Start();

    // A result of the usual size first, so the channels' buffers are as in service.
    SendResult(eventPort, 0, 0);
    SendResult(healthPort, 1000, 0);
    const long start = PeakKiB();
    const k64u eventSent = SendResult(eventPort, 0, mib);
    const long afterEvent = PeakKiB();
    const k64u healthSent = SendResult(healthPort, 1000, mib);
    const long afterHealth = PeakKiB();
    std::printf("peak resident size before:             %ld KiB\n", start);
    std::printf("after a %llu MiB event  (%llu bytes sent):  %ld KiB (+%ld KiB)\n",
        static_cast<unsigned long long>(mib), static_cast<unsigned long long>(eventSent), afterEvent,
        afterEvent - start);
    std::printf("after a %llu MiB health result (%llu bytes sent): %ld KiB (+%ld KiB)\n",
        static_cast<unsigned long long>(mib), static_cast<unsigned long long>(healthSent), afterHealth,
        afterHealth - afterEvent);
    std::printf("rise over both: %ld KiB\n", afterHealth - start);
    return 0;
}
