/*
 * Keeps the columns and rows of a property table as text and fills them from arrays, lists,
 * collections and images. Show picks a display method by the object's type; plain values, records
 * and text arrays pass through a TextTable, while string lists, distributions and images write
 * their cells directly. Apart from images, a display keeps the existing columns and rows when
 * their number already fits. When either is rebuilt, shape_ remembers it until TakeShapeChange
 * hands it over. A row may hold fewer cells than there are columns, and Cell and SetCell cover the
 * difference.
 */
#include "PropertyTableContent.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace vexal {
namespace {

constexpr int kNameValueWidth_px = 150;
constexpr int kTableColumnWidth_px = 100;
constexpr int kImageColumnWidth_px = 35;
/* Header texts are compared through a buffer of this many characters. */
constexpr kSize kHeaderCapacity = 256;

/* The handle in an object list's slot, or null. */
kObject objectAt(kArrayList list, kSize index)
{
    const void* slot = kArrayList_At(list, index);
    if (!slot)
        return nullptr;
    kObject obj;
    std::memcpy(&obj, slot, sizeof obj);
    return obj;
}

/* 0 for a "name" heading, 1 for "value" (any case), -1 otherwise. */
int headingColumn(kObject heading)
{
    if (!kObject_Is(heading, kTYPE_STRING))
        return -1;
    const char* text = kString_Chars(heading);
    if (strcasecmp(text, "name") == 0)
        return 0;
    if (strcasecmp(text, "value") == 0)
        return 1;
    return -1;
}

bool isTextType(kType type)
{
    // Relies on the text types being numbered in one run from kTYPE_TEXT16 to kTYPE_TEXT256.
    return type >= kTYPE_TEXT16 && type <= kTYPE_TEXT256;
}

} // namespace

PropertyTableContent::PropertyTableContent()
{
    columns_.push_back({ "Name", kNameValueWidth_px });
    columns_.push_back({ "Value", kNameValueWidth_px });
}

const std::string& PropertyTableContent::Cell(int row, int column) const
{
    // The method returns a reference, so the empty text must outlive the call.
    static const std::string empty;
    if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount())
        return empty;
    const auto& cells = rows_[row];
    // A row stores cells only as far as the last column written, so a short row reads as empty
    // beyond that.
    return static_cast<std::size_t>(column) < cells.size() ? cells[column] : empty;
}

// Taking the change clears it: a second call with no rebuild in between reports nothing.
PropertyTableContent::ShapeChange PropertyTableContent::TakeShapeChange()
{
    const ShapeChange change = shape_;
    shape_ = {};
    return change;
}

bool PropertyTableContent::TakeShapeChanged()
{
    // This clears both flags too, so a caller that needs to know which one was set has to use
    // TakeShapeChange instead.
    const ShapeChange change = TakeShapeChange();
    return change.columns || change.rows;
}

// The rows stay but lose their cells, which would otherwise appear under the new columns. The row
// count is unchanged, so shape_.rows is not set.
void PropertyTableContent::DeleteAllColumns()
{
    columns_.clear();
    for (auto& row : rows_)
        row.clear();
    shape_.columns = true;
}

// Appends to the columns already there, so DisplayTable empties them first.
void PropertyTableContent::CreateColumns(const TextTable& table, int width_px)
{
    for (kSize c = 0; c < table.columns; ++c)
        columns_.push_back({ table.At(0, c), width_px });
    shape_.columns = true;
}

// Drops every earlier cell, even when the count stays the same. A non-empty text fills column 0 of
// each new row until SetCell replaces it.
void PropertyTableContent::SetRowCount(kSize rows, const char* firstColumnText)
{
    rows_.clear();
    rows_.resize(rows);
    if (firstColumnText && *firstColumnText)
        for (auto& row : rows_)
            row.push_back(firstColumnText);
    shape_.rows = true;
}

void PropertyTableContent::SetMoreItemsRow(kSize shown, kSize count)
{
    // The text goes into the row after the last one shown, which exists only if the rows were
    // sized with ItemRowsFor(count). Otherwise SetCell ignores it.
    if (count > shown)
        SetCell(shown, 0, MoreItemsText(count - shown));
}

void PropertyTableContent::SetCell(kSize row, kSize column, std::string text)
{
    // A list control ignores cells outside its rows and columns.
    if (row >= rows_.size() || column >= columns_.size())
        return;
    auto& cells = rows_[row];
    // Grows the row just far enough: writing column 1 of an empty row also creates an empty cell
    // 0.
    if (cells.size() <= column)
        cells.resize(column + 1);
    cells[column] = std::move(text);
}

kStatus PropertyTableContent::Show(kObject data)
{
    if (!data)
        return kERROR_PARAMETER;
    switch (kObject_Type(data)) {
    case kTYPE_ARRAY_LIST:
        switch (kArrayList_ItemType(data)) {
        case kTYPE_ARRAY_LIST:
            return DisplayList(data);
        case kTYPE_STRING:
            return DisplayMarkedList(data);
        default:
            return DisplayValues(data);
        }
    case kTYPE_ARRAY1:
        if (kArray1_ItemType(data) == kTYPE_DISTRIBUTION)
            return DisplayDistributionArray1(data);
        return DisplayValues(data);
    case kTYPE_COLLECTION:
        return DisplayValues(data);
    case kTYPE_ARRAY2:
        if (isTextType(kArray2_ItemType(data)))
            return DisplayTable(static_cast<kArray2>(data));
        return kERROR;
    default:
        return kERROR;
    }
}

