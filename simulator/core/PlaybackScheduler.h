// Plays recorded files back in real time, one player per data channel. A thread compares
// the players' due times with the playback clock and hands every due message, with its
// channel, to the sender. Playback time runs from Run or Resume and stands still while paused.
//
// The lock guards the players and the clock only: a sweep takes the due messages out under it
// and hands them to the sender after releasing it, so no operation (the dialog's refresh, a
// Stop from the control connection) ever waits on a channel's network. A message taken out
// pins the bytes it points at, so a player may go at once, also while its messages are being
// sent; removing a channel drops its messages that have not gone out yet.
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
    // While paused: sends the head of every player at once (on the scheduler's thread when
    // there is one).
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
    // Most messages one player hands over in one sweep.
    static constexpr size_t kMaxBatch = 64;
    // Playback time in microseconds (elapsed since Run or Resume, plus the time before a pause).
    k64u PlaybackTime_us();

private:
    // Due messages taken out under the lock: runs of consecutive messages of one channel.
    struct ChannelRun {
        k64u channel;
        size_t count;
    };
    struct Outgoing {
        std::vector<CRecordedMessage> messages;
        std::vector<ChannelRun> runs;
        void clear()
        {
            messages.clear();
            runs.clear();
        }
    };

    void setState(State state);
    void threadMain();
    k64s sweepLocked();
    void takeLocked(CChannelPlayer& player, bool fixOffset);
    // Sends what the sweeps took out, with the lock released meanwhile; called and returns locked.
    void sendPending(std::unique_lock<std::mutex>& lock);
    void removePlayerLocked(std::vector<std::unique_ptr<CChannelPlayer>>::iterator found);
    // Takes the channel's messages out of pending_ (those already being sent go on).
    void dropPendingLocked(k64u channel);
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
    Outgoing pending_;
    Outgoing sending_; // owned by the sending thread while inFlight_
    bool inFlight_ = false;
    std::thread thread_;
};

#endif
