/*
 * Follows what PropertyTableContent keeps as objects are shown in it one after another. Show picks
 * a view by the kind of object: string lists headed as names or values fill one column, while text
 * tables, plain values, records and distributions bring their own headers and rows. An object of
 * an unsuitable kind leaves the earlier contents standing. The show helper disposes of each object
 * straight away, so those cells are read after their source is gone. A change of shape is
 * remembered until the test takes it. The last tests cover images and the limit on the number of
 * items.
 */
#include "PropertyTableContent.h"

#include "common/SampleData.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

using vexal::PropertyTableContent;

namespace {

std::vector<std::string> headers(const PropertyTableContent& c)
{
    std::vector<std::string> h;
    for (int i = 0; i < c.ColumnCount(); ++i)
        h.push_back(c.ColumnAt(i).header);
    return h;
}

/* Disposes of the object after showing it, as the table does with the one it replaces. */
kStatus show(PropertyTableContent& content, kObject data)
{
    // Disposal happens whatever Show returns, so a caller can pass a freshly built object inline
    // and must not release or reuse it afterwards.
    kStatus status = content.Show(data);
    kData_Dispose(data);
    return status;
}

TEST(PropertyTableContent, StartsWithNameAndValueColumns)
{
    PropertyTableContent c;
    EXPECT_EQ(headers(c), (std::vector<std::string> { "Name", "Value" }));
    EXPECT_EQ(c.ColumnAt(0).width_px, 150);
    EXPECT_EQ(c.RowCount(), 0);
}

TEST(PropertyTableContent, ListOfNameAndValueListsFillsTwoColumnsAndIgnoresOtherHeadings)
{
    PropertyTableContent c;
    kArrayList list = sample::NameValueList({ { "Exposure", "120" }, { "Gain", "2" } });
    kArrayList other = sample::StringList("Comment", { "x", "y" });
    // Once added, the inner list is left to the outer one: show disposes of the outer list and
    // nothing here releases other. Its heading names neither column, so it is passed over without
    // making the call fail.
    kArrayList_Add(list, &other);
    ASSERT_EQ(show(c, list), kOK);
    ASSERT_EQ(c.RowCount(), 2);
    EXPECT_EQ(c.Cell(0, 0), "Exposure");
    EXPECT_EQ(c.Cell(0, 1), "120");
    EXPECT_EQ(c.Cell(1, 0), "Gain");
    EXPECT_EQ(c.Cell(1, 1), "2");
    EXPECT_EQ(headers(c), (std::vector<std::string> { "Name", "Value" }));
}

TEST(PropertyTableContent, RaggedOrWronglyTypedListsGiveAPartialViewAndAFailure)
{
    PropertyTableContent c;
    kArrayList list = sample::NameValueList({ { "a", "1" }, { "b", "2" } });
    // A value list one short: the rows are made again for it, so only its column survives.
    kArrayList shortValues = sample::StringList("value", { "9" });
    kArrayList_Add(list, &shortValues);
    // An item that is not a list, and a list of numbers.
    kString stray = sample::String("stray");
    kArrayList_Add(list, &stray);
    kArrayList numbers = nullptr;
    kArrayList_Construct(&numbers, kTYPE_32S, 1);
    k32s n = 3;
    kArrayList_Add(numbers, &n);
    kArrayList_Add(list, &numbers);

    // Bad items do not stop the view: the failure status comes back together with the rows made
    // from the usable lists. The last usable list has one value, so one row is left and the names
    // a and b are gone.
    EXPECT_EQ(show(c, list), kERROR_TYPE);
    ASSERT_EQ(c.RowCount(), 1);
    EXPECT_EQ(c.Cell(0, 0), "");
    EXPECT_EQ(c.Cell(0, 1), "9");
}

TEST(PropertyTableContent, MarkedListsFillTheirColumnOneAfterTheOther)
{
    PropertyTableContent c;
    // Headings match in any letter case. The second list has as many items as there are rows, so
    // the names stay in place beside the new values.
    ASSERT_EQ(show(c, sample::StringList("NAME", { "x", "y", "z" })), kOK);
    ASSERT_EQ(show(c, sample::StringList("value", { "1", "2", "3" })), kOK);
    ASSERT_EQ(c.RowCount(), 3);
    EXPECT_EQ(c.Cell(2, 0), "z");
    EXPECT_EQ(c.Cell(2, 1), "3");

    // A shorter list cuts rows from the end; other headings change nothing.
    ASSERT_EQ(show(c, sample::StringList("Name", { "p" })), kOK);
    // A short list inside a list of lists makes the rows afresh, but a list shown by itself trims
    // them and keeps the other column, so the value 1 still stands beside p.
    EXPECT_EQ(c.RowCount(), 1);
    EXPECT_EQ(c.Cell(0, 0), "p");
    EXPECT_EQ(c.Cell(0, 1), "1");
    EXPECT_EQ(show(c, sample::StringList("Units", { "mm" })), kERROR);
    EXPECT_EQ(c.Cell(0, 0), "p");
}

TEST(PropertyTableContent, ValuesAndRecordsBecomeTables)
{
    PropertyTableContent c;
    ASSERT_EQ(show(c, sample::Points32f({ { 1, 2 }, { k32F_NULL, 3 } })), kOK);
    EXPECT_EQ(headers(c), (std::vector<std::string> { "index", "x", "y" }));
    // Columns made for a table are 100 wide, not the 150 of the initial Name column.
    EXPECT_EQ(c.ColumnAt(1).width_px, 100);
    // The header row of the built table goes into the column headers and is not counted, so two
    // points give rows 0 and 1.
    ASSERT_EQ(c.RowCount(), 2);
    EXPECT_EQ(c.Cell(1, 1), "NaN");
    EXPECT_EQ(c.Cell(1, 2), "3.000000");

    ASSERT_EQ(show(c, sample::Values16u({ 4, 5, 6 })), kOK);
    EXPECT_EQ(headers(c), (std::vector<std::string> { "index", "value" }));
    EXPECT_EQ(c.RowCount(), 3);
    EXPECT_EQ(c.Cell(2, 1), "6");
}

TEST(PropertyTableContent, ATableWithTheSameColumnCountOnlyRenamesChangedHeaders)
{
    PropertyTableContent c;
    ASSERT_EQ(show(c, sample::TextTable({ { "A", "B", "C" }, { "1", "2", "3" } })), kOK);
    // Taking the flag also clears it. Without this call the check after the next table would still
    // see the change made by the first one.
    EXPECT_TRUE(c.TakeShapeChanged());
    ASSERT_EQ(show(c, sample::TextTable({ { "A", "Bee", "C" }, { "4", "5", "6" } })), kOK);
    EXPECT_FALSE(c.TakeShapeChanged()) << "columns and rows were kept";
    EXPECT_EQ(headers(c), (std::vector<std::string> { "A", "Bee", "C" }));
    EXPECT_EQ(c.Cell(0, 1), "5");

    ASSERT_EQ(show(c, sample::TextTable({ { "A", "B", "C" }, { "4", "5", "6" }, { "7", "8", "9" } })), kOK);
    // Going from one data row to two alters the rows only; renaming Bee back to B does not count
    // as a change of columns.
    const PropertyTableContent::ShapeChange rowsOnly = c.TakeShapeChange();
    EXPECT_FALSE(rowsOnly.columns) << "another row count keeps the columns";
    EXPECT_TRUE(rowsOnly.rows);

    ASSERT_EQ(show(c, sample::TextTable({ { "X" }, { "7" }, { "8" } })), kOK);
    EXPECT_TRUE(c.TakeShapeChange().columns);
    EXPECT_EQ(headers(c), (std::vector<std::string> { "X" }));
    EXPECT_EQ(c.RowCount(), 2);
    EXPECT_EQ(c.Cell(1, 0), "8");
}

TEST(PropertyTableContent, DistributionArraysShowSevenColumns)
{
    PropertyTableContent c;
    ASSERT_EQ(show(c,
                  sample::Distributions({ sample::Distribution("Prof: all", 0, 1000000, 100, 200, 150),
                      sample::Distribution("Frames", 7, 2, 1, 9, 5) })),
        kOK);
    // The headings are the same for both rows, but a Prof row fills them differently: under "Std
    // dev" stands its total, 1,000,000 x 150 ticks x 6.7 ns = 1,005,000 us. The Frames row shows
    // its last sample, 7, as it is.
    EXPECT_EQ(headers(c),
        (std::vector<std::string> { "Name", "Last Sample", "Average", "Min", "Max", "Std dev", "Count" }));
    ASSERT_EQ(c.RowCount(), 2);
    EXPECT_EQ(c.Cell(0, 1), "100");
    EXPECT_EQ(c.Cell(0, 5), "1005000");
    EXPECT_EQ(c.Cell(1, 0), "Frames");
    EXPECT_EQ(c.Cell(1, 1), "7");
}

TEST(PropertyTableContent, UnknownObjectsAndEmptyTablesChangeNothing)
{
    PropertyTableContent c;
    ASSERT_EQ(show(c, sample::StringList("name", { "kept" })), kOK);
    EXPECT_EQ(show(c, sample::String("text")), kERROR);
    kArray2 empty = nullptr;
    // Three columns but no rows, so there is not even a header row to take names from.
    kArray2_Construct(&empty, kTYPE_TEXT64, 0, 3);
    EXPECT_EQ(show(c, empty), kERROR);
    kArray2 numbers = nullptr;
    kArray2_Construct(&numbers, kTYPE_32S, 2, 2);
    EXPECT_EQ(show(c, numbers), kERROR);
    // Called directly, because there is no object for the helper to dispose of.
    EXPECT_EQ(c.Show(nullptr), kERROR_PARAMETER);
    EXPECT_EQ(c.Cell(0, 0), "kept");
    // Asking beyond the last row and column gives an empty text.
    EXPECT_EQ(c.Cell(5, 9), "");
}

TEST(PropertyTableContent, AutoFitSharesTheWidthAndGivesTheRestToTheLastColumn)
{
    PropertyTableContent c;
    ASSERT_EQ(show(c, sample::TextTable({ { "A", "B", "C" }, { "1", "2", "3" } })), kOK);
    // Ten of the 111 pixels stay unused. The other 101 give 101 / 3 = 33 for each column, and the
    // last one takes what is left, 101 - 66 = 35.
    c.AutoFitColumns(111);
    EXPECT_EQ(c.ColumnAt(0).width_px, 33);
    EXPECT_EQ(c.ColumnAt(1).width_px, 33);
    EXPECT_EQ(c.ColumnAt(2).width_px, 35);
}

} // namespace

