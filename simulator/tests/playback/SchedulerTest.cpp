#include "CaptureWriter.h"
#include "PlaybackScheduler.h"
#include "TestSupport.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <corra/object.h>
#include <corra/result.h>
#include <gtest/gtest.h>
#include <mutex>

using namespace morlet_test;

namespace {

struct Sent {
    k64u channel;
    k64u frame;
    k64u at_us;
};

// Records what the scheduler hands over and when, by the test's clock.
class RecordingSender : public IDataSender {
public:
    explicit RecordingSender(const k64u& now)
        : now_(now)
    {
    }
    kStatus Send(kMsg message, k64u channel) override
    {
        sent.push_back(Sent { channel, kMsg_Stamp(message)->frame, now_ });
        kData_Dispose(message);
        return kOK;
    }
    std::vector<Sent> sent;

private:
    const k64u& now_;
};

// The scheduler without its thread, driven sweep by sweep on a clock the test moves.
class SchedulerTest : public ::testing::Test {
protected:
    SchedulerTest()
        : scheduler_([this] { return now_; }, false)
        , sender_(now_)
    {
        scheduler_.SetSender(&sender_);
    }
    void add(k64u channel, const char* fixture)
    {
        scheduler_.AddChannel(channel, std::make_unique<CDataFile>(TestData(fixture)));
    }
    // Sweeps until nothing more is due now.
    void settle()
    {
        for (int guard = 0; guard < 1000 && scheduler_.Sweep() == 0; ++guard) { }
    }
    // Moves the clock forward one microsecond at a time, settling at each step.
    void runUntil(k64u end_us)
    {
        while (now_ < end_us) {
            ++now_;
            settle();
        }
    }
    static k64u dueUs(k64u ticks) { return k64u(std::ceil(double(ticks) * 0.9765625)); }

    k64u now_ = 1000000; // any start: playback time counts from Run
    CPlaybackScheduler scheduler_;
    RecordingSender sender_;
};

TEST_F(SchedulerTest, LoopedFilePlaysThePassesBackToBack)
{
    scheduler_.SetLoop(true);
    add(0, "loop3.kdat");
    k64u start = now_;
    scheduler_.Run();
    settle();
    runUntil(start + 400);
    const k64u dueTicks[] = { 0, 100, 200, 200, 300, 400, 400 };
    ASSERT_GE(sender_.sent.size(), std::size(dueTicks));
    for (size_t i = 0; i < std::size(dueTicks); ++i) {
        EXPECT_EQ(dueUs(dueTicks[i]), sender_.sent[i].at_us - start) << i;
        EXPECT_EQ(i % 3, sender_.sent[i].frame) << i;
    }
}

TEST_F(SchedulerTest, FirstMessageLeavesAtOnceWhateverItsStamp)
{
    add(0, "single.kdat"); // stamp 5,000,000 ticks
    scheduler_.Run();
    settle();
    ASSERT_EQ(1u, sender_.sent.size());
    EXPECT_EQ(now_, sender_.sent[0].at_us);
}

TEST_F(SchedulerTest, LoopedSingleMessageDoesNotSpin)
{
    scheduler_.SetLoop(true);
    add(0, "single.kdat");
    k64u start = now_;
    scheduler_.Run();
    settle();
    EXPECT_EQ(1u, sender_.sent.size());
    EXPECT_GT(scheduler_.Sweep(), 0); // waits instead of sending again
    runUntil(start + 10000);
    // One pass per millisecond at most.
    EXPECT_LE(sender_.sent.size(), 11u);
    EXPECT_GE(sender_.sent.size(), 9u);
}

TEST_F(SchedulerTest, InterleavedChannelsGoInStampOrder)
{
    add(1, "interleave_a.kdat");
    add(2, "interleave_b.kdat");
    k64u start = now_;
    scheduler_.Run();
    settle();
    runUntil(start + 10000);
    // Messages due together go in player order.
    const Sent expected[] = { { 1, 0, 0 }, { 2, 100, 0 }, { 2, 0, 1000 }, { 1, 1, 2000 }, { 2, 1, 3000 },
        { 1, 2, 4000 }, { 2, 2, 5000 }, { 1, 3, 6000 }, { 2, 3, 7000 }, { 1, 4, 8000 }, { 2, 4, 9000 } };
    ASSERT_EQ(std::size(expected), sender_.sent.size());
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(expected[i].channel, sender_.sent[i].channel) << i;
        EXPECT_EQ(expected[i].frame, sender_.sent[i].frame) << i;
        EXPECT_EQ(expected[i].at_us, sender_.sent[i].at_us - start) << i;
    }
}

