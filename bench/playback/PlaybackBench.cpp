// Plays generated capture files on 1, 8 and 64 channels to loopback receivers that parse every
// result, and reports messages and bytes per second and the pacing error (how late each message
// left against the time its stamp made it due: median and 99th percentile). Each run also copies
// the same bytes over plain sockets, one sending thread to the same number of receivers, as the
// yardstick for the unpaced case.
#include "CaptureWriter.h"
#include "SimEngine.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <corra/io.h>
#include <corra/net.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <corra/values.h>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

k64u nowUs()
{
    return k64u(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

// A loopback listener that parses every result it receives.
class ParsingReceiver {
public:
    explicit ParsingReceiver(std::atomic<k64u>& total)
        : total_(total)
    {
        kTcp_Construct(&tcp_);
        kTcp_SetCallbacks(tcp_, nullptr, onData, nullptr);
        kIpAddress local = kIpAddress_Ipv4(0x7F000001);
        kTcp_ServerAt(tcp_, this, &local, 0, nullptr);
        kIpAddress bound {};
        kTcp_Address(tcp_, &bound, &port_);
        kSerializer_Construct(&serializer_, tcp_);
        kResult_Create(&result_);
    }
    ~ParsingReceiver()
    {
        kTcp_Destroy(tcp_);
        kObject_Destroy(serializer_);
        kData_Dispose(result_);
    }
    k32u Port() const { return port_; }
    k64u Bytes() { return kTcp_ReadCount(tcp_); }

private:
    static kStatus onData(void* context, kTcp)
    {
        auto* self = static_cast<ParsingReceiver*>(context);
        if (kSUCCESS(kResult_Parse(self->result_, self->serializer_)))
            self->total_++;
        return kOK;
    }
    std::atomic<k64u>& total_;
    kTcp tcp_ = kNULL;
    kSerializer serializer_ = kNULL;
    kResult result_ = kNULL;
    k32u port_ = 0;
};

// Stands between the scheduler and the engine and notes how late each message leaves.
class PacingProbe : public IDataSender {
public:
    PacingProbe(CSimEngine& engine, const std::atomic<k64u>& start)
        : engine_(engine)
        , start_(start)
    {
    }
    kStatus Send(kMsg message, k64u channel) override
    {
        double due = double(kMsg_Stamp(message)->time) * 0.9765625;
        lateness_.push_back(double(nowUs() - start_.load()) - due);
        return engine_.Send(message, channel);
    }
    // The scheduler's path: stored bytes, no rebuild.
    kStatus SendRecorded(const CRecordedMessage& message, k64u channel) override
    {
        double due = double(message.stamp.time) * 0.9765625;
        lateness_.push_back(double(nowUs() - start_.load()) - due);
        return engine_.SendRecorded(message, channel);
    }
    // The scheduler's path for the due messages of one channel: one gathered write.
    kStatus SendBatch(const CRecordedMessage* messages, size_t count, k64u channel) override
    {
        double now = double(nowUs() - start_.load());
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < count; ++i)
            lateness_.push_back(now - double(messages[i].stamp.time) * 0.9765625);
        return engine_.SendBatch(messages, count, channel);
    }
    std::vector<double>& Lateness() { return lateness_; }

private:
    CSimEngine& engine_;
    const std::atomic<k64u>& start_;
    std::mutex mutex_; // channels are sent from several threads
    std::vector<double> lateness_;
};

double percentile(std::vector<double>& values, double share)
{
    if (values.empty())
        return 0;
    size_t at = std::min(values.size() - 1, size_t(share * double(values.size())));
    std::nth_element(values.begin(), values.begin() + long(at), values.end());
    return values[at];
}

// Sends `messages` pieces of `pieceBytes` over `channels` plain loopback sockets from one thread
// to receiving threads that discard them; returns bytes per second.
double plainCopy(int channels, k64u messages, size_t pieceBytes)
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener, channels);
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    std::vector<int> senders(static_cast<size_t>(channels));
    std::vector<std::thread> readers;
    const k64u perChannel = k64u(pieceBytes) * messages;
    for (int i = 0; i < channels; ++i) {
        senders[size_t(i)] = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(senders[size_t(i)], reinterpret_cast<sockaddr*>(&address), sizeof(address));
        int peer = ::accept(listener, nullptr, nullptr);
        readers.emplace_back([peer, perChannel] {
            std::vector<char> buffer(1 << 20);
            k64u got = 0;
            while (got < perChannel) {
                ssize_t n = ::recv(peer, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    break;
                got += k64u(n);
            }
            ::close(peer);
        });
    }
    std::vector<char> piece(pieceBytes, 'x');
    auto begin = Clock::now();
    for (k64u m = 0; m < messages; ++m)
        for (int fd : senders) {
            size_t sent = 0;
            while (sent < piece.size()) {
                ssize_t n = ::send(fd, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
        }
    for (auto& reader : readers)
        reader.join();
    double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    for (int fd : senders)
        ::close(fd);
    ::close(listener);
    return double(perChannel) * channels / seconds;
}

// One playback run: `channels` files of `messages` results of `bytes` bytes, `interval_us` apart.
void playback(benchmark::State& state, int channels, k64u messages, k64u interval_us, size_t bytes)
{
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() / ("bench-playback-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::string file = (folder / "stream.kdat").string();
    capture::WriteStream(file, messages, interval_us, bytes);
    size_t resultBytes = 0;
    {
        // The serialised size of one result, for the plain copy.
        kMemory memory = kNULL;
        kSerializer serializer = kNULL;
        kMemory_Construct(&memory, nullptr, 0);
        kSerializer_Construct(&serializer, memory);
        kResult result = capture::MakeResult(1, 0, bytes);
        kSerializer_Write(serializer, result);
        resultBytes = kMemory_Length(memory);
        kData_Dispose(result);
        kObject_Destroy(serializer);
        kObject_Destroy(memory);
    }

    for (auto _ : state) {
        std::atomic<k64u> start { 0 };
        std::atomic<bool> armed { false };
        SimEngineOptions options;
        options.programFolder = folder.string();
        options.clock = [&] {
            k64u now = nowUs();
            // The first reading after arming is the one Run starts the playback clock with.
            if (armed.exchange(false))
                start = now;
            return now;
        };
        auto engine = std::make_unique<CSimEngine>(options);
        PacingProbe probe(*engine, start);
        probe.Lateness().reserve(size_t(messages) * size_t(channels));
        engine->Scheduler().SetSender(&probe);

        std::atomic<k64u> received { 0 };
        std::vector<std::unique_ptr<ParsingReceiver>> receivers;
        for (int c = 0; c < channels; ++c) {
            receivers.push_back(std::make_unique<ParsingReceiver>(received));
            engine->SetChannelAddress(k64u(c), 0x7F000001, receivers.back()->Port());
            engine->AddChannel(k64u(c), file);
        }
        const k64u expected = messages * k64u(channels);
        armed = true;
        auto begin = Clock::now();
        engine->StartServer();
        while (received.load() < expected && Clock::now() - begin < std::chrono::seconds(120))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(seconds);
        engine->StopServer();

        k64u bytesIn = 0;
        for (auto& receiver : receivers)
            bytesIn += receiver->Bytes();
        auto& late = probe.Lateness();
        state.counters["msgs_per_s"] = double(received.load()) / seconds;
        state.counters["bytes_per_s"] = double(bytesIn) / seconds;
        state.counters["pace_p50_us"] = percentile(late, 0.5);
        state.counters["pace_p99_us"] = percentile(late, 0.99);
        state.counters["lost"] = double(expected - received.load());
        double plain = plainCopy(channels, messages, resultBytes);
        state.counters["plain_bytes_per_s"] = plain;
        state.counters["vs_plain"] = double(bytesIn) / seconds / plain;
        receivers.clear();
        engine.reset();
    }
    fs::remove_all(folder);
}

// Paced: 1,000 messages per second per channel for two seconds.
void BM_PacedPlayback(benchmark::State& state)
{
    playback(state, int(state.range(0)), 2000, 1000, 1024);
}
BENCHMARK(BM_PacedPlayback)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->Arg(128)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Unpaced: every stamp 0, so the scheduler sends as fast as the channel takes them.
void BM_UnpacedPlayback1MiB(benchmark::State& state)
{
    playback(state, 1, 256, 0, 1 << 20);
}
BENCHMARK(BM_UnpacedPlayback1MiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
