// Peak resident size (VmHWM) of the client's event and health channels while a server sends
// each one well-formed result of 96 MiB, followed on the same connection by a result of the
// usual size: the link classes as the client makes them, a fake server for their commands,
// and a sender that streams the result from a 64 KiB buffer so that its own memory does not
// count. Prints the peak before and after each, whether the result after it was taken, and, as
// the yardstick, the rise that the largest results the channels take cost.
//
//   bench_oversize_results [MiB]
#include "CManagementServer.h"
#include "CServer.h"
#include "FakeServer.h"
#include "ResultLimits.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <corra/corra.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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

bool SendAll(int fd, const k8u* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Streams one result of `rows` rows {1001, 0, `value`} to `fd`. False when the channel closed
// the connection.
bool SendResult(int fd, k64s node, k64u rows, k64s value)
{
    const std::vector<k8u> head = ResultHead(node, rows);
    std::vector<k8u> piece(64 * 1024 - 64 * 1024 % 24);
    for (size_t i = 0; i + 24 <= piece.size(); i += 24) {
        const k64s row[3] = { 1001, 0, value };
        std::memcpy(piece.data() + i, row, sizeof(row));
    }
    if (!SendAll(fd, head.data(), head.size()))
        return false;
    for (k64u left = rows * 24; left > 0;) {
        const size_t n = size_t(std::min<k64u>(left, piece.size()));
        if (!SendAll(fd, piece.data(), n))
            return false;
        left -= n;
    }
    return true;
}

// The first value of the array of `result` (disposed of), -1 without one.
k64s FirstValue(kObject result)
{
    k64s value = -1;
    kObject item = result ? kResult_Item(result, 0) : kNULL;
    if (item && kArray2_Length(item, 0) > 0)
        value = *static_cast<const k64s*>(kArray2_At(item, 0, 2));
    kData_Dispose(result);
    return value;
}

bool WaitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

k32u AnnouncedPort(const fake::Request& request)
{
    return request.payload.size() >= 16 ? k32u(fake::Get64(request.payload.data() + 8)) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const k64u mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 96;
    const k64u oversizeRows = (mib << 20) / 24;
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

    // One connection to each channel for the whole run, as a server keeps it.
    const int events = ConnectTo(eventPort);
    const int healths = ConnectTo(healthPort);
    auto eventIs
        = [&](k64s value) { return WaitFor([&] { return FirstValue(server.GetEventResult()) == value; }); };
    auto healthIs = [&](k64s value) {
        return WaitFor([&] { return FirstValue(healthLink.CloneLatestResult(1000)) == value; });
    };
    const char* taken[] = { "NOT taken", "taken" };

    // Results of the usual size first, so the channels' buffers are as in service.
    bool ok = SendResult(events, 0, 3, 1) && eventIs(1) && SendResult(healths, 1000, 21, 1) && healthIs(1);
    const long start = PeakKiB();
    const bool eventOpen = SendResult(events, 0, oversizeRows, 2) && SendResult(events, 0, 3, 3);
    const bool eventTaken = eventOpen && eventIs(3);
    const long afterEvent = PeakKiB();
    const bool healthOpen = SendResult(healths, 1000, oversizeRows, 2) && SendResult(healths, 1000, 21, 3);
    const bool healthTaken = healthOpen && healthIs(3);
    const long afterHealth = PeakKiB();
    // The yardstick: the largest event and health result the channels take.
    const k64u eventRows = limits::RowsWithin(limits::kMaxEventResultSize);
    const k64u healthRows = limits::RowsWithin(limits::kMaxHealthResultSize);
    ok = SendResult(events, 0, eventRows, 4) && eventIs(4) && SendResult(healths, 1000, healthRows, 4)
        && healthIs(4) && ok;
    const long afterLargest = PeakKiB();
    ::close(events);
    ::close(healths);

    std::printf("peak resident size before:                              %ld KiB\n", start);
    std::printf("after a %llu MiB event, then a 3-row event:              %ld KiB (+%ld KiB), the event "
                "after it %s\n",
        static_cast<unsigned long long>(mib), afterEvent, afterEvent - start, taken[eventTaken]);
    std::printf("after a %llu MiB health result, then a 21-row one:       %ld KiB (+%ld KiB), the result "
                "after it %s\n",
        static_cast<unsigned long long>(mib), afterHealth, afterHealth - afterEvent, taken[healthTaken]);
    std::printf("rise over both:                                         %ld KiB\n", afterHealth - start);
    std::printf("yardstick, after the largest event (%llu rows) and health result (%llu rows) taken: %ld KiB "
                "(+%ld KiB)\n",
        static_cast<unsigned long long>(eventRows), static_cast<unsigned long long>(healthRows), afterLargest,
        afterLargest - afterHealth);
    return ok && eventTaken && healthTaken ? 0 : 1;
}
