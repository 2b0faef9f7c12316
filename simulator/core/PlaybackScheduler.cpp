/*
 * Plays the recorded messages of several channels against one shared playback clock. Control calls
 * change the state under the mutex and signal the worker thread. A sweep moves due messages from
 * the players into pending_, and sendPending then swaps them into sending_ and passes them to the
 * sender with the mutex released. Without a worker thread, the caller drives the same path through
 * Sweep and Step. Methods ending in Locked expect the mutex to be held already.
 */
#include "PlaybackScheduler.h"

#include <algorithm>
#include <chrono>
#include <corra/containers.h>
#include <corra/object.h>
#include <corra/result.h>
#include <limits>
#include <sys/prctl.h>

namespace {

k64u steadyNow_us()
{
    return k64u(std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                    .count());
}

// Ticks of 1/1.024 us to microseconds.
double ticksToUs(k64u ticks)
{
    // The factor is 1 / 1.024, so 1024 ticks become 1000 us.
    return double(ticks) * 0.9765625;
}

} // namespace

CPlaybackScheduler::CPlaybackScheduler(Clock clock, bool startThread)
    : clock_(clock ? std::move(clock) : Clock(steadyNow_us))
{
    if (startThread)
        thread_ = std::thread([this] { threadMain(); });
}

CPlaybackScheduler::~CPlaybackScheduler()
{
    {
        // Changing the state under the mutex keeps the signal from falling between the thread's
        // check and its wait. The lock is released before the join because the thread needs it to
        // leave its loop.
        std::lock_guard<std::mutex> lock(mutex_);
        setState(kQuitting);
    }
    if (thread_.joinable())
        thread_.join();
    players_.clear();
}

void CPlaybackScheduler::setState(State state)
{
    state_.store(state);
    // The flag keeps a notification that arrives while the thread is sweeping or sending: its next
    // wait sees the flag and returns at once.
    signalled_ = true;
    wake_.notify_all();
}

k64u CPlaybackScheduler::nowLocked() const
{
    // Time from before the last pause plus time since the clock last started. Paused at 3000000 us
    // and resumed, it reads 3500000 once the clock has moved on by 500000.
    return accumulated_us_ + (clockRunning_ ? clock_() - clockStart_us_ : 0);
}

k64u CPlaybackScheduler::PlaybackTime_us()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return nowLocked();
}

void CPlaybackScheduler::rewindAllLocked()
{
    for (auto& player : players_)
        player->Rewind();
    accumulated_us_ = 0;
}

void CPlaybackScheduler::Run()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != kStopped)
        return;
    rewindAllLocked();
    // Read after the rewind, so the time spent rewinding does not count as playback time.
    clockStart_us_ = clock_();
    clockRunning_ = true;
    setState(kRunning);
}

void CPlaybackScheduler::Stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    k32u state = state_;
    // Quitting is left alone, because overwriting it would keep the thread in its loop and the
    // destructor waiting in join.
    if (state == kRunning || state == kPaused || state == kEnded) {
        clockRunning_ = false;
        setState(kStopped);
    }
}

void CPlaybackScheduler::Pause()
{
    std::lock_guard<std::mutex> lock(mutex_);
    k32u state = state_;
    if (state == kQuitting)
        return;
    if (state == kRunning || state == kEnded) {
        // Must come before clockRunning_ is cleared, or the time since the last start would be
        // lost.
        accumulated_us_ = nowLocked();
        clockRunning_ = false;
    } else if (state == kStopped) {
        // From stopped, pause is a run that has not begun: the next resume or step starts at
        // the beginning instead of where an earlier run left the players.
        rewindAllLocked();
        clockRunning_ = false;
    }
    setState(kPaused);
}

void CPlaybackScheduler::Resume()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != kPaused)
        return;
    if (resumeRestarts_)
        rewindAllLocked();
    clockStart_us_ = clock_();
    clockRunning_ = true;
    setState(kRunning);
}

