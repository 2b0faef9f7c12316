// Slow links at both ends of the control port, every case at once (each on its own server), so
// that the run takes about as long as its slowest transfer (a few minutes):
//
//   replies  The simulator's own Backup and ReadFile replies of `size` KiB (default 1024) read by
//            a client through an 8 KiB receive window at 24, 17, 16, 15, 14 and 8 KiB/s: served
//            whole, or cut by the server, and when; and a Backup of 640 KiB read at 24 KiB/s.
//   uploads  The client's Restore and WriteFile of `size` KiB read by a server through an 8 KiB
//            receive window at 17, 16, 15, 14 and 8 KiB/s: served, or cut by the client, and
//            when; with the client's own time-outs, and with time-outs of 5 s (the server's grace).
//   never    A client that never reads a Backup or a ReadFile reply of 2 MiB, with the system's
//            receive window and an 8 KiB one: how long it holds the port before the client
//            waiting behind it is answered.
//
// Usage: bench_slow_links [size KiB]
// The figures are times on the wall clock of transfers paced to a schedule, so the build type
// matters little; print the machine's load with them.
#include "CServer.h"
#include "ExchangeBound.h"
#include "ServerManager.h"
#include "SimEngine.h"
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace morlet_test;
constexpr int kWindow = 8 * 1024;

const char* const kMorletXml = "<Morlet><Version>1</Version><Loop>0</Loop><ManualPlayback>0</ManualPlayback>"
                               "<ResumeRestarts>0</ResumeRestarts><OutputMode>1</OutputMode>"
                               "<StorageDir>storage</StorageDir><IsQuorvel>0</IsQuorvel>"
                               "<Modes><Mode><Name>Free</Name></Mode></Modes></Morlet>";

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

// A simulator on a free control port, its storage holding "capture.bin" of `size` bytes.
class Simulator {
public:
    explicit Simulator(size_t size)
    {
        std::ofstream(dir_.File("Morlet.xml")) << kMorletXml;
        std::filesystem::create_directories(dir_.File("storage"));
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + i / 4096);
        std::ofstream(dir_.File("storage/capture.bin"), std::ios::binary)
            .write(bytes.data(), std::streamsize(bytes.size()));
        CSimEngine::Options options;
        options.programFolder = dir_.Path();
        options.consumerPort = 0;
        engine_ = std::make_unique<CSimEngine>(options);
        if (ServerManager_Construct(&manager_, engine_.get(), nullptr, 0) == kOK)
            CommandServer_WaitReady(ServerManager_CommandServer(manager_), 5000000, &port_);
    }
    ~Simulator()
    {
        if (manager_)
            ServerManager_Destroy(manager_);
    }
    k32u Port() const { return port_; }

private:
    TempDir dir_;
    std::unique_ptr<CSimEngine> engine_;
    ServerManager manager_ = nullptr;
    k32u port_ = 0;
};

std::vector<uint8_t> requestFor(k64u command)
{
    Bytes name;
    if (command == kCmdReadFile)
        name.Text("capture.bin", 64);
    return Request(command, name);
}

struct Outcome {
    bool served = false;
    double seconds = 0;
    size_t bytes = 0;
};

Outcome readReply(k64u command, size_t size, size_t rate_Bps)
{
    Simulator simulator(size);
    RawClient client(simulator.Port(), kWindow);
    Outcome outcome;
    if (!client.Send(requestFor(command)))
        return outcome;
    uint64_t head[4] = {};
    if (!client.Read(head, sizeof(head), 10000ms) || head[2] != 1)
        return outcome;
    const auto cap = std::chrono::milliseconds(head[3] * 2000 / rate_Bps + 60000);
    const PacedRead read = ReadPaced(client, head[3], 4096, rate_Bps, cap);
    outcome.served = !read.closed && read.got == head[3];
    outcome.seconds = std::chrono::duration<double>(read.took).count();
    outcome.bytes = read.got;
    return outcome;
}

