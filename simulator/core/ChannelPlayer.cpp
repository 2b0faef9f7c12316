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

k64u CChannelPlayer::stampOf(kMsg message)
{
    const kStamp* stamp = kMsg_Stamp(message);
    return stamp ? stamp->time : 0;
}

void CChannelPlayer::clearQueue()
{
    for (Entry& entry : queue_)
        kData_Dispose(entry.message);
    queue_.clear();
}

void CChannelPlayer::Init()
{
    Advance();
    if (Head())
        base_ = current_;
}

bool CChannelPlayer::Prefetch()
{
    if (queue_.size() >= kMaxQueued)
        return false;
    bool passStart = false;
    kMsg message = file_->NextMessage();
    if (!message && loop_) {
        file_->Rewind();
        message = file_->NextMessage();
        passStart = true;
    }
    if (!message)
        return false;
    queue_.push_back(Entry { message, passStart });
    return true;
}

void CChannelPlayer::Advance()
{
    previous_ = current_;
    if (!queue_.empty())
        queue_.pop_front(); // handed to the sender, which disposes of it
    Prefetch();
    if (queue_.empty())
        return;
    current_ = stampOf(queue_.front().message);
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
    Init();
    offset_ = 0;
    previous_ = 0;
}

void CChannelPlayer::FixOffset()
{
    if (current_ > previous_)
        offset_ -= current_ - previous_;
}
