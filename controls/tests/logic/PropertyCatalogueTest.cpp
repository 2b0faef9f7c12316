/*
 * Checks the conversion of typed raw values, records and timing statistics into display text. The
 * lower layer is asked by type number for a value's text, its size and its fields. BuildValueTable
 * turns a whole container into a grid with a header row, and DistributionTexts turns one
 * statistics record into seven texts. Null markers come out as NaN both for single values and in
 * the grid. The tests build the containers and dispose of them once the table has been made.
 */
#include "PropertyCatalogue.h"

#include "common/SampleData.h"

#include <cfloat>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vexal;

namespace {

template <typename T> std::vector<unsigned char> bytes(T v)
{
    // Takes the value's in-memory representation, so the byte order is the machine's own. T has to
    // be trivially copyable for this.
    std::vector<unsigned char> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

std::string text(kType type, const std::vector<unsigned char>& value, kStatus* status = nullptr)
{
    // A failed call reads "<failed>" whatever the buffer holds, so it cannot pass for a real text.
    // Callers that care about the exact code pass status as well.
    char buffer[kVALUE_CELL_CAPACITY] = "unchanged";
    kStatus s = ValueToString(type, value.data(), value.size(), buffer, sizeof buffer);
    if (status)
        *status = s;
    return kSUCCESS(s) ? std::string(buffer) : std::string("<failed>");
}

TEST(PropertyCatalogue, ValueTextsPerItemType)
{
    struct Case {
        kType type;
        std::vector<unsigned char> value;
        const char* expected;
    };
    // Several rows sit on a boundary: 4000000000 does not fit a signed 32-bit number,
    // 18000000000000000000 does not fit a signed 64-bit one, and 65534 is the last ordinary value
    // before the null 65535. Types 156 and 157 print -1 and 255 as plain numbers, so an extreme
    // value is not null for every type.
    const Case cases[] = {
        { 146, bytes<k8u>(200), "200" },
        { 147, bytes<k8s>(-5), "-5" },
        { 148, bytes<k16u>(65534), "65534" },
        { 148, bytes<k16u>(65535), "NaN" },
        { 149, bytes<k16s>(-7), "-7" },
        { 149, bytes<k16s>(-32768), "NaN" },
        { 150, bytes<k32u>(4000000000u), "4000000000" },
        { 150, bytes<k32u>(0xFFFFFFFFu), "NaN" },
        { 151, bytes<k32s>(-123456), "-123456" },
        { 151, bytes<k32s>(k32S_NULL), "NaN" },
        { 152, bytes<k32f>(1.5f), "1.500000" },
        { 152, bytes<k32f>(-FLT_MAX), "NaN" },
        { 153, bytes<k64u>(18000000000000000000ull), "18000000000000000000" },
        { 153, bytes<k64u>(k64U_NULL), "NaN" },
        { 154, bytes<k64s>(-9000000000ll), "-9000000000" },
        { 154, bytes<k64s>(k64S_NULL), "NaN" },
        { 155, bytes<k64f>(-2.25), "-2.250000" },
        { 155, bytes<k64f>(-DBL_MAX), "NaN" },
        { 156, bytes<k32s>(-1), "-1" },
        { 157, bytes<k8u>(255), "255" },
        { 158, bytes<char>('Q'), "Q" },
        { 160, bytes<k64u>(12345678901ull), "12345678901" },
        { 178, bytes<k32u>(0xFF102030u), "0xff102030" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.type, c.value), c.expected) << "type " << c.type;
}

TEST(PropertyCatalogue, TextItemsAreBoundedByTheirOwnSize)
{
    // A 16-character text item that fills its whole size has no terminator.
    std::vector<unsigned char> full(16, 'a');
    EXPECT_EQ(text(171, full), std::string(16, 'a'));

    std::vector<unsigned char> shortText(32, 0);
    std::memcpy(shortText.data(), "hello", 5);
    EXPECT_EQ(text(172, shortText), "hello");

    // The buffer bounds the copy too, and the result is always terminated.
    std::vector<unsigned char> big(256, 'z');
    char small[8];
    // Seven characters and the terminator fill the eight bytes. Cutting the text still counts as
    // success.
    ASSERT_EQ(ValueToString(175, big.data(), big.size(), small, sizeof small), kOK);
    EXPECT_STREQ(small, "zzzzzzz");
}

TEST(PropertyCatalogue, RefusesTypesWithoutTextAndValuesThatDoNotFit)
{
    kStatus status = kOK;
    // The 64 bytes are more than the 40 of type 190 and the 8 of type 181, so those are refused
    // for their type and not for a short value. Type 190 has fields, yet no text of its own.
    for (kType type : { 145, 161, 176, 181, 188, 190, 191, 43, 0, 1000 }) {
        EXPECT_EQ(text(type, std::vector<unsigned char>(64, 0), &status), "<failed>") << type;
        EXPECT_EQ(status, kERROR) << type;
    }
    // A value shorter than its type is not read.
    EXPECT_EQ(text(155, std::vector<unsigned char>(4, 0), &status), "<failed>");
    EXPECT_EQ(text(173, std::vector<unsigned char>(10, 'x'), &status), "<failed>");
}

TEST(PropertyCatalogue, RecordFieldsNamesAndOffsets)
{
    EXPECT_TRUE(IsTypeKnown(146));
    EXPECT_TRUE(IsTypeKnown(178));
    for (kType unknown : { 144, 145, 176, 177, 185, 186, 187, 188, 189, 192 })
        EXPECT_FALSE(IsTypeKnown(unknown)) << unknown;

    EXPECT_EQ(FieldCount(163), 2u);
    EXPECT_STREQ(FieldNameAt(163, 1), "y");
    EXPECT_EQ(FieldTypeAt(163, 1), 152);
    EXPECT_EQ(FieldCount(190), 5u);
    EXPECT_STREQ(FieldNameAt(190, 3), "temperature");
    EXPECT_EQ(FieldTypeAt(190, 2), 154);
    EXPECT_STREQ(FieldNameAt(191, 2), "sum_misc");
    EXPECT_EQ(ValueExtent(190), 40u);
    EXPECT_EQ(ValueExtent(181), 8u);

    // FieldValueAt gives an address inside the record, not a copy, so it lasts only as long as the
    // record does. Index 5 is one past the last field and gives null for both the value and the
    // name.
    kStamp stamp { 1, 2, -3, 4, 5 };
    EXPECT_EQ(FieldValueAt(190, &stamp, 4), &stamp.inputs);
    EXPECT_EQ(FieldValueAt(190, &stamp, 5), nullptr);
    EXPECT_EQ(FieldNameAt(190, 5), nullptr);
    EXPECT_EQ(FieldTypeAt(146, 0), 0);
    EXPECT_EQ(FieldCount(200), 0u);
}

TEST(BuildValueTable, PointsShowIndexXYAndNullAsNaN)
{
    kArray1 points = sample::Points32f({ { 1.5f, 2.0f }, { k32F_NULL, 4.0f } });
    TextTable table;
    ASSERT_EQ(BuildValueTable(points, &table), kOK);
    // Row 0 holds the headers, so item i is in row i + 1 and two points make three rows. Only the
    // null coordinate becomes NaN; the y beside it keeps its value.
    ASSERT_EQ(table.rows, 3u);
    ASSERT_EQ(table.columns, 3u);
    EXPECT_EQ(table.At(0, 0), "index");
    EXPECT_EQ(table.At(0, 1), "x");
    EXPECT_EQ(table.At(0, 2), "y");
    EXPECT_EQ(table.At(1, 0), "0");
    EXPECT_EQ(table.At(1, 1), "1.500000");
    EXPECT_EQ(table.At(2, 0), "1");
    EXPECT_EQ(table.At(2, 1), "NaN");
    EXPECT_EQ(table.At(2, 2), "4.000000");
    kData_Dispose(points);
}

TEST(BuildValueTable, PlainValuesShowIndexAndValue)
{
    kArray1 values = sample::Values16u({ 5, 65535, 7 });
    TextTable table;
    ASSERT_EQ(BuildValueTable(values, &table), kOK);
    ASSERT_EQ(table.rows, 4u);
    ASSERT_EQ(table.columns, 2u);
    EXPECT_EQ(table.At(0, 1), "value");
    EXPECT_EQ(table.At(2, 1), "NaN");
    EXPECT_EQ(table.At(3, 1), "7");
    kData_Dispose(values);

    kCollection collection = nullptr;
    ASSERT_EQ(kCollection_Construct(&collection, kTYPE_32S, 2), kOK);
    k32s v = -4;
    kCollection_Add(collection, &v);
    // The table still holds four rows from the array. Finding two afterwards shows that building
    // replaces the contents and does not append.
    ASSERT_EQ(BuildValueTable(collection, &table), kOK);
    EXPECT_EQ(table.rows, 2u);
    EXPECT_EQ(table.At(1, 1), "-4");
    kData_Dispose(collection);
}

TEST(BuildValueTable, RefusesItemTypesTheCatalogueDoesNotKnow)
{
    kArrayList distributions = nullptr;
    // No item is added, so the refusal rests on the item type alone.
    ASSERT_EQ(kArrayList_Construct(&distributions, kTYPE_DISTRIBUTION, 1), kOK);
    TextTable table;
    EXPECT_EQ(BuildValueTable(distributions, &table), kERROR);
    kData_Dispose(distributions);

    kArrayList strings = sample::StringList("name", { "a" });
    EXPECT_EQ(BuildValueTable(strings, &table), kERROR);
    kData_Dispose(strings);

    // Plain records of the wrong size are not read as the item type says.
    kArray1 records = nullptr;
    ASSERT_EQ(kArray1_ConstructRecords(&records, 3, 2), kOK);
    EXPECT_EQ(BuildValueTable(records, &table), kERROR);
    kData_Dispose(records);
}

TEST(DistributionTexts, ProfTimingsAreConvertedFromTicks)
{
    // 1,000,000 samples of 150 ticks of 6.7 ns: 1.005 s in all, 1 us each.
    const kDistribution prof = sample::Distribution("Prof: pipeline", 140, 1000000, 100, 200, 150);
    // The average of 150 ticks is 1005 ns and shows as 1 us in t[2]; the total of 1,005,000 us
    // takes t[5]. The minimum and maximum in t[3] and t[4] stay in ticks, and the 140 passed as
    // the second argument appears in none of the texts.
    const std::vector<std::string> t = DistributionTexts(prof);
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0], "Prof: pipeline");
    EXPECT_EQ(t[1], "100");
    EXPECT_EQ(t[2], "1");
    EXPECT_EQ(t[3], "100");
    EXPECT_EQ(t[4], "200");
    EXPECT_EQ(t[5], "1005000");
    EXPECT_EQ(t[6], "1000000");
}