Outcome neverRead(k64u command, size_t size, int window)
{
    Simulator simulator(size);
    RawClient slow(simulator.Port(), window);
    Outcome outcome;
    if (!slow.Send(requestFor(command)))
        return outcome;
    RawClient waiting(simulator.Port());
    waiting.Send(Request(kCmdGetVersion));
    uint64_t head[4] = {};
    if (!slow.Read(head, sizeof(head), 10000ms))
        return outcome;
    const auto start = Clock::now();
    Reply reply;
    outcome.served = waiting.ReadReply(reply, 120000ms) && reply.status == 1;
    outcome.seconds = secondsSince(start);
    return outcome;
}

// A control server that answers ListDevices with no device and reads a WriteFile's or a
// Restore's payload through an 8 KiB window at `rate_Bps`, then answers it.
class SlowReadingServer {
public:
    explicit SlowReadingServer(size_t rate_Bps)
        : rate_(rate_Bps)
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &kWindow, sizeof(kWindow));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listen_, 1);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~SlowReadingServer()
    {
        ::shutdown(listen_, SHUT_RDWR);
        if (peer_ >= 0)
            ::shutdown(peer_, SHUT_RDWR);
        thread_.join();
        if (peer_ >= 0)
            ::close(peer_);
        ::close(listen_);
    }
    k32u Port() const { return port_; }

private:
    bool readAll(void* data, size_t size)
    {
        return size == 0 || ::recv(peer_, data, size, MSG_WAITALL) == ssize_t(size);
    }
    void serve()
    {
        peer_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        std::vector<char> piece(4096);
        for (;;) {
            k64u head[2] = {};
            if (peer_ < 0 || !readAll(head, sizeof(head)) || head[0] < 16)
                return;
            k64u left = head[0] - 16;
            // The fields before the payload come at once; the payload at the rate.
            const k64u fields = head[1] == kCmdWriteFile ? 72 : head[1] == kCmdRestore ? 8 : left;
            std::vector<char> front(size_t(std::min(fields, left)));
            if (!readAll(front.data(), front.size()))
                return;
            left -= front.size();
            const auto pause = std::chrono::microseconds(piece.size() * 1000000 / rate_);
            auto next = Clock::now();
            while (left > 0) {
                std::this_thread::sleep_until(next += pause);
                const size_t n = size_t(std::min<k64u>(left, piece.size()));
                if (!readAll(piece.data(), n))
                    return;
                left -= n;
            }
            const k64u listed[4] = { 32, head[1], 1, 0 };
            const k64u done[3] = { 24, head[1], 1 };
            const bool list = head[1] == kCmdListDevices;
            ::send(peer_, list ? static_cast<const void*>(listed) : done, list ? 32 : 24, MSG_NOSIGNAL);
        }
    }
    size_t rate_;
    int listen_ = -1;
    int peer_ = -1;
    k32u port_ = 0;
    std::thread thread_;
};

Outcome upload(k64u command, size_t size, size_t rate_Bps, k64s timeout_us)
{
    SlowReadingServer server(rate_Bps);
    CServer::Options options;
    options.port = server.Port();
    if (timeout_us > 0)
        options.commandTimeout_us = options.transferTimeout_us = timeout_us;
    Outcome outcome;
    const std::vector<char> data(size, 'u');
    TempDir dir;
    const std::string package = dir.File("package.bin");
    std::ofstream(package, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    const auto start = Clock::now();
    try {
        CServer link(kIpAddress_Ipv4(0x7F000001), options);
        if (command == kCmdRestore)
            link.Restore(package);
        else
            link.WriteFile("capture.bin", data.data(), data.size());
        outcome.served = true;
    } catch (const std::exception&) {
    }
    outcome.seconds = secondsSince(start);
    return outcome;
}

const char* nameOf(k64u command)
{
    switch (command) {
    case kCmdBackup:
        return "Backup";
    case kCmdReadFile:
        return "ReadFile";
    case kCmdRestore:
        return "Restore";
    case kCmdWriteFile:
        return "WriteFile";
    default:
        return "?";
    }
}

} // namespace

