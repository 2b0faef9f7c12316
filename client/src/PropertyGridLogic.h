// The rules of the property grid that need no window: control ids of the row windows,
// column-width normalisation, layout metrics, scroll clamping and the cell that a
// navigation key moves to.
#ifndef TAVIN_CLIENT_PROPERTYGRIDLOGIC_H
#define TAVIN_CLIENT_PROPERTYGRIDLOGIC_H

#include <vector>

namespace PropertyGrid {

constexpr int kFirstRowId = 2000;

// With `columns` value columns, row r has its name window at r x (columns + 1) + 2000 and
// value window j at r x (columns + 1) + j + 2001.
int NameId(int row, int columns);
int ValueId(int row, int column, int columns);

// A cell: column 0 is the name, column k >= 1 the value column k - 1.
struct Cell {
    int row = -1;
    int column = -1;
    bool operator==(const Cell&) const = default;
};

// The cell of a control id; false for ids outside 2000 to (columns + 1) x rows + 1999.
bool DecodeId(int id, int columns, int rows, Cell* cell);

// Widths that fill `total`: negative widths count as 0; with any 0 width all columns share
// the total equally (the last takes the rest); otherwise, when the sum misses the total by
// more than 5 pixels, all but the last are scaled and the last takes the rest.
std::vector<int> NormaliseWidths(std::vector<int> widths, int total);

// Insets and row height from the extent of "000" in the grid's font.
struct Metrics {
    int nameInset = 0;
    int valueInset = 0;
    int indentStep = 0;
    int margin = 0;
    int rowHeight = 0;
};
Metrics MetricsFor(int textWidth, int textHeight);

// A scroll offset kept within 0 and content - view.
int ClampScroll(int offset, int content, int view);

enum class Key { PageUp, PageDown, End, Home, Up, Down, Left, Right };

// The value cell a key moves to from value column `column` (0-based) of `row`.
Cell KeyTarget(Key key, int row, int column, int rows, int columns, int rowsPerPage);

} // namespace PropertyGrid

#endif
