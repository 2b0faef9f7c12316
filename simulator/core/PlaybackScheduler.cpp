#include "PlaybackScheduler.h"

#include <algorithm>
#include <chrono>
#include <corra/containers.h>
#include <corra/object.h>
#include <corra/result.h>
#include <limits>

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
    signalled_ = true;
    wake_.notify_all();
}

k64u CPlaybackScheduler::nowLocked() const
{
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
    clockStart_us_ = clock_();
    clockRunning_ = true;
    setState(kRunning);
}

void CPlaybackScheduler::Stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    k32u state = state_;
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

void CPlaybackScheduler::Step()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != kPaused)
        return;
    for (auto& player : players_) {
        const CRecordedMessage* head = player->Head();
        if (!head)
            continue;
        player->FixOffset();
        if (sender_)
            sender_->SendRecorded(*head, player->Channel());
        player->Advance();
    }
}

void CPlaybackScheduler::AddChannel(k64u channel, std::unique_ptr<CDataFile> file)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(players_.begin(), players_.end(),
        [channel](const auto& player) { return player->Channel() == channel; });
    if (found != players_.end())
        players_.erase(found);
    players_.push_back(std::make_unique<CChannelPlayer>(channel, std::move(file), loop_));
    signalled_ = true;
    wake_.notify_all();
}

void CPlaybackScheduler::RemoveChannel(k64u channel)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(players_.begin(), players_.end(),
        [channel](const auto& player) { return player->Channel() == channel; });
    if (found != players_.end())
        players_.erase(found);
}

void CPlaybackScheduler::SetSender(IDataSender* sender)
{
    std::lock_guard<std::mutex> lock(mutex_);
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
    if (players_.empty() || !players_.front()->Head())
        return false;
    style = players_.front()->Head()->style;
    return true;
}

k64s CPlaybackScheduler::Sweep()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sweepLocked();
}

k64s CPlaybackScheduler::sweepLocked()
{
    if (state_ != kRunning)
        return -1;
    bool active = false;
    bool sent = false;
    bool fetched = false;
    k64u earliest = std::numeric_limits<k64u>::max();
    for (auto& player : players_) {
        const CRecordedMessage* head = player->Head();
        if (!head)
            continue;
        active = true;
        k64u due = player->Due();
        if (double(nowLocked()) < ticksToUs(due)) {
            earliest = std::min(earliest, due);
            if (player->Prefetch())
                fetched = true;
        } else {
            if (sender_)
                sender_->SendRecorded(*head, player->Channel());
            sent = true;
            player->Advance();
        }
    }
    if (!active) {
        // Every file has run dry; the server state stays running.
        setState(resumeRestarts_ ? kEnded : kStopped);
        clockRunning_ = false;
        return -1;
    }
    if (sent || fetched)
        return 0;
    k64u dueAt = k64u(ticksToUs(earliest));
    k64u now = nowLocked();
    if (dueAt <= now)
        return 0;
    return k64s(std::min(dueAt - now, kMaxWait_us));
}

void CPlaybackScheduler::threadMain()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (state_ != kQuitting) {
        k64s wait_us = sweepLocked();
        if (wait_us == 0) {
            // Let the engine's operations in between sweeps of a long burst.
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
            continue;
        }
        if (wait_us < 0)
            wake_.wait(lock, [this] { return signalled_; });
        else
            wake_.wait_for(lock, std::chrono::microseconds(wait_us), [this] { return signalled_; });
        signalled_ = false;
    }
}
