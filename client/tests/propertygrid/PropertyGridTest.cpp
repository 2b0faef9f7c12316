// The property grid: its pure rules as tables, and the widget's rows, ids, selection,
// notifications and character checks on the offscreen platform.
#include "CPropertyCtrl.h"
#include "PropertyGridLogic.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

using PropertyGrid::Cell;
using PropertyGrid::Key;

// Cells are numbered row by row from 2000, the name first and its value columns after it: id =
// 2000 + row * (columns + 1), plus column + 1 for a value. With two columns, value 1 of row 1 is
// 2000 + 3 + 2 = 2005. An id means nothing without the column count: 2002 is the name of row 1
// with one column, but the second value of row 0 with two.
TEST(PropertyGridLogic, IdsEncodeAndDecode)
{
    // Two rows, one value column; then two value columns.
    EXPECT_EQ(PropertyGrid::NameId(0, 1), 2000);
    EXPECT_EQ(PropertyGrid::ValueId(0, 0, 1), 2001);
    EXPECT_EQ(PropertyGrid::NameId(1, 1), 2002);
    EXPECT_EQ(PropertyGrid::ValueId(1, 0, 1), 2003);
    EXPECT_EQ(PropertyGrid::ValueId(0, 1, 2), 2002);
    EXPECT_EQ(PropertyGrid::NameId(1, 2), 2003);
    EXPECT_EQ(PropertyGrid::ValueId(1, 1, 2), 2005);

    // In a decoded cell, column 0 is the name and values start at 1, unlike the value index
    // ValueId takes. The valid range ends at 2000 + rows * (columns + 1) - 1, so two rows with one
    // column stop at 2003, and with no rows even 2000 is refused.
    struct Case {
        int id, columns, rows;
        bool valid;
        Cell cell;
    } cases[] = {
        { 2000, 1, 2, true, { 0, 0 } },
        { 2001, 1, 2, true, { 0, 1 } },
        { 2003, 1, 2, true, { 1, 1 } },
        { 2004, 1, 2, false, {} },
        { 1999, 1, 2, false, {} },
        { 2005, 2, 2, true, { 1, 2 } },
        { 2006, 2, 2, false, {} },
        { 2000, 1, 0, false, {} },
    };
    for (const Case& c : cases) {
        Cell cell;
        EXPECT_EQ(PropertyGrid::DecodeId(c.id, c.columns, c.rows, &cell), c.valid) << c.id;
        // What a refused id leaves in the cell is not pinned down, so the empty cells in the table
        // are only fillers.
        if (c.valid) {
            EXPECT_EQ(cell, c.cell) << c.id;
        }
    }
}

