// Measures two costs of the simulator's control service, each beside a yardstick:
//
//   backup  Peak resident memory while the control port answers Backup of a storage folder of
//           `storage` MiB (default 200), against the package's own size. The reply is read in
//           small pieces and dropped, so the client adds nothing to the peak.
//   addfile Latency of GetMode over the control port while the dialog adds a data file of
//           `file` MiB (default 60), against GetMode's latency with nothing else going on.
//
// Usage: bench_morlet_service [backup|addfile|all] [storage MiB] [file MiB]
// Run it from a Release build; the figures depend on the machine's load, so print it with them.
#include "CaptureWriter.h"
#include "ServerManager.h"
#include "SimEngine.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr k64u kMiB = k64u(1) << 20;

const char* const kMorletXml = "<Morlet><Version>1</Version><Loop>0</Loop><ManualPlayback>0</ManualPlayback>"
                               "<ResumeRestarts>0</ResumeRestarts><OutputMode>1</OutputMode>"
                               "<StorageDir>storage</StorageDir><IsQuorvel>0</IsQuorvel>"
                               "<Modes><Mode><Name>Free</Name></Mode></Modes></Morlet>";

// kB figures of /proc/self/status.
long statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    }
    return -1;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

// The control client over a plain socket.
class Client {
public:
    explicit Client(k32u port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            std::perror("connect");
            std::exit(1);
        }
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    ~Client() { ::close(fd_); }

    void Send(k64u id)
    {
        k64u request[2] = { 16, id };
        sendAll(request, sizeof(request));
    }
    // Reads one reply, keeping at most `keep` bytes of it; returns its status (and size).
    k64s Receive(k64u& size, std::vector<k8u>* kept = nullptr)
    {
        k64u head[3] = {};
        readAll(head, sizeof(head));
        size = head[0];
        k64u left = size - sizeof(head);
        std::vector<k8u> piece(64 * 1024);
        while (left > 0) {
            size_t n = size_t(std::min<k64u>(left, piece.size()));
            readAll(piece.data(), n);
            if (kept && kept->size() < 64)
                kept->insert(kept->end(), piece.begin(), piece.begin() + long(std::min<size_t>(n, 64)));
            left -= n;
        }
        return k64s(head[2]);
    }

private:
    void sendAll(const void* data, size_t size)
    {
        auto* at = static_cast<const k8u*>(data);
        while (size > 0) {
            ssize_t n = ::send(fd_, at, size, MSG_NOSIGNAL);
            if (n <= 0) {
                std::perror("send");
                std::exit(1);
            }
            at += n;
            size -= size_t(n);
        }
    }
    void readAll(void* data, size_t size)
    {
        auto* at = static_cast<k8u*>(data);
        while (size > 0) {
            ssize_t n = ::recv(fd_, at, size, 0);
            if (n <= 0) {
                std::perror("recv");
                std::exit(1);
            }
            at += n;
            size -= size_t(n);
        }
    }
    int fd_ = -1;
};

struct Service {
    explicit Service(const std::string& folder)
    {
        std::ofstream(folder + "/Morlet.xml") << kMorletXml;
        CSimEngine::Options options;
        options.programFolder = folder;
        options.consumerPort = 0;
        engine = std::make_unique<CSimEngine>(options);
        if (!kSUCCESS(ServerManager_Construct(&manager, engine.get(), nullptr, 0))
            || !kSUCCESS(CommandServer_WaitReady(ServerManager_CommandServer(manager), 5000000, &port))) {
            std::fprintf(stderr, "The control server did not start.\n");
            std::exit(1);
        }
    }
    ~Service()
    {
        ServerManager_Destroy(manager);
        engine.reset();
    }
    std::unique_ptr<CSimEngine> engine;
    ServerManager manager = nullptr;
    k32u port = 0;
};

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void benchBackup(const std::string& folder, k64u storage_MiB)
{
    Service service(folder);
    const std::string storage = folder + "/storage";
    std::filesystem::create_directories(storage);
    // Eight files of equal size, written in small pieces so writing them costs no memory.
    std::vector<char> block(kMiB);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char(i * 131 + 7);
    const k64u files = 8;
    for (k64u f = 0; f < files; ++f) {
        std::ofstream out(storage + "/data" + std::to_string(f) + ".bin", std::ios::binary);
        for (k64u m = 0; m < storage_MiB / files; ++m)
            out.write(block.data(), std::streamsize(block.size()));
    }
    Client client(service.port);
    // Two Backups in turn: the first from a process that never held a package, the second after
    // the allocator has seen one.
    for (int round = 1; round <= 2; ++round) {
        std::ofstream("/proc/self/clear_refs") << "5"; // resets VmHWM to the current VmRSS
        const long before_kb = statusKb("VmRSS");
        const std::string load = loadAverage();
        auto begin = Clock::now();
        k64u size = 0;
        client.Send(kCmdBackup);
        k64s status = client.Receive(size);
        auto took = Clock::now() - begin;
        const long peak_kb = statusKb("VmHWM");
        const double package_MiB = double(size - 32) / double(kMiB);
        const double rise_MiB = double(peak_kb - before_kb) / 1024.0;
        std::printf("backup %d: storage %llu MiB, status %lld, package %.1f MiB, %.0f ms; resident before "
                    "%.1f MiB, peak %.1f MiB, rise %.1f MiB = %.2f x the package (load %s)\n",
            round, (unsigned long long)storage_MiB, (long long)status, package_MiB, ms(took),
            before_kb / 1024.0, peak_kb / 1024.0, rise_MiB, rise_MiB / package_MiB, load.c_str());
    }
}

struct Latencies {
    std::vector<double> ms;
    double Max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    double Median()
    {
        if (ms.empty())
            return 0;
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    }
};

double getMode(Client& client)
{
    auto begin = Clock::now();
    client.Send(kCmdGetMode);
    k64u size = 0;
    client.Receive(size);
    return ms(Clock::now() - begin);
}

void benchAddFile(const std::string& folder, k64u file_MiB)
{
    Service service(folder);
    const std::string path = folder + "/large.kdat";
    capture::WriteStream(path, file_MiB, 10000, size_t(kMiB - 256));
    Client client(service.port);

    Latencies idle;
    for (int i = 0; i < 200; ++i)
        idle.ms.push_back(getMode(client));

    const std::string load = loadAverage();
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> adding { true };
        double add_ms = 0;
        std::thread dialog([&] {
            auto begin = Clock::now();
            service.engine->AddChannel(0, path);
            add_ms = ms(Clock::now() - begin);
            adding = false;
        });
        Latencies during;
        while (adding)
            during.ms.push_back(getMode(client));
        dialog.join();
        std::printf("addfile: %llu MiB file added in %.0f ms; GetMode meanwhile: %zu answered, max %.1f ms, "
                    "median %.2f ms\n",
            (unsigned long long)file_MiB, add_ms, during.ms.size(), during.Max(), during.Median());
        service.engine->RemovePlayer(0);
    }
    std::printf("addfile: yardstick, GetMode with nothing else going on: max %.2f ms, median %.2f ms "
                "(load %s)\n",
        idle.Max(), idle.Median(), load.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "all";
    const k64u storage_MiB = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200;
    const k64u file_MiB = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 60;
    const auto folder
        = std::filesystem::temp_directory_path() / ("morlet-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    if (what == "backup" || what == "all")
        benchBackup(folder.string(), storage_MiB);
    if (what == "addfile" || what == "all")
        benchAddFile(folder.string(), file_MiB);
    std::filesystem::remove_all(folder);
    return 0;
}
