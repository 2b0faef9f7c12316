// Iteration over collections. A collection type derives from Iterable (next to its object base)
// and hands out its own Iterator; kCollection_* and kIterator_* dispatch through these.
#ifndef CORRA_SRC_ITERATOR_H
#define CORRA_SRC_ITERATOR_H

#include "Object.h"

namespace corra {

// Destroyed with kObject_Destroy; never owns or frees the items it walks.
class Iterator : public Object {
public:
    Iterator()
        : Object(kTYPE_ITERATOR)
    {
    }
    virtual bool hasNext() const = 0;
    // The next item, or null at the end.
    virtual void* next() = 0;
};

class Iterable {
public:
    virtual ~Iterable() = default;
    virtual kStatus newIterator(Iterator** iterator) = 0;
    virtual kType collectionItemType() const = 0;
    virtual kSize collectionCount() const = 0;
};

// A collection whose items are reached by index; gets the index iterator for free.
class IndexedIterable : public Iterable {
public:
    kStatus newIterator(Iterator** iterator) override;
    virtual void* itemAt(kSize index) = 0;
};

// Walks an IndexedIterable by index, so a list that grows between calls is still read safely.
class IndexIterator : public Iterator {
public:
    explicit IndexIterator(IndexedIterable* source)
        : source_(source)
    {
    }
    bool hasNext() const override { return index_ < source_->collectionCount(); }
    void* next() override { return hasNext() ? source_->itemAt(index_++) : nullptr; }

private:
    IndexedIterable* source_;
    kSize index_ = 0;
};

// The collection behind a handle, or null when the object is not one.
Iterable* asIterable(kObject handle);

} // namespace corra

#endif