TEST(PropertyGridLogic, WidthsFillTheTotal)
{
    // Widths are scaled only when their sum misses the total by more than 5. 100 + 195 is off by
    // exactly 5 and stays; 100 + 206 is off by 6, so the first becomes 100 * 300 / 306 = 98 and
    // the last gets 300 - 98 = 202. A zero or negative width gives no usable proportion, so the
    // total is split evenly and the last column takes the remainder, as in 33, 33, 34.
    struct Case {
        std::vector<int> widths;
        int total;
        std::vector<int> expected;
    } cases[] = {
        { { 100, 200 }, 300, { 100, 200 } },
        { { 100, 203 }, 300, { 100, 203 } }, // within 5 pixels: unchanged
        { { 100, 195 }, 300, { 100, 195 } },
        { { 100, 206 }, 300, { 98, 202 } }, // scaled, the last takes the rest
        { { 20, 20 }, 301, { 150, 151 } },
        { { 0, 50 }, 301, { 150, 151 } }, // any zero: shared equally
        { { -5, 50, 10 }, 100, { 33, 33, 34 } },
        { { 50, 50, 100 }, 400, { 100, 100, 200 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PropertyGrid::NormaliseWidths(c.widths, c.total), c.expected);
}

TEST(PropertyGridLogic, MetricsAndScroll)
{
    const auto metrics = PropertyGrid::MetricsFor(18, 13);
    EXPECT_EQ(metrics.nameInset, 5);
    EXPECT_EQ(metrics.valueInset, 2);
    EXPECT_EQ(metrics.indentStep, 10);
    EXPECT_EQ(metrics.margin, 4);
    EXPECT_EQ(metrics.rowHeight, 18);
    EXPECT_EQ(PropertyGrid::ClampScroll(-3, 100, 40), 0);
    EXPECT_EQ(PropertyGrid::ClampScroll(70, 100, 40), 60);
    EXPECT_EQ(PropertyGrid::ClampScroll(30, 100, 40), 30);
    // The upper limit is content less view, 100 - 40 = 60 above. Here it would be 20 - 40 = -20,
    // and the result must be 0, not a negative offset.
    EXPECT_EQ(PropertyGrid::ClampScroll(30, 20, 40), 0);
}

TEST(PropertyGridLogic, KeyTargets)
{
    // 10 rows, 2 value columns, 4 rows per page.
    struct Case {
        // The column counts value columns from 0, so Left stops at 0 and Right at 1 and neither
        // wraps to another row. Paging moves by 4 rows and is held to the grid: PageUp from 5
        // gives 1, but from 2 it gives 0 instead of -2.
        Key key;
        int row, column;
        Cell target;
    } cases[] = {
        { Key::PageUp, 5, 0, { 1, 0 } },
        { Key::PageUp, 2, 1, { 0, 1 } },
        { Key::PageDown, 5, 0, { 9, 0 } },
        { Key::PageDown, 2, 0, { 6, 0 } },
        { Key::End, 3, 1, { 9, 1 } },
        { Key::Home, 3, 1, { 0, 1 } },
        { Key::Up, 0, 0, { 0, 0 } },
        { Key::Up, 4, 0, { 3, 0 } },
        { Key::Down, 9, 0, { 9, 0 } },
        { Key::Down, 4, 0, { 5, 0 } },
        { Key::Left, 4, 0, { 4, 0 } },
        { Key::Left, 4, 1, { 4, 0 } },
        { Key::Right, 4, 0, { 4, 1 } },
        { Key::Right, 4, 1, { 4, 1 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PropertyGrid::KeyTarget(c.key, c.row, c.column, 10, 2, 4), c.target)
            << static_cast<int>(c.key) << " from " << c.row << "," << c.column;
}

namespace {

// Runs a real, shown grid of fixed size and logs what it emits. Tests compare the logs with the
// calls they made, clearing them first when earlier steps would add entries.
class PropertyCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.resize(300, 200);
        grid.show();
        QObject::connect(
            &grid, &CPropertyCtrl::ValueNotification, [this](int row, void* data, QLineEdit*, int code) {
                notes.push_back({ row, data, code });
            });
        // The grid reads the verdict through the pointer, so the slot has to answer during the
        // emit. Characters are logged before the verdict, which means refused ones show up in the
        // log too.
        QObject::connect(
            &grid, &CPropertyCtrl::CharacterCheck, [this](int, void*, int character, bool* refuse) {
                checked.push_back(character);
                *refuse = !QChar(character).isDigit();
            });
    }
    // Each row's data points at its own element of marks, so a row can still be recognised after
    // removals have changed its index. The count must not exceed the 64 elements of marks.
    void Fill(int count)
    {
        std::vector<CPropertyCtrl::Item> items(count);
        for (int i = 0; i < count; ++i) {
            items[i].level = i % 2;
            items[i].name = QStringLiteral("Name %1").arg(i);
            items[i].value = QString::number(i * 10);
            items[i].data = &marks[i];
        }
        grid.SetItems(items.data(), count);
    }
    // Collects the object names in numbering order, name first and then the values of each row, so
    // a correctly numbered grid gives an unbroken run from 2000.
    QStringList Ids() const
    {
        QStringList ids;
        for (int r = 0; r < grid.GetItemCount(); ++r) {
            ids << grid.GetNameWindow(r)->objectName();
            for (int c = 0; c < grid.GetColumnCount(); ++c)
                ids << grid.GetValueWindow(r, c)->objectName();
        }
        return ids;
    }
    // Sends the key straight to the widget and returns once it has been handled, so results can be
    // checked at once. Focus plays no part in the delivery: the caller has to pick the right
    // target.
    void Type(QWidget* target, int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &press);
    }

    struct Note {
        int row;
        void* data;
        int code;
    };
    CPropertyCtrl grid;
    int marks[64] {};
    std::vector<Note> notes;
    std::vector<int> checked;
};

} // namespace

TEST_F(PropertyCtrlTest, RowsAndIdsFollowColumnsAndRemovals)
{
    Fill(2);
    EXPECT_EQ(Ids(), (QStringList { "2000", "2001", "2002", "2003" }));
    EXPECT_TRUE(notes.empty()); // filling is silent
    ASSERT_EQ(grid.AddColumn(QStringLiteral("Second"), -1), 1);
    // A new column renumbers the rows below the first: the name of row 1 moves from 2002 to 2003,
    // since each row now takes three ids.
    EXPECT_EQ(Ids(), (QStringList { "2000", "2001", "2002", "2003", "2004", "2005" }));
    QString text;
    EXPECT_EQ(grid.GetValue(1, 0, &text), 1);
    EXPECT_EQ(text, "10");
    // Valid value columns are now 0 and 1 and valid rows 0 and 1; anything beyond is answered with
    // 0 or null.
    EXPECT_EQ(grid.GetValue(1, 2, &text), 0);
    EXPECT_EQ(grid.GetValueWindow(2, 0), nullptr);

    CPropertyCtrl::Item items[2];
    // Asking for five items yields only the two that exist, which is also all the array can hold.
    EXPECT_EQ(grid.GetItems(items, 5), 2);
    EXPECT_EQ(items[1].name, "Name 1");
    EXPECT_EQ(items[1].level, 1);
    EXPECT_EQ(items[1].data, &marks[1]);
    EXPECT_EQ(grid.FindItem(&marks[1]), 1);
    EXPECT_EQ(grid.FindItem(nullptr), -1);
    EXPECT_EQ(grid.GetItemData(7), nullptr);
    EXPECT_EQ(grid.SetItemData(7, nullptr), 0);

    EXPECT_EQ(grid.RemoveItem(0), 1);
    // The remaining row moves up and takes the ids from 2000 on; no gap is left for the removed
    // one.
    EXPECT_EQ(Ids(), (QStringList { "2000", "2001", "2002" }));
    EXPECT_EQ(grid.RemoveItem(3), 0);
}

TEST_F(PropertyCtrlTest, SelectionFollowsTheFocusAndSurvivesRemovals)
{
    Fill(5);
    grid.GetValueWindow(3, 0)->setFocus();
    // Lets pending window and focus events run before the selection is read.
    QApplication::processEvents();
    EXPECT_EQ(grid.GetSelectedItem(), 3);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().row, 3);
    EXPECT_EQ(notes.back().data, &marks[3]);
    EXPECT_EQ(notes.back().code, CPropertyCtrl::kSetFocus);

    grid.RemoveItem(1); // above the selected row: the same row stays selected
    EXPECT_EQ(grid.GetSelectedItem(), 2);
    // The index dropped from 3 to 2, but the data pointer shows that it is still the same row.
    EXPECT_EQ(grid.GetItemData(2), &marks[3]);
    grid.RemoveItem(2); // the selected row itself
    // The selection is cleared rather than passed on to the row that moves into the gap.
    EXPECT_EQ(grid.GetSelectedItem(), -1);

    grid.GetValueWindow(0, 0)->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(grid.GetSelectedItem(), 0);
    // A disabled widget cannot keep the focus, and the selection has to go with it.
    grid.setEnabled(false);
    EXPECT_EQ(grid.GetSelectedItem(), -1);
}

