/*
 * Implements one stream over two kinds of storage, a fixed block of the caller or a vector that
 * grows, chosen once by init. Both share position_, which moves only after a read or write has
 * succeeded in full. Reading takes its bounds check from peek, while writing checks the attached
 * block itself.
 */
#include "Memory.h"

#include <algorithm>
#include <corra/io.h>
#include <cstring>
#include <new>

namespace corra {

kStatus Memory::init(void* buffer, kSize size)
{
    if (buffer) {
        // The bytes are not copied, so the caller's buffer must outlive the stream. Its length is
        // `size` from the start.
        attached_ = static_cast<k8u*>(buffer);
        attachedSize_ = size;
        return kOK;
    }
    try {
        // Reserves capacity only; the length stays 0 until something is written.
        own_.reserve(size);
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
    return kOK;
}

kStatus Memory::read(void* buffer, kSize size)
{
    const k8u* from = peek(size);
    if (!from)
        return kERROR_STREAM;
    std::memcpy(buffer, from, size);
    position_ += size;
    return kOK;
}

const k8u* Memory::peek(kSize size) const
{
    const kSize len = static_cast<kSize>(length());
    // Compared by subtraction because position_ + size could wrap. At position 10 of 12, a size of
    // 3 exceeds the 2 bytes left and gives null. The first test covers a position moved past the
    // end by advance().
    if (position_ > len || size > len - position_)
        return nullptr;
    return (attached_ ? attached_ : own_.data()) + position_;
}

kStatus Memory::write(const void* buffer, kSize size)
{
    if (attached_) {
        // An attached block cannot grow, so a write that does not fit is refused whole, with
        // nothing copied.
        if (position_ > attachedSize_ || size > attachedSize_ - position_)
            return kERROR_STREAM;
        std::memcpy(attached_ + position_, buffer, size);
        position_ += size;
        return kOK;
    }
    const auto* bytes = static_cast<const k8u*>(buffer);
    try {
        if (position_ == own_.size()) {
            own_.insert(own_.end(), bytes, bytes + size);
        } else {
            // Overwrites what exists and appends the rest: with 10 bytes, position 8 and size 5, 2
            // bytes are replaced, 3 are added and the length becomes 13.
            const kSize overlap = std::min(size, own_.size() - position_);
            std::memcpy(own_.data() + position_, bytes, overlap);
            own_.insert(own_.end(), bytes + overlap, bytes + size);
        }
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
    position_ += size;
    return kOK;
}

kStatus Memory::seek(k64u position)
{
    // The end itself is allowed, so that a following write can append.
    if (position > length())
        return kERROR_PARAMETER;
    position_ = static_cast<kSize>(position);
    return kOK;
}

void Memory::clear()
{
    // Attached bytes keep their content and length; for them clearing is just a rewind.
    if (!attached_)
        own_.clear();
    position_ = 0;
}

} // namespace corra

using namespace corra;

extern "C" {

kStatus kMemory_Construct(kMemory* memory, void* buffer, kSize size)
{
    if (!memory)
        return kERROR_PARAMETER;
    *memory = nullptr;
    Memory* m = nullptr;
    if (make(&m) != kOK)
        return kERROR_MEMORY;
    const kStatus status = m->init(buffer, size);
    if (status != kOK) {
        // No handle has been given out yet, so the object is deleted directly.
        delete m;
        return status;
    }
    *memory = m->handle();
    return kOK;
}

kSize kMemory_Position(kMemory memory)
{
    Memory* m = asMemory(memory);
    return m ? static_cast<kSize>(m->position()) : 0;
}

kStatus kMemory_Seek(kMemory memory, kSize position)
{
    Memory* m = asMemory(memory);
    return m ? m->seek(position) : kERROR_HANDLE;
}

kSize kMemory_Length(kMemory memory)
{
    Memory* m = asMemory(memory);
    return m ? static_cast<kSize>(m->length()) : 0;
}

void* kMemory_Data(kMemory memory)
{
    Memory* m = asMemory(memory);
    // For a growable stream the pointer may become stale with the next write, since the vector can
    // move.
    return m ? m->data() : nullptr;
}

kStatus kMemory_Clear(kMemory memory)
{
    Memory* m = asMemory(memory);
    if (!m)
        return kERROR_HANDLE;
    m->clear();
    return kOK;
}

} // extern "C"