// Each inner list is one column: its first string names the column and the others are its cells. A
// wrong item sets kERROR_TYPE but does not stop the loop, so the table can be partly filled when
// an error is returned.
kStatus PropertyTableContent::DisplayList(kArrayList list)
{
    kStatus status = kOK;
    const kSize count = kArrayList_Count(list);
    for (kSize i = 0; i < count; ++i) {
        kObject inner = objectAt(list, i);
        if (!kObject_Is(inner, kTYPE_ARRAY_LIST) || kArrayList_ItemType(inner) != kTYPE_STRING) {
            status = kERROR_TYPE;
            continue;
        }
        const kSize strings = kArrayList_Count(inner);
        if (strings == 0)
            continue;
        const kSize items = strings - 1;
        // Setting the row count clears all cells, so a column filled by an earlier inner list
        // survives only if this list needs the same number of rows.
        if (ItemRowsFor(items) != rows_.size())
            SetRowCount(ItemRowsFor(items), nullptr);
        const int column = headingColumn(objectAt(inner, 0));
        if (column < 0)
            continue;
        const kSize shown = std::min(items, kTABLE_MAX_ITEMS);
        // String 0 is the heading, so string r belongs in row r - 1.
        for (kSize r = 1; r <= shown; ++r) {
            kObject text = objectAt(inner, r);
            if (!kObject_Is(text, kTYPE_STRING)) {
                status = kERROR_TYPE;
                // The rows may have been kept from an earlier display, so the cell is emptied to
                // remove its old text.
                SetCell(r - 1, column, std::string());
                continue;
            }
            SetCell(r - 1, column, kString_Chars(text));
        }
        SetMoreItemsRow(shown, items);
    }
    return status;
}

kStatus PropertyTableContent::DisplayMarkedList(kArrayList list)
{
    const kSize count = kArrayList_Count(list);
    if (count == 0)
        return kERROR;
    const int column = headingColumn(objectAt(list, 0));
    if (column < 0)
        return kERROR;
    const kSize items = count - 1;
    if (rows_.size() != ItemRowsFor(items)) {
        // Resizes without clearing, so the other column keeps its cells in the rows that remain.
        // That lets a "name" list and a "value" list arrive in separate calls.
        rows_.resize(ItemRowsFor(items));
        shape_.rows = true;
    }
    const kSize shown = std::min(items, kTABLE_MAX_ITEMS);
    kStatus status = kOK;
    for (kSize r = 1; r <= shown; ++r) {
        kObject text = objectAt(list, r);
        if (!kObject_Is(text, kTYPE_STRING)) {
            status = kERROR_TYPE;
            continue;
        }
        SetCell(r - 1, column, kString_Chars(text));
    }
    SetMoreItemsRow(shown, items);
    return status;
}

kStatus PropertyTableContent::DisplayValues(kObject collection)
{
    TextTable table;
    kStatus status = BuildValueTable(collection, &table);
    if (!kSUCCESS(status))
        return status;
    return DisplayTable(std::move(table));
}

kStatus PropertyTableContent::DisplayTable(kArray2 array)
{
    const kType type = kArray2_ItemType(array);
    const kSize itemSize = kArray2_ItemSize(array);
    const kSize rows = kArray2_Length(array, 0);
    const kSize columns = kArray2_Length(array, 1);
    if (!isTextType(type) || itemSize < kType_Size(type) || rows == 0 || columns == 0)
        return kERROR;
    // The product rows * columns is formed only once the division has given back rows, which shows
    // that it does not exceed the count and cannot overflow. The second test then makes sure the
    // data holds that many items.
    if (kArray2_Count(array) / columns != rows || kArray2_DataSize(array) / itemSize < rows * columns)
        return kERROR;

    // Row 0 is the header; the rows below it are the items.
    const kSize shown = std::min(rows - 1, kTABLE_MAX_ITEMS);
    TextTable table;
    table.Resize(ItemRowsFor(rows - 1) + 1, columns);
    char text[kHeaderCapacity + 1];
    for (kSize r = 0; r <= shown; ++r)
        for (kSize c = 0; c < columns; ++c) {
            // An item that is null or has no text leaves its cell empty and does not fail the
            // display. Headers are cut at 255 characters, other cells at 256.
            const void* item = kArray2_At(array, r, c);
            if (item
                && kSUCCESS(
                    ValueToString(type, item, itemSize, text, r == 0 ? kHeaderCapacity : sizeof text)))
                table.At(r, c) = text;
        }
    if (rows - 1 > shown)
        table.At(shown + 1, 0) = MoreItemsText(rows - 1 - shown);
    return DisplayTable(std::move(table));
}