TEST_F(SchedulerTest, PausedTimeIsNotCounted)
{
    add(0, "paced.kdat"); // 10 ms apart
    k64u start = now_;
    scheduler_.Run();
    settle();
    now_ = start + 5000;
    scheduler_.Pause();
    now_ += 10000000; // ten seconds paused
    EXPECT_EQ(-1, scheduler_.Sweep());
    k64u resumed = now_;
    scheduler_.Resume();
    settle();
    EXPECT_EQ(1u, sender_.sent.size());
    runUntil(resumed + 10000);
    ASSERT_EQ(2u, sender_.sent.size());
    EXPECT_EQ(resumed + 5000, sender_.sent[1].at_us);
}

TEST_F(SchedulerTest, StepSendsOneMessagePerChannelOnlyWhilePaused)
{
    add(1, "interleave_a.kdat");
    add(2, "interleave_b.kdat");
    scheduler_.Run();
    settle();
    size_t before = sender_.sent.size();
    scheduler_.Step();
    EXPECT_EQ(before, sender_.sent.size());

    scheduler_.Pause();
    scheduler_.Step();
    ASSERT_EQ(before + 2, sender_.sent.size());
    EXPECT_EQ(1u, sender_.sent[before].frame);
    EXPECT_EQ(0u, sender_.sent[before + 1].frame);
    EXPECT_EQ(1u, sender_.sent[before].channel);
    EXPECT_EQ(2u, sender_.sent[before + 1].channel);
}

// A capture as the client's capture mode records it: the stamps count from the start of the
// capture, so the first one is far from 0 (here an hour), and the gaps differ so that a message
// sent off its pace shows.
std::vector<k64u> WriteLateCapture(const std::string& path)
{
    const k64u first_us = 3600ull * 1000000;
    const k64u gaps_us[] = { 10000, 25000, 5000, 40000, 15000, 30000 };
    std::vector<k64u> stamps { capture::UsToTicks(first_us) };
    k64u at_us = first_us;
    for (k64u gap : gaps_us)
        stamps.push_back(capture::UsToTicks(at_us += gap));
    capture::Writer writer(path);
    for (size_t i = 0; i < stamps.size(); ++i)
        writer.WriteMessage(stamps[i], capture::MakeResult(1, i, 16), i);
    return stamps;
}

// Stepping the first messages of a recording that does not start at 0, on both ways a player
// starts afresh while paused (a pause from stopped rewinds the players; a file added while paused
// gets a new one), then resuming: every later message is due by its distance from the last one
// stepped, at the recording's own pace.
TEST_F(SchedulerTest, SteppedRecordingNotStartingAtZeroPlaysOnAtItsPace)
{
    for (bool addedWhilePaused : { false, true }) {
        for (size_t steps : { 1u, 3u }) {
            SCOPED_TRACE(
                testing::Message() << "added while paused " << addedWhilePaused << ", steps " << steps);
            TempDir dir;
            const std::string file = dir.File("Capture_late.kdat");
            const std::vector<k64u> stamps = WriteLateCapture(file);
            CPlaybackScheduler scheduler([this] { return now_; }, false);
            RecordingSender sender(now_);
            scheduler.SetSender(&sender);
            if (!addedWhilePaused)
                scheduler.AddChannel(3, std::make_unique<CDataFile>(file));
            scheduler.Pause(); // from stopped, as with Manual Control ticked before the start
            if (addedWhilePaused)
                scheduler.AddChannel(3, std::make_unique<CDataFile>(file));
            for (size_t i = 0; i < steps; ++i) {
                now_ += 7000;
                scheduler.Step();
                ASSERT_EQ(i + 1, sender.sent.size());
                EXPECT_EQ(i, sender.sent[i].frame);
                EXPECT_EQ(now_, sender.sent[i].at_us);
            }
            now_ += 1000000; // paused time does not count
            const k64u resumed = now_;
            scheduler.Resume();
            const k64u end = resumed + dueUs(stamps.back() - stamps[steps - 1]) + 1000;
            while (now_ < end) {
                ++now_;
                for (int guard = 0; guard < 1000 && scheduler.Sweep() == 0; ++guard) { }
            }
            ASSERT_EQ(stamps.size(), sender.sent.size());
            for (size_t i = steps; i < stamps.size(); ++i) {
                EXPECT_EQ(i, sender.sent[i].frame);
                EXPECT_EQ(dueUs(stamps[i] - stamps[steps - 1]), sender.sent[i].at_us - resumed) << i;
            }
        }
    }
}

