/*
 * What the property table shows: its columns (header text and width) and rows of texts, and the
 * display rules that turn data objects into them. Apart from any window, so the rules run in
 * unit tests; the table widget only mirrors it.
 */
#ifndef VEXAL_PROPERTYTABLECONTENT_H
#define VEXAL_PROPERTYTABLECONTENT_H

#include "PropertyCatalogue.h"

#include <string>
#include <vector>

namespace vexal {

class VEXAL_API PropertyTableContent {
public:
    struct Column {
        std::string header;
        int width_px;
    };

    /** Starts with the columns "Name" and "Value", 150 pixels each. */
    PropertyTableContent();

    /**
     * Shows `data` by its type (lists of lists, marked lists, values, text tables, distribution
     * arrays), at most kTABLE_MAX_ITEMS items of it and then one row naming the rest. Anything
     * else, or input that fails its checks, leaves the content as it was or partly updated and
     * returns a failure.
     */
    kStatus Show(kObject data);

    kStatus DisplayList(kArrayList list);
    kStatus DisplayMarkedList(kArrayList list);
    kStatus DisplayValues(kObject collection);
    kStatus DisplayTable(kArray2 table);
    kStatus DisplayTable(TextTable table);
    kStatus DisplayDistributionArray1(kArray1 array);
    kStatus DisplayImage(kObject image);
    void AutoFitColumns(int clientWidth_px);

    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    int RowCount() const { return static_cast<int>(rows_.size()); }
    const Column& ColumnAt(int column) const { return columns_[column]; }
    /** The cell's text; "" outside the table. */
    const std::string& Cell(int row, int column) const;

    /** What was remade since the last call (then clears it): the columns (recreated, so their
     *  widths are the content's again) and the rows (added or removed). */
    struct ShapeChange {
        bool columns = false;
        bool rows = false;
    };
    ShapeChange TakeShapeChange();
    /** Whether rows or columns were added or removed since the last call (then clears it). */
    bool TakeShapeChanged();

private:
    void DeleteAllColumns();
    void CreateColumns(const TextTable& table, int width_px);
    void SetRowCount(kSize rows, const char* firstColumnText);
    void SetCell(kSize row, kSize column, std::string text);
    /* After `shown` of `count` items, the row that names the ones left out. */
    void SetMoreItemsRow(kSize shown, kSize count);

    std::vector<Column> columns_;
    std::vector<std::vector<std::string>> rows_;
    ShapeChange shape_;
};

} // namespace vexal

#endif