namespace {

TEST(PropertyTableContent, ImagesShowOneColumnPerPixelColumn)
{
    PropertyTableContent c;
    kImage grey = nullptr;
    ASSERT_EQ(kImage_Construct(&grey, kTYPE_8U, 3, 2), kOK);
    *static_cast<k8u*>(kImage_At(grey, 2, 1)) = 200;
    // DisplayImage is called without the helper, so the test still owns the image and releases it
    // itself. kImage_At takes the column first and Cell takes the row first, so pixel (2, 1) is
    // read back as Cell(1, 2).
    ASSERT_EQ(c.DisplayImage(grey), kOK);
    EXPECT_EQ(headers(c), (std::vector<std::string> { "0", "1", "2" }));
    EXPECT_EQ(c.ColumnAt(0).width_px, 35);
    ASSERT_EQ(c.RowCount(), 2);
    EXPECT_EQ(c.Cell(1, 2), "200");
    kData_Dispose(grey);

    kImage colour = nullptr;
    ASSERT_EQ(kImage_Construct(&colour, kTYPE_RGB, 1, 1), kOK);
    *static_cast<kRgb*>(kImage_At(colour, 0, 0)) = kRgb { 1, 2, 3, 0 };
    ASSERT_EQ(c.DisplayImage(colour), kOK);
    // The three colour fields are written in the reverse of their order in the struct, and the
    // fourth is left out.
    EXPECT_EQ(c.Cell(0, 0), "3 2 1");
    kData_Dispose(colour);

    EXPECT_EQ(c.DisplayImage(nullptr), kERROR_PARAMETER);
}

} // namespace