void CPlaybackScheduler::takeLocked(CChannelPlayer& player, bool fixOffset)
{
    if (fixOffset)
        player.FixOffset();
    // Neighbouring messages of one channel share a run, and messages holds them flat in the same
    // order. Taking from channels 5, 5, 7 gives runs of 2 and 1 over three messages.
    if (pending_.runs.empty() || pending_.runs.back().channel != player.Channel())
        pending_.runs.push_back(ChannelRun { player.Channel(), 0 });
    pending_.runs.back().count++;
    pending_.messages.emplace_back();
    player.Advance(&pending_.messages.back());
}

void CPlaybackScheduler::Step()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ != kPaused)
        return;
    // Takes the next message of each channel that has one, whether due or not, and leaves the
    // state paused.
    for (auto& player : players_) {
        if (player->Head())
            takeLocked(*player, true);
    }
    if (thread_.joinable()) {
        signalled_ = true;
        wake_.notify_all();
    } else {
        sendPending(lock);
    }
}

void CPlaybackScheduler::sendPending(std::unique_lock<std::mutex>& lock)
{
    // One sender at a time (the thread, or a caller without one), so the order of sends holds.
    wake_.wait(lock, [this] { return !inFlight_; });
    if (pending_.runs.empty())
        return;
    // sending_ was cleared after the previous batch, so the swap leaves pending_ empty for new
    // messages. inFlight_ then reserves sending_ for this call while the mutex is released, which
    // lets control calls proceed during a slow send. With no sender set, the batch is discarded.
    std::swap(pending_, sending_);
    inFlight_ = true;
    IDataSender* sender = sender_;
    lock.unlock();
    if (sender) {
        const CRecordedMessage* at = sending_.messages.data();
        for (const ChannelRun& run : sending_.runs) {
            sender->SendBatch(at, run.count, run.channel);
            at += run.count;
        }
    }
    sending_.clear();
    lock.lock();
    inFlight_ = false;
    wake_.notify_all();
}

void CPlaybackScheduler::dropPendingLocked(k64u channel)
{
    Outgoing kept;
    size_t at = 0;
    for (const ChannelRun& run : pending_.runs) {
        if (run.channel != channel) {
            // Dropping a run can bring two runs of one channel together, and they are merged: 5 x
            // 2, 7 x 3, 5 x 1 without channel 7 becomes 5 x 3.
            if (kept.runs.empty() || kept.runs.back().channel != run.channel)
                kept.runs.push_back(ChannelRun { run.channel, 0 });
            kept.runs.back().count += run.count;
            for (size_t i = 0; i < run.count; ++i)
                kept.messages.push_back(std::move(pending_.messages[at + i]));
        }
        at += run.count;
    }
    std::swap(pending_, kept);
}

void CPlaybackScheduler::removePlayerLocked(std::vector<std::unique_ptr<CChannelPlayer>>::iterator found)
{
    // The channel's messages not yet handed to the sender go with it; those being sent pin
    // their bytes, so the player and its file can go at once.
    dropPendingLocked((*found)->Channel());
    players_.erase(found);
}

void CPlaybackScheduler::AddChannel(k64u channel, std::unique_ptr<CDataFile> file)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(players_.begin(), players_.end(),
        [channel](const auto& player) { return player->Channel() == channel; });
    if (found != players_.end())
        removePlayerLocked(found);
    players_.push_back(std::make_unique<CChannelPlayer>(channel, std::move(file), loop_));
    // A new channel may be due earlier than the wait in progress, so the thread has to sweep
    // again.
    signalled_ = true;
    wake_.notify_all();
}

void CPlaybackScheduler::RemoveChannel(k64u channel)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(players_.begin(), players_.end(),
        [channel](const auto& player) { return player->Channel() == channel; });
    if (found != players_.end())
        removePlayerLocked(found);
}

void CPlaybackScheduler::SetSender(IDataSender* sender)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes effect with the next batch; one already being sent keeps the pointer it copied.
    sender_ = sender;
}

