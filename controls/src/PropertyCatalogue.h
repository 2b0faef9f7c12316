/*
 * The property table's record-type catalogue and value texts, apart from any window.
 * The catalogue covers item types 145..191; each known type either is a plain value (no fields)
 * or a record of up to 20 plain-valued fields at fixed byte offsets.
 */
#ifndef VEXAL_PROPERTYCATALOGUE_H
#define VEXAL_PROPERTYCATALOGUE_H

#include <corra/corra.h>
#include <string>
#include <vector>
#include <vexal/VexalExport.h>

namespace vexal {

constexpr kType kCATALOGUE_FIRST_TYPE = 145;
constexpr kType kCATALOGUE_LAST_TYPE = 191;
constexpr k32u kCATALOGUE_MAX_FIELDS = 20;

VEXAL_API bool IsTypeKnown(kType type);
VEXAL_API k32u FieldCount(kType type);
/** The field's name; null for an unknown type or an index out of range. */
VEXAL_API const char* FieldNameAt(kType type, k32u index);
/** The field's type; 0 for an unknown type or an index out of range. */
VEXAL_API kType FieldTypeAt(kType type, k32u index);
/** The field's address inside `record`; null for an unknown type or an index out of range. */
VEXAL_API const void* FieldValueAt(kType type, const void* record, k32u index);
/** Bytes that a value of `type` occupies as the catalogue reads it: the value's own width, or
 *  the end of the record's last field; 0 for types without a text. */
VEXAL_API kSize ValueExtent(kType type);

/**
 * Writes the text of the value at `value` (of which `valueSize` bytes may be read) into `text`
 * (`capacity` characters with the terminator). Null values print "NaN". kERROR and no text for
 * a type without a text form, or when the value does not fit in `valueSize`.
 */
VEXAL_API kStatus ValueToString(kType type, const void* value, kSize valueSize, char* text, kSize capacity);

/* A table of texts; row 0 is the header. */
struct TextTable {
    kSize rows = 0;
    kSize columns = 0;
    std::vector<std::string> cells; /* row-major */

    const std::string& At(kSize row, kSize column) const { return cells[row * columns + column]; }
    std::string& At(kSize row, kSize column) { return cells[row * columns + column]; }
    void Resize(kSize r, kSize c)
    {
        rows = r;
        columns = c;
        cells.assign(r * c, std::string());
    }
};

/* Cells of a built value table hold at most this many characters (a 64-character text item). */
constexpr kSize kVALUE_CELL_CAPACITY = 64;

/* A table built from data shows at most this many items, then one row saying how many more
 * there are: the item count of an object never sizes the table by itself. */
constexpr kSize kTABLE_MAX_ITEMS = 65536;

/** Rows that show `count` items: all of them up to kTABLE_MAX_ITEMS, else that many and one
 *  more row for the rest. */
VEXAL_API kSize ItemRowsFor(kSize count);
/** The text of the row after the last item shown: "... 934464 more items". */
VEXAL_API std::string MoreItemsText(kSize more);

/**
 * The table of an array, list or collection of plain values or records: "index" and "value",
 * or "index" and the field names; past kTABLE_MAX_ITEMS items, one row naming the rest.
 * kERROR for an item type the catalogue does not know, or items smaller than the type needs;
 * a failing value text is returned.
 */
VEXAL_API kStatus BuildValueTable(kObject collection, TextTable* table);

/** The seven texts of a distribution row: name, last sample, average, min, max, std dev, count.
 *  Names beginning with "Prof" are timings in ticks of 6.7 ns. */
VEXAL_API std::vector<std::string> DistributionTexts(const kDistribution& record);

} // namespace vexal

#endif
