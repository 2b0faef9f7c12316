// Goals: a 2048-point profile result encodes in < 1 us and parses in < 3 us; large arrays move at
// no less than half the rate of memcpy (memory) or of a plain socket copy (loopback).
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <corra/corra.h>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The fill loop casts each index to k16s, so a count above 32768 would push the first coordinate
// out of range.
constexpr kSize kProfilePoints = 2048;
constexpr kSize kImageSide = 2048; // 4 MiB of 8-bit pixels

// The caller owns the returned result. The two arrays are not released here: once set as items
// they are reached through the result, and the benchmark bodies give up the whole with one
// kData_Dispose.
kResult makeProfileResult()
{
    kResult result = nullptr;
    kResult_Construct(&result, 1, 6, 2);
    kArray1 stamp = nullptr;
    kArray1_Construct(&stamp, kTYPE_STAMP, 1);
    kArray1 profile = nullptr;
    kArray1_Construct(&profile, kTYPE_POINT16S, kProfilePoints);
    auto* points = static_cast<kPoint16s*>(kArray1_Data(profile));
    // The remainder keeps the second coordinate within 0 to 3999, which fits k16s: index 108 gives
    // 3996, and index 109 gives 4033, stored as 33.
    for (kSize i = 0; i < kProfilePoints; ++i)
        points[i] = { static_cast<k16s>(i), static_cast<k16s>((i * 37) % 4000) };
    kResult_SetItem(result, 0, stamp);
    kResult_SetItem(result, 1, profile);
    kData_SetLabel(result, "1");
    return result;
}

kMsg makeImageMsg()
{
    kArray2 image = nullptr;
    kArray2_Construct(&image, kTYPE_8U, kImageSide, kImageSide);
    auto* pixels = static_cast<k8u*>(kArray2_Data(image));
    // The cast keeps the low eight bits, so pixel 20 (260) is stored as 4. As 13 is odd, each run
    // of 256 pixels holds every byte value once, and as 2048 is a multiple of 256, all rows are
    // alike.
    for (kSize i = 0; i < kImageSide * kImageSide; ++i)
        pixels[i] = static_cast<k8u>(i * 13);
    kResult result = nullptr;
    kResult_Construct(&result, 0, 2, 1);
    kResult_SetItem(result, 0, image);
    const kStamp stamp { 1, 1024, 0, 0, 0 };
    kMsg msg = nullptr;
    kMsg_Construct(&msg, &stamp, result);
    return msg;
}

// Gives the encoded form of an object as a standalone buffer, for the parse and baseline runs and
// for sizing the loopback run. The object stays with the caller, who must still dispose of it.
std::vector<k8u> serialise(kObject object)
{
    kMemory memory = nullptr;
    kSerializer serializer = nullptr;
    kMemory_Construct(&memory, nullptr, 0);
    kSerializer_Construct(&serializer, memory);
    kSerializer_Write(serializer, object);
    const auto* data = static_cast<const k8u*>(kMemory_Data(memory));
    // The bytes are copied out while the memory stream still exists, because data points into a
    // buffer that belongs to it.
    std::vector<k8u> bytes(data, data + kMemory_Length(memory));
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    return bytes;
}

// Takes over the object and disposes of it at the end. One stream and one serializer serve all
// iterations, so their construction is not timed.
void encodeInMemory(benchmark::State& state, kObject object)
{
    kMemory memory = nullptr;
    kSerializer serializer = nullptr;
    kMemory_Construct(&memory, nullptr, 0);
    kSerializer_Construct(&serializer, memory);
    for (auto _ : state) {
        // Without this the stream would grow with each pass, and its length after the loop, used
        // below as the size of one object, would cover them all.
        kMemory_Clear(memory);
        if (kSerializer_Write(serializer, object) <= 0)
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(kMemory_Data(memory));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMemory_Length(memory)));
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    kData_Dispose(object);
}

