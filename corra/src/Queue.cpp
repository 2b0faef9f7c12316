// kQueue: a bounded ring of items, not synchronised. Destroy is shallow: the owner removes and
// disposes of object items first.
#include "Items.h"

#include <cstring>

namespace corra {
namespace {

// Items lie as raw bytes in one block of capacity_ slots. The live ones are the count_ slots from
// head_ onwards, wrapping at the end of the block. Once init has succeeded, head_ stays below
// capacity_ and count_ never exceeds it.
class Queue : public Object {
public:
    Queue()
        : Object(kTYPE_QUEUE)
    {
    }
    ~Queue() override { freeItems(data_); }

    kStatus init(const ItemKind& kind, kSize capacity)
    {
        kSize bytes = 0;
        // Zero is refused because add and remove take slot numbers modulo the capacity.
        if (capacity == 0 || !checkedBytes(capacity, kind.size, &bytes))
            return kERROR_PARAMETER;
        void* block = nullptr;
        const kStatus status = allocateItems(bytes, &block);
        if (status <= 0)
            return status;
        // Members change only after the allocation has succeeded, so a failed call leaves the
        // queue as it was.
        kind_ = kind;
        capacity_ = capacity;
        data_ = static_cast<k8u*>(block);
        return kOK;
    }

    kStatus add(const void* item)
    {
        // Also guards the modulo below: before init both values are 0, so the call ends here.
        if (count_ == capacity_)
            return kERROR_BUSY;
        // With capacity 4, head_ 3 and count_ 2, slots 3 and 0 are taken and the item goes to (3 +
        // 2) % 4 = 1.
        k8u* at = slot((head_ + count_) % capacity_);
        // A null item is stored as zeros and still uses a slot.
        if (item)
            std::memcpy(at, item, kind_.size);
        else
            std::memset(at, 0, kind_.size);
        ++count_;
        return kOK;
    }

    kStatus remove(void* item)
    {
        if (count_ == 0)
            return kERROR;
        // With a null destination the oldest item is dropped without being copied out.
        if (item)
            std::memcpy(item, slot(head_), kind_.size);
        head_ = (head_ + 1) % capacity_;
        --count_;
        return kOK;
    }

    // Points into the ring, not to a copy; a later add may reuse the slot once the item is
    // removed.
    void* peek() const { return count_ ? slot(head_) : nullptr; }
    // Resets the indexes only. Handles left in the slots are forgotten, not disposed of.
    void clear()
    {
        head_ = 0;
        count_ = 0;
    }

    const ItemKind& kind() const { return kind_; }
    kSize count() const { return count_; }
    kSize capacity() const { return capacity_; }

private:
    // Takes a physical slot number, not a distance from head_, and does not check it.
    k8u* slot(kSize index) const { return data_ + index * kind_.size; }

    ItemKind kind_;
    k8u* data_ = nullptr;
    kSize capacity_ = 0;
    kSize head_ = 0;
    kSize count_ = 0;
};

Queue* asQueue(kObject handle)
{
    return as<Queue>(handle, kTYPE_QUEUE);
}

kStatus lookup(kObject handle, Queue** queue)
{
    return lookupAs(handle, kTYPE_QUEUE, queue);
}

} // namespace
} // namespace corra

using namespace corra;

extern "C" {

kStatus kQueue_Construct(kQueue* queue, kType itemType, kSize capacity, void* /*reserved*/)
{
    return constructItems<Queue>(
        queue, itemType, 0, [capacity](Queue& q, const ItemKind& kind) { return q.init(kind, capacity); });
}

kStatus kQueue_Add(kQueue queue, const void* item)
{
    Queue* q = nullptr;
    const kStatus status = lookup(queue, &q);
    return status > 0 ? q->add(item) : status;
}

kStatus kQueue_Remove(kQueue queue, void* item)
{
    Queue* q = nullptr;
    const kStatus status = lookup(queue, &q);
    return status > 0 ? q->remove(item) : status;
}

void* kQueue_Peek(kQueue queue)
{
    Queue* q = asQueue(queue);
    // Null means either an empty queue or a handle that gave no queue.
    return q ? q->peek() : nullptr;
}

kSize kQueue_Count(kQueue queue)
{
    Queue* q = asQueue(queue);
    return q ? q->count() : 0;
}

kSize kQueue_Capacity(kQueue queue)
{
    Queue* q = asQueue(queue);
    return q ? q->capacity() : 0;
}

kType kQueue_ItemType(kQueue queue)
{
    Queue* q = asQueue(queue);
    return q ? q->kind().type : kTYPE_NONE;
}

kSize kQueue_ItemSize(kQueue queue)
{
    Queue* q = asQueue(queue);
    return q ? q->kind().size : 0;
}

kStatus kQueue_Clear(kQueue queue)
{
    Queue* q = nullptr;
    const kStatus status = lookup(queue, &q);
    if (status > 0)
        q->clear();
    return status;
}

} // extern "C"
