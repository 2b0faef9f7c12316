#include "ChannelPlayer.h"

#include <corra/object.h>
#include <corra/result.h>

CChannelPlayer::CChannelPlayer(k64u channel, std::unique_ptr<CDataFile> file, bool loop)
    : file_(std::move(file))
    , channel_(channel)
    , loop_(loop)
{
    Init();
}

CChannelPlayer::~CChannelPlayer()
{
    clearQueue();
}

void CChannelPlayer::clearQueue()
{
    queue_.clear();
}

void CChannelPlayer::Init()
{
    Advance();
    if (Head()) {
        base_ = current_;
        // Nothing came before the first message: stepping it moves no due time. A previous
        // stamp of 0 would take the whole first stamp off the offset, which wraps it for any
        // recording that does not start at 0 (a capture never does).
        previous_ = current_;
    }
}

bool CChannelPlayer::Prefetch()
{
    if (queue_.size() >= kMaxQueued)
        return false;
    Entry entry { {}, false };
    bool read = file_->NextRecorded(entry.message);
    if (!read && loop_) {
        file_->Rewind();
        read = file_->NextRecorded(entry.message);
        entry.passStart = true;
    }
    if (!read)
        return false;
    queue_.push_back(std::move(entry));
    return true;
}

void CChannelPlayer::Advance(CRecordedMessage* taken)
{
    previous_ = current_;
    if (!queue_.empty()) {
        if (taken)
            *taken = std::move(queue_.front().message);
        queue_.pop_front();
    }
    Prefetch();
    if (queue_.empty())
        return;
    current_ = queue_.front().message.stamp.time;
    // A new pass: at the loop's rewind, or where the stamps go back.
    if (queue_.front().passStart || current_ < previous_) {
        k64u pass = previous_ - base_;
        if (pass < kMinPass_ticks && current_ >= previous_)
            pass = kMinPass_ticks;
        offset_ += pass;
        base_ = current_;
        queue_.front().passStart = false;
        kPrintf("End of file detected %" PRIu64 "\n", offset_);
    }
}

void CChannelPlayer::Rewind()
{
    file_->Rewind();
    clearQueue();
    // A fresh start: the stamps of the last pass must not read as a wrap to the first message.
    offset_ = 0;
    current_ = 0;
    previous_ = 0;
    Init();
}

void CChannelPlayer::FixOffset()
{
    if (current_ > previous_)
        offset_ -= current_ - previous_;
}