// Takes the table by value so that its texts can be moved into the rows below.
kStatus PropertyTableContent::DisplayTable(TextTable table)
{
    if (table.rows == 0 || table.columns == 0 || table.cells.size() != table.rows * table.columns)
        return kERROR;
    // With an equal number of columns only the headers change: the widths stay and shape_.columns
    // is not set.
    if (columns_.size() == table.columns) {
        for (kSize c = 0; c < table.columns; ++c) {
            std::string header = table.At(0, c).substr(0, kHeaderCapacity - 1);
            if (columns_[c].header != header)
                columns_[c].header = header;
        }
    } else {
        DeleteAllColumns();
        CreateColumns(table, kTableColumnWidth_px);
    }
    if (rows_.size() != table.rows - 1)
        SetRowCount(table.rows - 1, "@");
    for (kSize r = 1; r < table.rows; ++r)
        for (kSize c = 0; c < table.columns; ++c)
            SetCell(r - 1, c, std::move(table.At(r, c)));
    return kOK;
}

kStatus PropertyTableContent::DisplayDistributionArray1(kArray1 array)
{
    const kSize itemSize = kArray1_ItemSize(array);
    if (kArray1_ItemType(array) != kTYPE_DISTRIBUTION || itemSize < sizeof(kDistribution))
        return kERROR;
    const kSize count = kArray1_Count(array);
    // Dividing the data size avoids the product count * itemSize, which could overflow. The item
    // size is not 0 here, having passed the test above.
    if (kArray1_DataSize(array) / itemSize < count)
        return kERROR;

    static const char* const headers[]
        = { "Name", "Last Sample", "Average", "Min", "Max", "Std dev", "Count" };
    constexpr kSize kColumns = 7;
    if (columns_.size() != kColumns) {
        DeleteAllColumns();
        for (const char* h : headers)
            columns_.push_back({ h, kTableColumnWidth_px });
    } else {
        // Same column count as another table: only the headers change.
        for (kSize c = 0; c < kColumns; ++c)
            columns_[c].header = headers[c];
    }
    if (rows_.size() != ItemRowsFor(count))
        SetRowCount(ItemRowsFor(count), "@");
    const kSize shown = std::min(count, kTABLE_MAX_ITEMS);
    for (kSize r = 0; r < shown; ++r) {
        kDistribution record;
        // Works on a local copy, so the item's alignment in the array does not matter.
        std::memcpy(&record, kArray1_At(array, r), sizeof record);
        std::vector<std::string> texts = DistributionTexts(record);
        for (kSize c = 0; c < kColumns; ++c)
            SetCell(r, c, std::move(texts[c]));
    }
    SetMoreItemsRow(shown, count);
    return kOK;
}

kStatus PropertyTableContent::DisplayImage(kObject image)
{
    if (!kObject_Is(image, kTYPE_IMAGE))
        return kERROR_PARAMETER;
    const kType type = kImage_PixelType(image);
    const kSize width = kImage_Width(image);
    const kSize height = kImage_Height(image);
    const kSize pixelSize = kImage_PixelSize(image);
    // The pixel must hold the bytes read for its type below. Other types are not tested because
    // the switch ends before reading them.
    if ((type == kTYPE_8U && pixelSize < 1) || (type == kTYPE_16U && pixelSize < 2)
        || (type == kTYPE_RGB && pixelSize < 4))
        return kERROR;

    DeleteAllColumns();
    char text[32];
    for (kSize x = 0; x < width; ++x) {
        std::snprintf(text, sizeof text, "%zu", static_cast<size_t>(x));
        columns_.push_back({ text, kImageColumnWidth_px });
    }
    SetRowCount(height, "@");
    for (kSize y = 0; y < height; ++y)
        for (kSize x = 0; x < width; ++x) {
            const k8u* p = static_cast<const k8u*>(kImage_At(image, x, y));
            if (!p)
                return kERROR;
            switch (type) {
            case kTYPE_8U:
                std::snprintf(text, sizeof text, "%d", int(p[0]));
                break;
            case kTYPE_16U: {
                k16u v;
                std::memcpy(&v, p, sizeof v);
                std::snprintf(text, sizeof text, "%d", int(v));
                break;
            }
            case kTYPE_RGB:
                // The bytes are stored blue, green, red and printed red first: 10, 20, 30 gives
                // "30 20 10".
                std::snprintf(text, sizeof text, "%d %d %d", p[2], p[1], p[0]);
                break;
            default:
                // Any other pixel type counts as success and leaves the numbered columns, with "@"
                // at the start of each row.
                return kOK;
            }
            SetCell(y, x, text);
        }
    return kOK;
}

void PropertyTableContent::AutoFitColumns(int clientWidth_px)
{
    const int n = ColumnCount();
    if (n == 0)
        return;
    const int usable = std::max(0, clientWidth_px - 10);
    const int each = usable / n;
    for (int c = 0; c < n; ++c)
        columns_[c].width_px = each;
    // The last column takes what the division leaves over: a client width of 310 with 7 columns
    // gives 300 usable, six columns of 42 and a last one of 48.
    columns_[n - 1].width_px = usable - each * (n - 1);
}

} // namespace vexal
