// The connect command against a server that lists the most devices the client accepts (4,096),
// each answering its query just inside the command time-out. Reported per time-out: how long the
// command took (the iteration time) and the longest wait of a 20 ms timer of the UI thread
// meanwhile (longest_timer_wait_ms), which is how long the window went unserved.
#include "CMainFrame.h"
#include "frame/FrameTestSupport.h"
#include "link/FakeServer.cpp"
#include "link/FakeServer.h"

#include <QAction>
#include <QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr std::uint64_t kDevices = 4096;

void BM_ConnectOfDevicesAnsweringJustInsideTheTimeOut(benchmark::State& state)
{
    const int timeout_ms = static_cast<int>(state.range(0));
    fake::FakeServer server;
    std::vector<fake::Device> devices;
    for (std::uint64_t i = 0; i < kDevices; ++i)
        devices.push_back({ 1000 + i, i == 0 ? 3u : 1u, "Device", i == 0 ? 1u : 0u });
    server.SetDevices(devices);
    server.SetReplyDelay(kCmdGetDeviceInfo, timeout_ms * 95 / 100);

    const std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("bench_client_connect." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    CApplication::Options options;
    options.configPath = (folder / "Tavin.xml").string();
    options.control.port = server.Port();
    options.control.commandTimeout_us = k64s(timeout_ms) * 1000;

    double longest_ms = 0;
    bool connected = false;
    for (auto _ : state) {
        CMainFrame frame(0, options);
        auto chooser = std::make_unique<ScriptedChooser>();
        chooser->connectAnswer = TypeAddress("127.0.0.1");
        frame.SetChooser(std::move(chooser));

        const TickedRun run
            = RunWhileTicking(&frame, [&] { frame.Action(CMainFrame::kCmdConnect)->trigger(); });
        state.SetIterationTime(std::chrono::duration<double>(run.duration).count());
        longest_ms
            = std::max(longest_ms, std::chrono::duration<double, std::milli>(run.longestFreeze).count());
        connected = frame.Application()->IsConnected();
    }
    state.counters["longest_timer_wait_ms"] = longest_ms;
    state.counters["queries_sent"] = double(server.Count(kCmdGetDeviceInfo));
    state.counters["connected"] = connected ? 1 : 0;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ConnectOfDevicesAnsweringJustInsideTheTimeOut)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
