// kMemory: a stream over attached bytes, or over a growable buffer of its own.
#ifndef CORRA_SRC_MEMORY_H
#define CORRA_SRC_MEMORY_H

#include "SeekableStream.h"

#include <vector>

namespace corra {

class Memory : public SeekableStream {
public:
    Memory()
        : SeekableStream(kTYPE_MEMORY)
    {
    }
    // Attaches `size` bytes of `buffer`; null makes the stream growable with `size` reserved.
    kStatus init(void* buffer, kSize size);

    kStatus read(void* buffer, kSize size) override;
    kStatus write(const void* buffer, kSize size) override;
    k64u position() const override { return position_; }
    kStatus seek(k64u position) override;
    k64u length() const override { return attached_ ? attachedSize_ : own_.size(); }
    const k8u* peek(kSize size) const override;

    k8u* data() { return attached_ ? attached_ : (own_.empty() ? nullptr : own_.data()); }
    void clear();
    // Skips `size` bytes that the caller consumed through peek().
    void advance(kSize size) { position_ += size; }

    // The growable buffer when writing appends at its end, so an encoder can write into it
    // directly; commitAppend() then moves the position behind what was appended.
    std::vector<k8u>* appendBuffer() { return (!attached_ && position_ == own_.size()) ? &own_ : nullptr; }
    void commitAppend() { position_ = own_.size(); }

private:
    k8u* attached_ = nullptr;
    kSize attachedSize_ = 0;
    std::vector<k8u> own_;
    kSize position_ = 0;
};

inline Memory* asMemory(kObject handle)
{
    return as<Memory>(handle, kTYPE_MEMORY);
}

} // namespace corra

#endif