TEST(DistributionTexts, OtherNamesShowRawStatistics)
{
    const kDistribution d = sample::Distribution("Frames", -3, 4, -10, 20, 5);
    // This name does not select the tick conversion, so -3 and the average 5 pass through
    // unchanged, sign included.
    const std::vector<std::string> t = DistributionTexts(d);
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0], "Frames");
    EXPECT_EQ(t[1], "-3");
    EXPECT_EQ(t[2], "5");
    EXPECT_EQ(t[3], "-10");
    EXPECT_EQ(t[4], "20");
    EXPECT_EQ(t[6], "4");
}

TEST(DistributionTexts, HugeTimingsClampAndUnterminatedNamesStayInTheRecord)
{
    kDistribution d = sample::Distribution("Prof", 0, 1000000, 0, 0, 1000000000000ll);
    // Filling the whole name leaves no terminator, so the text has to stop at the size of the
    // field. Writing Prof back over the first four bytes keeps the timing conversion selected.
    std::memset(d.name, 'P', sizeof d.name);
    std::memcpy(d.name, "Prof", 4);
    const std::vector<std::string> t = DistributionTexts(d);
    EXPECT_EQ(t[0].size(), sizeof d.name);
    // The average would be 6,700,000,000 us and the total a million times that. The average stops
    // at the largest signed 32-bit number, while t[1] and the total stop at the largest unsigned
    // one.
    EXPECT_EQ(t[1], "4294967295");
    EXPECT_EQ(t[2], "2147483647");
    EXPECT_EQ(t[5], "4294967295");
}

} // namespace
