/*
 * Offers platform objects to a property table and reads back what it shows through its Qt model
 * and column widths. SetData only queues an object; the table changes once the event loop runs, so
 * the tests poll with QTRY macros before checking the outcome. Where ownership matters, live
 * allocations are counted against a baseline taken once the table exists.
 */
#include "HeapCount.h"
#include "PropertyTableContent.h"
#include "common/SampleData.h"

#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>
#include <vexal/kPropertyTable.h>

namespace {

// Asks the model rather than the header view, so the text can be checked without showing the
// window.
QString header(const kPropertyTable& table, int column)
{
    return table.model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

QString cell(const kPropertyTable& table, int row, int column)
{
    return table.model()->data(table.model()->index(row, column), Qt::DisplayRole).toString();
}

TEST(PropertyTable, ShowsObjectsOfferedFromAnotherThread)
{
    kPropertyTable table;
    table.resize(400, 300);
    EXPECT_EQ(header(table, 0), QStringLiteral("Name"));
    EXPECT_EQ(table.columnWidth(0), 150);

    // join() blocks this thread, so SetData has to return without waiting for the table's event
    // loop. The null x belongs to the second point, hence the "NaN" in row 1, column 1.
    std::thread([&table] { table.SetData(sample::Points32f({ { 1, 2 }, { k32F_NULL, 4 } })); }).join();
    QTRY_COMPARE_WITH_TIMEOUT(table.model()->columnCount(), 3, 5000);
    EXPECT_EQ(header(table, 0), QStringLiteral("index"));
    EXPECT_EQ(header(table, 1), QStringLiteral("x"));
    EXPECT_EQ(header(table, 2), QStringLiteral("y"));
    EXPECT_EQ(table.columnWidth(1), 100);
    ASSERT_EQ(table.model()->rowCount(), 2);
    EXPECT_EQ(cell(table, 1, 1), QStringLiteral("NaN"));
    EXPECT_EQ(cell(table, 1, 2), QStringLiteral("4.000000"));

    void* data = nullptr;
    ASSERT_EQ(table.CurrentData(&data), kOK);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(kArray1_Count(static_cast<kArray1>(data)), 2u);
    kData_Dispose(static_cast<kObject>(data));
}

TEST(PropertyTable, AFullQueueDisposesOfTheObjectAndStillReturnsOk)
{
    HeapCount heap;
    // HeapCount must be constructed first because its constructor switches accounting on.
    // StringCost disposes of its sample, so it adds nothing to the baseline.
    const long long cost = StringCost("x");
    {
        kPropertyTable table;
        const long long tableCost = heap.Live();
        // No event runs in between, so the queue fills after 20.
        for (int i = 0; i < 25; ++i)
            ASSERT_EQ(table.SetData(sample::String("x")), kOK);
        // Of 25 strings offered, 20 may still be alive and 5 must already be gone. With a cost of
        // 2 per string the difference would be 40, not 50.
        EXPECT_EQ(heap.Live() - tableCost, cost * static_cast<long long>(kPropertyTable::QUEUE_CAPACITY));
        // Draining the queue leaves a single string alive, which the table keeps until the scope
        // closes.
        QTRY_VERIFY_WITH_TIMEOUT(heap.Live() - tableCost == cost, 5000);
        // A string is not something the table shows: its content stays.
        EXPECT_EQ(header(table, 1), QStringLiteral("Value"));
    }
    EXPECT_EQ(heap.Live(), 0);
}

TEST(PropertyTable, NameValueListsBecomeAPropertyList)
{
    kPropertyTable table;
    table.SetData(sample::NameValueList({ { "Serial", "1234" }, { "State", "Running" } }));
    QTRY_COMPARE_WITH_TIMEOUT(table.model()->rowCount(), 2, 5000);
    EXPECT_EQ(cell(table, 1, 0), QStringLiteral("State"));
    EXPECT_EQ(cell(table, 1, 1), QStringLiteral("Running"));
    EXPECT_EQ(table.Type(), kVISUALIZER_PROPERTY_TABLE);
}

TEST(PropertyTable, ColumnWidthsAUserSetOutliveNewRowCountsButNotNewColumns)
{
    kPropertyTable table;
    table.resize(600, 300);
    table.SetData(sample::Points32f({ { 1, 2 }, { 3, 4 }, { 5, 6 } }));
    QTRY_COMPARE_WITH_TIMEOUT(table.model()->rowCount(), 3, 5000);
    table.setColumnWidth(1, 260); // as a user dragging the header
    table.SetData(sample::Points32f({ { 1, 2 }, { 3, 4 }, { 5, 6 }, { 7, 8 } }));
    // The row count can signal the second object only because it differs from the first: 3 rows
    // before, 4 after. With equal counts this wait would pass at once on the old data.
    QTRY_COMPARE_WITH_TIMEOUT(table.model()->rowCount(), 4, 5000);
    EXPECT_EQ(table.columnWidth(1), 260) << "the same columns with another row count";
    EXPECT_EQ(table.columnWidth(2), 100);
    EXPECT_EQ(cell(table, 3, 2), QStringLiteral("8.000000"));

    table.SetData(sample::Values16u({ 1, 2 }));
    QTRY_COMPARE_WITH_TIMEOUT(table.model()->columnCount(), 2, 5000);
    EXPECT_EQ(table.columnWidth(1), 100) << "recreated columns take their own width";
}

TEST(PropertyTable, AutoFitColumnsUsesTheClientWidth)
{
    kPropertyTable table;
    table.resize(400, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    table.AutoFitColumns();
    // The two columns together leave 10 pixels of the viewport free: a viewport 380 wide needs
    // widths adding up to 370.
    EXPECT_EQ(table.columnWidth(0) + table.columnWidth(1), table.viewport()->width() - 10);
}

} // namespace