TEST_F(SchedulerTest, EndOfDataStopsOrEndsByTheRestartSetting)
{
    for (bool restarts : { false, true }) {
        SCOPED_TRACE(restarts);
        CPlaybackScheduler scheduler([this] { return now_; }, false);
        scheduler.SetSender(&sender_);
        scheduler.SetResumeRestarts(restarts);
        scheduler.AddChannel(0, std::make_unique<CDataFile>(TestData("loop3.kdat")));
        scheduler.Run();
        for (int i = 0; i < 1000; ++i, ++now_)
            scheduler.Sweep();
        EXPECT_EQ(restarts ? CPlaybackScheduler::kEnded : CPlaybackScheduler::kStopped, scheduler.GetState());
    }
}

TEST_F(SchedulerTest, ResumeWithRestartsStartsEveryFileAgain)
{
    scheduler_.SetResumeRestarts(true);
    add(0, "paced.kdat");
    scheduler_.Run();
    runUntil(now_ + 25000);
    ASSERT_EQ(3u, sender_.sent.size());
    scheduler_.Pause();
    k64u resumed = now_ += 1000;
    scheduler_.Resume();
    settle();
    ASSERT_EQ(4u, sender_.sent.size());
    EXPECT_EQ(0u, sender_.sent[3].frame);
    EXPECT_EQ(resumed, sender_.sent[3].at_us);
}

TEST_F(SchedulerTest, AddingAChannelAgainReplacesItsPlayer)
{
    add(5, "loop3.kdat");
    add(5, "paced.kdat");
    std::vector<k64u> channels;
    scheduler_.GetChannels(channels);
    EXPECT_EQ((std::vector<k64u> { 5 }), channels);
    k64u size = 0, position = 0;
    ASSERT_TRUE(scheduler_.GetChannelProgress(5, size, position));
    EXPECT_EQ(std::filesystem::file_size(TestData("paced.kdat")), size);
    EXPECT_FALSE(scheduler_.GetChannelProgress(6, size, position));
}

TEST(SchedulerThread, SendsDueMessagesOnItsOwnThread)
{
    std::mutex mutex;
    std::vector<k64u> frames;
    struct Collect : IDataSender {
        std::mutex* mutex;
        std::vector<k64u>* frames;
        kStatus Send(kMsg message, k64u) override
        {
            std::lock_guard<std::mutex> lock(*mutex);
            frames->push_back(kMsg_Stamp(message)->frame);
            kData_Dispose(message);
            return kOK;
        }
    } sender;
    sender.mutex = &mutex;
    sender.frames = &frames;
    CPlaybackScheduler scheduler;
    scheduler.SetSender(&sender);
    scheduler.AddChannel(0, std::make_unique<CDataFile>(TestData("paced.kdat")));
    scheduler.Run();
    ASSERT_TRUE(WaitFor([&] { return scheduler.GetState() == CPlaybackScheduler::kStopped; }));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(20u, frames.size());
    for (k64u i = 0; i < 20; ++i)
        EXPECT_EQ(i, frames[i]);
}

// The scheduler sends outside its lock: while a send is held up, removing the channel's player
// (the dialog's Remove) returns at once, and the messages under way stay readable until sent.
TEST(SchedulerThread, PlayerRemovedDuringASendIsKeptUntilTheSendEnds)
{
    struct Held : IDataSender {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
        size_t bytesRead = 0;
        k8u checksum = 0;
        kStatus Send(kMsg message, k64u) override
        {
            kData_Dispose(message);
            return kOK;
        }
        kStatus SendBatch(const CRecordedMessage* messages, size_t count, k64u) override
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!entered) {
                entered = true;
                changed.notify_all();
                changed.wait(lock, [this] { return released; });
            }
            for (size_t i = 0; i < count; ++i) {
                for (size_t b = 0; b < messages[i].length; ++b)
                    checksum ^= messages[i].bytes[b]; // freed bytes would show under the sanitizer
                bytesRead += messages[i].length;
            }
            return kOK;
        }
    } sender;
    CPlaybackScheduler scheduler;
    scheduler.SetSender(&sender);
    scheduler.AddChannel(0, std::make_unique<CDataFile>(TestData("paced.kdat")));
    scheduler.Run();
    {
        std::unique_lock<std::mutex> lock(sender.mutex);
        ASSERT_TRUE(sender.changed.wait_for(lock, 5s, [&] { return sender.entered; }));
    }
    auto begin = std::chrono::steady_clock::now();
    scheduler.RemoveChannel(0);
    std::vector<k64u> channels;
    scheduler.GetChannels(channels);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 500ms);
    EXPECT_TRUE(channels.empty());
    {
        std::lock_guard<std::mutex> lock(sender.mutex);
        sender.released = true;
        sender.changed.notify_all();
    }
    ASSERT_TRUE(WaitFor([&] { return scheduler.GetState() == CPlaybackScheduler::kStopped; }));
    std::lock_guard<std::mutex> lock(sender.mutex);
    EXPECT_GT(sender.bytesRead, 0u);
}

