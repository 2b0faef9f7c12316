/*
 * Holds the grid's arithmetic as free functions without shared state: each result depends only on
 * the arguments. Control ids number the cells row by row with a stride of columns + 1, and
 * DecodeId inverts what NameId and ValueId compute. The remaining functions fit widths, sizes,
 * scroll offsets and key moves into their limits.
 */
#include "PropertyGridLogic.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace PropertyGrid {

int NameId(int row, int columns)
{
    return row * (columns + 1) + kFirstRowId;
}

int ValueId(int row, int column, int columns)
{
    return row * (columns + 1) + column + kFirstRowId + 1;
}

bool DecodeId(int id, int columns, int rows, Cell* cell)
{
    if (columns < 0 || id < kFirstRowId || id > (columns + 1) * rows + kFirstRowId - 1)
        return false;
    // With 2 value columns the stride is 3, so id 2005 gives 5 / 3 = row 1 and 5 % 3 = column 2,
    // the second value column.
    cell->row = (id - kFirstRowId) / (columns + 1);
    cell->column = (id - kFirstRowId) % (columns + 1);
    return true;
}

std::vector<int> NormaliseWidths(std::vector<int> widths, int total)
{
    if (widths.empty())
        return widths;
    for (int& width : widths)
        width = std::max(width, 0);
    const int count = static_cast<int>(widths.size());
    if (std::find(widths.begin(), widths.end(), 0) != widths.end()) {
        std::fill(widths.begin(), widths.end(), total / count);
        // The last column absorbs the rounding: a total of 100 over three columns gives 33, 33 and
        // 34.
        widths.back() = total - total / count * (count - 1);
        return widths;
    }
    const long long sum = std::accumulate(widths.begin(), widths.end(), 0LL);
    if (std::llabs(sum - total) > 5) {
        int used = 0;
        for (int i = 0; i + 1 < count; ++i) {
            // The product is formed in 64 bits so it cannot overflow int. Three widths of 100
            // scaled to 200 become 66, 66 and 68.
            widths[i] = static_cast<int>(static_cast<long long>(widths[i]) * total / sum);
            used += widths[i];
        }
        widths.back() = total - used;
    }
    return widths;
}

Metrics MetricsFor(int textWidth, int textHeight)
{
    Metrics metrics;
    metrics.nameInset = textWidth * 5 / 18;
    metrics.valueInset = textWidth * 2 / 18;
    metrics.indentStep = textWidth * 10 / 18;
    metrics.margin = textHeight * 4 / 13;
    metrics.rowHeight = metrics.margin + textHeight + 1;
    return metrics;
}

int ClampScroll(int offset, int content, int view)
{
    // Content shorter than the view makes the difference negative; the outer max then returns 0.
    return std::max(0, std::min(offset, content - view));
}

Cell KeyTarget(Key key, int row, int column, int rows, int columns, int rowsPerPage)
{
    // An empty grid gives 0 here, not -1, so the downward moves never yield a negative row.
    const int last = std::max(rows - 1, 0);
    switch (key) {
    case Key::PageUp:
        row = std::max(row - rowsPerPage, 0);
        break;
    case Key::PageDown:
        row = std::min(row + rowsPerPage, last);
        break;
    case Key::End:
        row = last;
        break;
    case Key::Home:
        row = 0;
        break;
    case Key::Up:
        if (row > 0)
            --row;
        break;
    case Key::Down:
        row = std::min(row + 1, last);
        break;
    case Key::Left:
        if (column > 0)
            --column;
        break;
    case Key::Right:
        if (column + 1 < columns)
            ++column;
        break;
    }
    return { row, column };
}

} // namespace PropertyGrid
