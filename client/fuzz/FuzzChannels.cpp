// Feeds arbitrary bytes to the client's three receiving channels as the server would send them,
// through their real handlers and the serializer's socket paths (buffer growth as a payload
// arrives, passing over objects of unknown type, a stream left out of step): a data channel of
// the engine, the event channel of the control link and the health link's channel. Each input
// is one connection to the chosen channel, its bytes arriving in pieces of sizes the input
// chooses. The channels must take what parses, drop what does not, read past a result over the
// channel's limit and go on with the next, close a peer whose stream is out of step, and never
// crash, leak or hang. The engine runs a mode that hands every item of a
// result on to the displays, as a plug-in's view mode does, so what the data channel queues is
// processed too (the engine's processing thread, the pipe engine's call, the output record), and
// each input waits until its results have been processed.
//
// Input: byte 0 chooses the channel (data, event, health), bytes 1 and 2 the piece sizes (used
// in turn: a byte below 128 gives 1 to 128 bytes, one above gives 1 to 128 KiB), the rest is
// what the server sends.
#include "CManagementServer.h"
#include "CServer.h"
#include "ClientEngine.h"
#include "FakeServer.h"
#include "WireProtocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <corra/corra.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr k32u kLoopback = 0x7F000001;

// The engine's view of the control link: channels are announced to nobody; their ports are kept.
class ChannelLink : public IEngineLink {
public:
    void Start() override { }
    void Stop() override { }
    void Pause() override { }
    void Resume() override { }
    void EnableData(k64u, kIpAddress, k64u port) override { port_ = k32u(port); }
    void DisableData(k64u) override { }
    kIpAddress LocalAddress() const override { return kIpAddress_Ipv4(kLoopback); }
    kIpAddress ServerAddress() const override { return kIpAddress_Ipv4(kLoopback); }
    k32u Port() const { return port_; }

private:
    k32u port_ = 0;
};

// The listening port a connect-back request announces: address (8 bytes), then the port.
k32u announcedPort(const fake::Request& request)
{
    return request.payload.size() >= 16 ? k32u(fake::Get64(request.payload.data() + 8)) : 0;
}

// The mode's process handler: a clone of every data item of each result goes to the displays,
// and a line of text says what the result held.
kStatus passOnItems(void*, kPipeEngine engine, void*, kArrayList inputs)
{
    const kSize count = kArrayList_Count(inputs);
    for (kSize i = 0; i < count; ++i) {
        kResult result = *static_cast<kResult*>(kArrayList_At(inputs, i));
        const kSize items = kResult_ItemCount(result);
        for (kSize j = 0; j < items; ++j) {
            kObject item = kResult_Item(result, j);
            kObject clone = kNULL;
            if (!item || !kObject_Is(item, kTYPE_DATA) || kData_Clone(&clone, item) <= 0)
                continue;
            if (kPipeEngine_Send(engine, clone) <= 0)
                kData_Dispose(clone);
        }
        char text[64];
        std::snprintf(text, sizeof(text), "result %lld: %zu items",
            static_cast<long long>(kResult_Id(result)), static_cast<size_t>(items));
        kPipeEngine_SendText(engine, text);
    }
    return kOK;
}

constexpr const char* kModeName = "Pass on";

kPipeApp passOnApp()
{
    kPipeApp app = kNULL;
    kPipeMode mode = kNULL;
    if (kPipeApp_Create(&app) <= 0 || kPipeApp_Init(app, "Fuzz") <= 0 || kPipeMode_Create(&mode) <= 0
        || kPipeMode_Init(mode, kModeName) <= 0 || kPipeMode_SetProcessHandler(mode, passOnItems) <= 0
        || kPipeApp_AddMode(app, mode) <= 0)
        std::abort();
    return app;
}

struct Channels {
    ChannelLink link;
    CClientEngine engine;
    fake::FakeServer control;
    fake::FakeServer health;
    std::unique_ptr<CServer> server;
    std::unique_ptr<CManagementServer> healthLink;
    std::atomic<k32u> eventPort { 0 }, healthPort { 0 };

    Channels()
    {
        engine.Init(nullptr, PluginPipeApp { passOnApp(), nullptr }, &link, nullptr);
        if (engine.SetPipeMode(kModeName) <= 0)
            std::abort();
        engine.AddChannel(0);
        engine.Start(); // results are processed, not dropped for a stopped engine

        control.On(kCmdStartEvent, [this](const fake::Request& request) {
            eventPort = announcedPort(request);
            return fake::Reply(request.id, wire::kStatusOk);
        });
        CServer::Options options;
        options.port = control.Port();
        server = std::make_unique<CServer>(kIpAddress_Ipv4(kLoopback), options);
        server->StartEvent();

        health.On(kHealthCmdStart, [this](const fake::Request& request) {
            healthPort = announcedPort(request);
            return fake::Reply(request.id, wire::kStatusOk);
        });
        CManagementServer::Options healthOptions;
        healthOptions.port = health.Port();
        healthLink = std::make_unique<CManagementServer>(kIpAddress_Ipv4(kLoopback), healthOptions);
        // Results are kept for listed nodes only: list the small ids, so the store is reached.
        std::vector<k64u> nodes(1024);
        for (k64u id = 0; id < nodes.size(); ++id)
            nodes[id] = id;
        healthLink->SetNodes(nodes);
        healthLink->Start();
        if (!link.Port() || !eventPort || !healthPort)
            std::abort();
    }
};

int connectTo(k32u port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(kLoopback);
    address.sin_port = htons(std::uint16_t(port));
    // A channel serves one peer at a time: the previous one may still be leaving.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::abort();
}

size_t pieceSize(uint8_t choice)
{
    return choice < 128 ? size_t(choice) + 1 : (size_t(choice) - 127) * 1024;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Channels* channels = new Channels; // lives for the whole run
    if (size < 3)
        return 0;
    const k32u ports[] = { channels->link.Port(), channels->eventPort, channels->healthPort };
    const int fd = connectTo(ports[data[0] % 3]);
    const size_t pieces[] = { pieceSize(data[1]), pieceSize(data[2]) };
    size_t at = 3;
    for (int turn = 0; at < size; turn ^= 1) {
        const size_t piece = std::min(size - at, pieces[turn]);
        size_t sent = 0;
        while (sent < piece) {
            const ssize_t n = ::send(fd, data + at + sent, piece - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // the channel closed the connection (out of step)
            sent += size_t(n);
        }
        if (sent < piece)
            break;
        at += piece;
        std::this_thread::yield(); // give the channel a chance to read the piece alone
    }
    // The channel has read everything when it closes its side after the end of the stream.
    ::shutdown(fd, SHUT_WR);
    char scratch[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd p { fd, POLLIN, 0 };
        const int ready = ::poll(&p, 1, 1000);
        if (ready < 0 && errno == EINTR)
            continue; // libFuzzer's timer
        if (ready == 0 && std::chrono::steady_clock::now() < deadline)
            continue;
        if (ready <= 0)
            std::abort(); // the channel never finished reading (libFuzzer's time-out comes first)
        if (::recv(fd, scratch, sizeof(scratch), 0) <= 0)
            break;
    }
    ::close(fd);
    // What the data channel queued is processed before the next input, so each input's coverage
    // is its own (libFuzzer's time-out ends a processing thread that never drains the queue).
    while (channels->engine.QueuedResults() > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    return 0;
}
