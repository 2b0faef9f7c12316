// kArray1, kArray2 and kArray3: one N-dimensional core, row-major and contiguous.
#ifndef CORRA_SRC_ARRAY_H
#define CORRA_SRC_ARRAY_H

#include "Items.h"
#include "Iterator.h"

namespace corra {

class Array : public Data, public IndexedIterable {
public:
    static constexpr int kMaxDims = 3;

    // `type` is kTYPE_ARRAY1, _2 or _3.
    explicit Array(kType type);
    ~Array() override;

    int dims() const { return dims_; }
    const ItemKind& kind() const { return kind_; }
    kSize length(kSize dimension) const
    {
        return dimension < static_cast<kSize>(dims_) ? lengths_[dimension] : 0;
    }
    kSize count() const { return count_; }
    kSize dataSize() const { return count_ * kind_.size; }
    void* data() const { return data_; }
    void* at(const kSize* index) const;

    // New zeroed storage; the old content is released (object items are not destroyed).
    // `zeroed` false is for callers that overwrite every item straight away.
    kStatus allocate(const ItemKind& kind, const kSize* lengths, bool zeroed = true);
    // Wraps foreign memory; it is never freed here.
    kStatus attach(void* items, const ItemKind& kind, const kSize* lengths);
    void zero();

    kStatus clone(Data** copy) const override;
    void disposeItems() override;
    kStatus write(WireWriter& writer) const override;
    static kStatus read(WireReader& reader, kType type, Data** object);

    void* itemAt(kSize index) override
    {
        return index < count_ ? static_cast<k8u*>(data_) + index * kind_.size : nullptr;
    }
    kType collectionItemType() const override { return kind_.type; }
    kSize collectionCount() const override { return count_; }

private:
    void release();

    int dims_;
    ItemKind kind_;
    kSize lengths_[kMaxDims] = {};
    kSize count_ = 0;
    void* data_ = nullptr;
    bool attached_ = false;
};

// The array behind a handle of exactly the given array type, or null.
Array* asArray(kObject handle, kType type);

} // namespace corra

#endif
