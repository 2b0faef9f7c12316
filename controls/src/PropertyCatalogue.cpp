/*
 * Describes item types by number, as plain values or as records of fields at byte offsets, and
 * turns values into text and collections into tables of text. The type queries go through one
 * catalogue built on first use, and ValueToString relies on plainWidth for the number of bytes it
 * needs. BuildValueTable joins these: it checks the item size against the catalogue, then walks
 * the collection and prints each item or its fields. DistributionTexts stands apart and formats
 * one statistics record.
 */
#include "PropertyCatalogue.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vexal {
namespace {

struct Field {
    kType type;
    k32u offset;
    const char* name;
};

// Only the first fieldCount slots of the fixed array are in use; a count of 0 with a non-zero id
// marks a type known without fields.
struct Entry {
    kType id = 0; /* 0: unknown to the catalogue */
    k32u fieldCount = 0;
    std::array<Field, kCATALOGUE_MAX_FIELDS> fields {};
};

// Both ends of the range count: 191 - 145 + 1 = 47 slots.
constexpr std::size_t kEntryCount = kCATALOGUE_LAST_TYPE - kCATALOGUE_FIRST_TYPE + 1;

// The list may hold at most kCATALOGUE_MAX_FIELDS fields, since the copy loop relies on that and
// does not test it.
Entry known(kType id, std::initializer_list<Field> fields = {})
{
    Entry e;
    e.id = id;
    for (const Field& f : fields)
        e.fields[e.fieldCount++] = f;
    return e;
}

// Slots that get no entry keep id 0, which lookup reports as unknown: 145, 176, 177 and 185 to
// 189.
std::array<Entry, kEntryCount> makeCatalogue()
{
    std::array<Entry, kEntryCount> t {};
    // Type 146 lands in slot 1. An id outside the catalogue's range would index outside the array,
    // so a new type beyond it needs the range constants changed first.
    auto put = [&t](const Entry& e) { t[e.id - kCATALOGUE_FIRST_TYPE] = e; };
    for (kType id = 146; id <= 160; ++id)
        put(known(id));
    put(known(161, { { 149, 0, "x" }, { 149, 2, "y" } }));
    put(known(162, { { 151, 0, "x" }, { 151, 4, "y" } }));
    put(known(163, { { 152, 0, "x" }, { 152, 4, "y" } }));
    put(known(164, { { 151, 0, "x" }, { 151, 4, "y" }, { 151, 8, "z" } }));
    put(known(165, { { 155, 0, "x" }, { 155, 8, "y" } }));
    put(known(166, { { 151, 0, "x" }, { 151, 4, "y" }, { 151, 8, "width" }, { 151, 12, "height" } }));
    put(known(167, { { 152, 0, "x" }, { 152, 4, "y" }, { 152, 8, "width" }, { 152, 12, "height" } }));
    put(known(168, { { 155, 0, "x" }, { 155, 8, "y" }, { 155, 16, "width" }, { 155, 24, "height" } }));
    put(known(169,
        { { 151, 0, "xc" }, { 151, 4, "yc" }, { 151, 8, "width" }, { 151, 12, "height" },
            { 151, 16, "angle" } }));
    put(known(170,
        { { 152, 0, "xc" }, { 152, 4, "yc" }, { 152, 8, "width" }, { 152, 12, "height" },
            { 152, 16, "angle" } }));
    for (kType id = 171; id <= 175; ++id)
        put(known(id));
    put(known(178));
    put(known(179, { { 146, 0, "b" }, { 146, 1, "g" }, { 146, 2, "r" }, { 146, 3, "x" } }));
    put(known(180, { { 146, 0, "b" }, { 146, 1, "g" }, { 146, 2, "r" }, { 146, 3, "a" } }));
    put(known(181, { { 150, 0, "center" }, { 148, 4, "slice" }, { 148, 6, "strength" } }));
    put(known(182, { { 148, 0, "sum" }, { 148, 2, "wsum" }, { 148, 4, "slice" }, { 148, 6, "end" } }));
    put(known(183, { { 148, 0, "sum" }, { 148, 2, "wsum" } }));
    put(known(184, { { 150, 0, "center0" }, { 150, 4, "center1" }, { 150, 8, "strength" } }));
    put(known(190,
        { { 153, 0, "frame" }, { 153, 8, "time" }, { 154, 16, "position" }, { 154, 24, "temperature" },
            { 153, 32, "inputs" } }));
    put(known(191, { { 150, 0, "center_width" }, { 148, 4, "slice" }, { 148, 6, "sum_misc" } }));
    return t;
}

// The table is built on the first call and kept, so the returned pointer does not go stale between
// calls. The range is tested before the subtraction because the index would otherwise lie outside
// the array.
const Entry* lookup(kType type)
{
    static const std::array<Entry, kEntryCount> catalogue = makeCatalogue();
    if (type < kCATALOGUE_FIRST_TYPE || type > kCATALOGUE_LAST_TYPE)
        return nullptr;
    const Entry& e = catalogue[type - kCATALOGUE_FIRST_TYPE];
    return e.id == 0 ? nullptr : &e;
}

/* Width of a plain value as its text reads it; 0 for types without a text. */
kSize plainWidth(kType type)
{
    // Each width has to match what ValueToString loads for the same type, as that function checks
    // nothing but this width before it reads.
    switch (type) {
    case 146:
    case 147:
    case 157:
    case 158:
        return 1;
    case 148:
    case 149:
        return 2;
    case 150:
    case 151:
    case 152:
    case 156:
    case 178:
        return 4;
    case 153:
    case 154:
    case 155:
    case 160:
        return 8;
    case 159:
        return sizeof(void*);
    case 171:
        return 16;
    case 172:
        return 32;
    case 173:
        return 64;
    case 174:
        return 128;
    case 175:
        return 256;
    default:
        return 0;
    }
}

// Copies the bytes instead of dereferencing a cast pointer, so a value at an unaligned address can
// be read as well.
template <typename T> T load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

kStatus print(char* text, kSize capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Text that does not fit is cut and the result is still kOK. The capacity must be at least 1 for
// the terminator to be written, which ValueToString checks before it gets here.
kStatus print(char* text, kSize capacity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, capacity, format, args);
    va_end(args);
    return kOK;
}

kStatus nullText(char* text, kSize capacity)
{
    return print(text, capacity, "%s", "NaN");
}

/* Truncates toward zero and clamps into the printed type, so out-of-range values print the
 * nearest representable number instead of an undefined conversion. */
template <typename T> T truncClamp(double v)
{
    // NaN fails both comparisons below and would reach the cast, so it becomes 0 first.
    if (std::isnan(v))
        return 0;
    double t = std::trunc(v);
    // The limits are compared as doubles, before the cast: for k32u, -3.7 gives 0 and 5e9 gives
    // 4294967295.
    if (t <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (t >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(t);
}

// Arrays and lists are asked for the size of their own items; for other collections the size of
// the item type stands in.
kSize itemSizeOf(kObject collection, kType itemType)
{
    switch (kObject_Type(collection)) {
    case kTYPE_ARRAY1:
        return kArray1_ItemSize(collection);
    case kTYPE_ARRAY2:
        return kArray2_ItemSize(collection);
    case kTYPE_ARRAY3:
        return kArray3_ItemSize(collection);
    case kTYPE_ARRAY_LIST:
        return kArrayList_ItemSize(collection);
    default:
        return kType_Size(itemType);
    }
}

} // namespace

bool IsTypeKnown(kType type)
{
    return lookup(type) != nullptr;
}

k32u FieldCount(kType type)
{
    const Entry* e = lookup(type);
    return e ? e->fieldCount : 0;
}

const char* FieldNameAt(kType type, k32u index)
{
    const Entry* e = lookup(type);
    // The index is tested against the fields in use, not the array's length, because the slots
    // after them are empty.
    return e && index < e->fieldCount ? e->fields[index].name : nullptr;
}

kType FieldTypeAt(kType type, k32u index)
{
    const Entry* e = lookup(type);
    return e && index < e->fieldCount ? e->fields[index].type : 0;
}

// Only adds the field's offset and does not know the record's size. A caller that reads through
// the pointer must first compare that size with ValueExtent, as BuildValueTable does.
const void* FieldValueAt(kType type, const void* record, k32u index)
{
    const Entry* e = lookup(type);
    if (!e || !record || index >= e->fieldCount)
        return nullptr;
    return static_cast<const char*>(record) + e->fields[index].offset;
}

kSize ValueExtent(kType type)
{
    const Entry* e = lookup(type);
    if (!e)
        return 0;
    if (e->fieldCount == 0)
        return plainWidth(type);
    kSize end = 0;
    // The furthest end counts, whatever the order of the fields: type 181 has ends 0 + 4, 4 + 2
    // and 6 + 2, so its extent is 8.
    for (k32u i = 0; i < e->fieldCount; ++i)
        end = std::max<kSize>(end, e->fields[i].offset + plainWidth(e->fields[i].type));
    return end;
}

kStatus ValueToString(kType type, const void* value, kSize valueSize, char* text, kSize capacity)
{
    if (!text || capacity == 0)
        return kERROR_PARAMETER;
    const kSize width = plainWidth(type);
    // This runs before any read: record types and others without a text have width 0, and a value
    // with too few readable bytes is refused.
    if (width == 0 || !value || valueSize < width)
        return kERROR;
    switch (type) {
    case 146:
        return print(text, capacity, "%u", unsigned(load<k8u>(value)));
    case 147:
        return print(text, capacity, "%d", int(load<k8s>(value)));
    case 148: {
        k16u v = load<k16u>(value);
        return v == k16U_NULL ? nullText(text, capacity) : print(text, capacity, "%u", unsigned(v));
    }
    case 149: {
        k16s v = load<k16s>(value);
        return v == k16S_NULL ? nullText(text, capacity) : print(text, capacity, "%d", int(v));
    }
    case 150: {
        k32u v = load<k32u>(value);
        return v == k32U_NULL ? nullText(text, capacity) : print(text, capacity, "%u", v);
    }
    case 151: {
        k32s v = load<k32s>(value);
        return v == k32S_NULL ? nullText(text, capacity) : print(text, capacity, "%d", v);
    }
    case 152: {
        k32f v = load<k32f>(value);
        return v == k32F_NULL ? nullText(text, capacity) : print(text, capacity, "%f", double(v));
    }
    case 153: {
        k64u v = load<k64u>(value);
        return v == k64U_NULL ? nullText(text, capacity) : print(text, capacity, "%" PRIu64, v);
    }
    case 154: {
        k64s v = load<k64s>(value);
        return v == k64S_NULL ? nullText(text, capacity) : print(text, capacity, "%" PRId64, v);
    }
    case 155: {
        k64f v = load<k64f>(value);
        return v == k64F_NULL ? nullText(text, capacity) : print(text, capacity, "%f", v);
    }
    // Types 156 to 160 have no null value here, so every bit pattern prints as a number or a
    // character.
    case 156:
        return print(text, capacity, "%d", load<k32s>(value));
    case 157:
        return print(text, capacity, "%u", unsigned(load<k8u>(value)));
    case 158:
        return print(text, capacity, "%c", load<char>(value));
    case 159:
        // A pointer-sized value: print all of it rather than its low half.
        return width == 8 ? print(text, capacity, "%" PRIu64, load<k64u>(value))
                          : print(text, capacity, "%u", load<k32u>(value));
    case 160:
        return print(text, capacity, "%" PRIu64, load<k64u>(value));
    case 171:
    case 172:
    case 173:
    case 174:
    case 175: {
        // A text item need not be terminated: the copy is bounded by the item as well.
        const char* src = static_cast<const char*>(value);
        // One character is kept for the terminator: a 256-byte item printed into a 64-character
        // cell gives at most 63 characters. The capacity is not 0 at this point, so the
        // subtraction cannot wrap.
        kSize n = strnlen(src, std::min(width, capacity - 1));
        std::memcpy(text, src, n);
        text[n] = '\0';
        return kOK;
    }
    case 178:
        return print(text, capacity, "0x%08x", load<k32u>(value));
    default:
        return kERROR;
    }
}

kSize ItemRowsFor(kSize count)
{
    // 65536 items give 65536 rows, while 70000 give 65537, the last one for the text about the
    // other 4464.
    return count > kTABLE_MAX_ITEMS ? kTABLE_MAX_ITEMS + 1 : count;
}

std::string MoreItemsText(kSize more)
{
    char text[kVALUE_CELL_CAPACITY];
    std::snprintf(
        text, sizeof text, "... %zu more %s", static_cast<size_t>(more), more == 1 ? "item" : "items");
    return text;
}

// Fills a local table and moves it to the caller only at the end, so on failure *table keeps its
// earlier contents.
kStatus BuildValueTable(kObject collection, TextTable* table)
{
    if (!collection || !table)
        return kERROR_PARAMETER;
    const kType itemType = kCollection_ItemType(collection);
    if (!IsTypeKnown(itemType))
        return kERROR;
    const kSize itemSize = itemSizeOf(collection, itemType);
    const kSize extent = ValueExtent(itemType);
    // Field reads stay inside one item only if the item is at least as large as the extent; a
    // smaller one would let them run into the next item or past the data.
    if (extent == 0 || itemSize < extent)
        return kERROR;
    const kSize count = kCollection_Count(collection);
    const kSize shown = std::min(count, kTABLE_MAX_ITEMS);
    const k32u fieldCount = FieldCount(itemType);

    TextTable t;
    char cell[kVALUE_CELL_CAPACITY];
    if (fieldCount > 0) {
        // One row more than the items need for the header, and one column more than the fields for
        // the index.
        t.Resize(ItemRowsFor(count) + 1, fieldCount + 1);
        for (k32u f = 0; f < fieldCount; ++f)
            t.At(0, f + 1) = FieldNameAt(itemType, f);
    } else {
        t.Resize(ItemRowsFor(count) + 1, 2);
        t.At(0, 1) = "value";
    }
    t.At(0, 0) = "index";

    kIterator it = nullptr;
    kStatus status = kCollection_GetIterator(collection, &it);
    if (!kSUCCESS(status))
        return status;
    kSize row = 0;
    // Should the iterator end before the reported count, the rows not reached stay in the table
    // with empty cells.
    while (row < shown) {
        const void* item = kIterator_Next(it);
        if (!item)
            break;
        std::snprintf(cell, sizeof cell, "%zu", static_cast<size_t>(row));
        t.At(row + 1, 0) = cell;
        if (fieldCount == 0) {
            status = ValueToString(itemType, item, itemSize, cell, sizeof cell);
            if (!kSUCCESS(status))
                break;
            t.At(row + 1, 1) = cell;
        } else {
            for (k32u f = 0; f < fieldCount && kSUCCESS(status); ++f) {
                const kType fieldType = FieldTypeAt(itemType, f);
                // ValueToString has no text for a record type and would fail the whole table, so a
                // nested record gets a placeholder instead.
                if (FieldCount(fieldType) > 0) {
                    t.At(row + 1, f + 1) = "...";
                    continue;
                }
                const k32u offset
                    = static_cast<k32u>(static_cast<const char*>(FieldValueAt(itemType, item, f))
                        - static_cast<const char*>(item));
                // Only the bytes from the field to the end of the item may be read: in an 8-byte
                // item of type 181, the field at offset 6 has 2 left.
                status = ValueToString(
                    fieldType, FieldValueAt(itemType, item, f), itemSize - offset, cell, sizeof cell);
                if (kSUCCESS(status))
                    t.At(row + 1, f + 1) = cell;
            }
            if (!kSUCCESS(status))
                break;
        }
        ++row;
    }
    // Each way out of the loop leads here, so the iterator is released before a failure is
    // returned.
    kObject_Destroy(it);
    if (!kSUCCESS(status))
        return status;
    if (count > shown)
        t.At(shown + 1, 0) = MoreItemsText(count - shown);
    *table = std::move(t);
    return kOK;
}

std::vector<std::string> DistributionTexts(const kDistribution& record)
{
    k64s count = 0, min = 0, max = 0, average = 0, stdDev = 0;
    kDistribution_Statistics(&record, &count, &min, &max, &average, &stdDev);

    char text[64];
    std::vector<std::string> texts;
    texts.reserve(7);
    // The name may fill its array without a terminator, so the search for its end is bounded by
    // the array.
    texts.emplace_back(record.name, strnlen(record.name, sizeof record.name));
    auto add = [&texts, &text](const char* format, auto value) {
        std::snprintf(text, sizeof text, format, value);
        texts.emplace_back(text);
    };
    // Both branches must add exactly six texts after the name, because DisplayDistributionArray1
    // takes seven by index. In a timing row the share stands in the last sample's place and the
    // total in the deviation's.
    if (std::strncmp(record.name, "Prof", 4) != 0) {
        add("%" PRId64, record.last);
        add("%" PRId64, average);
        add("%" PRId64, min);
        add("%" PRId64, max);
        add("%" PRId64, stdDev);
        add("%" PRId64, count);
        return texts;
    }
    // Timings in ticks of 6.7 ns: the share of one second, the mean and the total in microseconds.
    const double tick_ns = 6.7;
    // With count 1000 and average 3000 the total is 20100000 ns: the share is 2.01, printed as 2,
    // the mean prints as 20 and the total as 20100. The minimum and maximum below are printed in
    // ticks, as stored.
    const double total_ns = static_cast<double>(count) * static_cast<double>(average) * tick_ns;
    add("%u", truncClamp<k32u>(total_ns / 1e9 * 100));
    add("%d", truncClamp<k32s>(static_cast<double>(average) * tick_ns / 1000));
    add("%" PRId64, min);
    add("%" PRId64, max);
    add("%u", truncClamp<k32u>(total_ns / 1000));
    add("%" PRId64, count);
    return texts;
}

} // namespace vexal