// Takes over the object but needs only its encoded bytes, so it is disposed of before timing
// starts. The byte vector stays alive until the stream built on it has been destroyed.
void parseFromMemory(benchmark::State& state, kObject object)
{
    std::vector<k8u> bytes = serialise(object);
    kData_Dispose(object);
    kMemory memory = nullptr;
    kSerializer serializer = nullptr;
    kMemory_Construct(&memory, bytes.data(), bytes.size());
    kSerializer_Construct(&serializer, memory);
    for (auto _ : state) {
        // Each read leaves the position after the object, so the stream is rewound to parse the
        // same bytes again.
        kMemory_Seek(memory, 0);
        kObject read = nullptr;
        if (kSerializer_Read(serializer, &read) <= 0)
            state.SkipWithError("read failed");
        // Disposal sits inside the timed loop, so the parse figure includes freeing the object;
        // otherwise each iteration would leave one behind.
        kData_Dispose(read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
}

// Baseline for the two in-memory runs: it copies exactly as many bytes as the serializer produces
// for the same object, so the rates compare directly.
void plainMemcpy(benchmark::State& state, kObject object)
{
    const std::vector<k8u> source = serialise(object);
    kData_Dispose(object);
    std::vector<k8u> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        // Together with the clobber below, this makes the compiler treat the copied bytes as
        // observed; it could otherwise drop the copy.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void BM_ProfileEncode(benchmark::State& state)
{
    encodeInMemory(state, makeProfileResult());
}
void BM_ProfileParse(benchmark::State& state)
{
    parseFromMemory(state, makeProfileResult());
}
void BM_ProfileMemcpy(benchmark::State& state)
{
    plainMemcpy(state, makeProfileResult());
}
void BM_ImageEncode(benchmark::State& state)
{
    encodeInMemory(state, makeImageMsg());
}
void BM_ImageParse(benchmark::State& state)
{
    parseFromMemory(state, makeImageMsg());
}
void BM_ImageMemcpy(benchmark::State& state)
{
    plainMemcpy(state, makeImageMsg());
}

BENCHMARK(BM_ProfileEncode);
BENCHMARK(BM_ProfileParse);
BENCHMARK(BM_ProfileMemcpy);
BENCHMARK(BM_ImageEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageMemcpy)->Unit(benchmark::kMicrosecond);

#if __has_include(<corra/net.h>)

// Counts objects the server's callback thread has parsed.
struct Receiver {
    kSerializer serializer = nullptr;
    std::mutex mutex;
    std::condition_variable arrived;
    k64u count = 0;
    bool failed = false;

    // Static so that it can serve as a plain callback; the context is the Receiver given to
    // kTcp_Server. Parsing happens before the lock is taken, so the benchmark thread is never held
    // up by it. A failed read still counts, and the failed flag stays set once raised.
    static kStatus onData(void* context, kTcp tcp)
    {
        auto* self = static_cast<Receiver*>(context);
        kObject object = nullptr;
        const kStatus status = kSerializer_Read(self->serializer, &object);
        kData_Dispose(object);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->failed = self->failed || status <= 0;
        ++self->count;
        self->arrived.notify_one();
        return status;
    }
    // True once at least n objects have been parsed and none has failed. A failure ends the wait
    // early, and ten seconds without enough objects also gives false. With n of 0 it returns at
    // once unless a read has failed.
    bool waitFor(k64u n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return count >= n || failed; })
            && !failed;
    }
};

void throughLoopback(benchmark::State& state, kObject object)
{
    Receiver receiver;
    kTcp server = nullptr, client = nullptr;
    kSerializer sender = nullptr;
    k32u port = 0;
    kTcp_Construct(&server);
    kTcp_SetCallbacks(server, nullptr, &Receiver::onData, nullptr);
    // The receiving serializer must exist before the server starts, since the callback reads
    // through it.
    kSerializer_Construct(&receiver.serializer, server);
    if (kTcp_Server(server, &receiver, 0) <= 0 || kTcp_Address(server, nullptr, &port) <= 0) {
        state.SkipWithError("no server");
    } else {
        kTcp_Construct(&client);
        if (kTcp_Client(client, nullptr, 1, port, "127.0.0.1") <= 0)
            state.SkipWithError("no connection");
        kSerializer_Construct(&sender, client);
        const kSize size = serialise(object).size();
        k64u sent = 0;
        // The wait uses the count before the increment: the first write waits for 0 objects, the
        // second for 1, the third for 2. Writing and parsing can thus overlap, but the sender
        // never gets further ahead.
        for (auto _ : state) {
            // One object may be in flight while the next is written, as on a data channel.
            if (kSerializer_Write(sender, object) <= 0 || !receiver.waitFor(sent++)) {
                state.SkipWithError("transfer failed");
                break;
            }
        }
        // The loop can end with its last object still in flight; this lets it arrive before the
        // connection is torn down.
        receiver.waitFor(sent);
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    }
    kObject_Destroy(sender);
    kTcp_Destroy(client);
    // The server goes before the receiver's serializer, which its callback uses.
    kTcp_Destroy(server);
    kObject_Destroy(receiver.serializer);
    kData_Dispose(object);
}

// The same bytes through a plain loopback socket pair, read exactly on a second thread.
void plainLoopback(benchmark::State& state, kObject object)
{
    const std::vector<k8u> bytes = serialise(object);
    kData_Dispose(object);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero initialisation leaves the port at 0, so the system picks a free one; getsockname then
    // writes it back for connect to use.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Connecting before accepting works on one thread because the listen backlog completes the
    // connection.
    const int out = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(out, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    const int in = ::accept(listener, nullptr, nullptr);
    // Nagle's algorithm could otherwise hold back the short tail of an object until earlier data
    // is acknowledged.
    const int one = 1;
    ::setsockopt(out, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

    std::atomic<k64u> received { 0 };
    std::mutex mutex;
    std::condition_variable arrived;
    std::thread reader([&] {
        std::vector<k8u> buffer(bytes.size());
        for (;;) {
            kSize got = 0;
            // TCP keeps no message boundaries and recv may return only part, so the reader counts
            // bytes up to one full object before reporting it.
            while (got < buffer.size()) {
                const ssize_t n = ::recv(in, buffer.data() + got, buffer.size() - got, 0);
                if (n <= 0)
                    return;
                got += static_cast<kSize>(n);
            }
            // Updating the count under the mutex keeps a notification from falling between the
            // sender's check and its sleep.
            std::lock_guard<std::mutex> lock(mutex);
            received.fetch_add(1);
            arrived.notify_one();
        }
    });
    k64u sent = 0;
    for (auto _ : state) {
        kSize put = 0;
        while (put < bytes.size()) {
            const ssize_t n = ::send(out, bytes.data() + put, bytes.size() - put, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            put += static_cast<kSize>(n);
        }
        std::unique_lock<std::mutex> lock(mutex);
        // With four objects sent before this one, the fifth pass waits until four have been
        // received.
        arrived.wait(lock, [&] { return received.load() >= sent; }); // one in flight, as above
        ++sent;
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait(lock, [&] { return received.load() >= sent; });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    ::shutdown(out, SHUT_RDWR);
    ::close(out);
    // The shutdown above makes recv return 0, which ends the reader; its socket is closed only
    // after the join because the thread still uses it.
    reader.join();
    ::close(in);
    ::close(listener);
}

void BM_ProfileLoopback(benchmark::State& state)
{
    throughLoopback(state, makeProfileResult());
}
void BM_ProfilePlainSocket(benchmark::State& state)
{
    plainLoopback(state, makeProfileResult());
}
void BM_ImageLoopback(benchmark::State& state)
{
    throughLoopback(state, makeImageMsg());
}
void BM_ImagePlainSocket(benchmark::State& state)
{
    plainLoopback(state, makeImageMsg());
}

// Wall time is used because part of the work runs on the receiving thread, which the benchmark
// thread's CPU time would miss.
BENCHMARK(BM_ProfileLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ProfilePlainSocket)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ImageLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ImagePlainSocket)->Unit(benchmark::kMicrosecond)->UseRealTime();

#endif

} // namespace

BENCHMARK_MAIN();