namespace {

/* Builders of objects with many items; item i (counted from 0) reads "i" where the object holds
 * text, and rows of values show i in their index column either way. */
std::string indexText(kSize i)
{
    char text[32];
    std::snprintf(text, sizeof text, "%zu", static_cast<size_t>(i));
    return text;
}

kObject bytesList(kSize count)
{
    kArrayList list = nullptr;
    // The list gets its length from the resize. No item values are set, since the test looks only
    // at the index column.
    kArrayList_Construct(&list, kTYPE_8U, 0);
    kArrayList_Resize(list, count);
    return list;
}

kObject bytesArray(kSize count)
{
    kArray1 array = nullptr;
    kArray1_Construct(&array, kTYPE_8U, count);
    kArray1_Zero(array);
    return array;
}

kObject pointsArray(kSize count)
{
    kArray1 array = nullptr;
    kArray1_Construct(&array, kTYPE_POINT32F, count);
    kArray1_Zero(array);
    return array;
}

kObject bytesCollection(kSize count)
{
    kCollection collection = nullptr;
    kCollection_Construct(&collection, kTYPE_8U, count);
    const k8u zero = 0;
    for (kSize i = 0; i < count; ++i)
        kCollection_Add(collection, &zero);
    return collection;
}

kObject textTable(kSize count)
{
    kArray2 table = nullptr;
    // One row more than count, for the header. Zeroing leaves an empty text in the rows that the
    // loop does not reach.
    kArray2_Construct(&table, kTYPE_TEXT16, count + 1, 1);
    kArray2_Zero(table);
    // Labels stop at the cap because later items are only counted by the summary row. For a
    // million rows this saves formatting 934,464 texts.
    for (kSize r = 0; r <= std::min(count, vexal::kTABLE_MAX_ITEMS); ++r) {
        const std::string text = r == 0 ? "header" : indexText(r - 1);
        std::snprintf(
            static_cast<kText16*>(kArray2_At(table, r, 0))->text, sizeof(kText16), "%s", text.c_str());
    }
    return table;
}

kArrayList indexStrings(const char* heading, kSize count)
{
    kArrayList list = nullptr;
    kArrayList_Construct(&list, kTYPE_STRING, count + 1);
    // The variable s is reused for each new string and nothing here releases the strings, which
    // are left to the list. The heading takes the extra slot in count + 1.
    kString s = sample::String(heading);
    kArrayList_Add(list, &s);
    for (kSize i = 0; i < count; ++i) {
        s = sample::String(indexText(i).c_str());
        kArrayList_Add(list, &s);
    }
    return list;
}

kObject markedList(kSize count)
{
    return indexStrings("name", count);
}

kObject listOfLists(kSize count)
{
    kArrayList list = nullptr;
    kArrayList_Construct(&list, kTYPE_ARRAY_LIST, 2);
    kArrayList names = indexStrings("Name", count);
    kArrayList values = indexStrings("Value", count);
    kArrayList_Add(list, &names);
    kArrayList_Add(list, &values);
    return list;
}

kObject distributions(kSize count)
{
    kArray1 array = nullptr;
    kArray1_Construct(&array, kTYPE_DISTRIBUTION, count);
    // Each record is initialised with its index as the name, which is the text that column 0
    // shows.
    for (kSize i = 0; i < count; ++i)
        kDistribution_Init(static_cast<kDistribution*>(kArray1_At(array, i)), indexText(i).c_str());
    return array;
}

TEST(PropertyTableContent, LargeObjectsShowTheFirstItemsThenOneRowNamingTheRest)
{
    const kSize cap = vexal::kTABLE_MAX_ITEMS;
    const kSize million = 1000000;
    struct Case {
        const char* object;
        std::function<kObject(kSize)> make;
        kSize count;
        const char* lastRow; /* column 0 of the last row */
    };
    // The cap is 65536, so the last item shown reads 65535, and a million items leave 1,000,000 -
    // 65,536 = 934,464. An excess of one checks the singular wording. The final case holds exactly
    // the cap and must not get a summary row.
    const Case cases[] = {
        { "list of a million 8-bit values", bytesList, million, "... 934464 more items" },
        { "array of a million 8-bit values", bytesArray, million, "... 934464 more items" },
        { "text table of a million rows", textTable, million, "... 934464 more items" },
        { "array of points", pointsArray, cap + 1, "... 1 more item" },
        { "collection of 8-bit values", bytesCollection, cap + 2, "... 2 more items" },
        { "marked list of strings", markedList, cap + 3, "... 3 more items" },
        { "name and value lists", listOfLists, cap + 4, "... 4 more items" },
        { "array of distributions", distributions, cap + 5, "... 5 more items" },
        { "array of exactly the cap", bytesArray, cap, "65535" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        PropertyTableContent content;
        ASSERT_EQ(show(content, c.make(c.count)), kOK);
        // Above the cap the summary adds one row. The other branch is right only because no case
        // has fewer items than the cap.
        const kSize rows = c.count > cap ? cap + 1 : cap;
        ASSERT_EQ(static_cast<kSize>(content.RowCount()), rows);
        EXPECT_EQ(content.Cell(static_cast<int>(rows - 1), 0), c.lastRow);
        EXPECT_EQ(content.Cell(static_cast<int>(cap - 1), 0), "65535") << "the last item shown";
    }
}

} // namespace