int main(int argc, char** argv)
{
    size_t size_kib = 1024;
    if (argc > 1) {
        char* end = nullptr;
        const unsigned long long given = std::strtoull(argv[1], &end, 10);
        if (end == argv[1] || *end != '\0' || given == 0 || given > 1024 * 1024) {
            std::fprintf(stderr, "usage: %s [transfer size in KiB, 1 to 1048576]\n", argv[0]);
            return 2;
        }
        size_kib = size_t(given);
    }
    const size_t size = size_kib * 1024;
    std::printf("load before: %s\n", loadAverage().c_str());
    std::printf("server grace %.1f s, transfer rate %llu KiB/s, command rate %llu KiB/s, window %d KiB\n",
        ExchangeBound::kServerGrace_us / 1e6,
        (unsigned long long)(ExchangeBound::kTransferMinRate_Bps / 1024),
        (unsigned long long)(ExchangeBound::kCommandMinRate_Bps / 1024), kWindow / 1024);
    std::mutex lock;
    std::map<std::string, std::string> rows;
    std::vector<std::thread> runs;
    auto note = [&](const std::string& key, const Outcome& outcome, size_t bytes) {
        char text[160];
        std::snprintf(text, sizeof(text), "%-6s after %6.1f s (%zu KiB)", outcome.served ? "served" : "CUT",
            outcome.seconds, bytes / 1024);
        std::lock_guard<std::mutex> guard(lock);
        rows[key] = text;
    };
    const size_t rates[] = { 24, 17, 16, 15, 14, 8 };
    for (k64u command : { k64u(kCmdBackup), k64u(kCmdReadFile) }) {
        for (size_t rate : rates) {
            runs.emplace_back([&, command, rate] {
                char key[96];
                std::snprintf(key, sizeof(key), "1 replies %-9s %zu KiB at %2zu KiB/s", nameOf(command),
                    size / 1024, rate);
                const Outcome outcome = readReply(command, size, rate * 1024);
                note(key, outcome, outcome.bytes);
            });
        }
    }
    runs.emplace_back([&] {
        const Outcome outcome = readReply(kCmdBackup, 640 * 1024, 24 * 1024);
        note("1 replies Backup    640 KiB at 24 KiB/s", outcome, outcome.bytes);
    });
    for (k64s timeout_us : { k64s(0), k64s(5000000) }) {
        for (k64u command : { k64u(kCmdRestore), k64u(kCmdWriteFile) }) {
            for (size_t rate : { 17, 16, 15, 14, 8 }) {
                runs.emplace_back([&, timeout_us, command, rate] {
                    char key[128];
                    std::snprintf(key, sizeof(key),
                        "2 uploads %-9s %zu KiB at %2zu KiB/s, client time-outs %s", nameOf(command),
                        size / 1024, rate, timeout_us ? "5 s" : "default");
                    note(key, upload(command, size, rate * 1024, timeout_us), size);
                });
            }
        }
    }
    for (k64u command : { k64u(kCmdBackup), k64u(kCmdReadFile) }) {
        for (int window : { 0, kWindow }) {
            runs.emplace_back([&, command, window] {
                char key[128];
                std::snprintf(key, sizeof(key), "3 never   %-9s 2048 KiB, window %s: next client answered",
                    nameOf(command), window ? "8 KiB" : "system's");
                note(key, neverRead(command, 2u << 20, window), 0);
            });
        }
    }
    for (std::thread& run : runs)
        run.join();
    for (const auto& [key, text] : rows)
        std::printf("%-72s %s\n", key.c_str() + 2, text.c_str());
    std::printf("load after: %s\n", loadAverage().c_str());
    return 0;
}