TEST_F(PropertyCtrlTest, CharactersAreCheckedTypedAndPasted)
{
    Fill(2);
    QLineEdit* edit = grid.GetValueWindow(0, 0);
    edit->setFocus();
    edit->setText(QStringLiteral("12"));
    // Puts the cursor behind "12" with nothing selected, so typed characters are appended and do
    // not replace the text.
    edit->end(false);
    // Drops what focusing and setText may have logged, so the count below covers the two key
    // presses only.
    notes.clear();
    Type(edit, Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(edit->text(), "12"); // refused: the edit is unchanged
    Type(edit, Qt::Key_3, QStringLiteral("3"));
    EXPECT_EQ(edit->text(), "123");
    EXPECT_EQ(checked, (std::vector<int> { 'a', '3' }));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].code, CPropertyCtrl::kUpdate);
    EXPECT_EQ(notes[1].code, CPropertyCtrl::kChange);

    // The key event carries character 8 as its text, so it looks like typed input and has to be
    // told apart from it.
    Type(edit, Qt::Key_Backspace, QString(QChar(8)));
    EXPECT_EQ(edit->text(), "12");
    EXPECT_EQ(checked.size(), 2u); // backspace is not checked

    // Pasted text is checked character by character: from "4x5" only the x is dropped, turning
    // "12" into "1245". The control character that comes with Ctrl+V must not reach the check
    // itself.
    QApplication::clipboard()->setText(QStringLiteral("4x5"));
    Type(edit, Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "1245");
    EXPECT_EQ(checked, (std::vector<int> { 'a', '3', '4', 'x', '5' }));

    grid.SetItemValue(0, QStringLiteral("999"));
    EXPECT_EQ(edit->text(), "999");
    // The new value arrives fully selected, so the next typed character would replace it.
    EXPECT_EQ(edit->selectedText(), "999");
}