// Step takes the next message of every player out, to be sent after any send under way. A
// channel removed before then goes with its stepped messages: they are not sent and nothing is
// read from the removed player's memory (the sanitizer would report it), while the send under
// way and the other channels' stepped messages go out.
TEST(SchedulerThread, SteppedMessagesOfARemovedChannelAreDroppedWithIt)
{
    struct Held : IDataSender {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
        std::vector<std::pair<k64u, k64u>> sent; // channel, frame
        k8u checksum = 0;
        kStatus Send(kMsg message, k64u) override
        {
            kData_Dispose(message);
            return kOK;
        }
        kStatus SendBatch(const CRecordedMessage* messages, size_t count, k64u channel) override
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!entered) {
                entered = true;
                changed.notify_all();
                changed.wait(lock, [this] { return released; });
            }
            for (size_t i = 0; i < count; ++i) {
                for (size_t b = 0; b < messages[i].length; ++b)
                    checksum ^= messages[i].bytes[b];
                sent.emplace_back(channel, messages[i].stamp.frame);
            }
            return kOK;
        }
    } sender;
    // Messages 10 s apart: only the first of each file is due while the test runs.
    TempDir dir;
    const std::string file = dir.File("slow.kdat");
    capture::WriteStream(file, 4, 10000000, 64);
    CPlaybackScheduler scheduler;
    scheduler.SetSender(&sender);
    scheduler.AddChannel(0, std::make_unique<CDataFile>(file));
    scheduler.AddChannel(1, std::make_unique<CDataFile>(file));
    scheduler.Run();
    {
        std::unique_lock<std::mutex> lock(sender.mutex);
        ASSERT_TRUE(sender.changed.wait_for(lock, 5s, [&] { return sender.entered; }));
    }
    // The first messages of both channels are under way, held in the send.
    scheduler.Pause();
    scheduler.Step();
    scheduler.RemoveChannel(0);
    {
        std::lock_guard<std::mutex> lock(sender.mutex);
        sender.released = true;
        sender.changed.notify_all();
    }
    auto sentCount = [&] {
        std::lock_guard<std::mutex> lock(sender.mutex);
        return sender.sent.size();
    };
    ASSERT_TRUE(WaitFor([&] { return sentCount() >= 3; }));
    EXPECT_FALSE(WaitFor([&] { return sentCount() > 3; }, 200ms));
    std::lock_guard<std::mutex> lock(sender.mutex);
    const std::vector<std::pair<k64u, k64u>> expected { { 0, 0 }, { 1, 0 }, { 1, 1 } };
    EXPECT_EQ(expected, sender.sent);
}

// The same with no send under way, as the dialog does it: Pause, Step, then Remove or Add (which
// replaces the player) at once, again and again while the thread sends.
TEST(SchedulerThread, StepThenRemoveOrReplaceNeverSendsFromARemovedPlayer)
{
    struct Reading : IDataSender {
        std::atomic<size_t> messages { 0 };
        std::atomic<k8u> checksum { 0 };
        kStatus Send(kMsg message, k64u) override
        {
            kData_Dispose(message);
            return kOK;
        }
        kStatus SendBatch(const CRecordedMessage* batch, size_t count, k64u) override
        {
            k8u sum = 0;
            for (size_t i = 0; i < count; ++i)
                for (size_t b = 0; b < batch[i].length; ++b)
                    sum ^= batch[i].bytes[b];
            checksum ^= sum;
            messages += count;
            return kOK;
        }
    } sender;
    CPlaybackScheduler scheduler;
    scheduler.SetSender(&sender);
    scheduler.SetLoop(true);
    scheduler.AddChannel(0, std::make_unique<CDataFile>(TestData("paced.kdat")));
    scheduler.Run();
    for (int i = 0; i < 300; ++i) {
        scheduler.Pause();
        scheduler.Step();
        if (i % 2 == 0) {
            scheduler.RemoveChannel(0);
            scheduler.Step(); // nothing left to step
        }
        scheduler.AddChannel(0, std::make_unique<CDataFile>(TestData("paced.kdat")));
        scheduler.Resume();
    }
    EXPECT_TRUE(WaitFor([&] { return sender.messages > 0; }));
}

} // namespace
