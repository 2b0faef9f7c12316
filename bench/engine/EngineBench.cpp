// Measures the road of a result from a loopback sender through CClientEngine's data
// channel, queue, processing thread and a pass-through mode to a view's pending slot,
// and beside it a plain socket copy of the same bytes. Counters: results/s, bytes/s
// and the results dropped because the queue was full.
#include "ClientEngine.h"
#include "VisualizerManager.h"

#include <QApplication>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <corra/containers.h>
#include <corra/io.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <corra/values.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

// Stands in for the control link: every command is a no-op and both ends report loopback. Whatever
// reaches the engine's data channel therefore comes from the socket the benchmark itself opens.
class LoopbackLink : public IEngineLink {
public:
    void Start() override { }
    void Stop() override { }
    void Pause() override { }
    void Resume() override { }
    void EnableData(k64u, kIpAddress, k64u) override { }
    void DisableData(k64u) override { }
    kIpAddress LocalAddress() const override { return kIpAddress_Ipv4(kLoopback); }
    kIpAddress ServerAddress() const override { return kIpAddress_Ipv4(kLoopback); }
};

// A view that never takes anything: every object stays in (and replaces) the pending slot.
class RefusingVisualizer : public QWidget, public kVisualizer {
public:
    using QWidget::QWidget;
    kVisualizerType Type() const override { return kVISUALIZER_TEXT_VIEW; }
    kStatus SetData(void*) override { return kERROR; }
};

class PendingOnlyView : public kMultiView {
public:
    explicit PendingOnlyView(QWidget* parent)
        : visualizer_(new RefusingVisualizer(parent))
    {
    }
    // The view owns both its visualizer and itself, so it has to live on the heap and must not be
    // touched after this call. Deleting the widget also takes it off its Qt parent's child list,
    // so the parent will not delete it a second time.
    kStatus Destroy() override
    {
        delete visualizer_;
        delete this;
        return kOK;
    }
    QWidget* Window() override { return visualizer_; }
    kVisualizer* Visualizer() override { return visualizer_; }
    kStatus SetInfoCallback(kMultiViewInfoCallback) override { return kOK; }

private:
    RefusingVisualizer* visualizer_;
};

// Mode handler that empties the input list from the front, which keeps the order of arrival. An
// item taken off the list belongs to this function until the engine accepts it, so a failed send
// has to dispose of it here. Statuses of zero or below count as failure.
kStatus PassThrough(void*, kPipeEngine engine, void*, kArrayList inputs)
{
    while (kArrayList_Count(inputs) > 0) {
        kObject item = kNULL;
        if (kArrayList_Remove(inputs, 0, &item) <= 0)
            return kERROR;
        // The label is the same string as the display name registered in PassThroughApp(); change
        // one and the other has to follow.
        kData_SetLabel(item, "Output");
        if (kPipeEngine_Send(engine, item) <= 0)
            kData_Dispose(item);
    }
    return kOK;
}

kPipeApp PassThroughApp()
{
    kPipeApp app = kNULL;
    kPipeMode mode = kNULL;
    kPipeApp_Create(&app);
    kPipeApp_Init(app, "Bench");
    kPipeMode_Create(&mode);
    kPipeMode_Init(mode, "PassThrough");
    kPipeMode_SetProcessHandler(mode, PassThrough);
    kPipeMode_AddDisplay(mode, "Output", kVISUALIZER_TEXT_VIEW);
    kPipeApp_AddMode(app, mode);
    return app;
}

