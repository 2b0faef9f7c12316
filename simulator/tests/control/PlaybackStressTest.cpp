// The dialog's actions (Step, Remove, Add, Pause, Resume) against a playing engine whose data
// channels have slow or stalling receivers, while the control client takes backups. Nothing may
// fail, hang or touch freed memory (the sanitizers watch). It runs MORLET_STRESS_SECONDS seconds,
// 3 unless set: the long run is done by hand, for example
//   MORLET_STRESS_SECONDS=60 bin/morlet_control_tests --gtest_filter='PlaybackStress.*'
#include "CaptureWriter.h"
#include "ServerManager.h"
#include "SimEngine.h"
#include "TestSupport.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

using namespace morlet_test;

namespace {

const char* const kMorletXml = R"(<Morlet><Version>1</Version><Loop>1</Loop><ManualPlayback>0</ManualPlayback>
<ResumeRestarts>0</ResumeRestarts><OutputMode>0</OutputMode><StorageDir>storage</StorageDir><IsQuorvel>0</IsQuorvel>
<Modes><Mode><Name>Free</Name></Mode></Modes></Morlet>)";

// Seconds the stress phase lasts. atol yields 0 for text that is not a number, so unset, "abc",
// "0" and "-5" all give 3, while "60" gives 60.
std::chrono::seconds stressDuration()
{
    const char* text = std::getenv("MORLET_STRESS_SECONDS");
    long seconds = text ? std::atol(text) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 3);
}

TEST(PlaybackStress, DialogActionsAndBackupsAgainstAPlayingEngineWithSlowReceivers)
{
    TempDir dir;
    // The temporary stream closes at the end of the statement, so the settings are on disk before
    // the engine is constructed.
    std::ofstream(dir.File("Morlet.xml")) << kMorletXml;
    const std::string storage = dir.File("storage");
    std::filesystem::create_directories(storage);
    // Four files of 256 KiB, filled with 'a' to 'd', put 1 MiB in the storage folder.
    for (int f = 0; f < 4; ++f)
        std::ofstream(storage + "/file" + std::to_string(f) + ".bin")
            << std::string(256 * 1024, char('a' + f));
    const std::string large = dir.File("large.kdat");
    capture::WriteStream(large, 40, 2000, 256 * 1024);
    const std::string files[] = { TestData("paced.kdat"), large, TestData("loop3.kdat") };

    CSimEngine::Options options;
    options.programFolder = dir.Path();
    options.consumerPort = 0;
    CSimEngine engine(options);
    ServerManager manager = nullptr;
    ASSERT_EQ(kOK, ServerManager_Construct(&manager, &engine, nullptr, 0));
    k32u port = 0;
    ASSERT_EQ(kOK, CommandServer_WaitReady(ServerManager_CommandServer(manager), 5000000, &port));

    // Channel 0 reads slowly, channel 1 stops reading now and then, channel 2 reads at once.
    SlowReceiver slow(16 * 1024, 2ms);
    SlowReceiver stalling;
    SlowReceiver quick;
    SlowReceiver* receivers[] = { &slow, &stalling, &quick };
    for (k64u channel = 0; channel < 3; ++channel) {
        ASSERT_EQ(kOK, engine.SetChannelAddress(channel, 0x7F000001, receivers[channel]->Port()));
        engine.AddChannel(channel, files[channel % 3]);
    }
    RawClient control(port);
    Bytes start;
    start.U64(0);
    ASSERT_EQ(1, control.Exchange(Request(kCmdStart, start)).status);

    // One deadline ends all three loops, so each join below waits only for the iteration in
    // progress.
    const auto end = std::chrono::steady_clock::now() + stressDuration();
    auto running = [&] { return std::chrono::steady_clock::now() < end; };
    std::atomic<int> actions { 0 };
    std::thread dialog([&] {
        // The fixed seed repeats the same sequence of choices every run; only the interleaving
        // with the other threads varies. No other thread draws from it, so it needs no lock.
        std::mt19937 random(29);
        while (running()) {
            // Channel and action are drawn independently, so Remove can hit a channel already
            // removed and Add one that still has a player.
            const k64u channel = random() % 3;
            switch (random() % 6) {
            case 0:
                engine.Step();
                break;
            case 1:
                engine.RemovePlayer(channel);
                break;
            case 2:
                engine.AddChannel(channel, files[random() % 3]);
                break;
            case 3:
                engine.Pause();
                break;
            case 4:
                engine.Resume();
                break;
            default: {
                k64u size = 0, position = 0;
                engine.GetChannelProgress(channel, size, position);
                break;
            }
            }
            actions++;
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        }
    });
    std::thread stall([&] {
        bool reading = true;
        while (running()) {
            std::this_thread::sleep_for(150ms);
            reading = !reading;
            stalling.SetReading(reading);
        }
        // The loop can end in either phase. Reading again here keeps the Stop command below from
        // facing a receiver that takes no data.
        stalling.SetReading(true);
    });
    int backups = 0;
    int failedBackups = 0;
    while (running()) {
        Reply reply = control.Exchange(Request(kCmdBackup));
        // A complete backup's first 64-bit field is the reply size less 32: a field of 1000 needs
        // 1032 bytes. A short reply counts as failed even with status 1.
        if (reply.status == 1 && reply.U64(0) + 32 == reply.size)
            backups++;
        else
            failedBackups++;
        // Checks that the same connection still answers after the backup reply. EXPECT, not
        // ASSERT: returning here would destroy joinable threads and terminate the process.
        EXPECT_EQ(1, control.Exchange(Request(kCmdGetVersion)).status);
    }
    // Both threads use locals by reference, and a late Resume or Add could disturb the stopped
    // state checked below, so they finish first.
    dialog.join();
    stall.join();

    EXPECT_EQ(0, failedBackups);
    EXPECT_GT(backups, 0);
    EXPECT_GT(actions.load(), 0);
    EXPECT_EQ(1, control.Exchange(Request(kCmdStop)).status);
    EXPECT_EQ(CSimEngine::kServerStopped, engine.GetServerState());
    for (SlowReceiver* receiver : receivers)
        EXPECT_GT(receiver->Received(), 0u);
    control.Close();
    // The manager was given the engine's address, so it goes before the engine leaves scope.
    ServerManager_Destroy(manager);
}

} // namespace