TEST_F(PropertyCtrlTest, KeysMoveBetweenValueCellsAndScroll)
{
    // Forty rows do not fit into the 200 pixel high grid, so reaching the last one must scroll.
    Fill(40);
    QLineEdit* first = grid.GetValueWindow(0, 0);
    first->setFocus();
    QApplication::processEvents();
    Type(first, Qt::Key_Down, QString());
    EXPECT_EQ(QApplication::focusWidget(), grid.GetValueWindow(1, 0));
    // Each key moves the focus, so the next one goes to whichever edit holds it now; sent to the
    // old edit, it would start from the wrong row.
    Type(QApplication::focusWidget(), Qt::Key_End, QString());
    EXPECT_EQ(QApplication::focusWidget(), grid.GetValueWindow(39, 0));
    EXPECT_EQ(grid.GetSelectedItem(), 39);
    EXPECT_GT(grid.ScrollOffset(), 0);
    // Only an estimate of the page, taking 30 pixels off the height, hence the tolerance of one
    // row below. With rows of 18 pixels it gives 170 / 18 = 9 and an expected row of 39 - 9 = 30.
    const int rowsPerPage = (200 - 30) / grid.RowHeight();
    Type(QApplication::focusWidget(), Qt::Key_PageUp, QString());
    const int row = 39 - rowsPerPage;
    EXPECT_NEAR(grid.GetSelectedItem(), row, 1);
    Type(QApplication::focusWidget(), Qt::Key_Home, QString());
    EXPECT_EQ(QApplication::focusWidget(), grid.GetValueWindow(0, 0));
    EXPECT_EQ(grid.ScrollOffset(), 0);
}

TEST_F(PropertyCtrlTest, ColumnWidthsKeepTheirTotal)
{
    Fill(3);
    const int total = grid.GetColumnWidth(0) + grid.GetColumnWidth(1);
    // The 30 pixels gained by the name column must come out of the value column.
    grid.SetColumnWidth(grid.GetColumnWidth(0) + 30, 0);
    EXPECT_EQ(grid.GetColumnWidth(0) + grid.GetColumnWidth(1), total);
    const int name = grid.GetColumnWidth(0);
    grid.resize(301, 200); // within 5 pixels of the old total: unchanged
    EXPECT_EQ(grid.GetColumnWidth(0), name);
}
