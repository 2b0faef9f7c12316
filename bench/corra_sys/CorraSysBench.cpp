// A data channel as the client runs it: results of a given size formatted by a client kTcp and parsed
// one per data callback on the server's thread through a serializer over the listening socket.
// The goal: the channel keeps up with the simulator's playback rates (hundreds of MB/s for images)
// without per-message stalls. Also the kSyncQueue hand-over that carries each result onwards.
#include <atomic>
#include <benchmark/benchmark.h>
#include <corra/corra.h>
#include <thread>

namespace {

struct Channel {
    kTcp server = nullptr;
    kSerializer reader = nullptr;
    kTcp client = nullptr;
    kSerializer writer = nullptr;
    std::atomic<k64u> parsed { 0 };

    static kStatus onData(void* context, kTcp)
    {
        auto* self = static_cast<Channel*>(context);
        kResult result = nullptr;
        kResult_Construct(&result, 0, 0, 0);
        if (kResult_Parse(result, self->reader) > 0)
            self->parsed.fetch_add(1, std::memory_order_release);
        kData_Dispose(result);
        return kOK;
    }

    Channel()
    {
        kTcp_Construct(&server);
        kTcp_SetCallbacks(server, nullptr, onData, nullptr);
        kTcp_Server(server, this, 0);
        kTcp_SetBuffer(server, 2048);
        kSerializer_Construct(&reader, server);
        k32u port = 0;
        kTcp_Address(server, nullptr, &port);
        kTcp_Construct(&client);
        kTcp_Client(client, nullptr, 1, port, "127.0.0.1");
        kSerializer_Construct(&writer, client);
    }
    ~Channel()
    {
        kObject_Destroy(writer);
        kTcp_Destroy(client);
        kTcp_Destroy(server);
        kObject_Destroy(reader);
    }
};

void BM_ResultChannel(benchmark::State& state)
{
    const kSize side = static_cast<kSize>(state.range(0));
    Channel channel;
    kResult result = nullptr;
    kResult_Construct(&result, 0, 2, 1);
    kArray2 image = nullptr;
    kArray2_Construct(&image, kTYPE_8U, side, side);
    kResult_SetItem(result, 0, image);
    k64u sent = 0;
    for (auto _ : state) {
        kResult_Format(result, channel.writer);
        ++sent;
    }
    while (channel.parsed.load(std::memory_order_acquire) < sent)
        std::this_thread::yield();
    state.SetItemsProcessed(static_cast<int64_t>(sent));
    state.SetBytesProcessed(static_cast<int64_t>(sent * side * side));
    kData_Dispose(result);
}
BENCHMARK(BM_ResultChannel)->Arg(16)->Arg(256)->Arg(1024)->UseRealTime();

void BM_SyncQueueHandOver(benchmark::State& state)
{
    kSyncQueue queue = nullptr;
    kSyncQueue_Construct(&queue, kTYPE_OBJECT, 100);
    std::atomic<bool> done { false };
    std::thread consumer([&] {
        kObject item = nullptr;
        while (kSyncQueue_Remove(queue, &item, kINFINITE) > 0 && item)
            ;
        done = true;
    });
    kObject marker = reinterpret_cast<kObject>(queue); // any non-null handle value: never dereferenced
    for (auto _ : state)
        kSyncQueue_Add(queue, &marker, kINFINITE);
    kObject end = nullptr;
    kSyncQueue_Add(queue, &end, kINFINITE);
    consumer.join();
    state.SetItemsProcessed(state.iterations());
    kObject_Destroy(queue);
}
BENCHMARK(BM_SyncQueueHandOver)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