void CPlaybackScheduler::SetLoop(bool loop)
{
    std::lock_guard<std::mutex> lock(mutex_);
    loop_ = loop;
    for (auto& player : players_)
        player->SetLoop(loop);
}

void CPlaybackScheduler::SetResumeRestarts(bool restarts)
{
    std::lock_guard<std::mutex> lock(mutex_);
    resumeRestarts_ = restarts;
}

void CPlaybackScheduler::GetChannels(std::vector<k64u>& channels)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Appends to the vector without clearing what it already holds.
    for (auto& player : players_)
        channels.push_back(player->Channel());
}

bool CPlaybackScheduler::GetChannelProgress(k64u channel, k64u& size, k64u& position)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& player : players_) {
        if (player->Channel() == channel) {
            size = player->File().Size();
            position = player->File().Position();
            return true;
        }
    }
    return false;
}

bool CPlaybackScheduler::DetectOutputStyle(k32u& style)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first channel is looked at, so the answer is false when it has no next message,
    // even if others do.
    if (players_.empty() || !players_.front()->Head())
        return false;
    style = players_.front()->Head()->style;
    return true;
}

k64s CPlaybackScheduler::Sweep()
{
    std::unique_lock<std::mutex> lock(mutex_);
    k64s wait_us = sweepLocked();
    sendPending(lock);
    return wait_us;
}

// Returns -1 when there is nothing to do until a signal, 0 to sweep again at once, or the
// microseconds to wait.
k64s CPlaybackScheduler::sweepLocked()
{
    if (state_ != kRunning)
        return -1;
    bool active = false;
    bool sent = false;
    bool fetched = false;
    k64u earliest = std::numeric_limits<k64u>::max();
    const double now = double(nowLocked());
    for (auto& player : players_) {
        if (!player->Head())
            continue;
        active = true;
        // Every message of the player that is due now goes in this sweep, so one gathered
        // write can carry them.
        size_t taken = 0;
        // The batch limit gives the other channels their turn; what is left over goes in the next
        // sweep, which follows at once because something was taken.
        while (player->Head() && taken < kMaxBatch && now >= ticksToUs(player->Due())) {
            takeLocked(*player, false);
            ++taken;
        }
        if (taken > 0) {
            sent = true;
        } else {
            earliest = std::min(earliest, player->Due());
            if (player->Prefetch())
                fetched = true;
        }
    }
    // Also reached when there are no channels. The sweep that takes the last message still counts
    // as active, so the state changes only in a later one.
    if (!active) {
        // Every file has run dry; the server state stays running.
        setState(resumeRestarts_ ? kEnded : kStopped);
        clockRunning_ = false;
        return -1;
    }
    if (sent || fetched)
        return 0;
    // The fraction is cut off: 1025 ticks are 1000.98 us and give 1000. At 1000 the message is not
    // yet due, and the check below returns 0 to sweep again instead of waiting.
    k64u dueAt = k64u(ticksToUs(earliest));
    k64u later = nowLocked();
    if (dueAt <= later)
        return 0;
    return k64s(std::min(dueAt - later, kMaxWait_us));
}

void CPlaybackScheduler::threadMain()
{
    // Wake-ups as close to the due time as the system can: the default slack of 50 us adds up
    // with every wait.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::unique_lock<std::mutex> lock(mutex_);
    while (state_ != kQuitting) {
        k64s wait_us = sweepLocked();
        sendPending(lock);
        // sendPending releases the mutex while sending, so Step may have added messages meanwhile;
        // they go out before any wait.
        if (wait_us == 0 || !pending_.runs.empty())
            continue;
        if (wait_us < 0)
            wake_.wait(lock, [this] { return signalled_; });
        else
            wake_.wait_for(lock, std::chrono::microseconds(wait_us), [this] { return signalled_; });
        // Cleared with the mutex held and just before the next sweep, so a change made up to here
        // is seen by that sweep.
        signalled_ = false;
    }
}
