// kArrayList (27) and the concrete collection (42): a growable contiguous sequence of items.
#ifndef CORRA_SRC_ARRAY_LIST_H
#define CORRA_SRC_ARRAY_LIST_H

#include "Items.h"
#include "Iterator.h"

namespace corra {

class ArrayList : public Data, public IndexedIterable {
public:
    // `type` is kTYPE_ARRAY_LIST or kTYPE_COLLECTION.
    explicit ArrayList(kType type)
        : Data(type)
    {
    }
    ~ArrayList() override;

    const ItemKind& kind() const { return kind_; }
    kSize count() const { return count_; }
    kSize capacity() const { return capacity_; }
    void* data() const { return data_; }
    void* at(kSize index) const { return index < count_ ? slot(index) : nullptr; }

    // Sets the item type and empties the list (object items are not destroyed).
    kStatus init(const ItemKind& kind, kSize capacity);
    kStatus reserve(kSize capacity);
    kStatus insert(kSize index, const void* item);
    kStatus remove(kSize index, void* item);
    kStatus setItem(kSize index, const void* item);
    kStatus resize(kSize count);
    void clear() { count_ = 0; }

    kStatus clone(Data** copy) const override;
    void disposeItems() override;
    kStatus write(WireWriter& writer) const override;
    static kStatus read(WireReader& reader, kType type, Data** object);

    void* itemAt(kSize index) override { return at(index); }
    kType collectionItemType() const override { return kind_.type; }
    kSize collectionCount() const override { return count_; }

private:
    k8u* slot(kSize index) const { return data_ + index * kind_.size; }
    kStatus grow(kSize minimum);

    ItemKind kind_;
    k8u* data_ = nullptr;
    kSize count_ = 0;
    kSize capacity_ = 0;
};

} // namespace corra

#endif