// Serializes one result and repeats its bytes `count` times. All copies have the same length,
// which is what lets EngineChannel() find the size of one by division and cut bursts on result
// boundaries.
std::vector<std::uint8_t> Results(kSize payload_bytes, int count)
{
    kResult result = kNULL;
    kResult_Construct(&result, 1, 4, 1);
    kArray1 payload = kNULL;
    kArray1_Construct(&payload, kTYPE_8U, payload_bytes);
    kResult_SetItem(result, 0, payload);
    kMemory memory = kNULL;
    kSerializer serializer = kNULL;
    // The extra 256 bytes leave room for what the serializer writes around the payload.
    kMemory_Construct(&memory, nullptr, payload_bytes + 256);
    kSerializer_Construct(&serializer, memory);
    kSerializer_Write(serializer, result);
    const auto* data = static_cast<const std::uint8_t*>(kMemory_Data(memory));
    // The bytes are copied out here because `data` points into `memory`, which is destroyed just
    // below.
    std::vector<std::uint8_t> one(data, data + kMemory_Length(memory));
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    kData_Dispose(result);
    std::vector<std::uint8_t> all;
    all.reserve(one.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        all.insert(all.end(), one.begin(), one.end());
    return all;
}

// Takes the port in host byte order and returns a connected descriptor that the caller must close,
// or -1 with nothing left open.
int Connect(std::uint32_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(kLoopback);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SendAll(int fd, const std::uint8_t* data, size_t size)
{
    while (size > 0) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return; without it SIGPIPE would end the whole process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

int CountFor(kSize payload_bytes)
{
    // Keeps the payload of one iteration between about 20 and 34 MB at the sizes used: 20000 x 1
    // KiB, 500 x 64 KiB or 32 x 1 MiB.
    return payload_bytes <= 1024 ? 20000 : payload_bytes <= 65536 ? 500 : 32;
}

// Sends `count` results per iteration; with `rate` > 0 paced at that many results per second.
void EngineChannel(benchmark::State& state, double rate)
{
    const kSize payload = static_cast<kSize>(state.range(0));
    const int count = CountFor(payload);
    const auto bytes = Results(payload, count);
    const size_t each = bytes.size() / static_cast<size_t>(count);

    CVisualizerManager views;
    views.SetViewFactory([](kMultiView** view, kVisualizerType, QWidget* parent, unsigned) {
        *view = new PendingOnlyView(parent);
        return kOK;
    });
    // The engine is given the addresses of `views` and `link`, so both are declared before it and
    // thus outlive it when the locals are destroyed in reverse order.
    LoopbackLink link;
    CClientEngine engine;
    engine.Init(&views, PluginPipeApp { PassThroughApp(), nullptr }, &link, nullptr);
    engine.AddChannel(0);
    engine.Start();
    const int fd = Connect(engine.ChannelPort(0));
    if (fd < 0) {
        state.SkipWithError("no connection");
        return;
    }
    // Running total over all iterations, because it is compared with engine counters that are not
    // reset between them.
    k64u done = 0;
    for (auto _ : state) {
        std::thread sender([&] {
            if (rate <= 0) {
                SendAll(fd, bytes.data(), bytes.size());
                return;
            }
            // Bursts of 1 ms worth of results at the given pace.
            const int burst = std::max(1, static_cast<int>(rate / 1000));
            const auto start = std::chrono::steady_clock::now();
            for (int sent = 0; sent < count; sent += burst) {
                const int n = std::min(burst, count - sent);
                SendAll(fd, bytes.data() + static_cast<size_t>(sent) * each, static_cast<size_t>(n) * each);
                // The deadline is counted from `start`, not from the previous burst, so
                // oversleeping does not add up. At 50000/s the first 50 results are due to end at
                // 1000 us, the next 50 at 2000 us.
                std::this_thread::sleep_until(
                    start + std::chrono::microseconds(static_cast<long>((sent + n) * 1e6 / rate)));
            }
        });
        sender.join();
        done += static_cast<k64u>(count);
        // A result counts as finished once it is processed or dropped. Waiting for the sum puts
        // the draining of the queue inside the measured time, not just the sending.
        while (engine.ProcessedResults() + engine.QueueDrops() + engine.StateDrops() < done)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::close(fd);
    // Both rates are based on what was sent, dropped results included, so they should be read
    // together with the "drops" counter.
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["drops"] = static_cast<double>(engine.QueueDrops());
    state.counters["malformed"] = static_cast<double>(engine.MalformedResults());
    // The engine is shut down while the views and the link still exist.
    engine.Stop();
    engine.ClearChannels();
    engine.Reset();
}

void BM_EngineChannel(benchmark::State& state)
{
    EngineChannel(state, 0);
}
void BM_EngineChannelAt50k(benchmark::State& state)
{
    EngineChannel(state, 50000);
}

// The same bytes through a plain loopback socket into a buffer.
void BM_PlainSocket(benchmark::State& state)
{
    const kSize payload = static_cast<kSize>(state.range(0));
    const int count = CountFor(payload);
    const auto bytes = Results(payload, count);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(kLoopback);
    // In and out value: getsockname() needs the buffer size here. The port was left at zero, so
    // the kernel picks a free one and getsockname() reads it back.
    socklen_t length = sizeof(address);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Connecting before accept() on the same thread does not block, since the kernel completes the
    // handshake through the listen backlog.
    const int fd = Connect(ntohs(address.sin_port));
    const int peer = ::accept(listener, nullptr, nullptr);
    std::vector<std::uint8_t> buffer(1 << 20);
    for (auto _ : state) {
        // Sending needs its own thread: the data is far larger than the socket buffers, so send()
        // would block until somebody reads.
        std::thread sender([&] { SendAll(fd, bytes.data(), bytes.size()); });
        size_t received = 0;
        while (received < bytes.size()) {
            const ssize_t n
                = ::recv(peer, buffer.data(), std::min(buffer.size(), bytes.size() - received), 0);
            if (n <= 0)
                break;
            received += static_cast<size_t>(n);
        }
        sender.join();
    }
    ::close(fd);
    ::close(peer);
    ::close(listener);
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Real time is used because much of the work happens on other threads, while the benchmark thread
// mostly waits and its CPU time would say little.
BENCHMARK(BM_EngineChannel)
    ->Arg(1024)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Pacing fixes the length of an iteration at about 0.4 s (20000 results at 50000/s), so two
// iterations are set by hand.
BENCHMARK(BM_EngineChannelAt50k)->Arg(1024)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSocket)
    ->Arg(1024)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which reads the variable when constructed. The final 0 keeps
    // a platform already chosen in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
