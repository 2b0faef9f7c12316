// Plays recorded files back in real time, one player per data channel. A thread compares
// the players' due times with the playback clock and hands every due message, with its
// channel, to the sender. Playback time runs from Run or Resume and stands still while paused.
#ifndef MORLET_PLAYBACKSCHEDULER_H
#define MORLET_PLAYBACKSCHEDULER_H

#include "ChannelPlayer.h"
#include "DataSender.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CPlaybackScheduler {
public:
    enum State : k32u { kStopped = 0, kRunning = 1, kPaused = 2, kEnded = 3, kQuitting = 4 };
    // Monotonic microseconds.
    using Clock = std::function<k64u()>;
    // The longest wait between sweeps while a message is pending.
    static constexpr k64u kMaxWait_us = 1000;

    // `clock` null: the steady clock. Without the thread (tests), Sweep is driven by the caller.
    explicit CPlaybackScheduler(Clock clock = nullptr, bool startThread = true);
    ~CPlaybackScheduler();
    CPlaybackScheduler(const CPlaybackScheduler&) = delete;
    CPlaybackScheduler& operator=(const CPlaybackScheduler&) = delete;

    void Run();
    void Stop();
    void Pause();
    void Resume();
    // While paused: sends the head of every player at once.
    void Step();
    // Replaces the channel's player, if any.
    void AddChannel(k64u channel, std::unique_ptr<CDataFile> file);
    void RemoveChannel(k64u channel);
    void SetSender(IDataSender* sender);
    void SetLoop(bool loop);
    void SetResumeRestarts(bool restarts);
    void GetChannels(std::vector<k64u>& channels);
    bool GetChannelProgress(k64u channel, k64u& size, k64u& position);
    // The class of the first player's head: 0 result, 2 byte array, 1 anything else.
    bool DetectOutputStyle(k32u& style);
    k32u GetState() const { return state_.load(); }

    // One sweep over the players: sends what is due. Returns the microseconds to wait before
    // the next sweep (0: at once), or -1 when there is nothing to do until the state changes.
    k64s Sweep();
    // Playback time in microseconds (elapsed since Run or Resume, plus the time before a pause).
    k64u PlaybackTime_us();

private:
    void setState(State state);
    void threadMain();
    k64s sweepLocked();
    k64u nowLocked() const;
    void rewindAllLocked();

    Clock clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool signalled_ = false;
    std::atomic<k32u> state_ { kStopped };
    IDataSender* sender_ = nullptr;
    bool loop_ = false;
    bool resumeRestarts_ = false;
    k64u accumulated_us_ = 0;
    k64u clockStart_us_ = 0;
    bool clockRunning_ = false;
    std::vector<std::unique_ptr<CChannelPlayer>> players_;
    std::thread thread_;
};

#endif
