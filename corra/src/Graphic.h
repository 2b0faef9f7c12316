// kGraphic: an ordered list of item records, each one block holding its words and then its data.
#ifndef CORRA_SRC_GRAPHIC_H
#define CORRA_SRC_GRAPHIC_H

#include "Object.h"

#include <corra/graphic.h>
#include <memory>
#include <vector>

namespace corra {

// Words reserved at the head of every record block; the data starts right after them, 8-byte aligned.
constexpr kSize kGraphicHeaderWords = 12;
constexpr kSize kGraphicHeaderBytes = kGraphicHeaderWords * 4;
// Byte offset in the header of the record's data size (a k64u in words 11 and 12, which no kind uses).
constexpr kSize kGraphicDataSizeOffset = 40;

class Graphic : public Data {
public:
    Graphic()
        : Data(kTYPE_GRAPHIC)
    {
    }

    kSize count() const { return records_.size(); }
    const void* at(kSize index) const
    {
        return index < records_.size() ? records_[index].block.get() : nullptr;
    }

    // Appends a record of `words` (kind first) with `dataBytes` zeroed data; returns the data.
    kStatus add(const k32s* words, kSize wordCount, kSize dataBytes, void** data);
    // Appends a resource record; its id is the next one.
    kStatus addResource(k32s kind, const k32s* fields, kSize fieldCount, k32s* id);
    kStatus copyFrom(const Graphic& other);
    void clear();

    kStatus clone(Data** copy) const override;
    kStatus write(WireWriter& writer) const override;
    static kStatus read(WireReader& reader, Data** object);

private:
    struct Record {
        std::unique_ptr<k64u[]> block;
        kSize bytes = 0; // header and data
    };
    kStatus appendRecord(const k32s* words, kSize wordCount, const void* data, kSize dataBytes, void** out);

    std::vector<Record> records_;
    k32s nextId_ = 1;
};

inline Graphic* asGraphic(kObject handle)
{
    return as<Graphic>(handle, kTYPE_GRAPHIC);
}

// Words in a record of `kind` (kind included); 0 for a kind that does not exist.
kSize graphicWordCount(k32s kind);
// Data bytes that a record's words call for, checked; false when the words are malformed.
// Strings (21, 22) return true with 0: their size is that of the text.
bool graphicDataBytes(const k32s* words, kSize* bytes);

} // namespace corra

#endif
