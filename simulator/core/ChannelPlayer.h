// Reads one channel's recorded messages a few ahead and knows when the next one is due.
// Stamps count ticks of 1/1.024 us; a message is due at offset + stamp - base ticks of
// playback time, where the offset grows by the length of a pass each time the file loops.
#ifndef MORLET_CHANNELPLAYER_H
#define MORLET_CHANNELPLAYER_H

#include "DataFile.h"

#include <corra/types.h>
#include <deque>
#include <memory>

class CChannelPlayer {
public:
    // Most messages read ahead per channel.
    static constexpr size_t kMaxQueued = 50;
    // Shortest pass of a looped file (1 ms), so a file whose stamps are all equal does not
    // make every message due at once for ever.
    static constexpr k64u kMinPass_ticks = 1024;

    CChannelPlayer(k64u channel, std::unique_ptr<CDataFile> file, bool loop);
    ~CChannelPlayer();
    CChannelPlayer(const CChannelPlayer&) = delete;
    CChannelPlayer& operator=(const CChannelPlayer&) = delete;

    // Drops nothing: takes the first message as the head and its stamp as the base.
    void Init();
    // The message at the front of the queue (still owned by the player), or null.
    const CRecordedMessage* Head() const { return queue_.empty() ? nullptr : &queue_.front().message; }
    // Reads one more message when there is room; true when one was added.
    bool Prefetch();
    // Drops the head (the caller has sent it), or moves it into `taken`, and takes the next one.
    void Advance(CRecordedMessage* taken = nullptr);
    // Back to the first message with the due times starting again at 0.
    void Rewind();
    // Moves the due times earlier by the gap before the head, for stepping.
    void FixOffset();

    // Due time of the head in ticks.
    k64u Due() const { return offset_ + current_ - base_; }
    k64u Channel() const { return channel_; }
    void SetLoop(bool loop) { loop_ = loop; }
    CDataFile& File() { return *file_; }

private:
    struct Entry {
        CRecordedMessage message;
        // First message of a new pass of a looped file.
        bool passStart;
    };

    void clearQueue();

    std::unique_ptr<CDataFile> file_;
    k64u channel_;
    k64u base_ = 0;
    k64u offset_ = 0;
    k64u current_ = 0;
    k64u previous_ = 0;
    std::deque<Entry> queue_;
    bool loop_;
};

#endif
