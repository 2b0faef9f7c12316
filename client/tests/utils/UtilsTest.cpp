/*
 * Checks the client's utility functions against fixed inputs: health indicators turned into names,
 * texts and a table, an IPv4 address picked by subnet, groups and devices looked up in a settings
 * XML, and a two-column property table. The cases are independent; only the XML tests share a
 * fixture, which parses a new document for each of them. Success shows as a status above zero or
 * as kOK, failure as zero or less or as a specific error. Tables and lists handed out by the
 * tested functions are disposed of here.
 */
#include "Utils.h"

#include "CheckStatus.h"

#include <corra/containers.h>
#include <corra/object.h>
#include <corra/xml.h>
#include <gtest/gtest.h>
#include <string>

namespace {

// Returns the text for one indicator, checking on the way that the call reports success. The
// buffer is filled with '#' instead of zeros, so the terminator that the returned string relies on
// has to come from the call itself.
std::string ValueText(k64s id, k64s value, size_t capacity = 64)
{
    std::vector<char> buffer(capacity + 1, '#');
    EXPECT_GT(Utils::HealthValueText(id, value, buffer.data(), capacity), 0);
    return buffer.data();
}

TEST(HealthValueText, FollowsTheTable)
{
    const struct {
        k64s id;
        k64s value;
        const char* text;
    } cases[] = {
        { 1000, 1, "Conflict" },
        { 1000, 2, "Ready" },
        { 1000, 3, "Running" },
        { 1000, 4, "Paused" },
        { 1000, 5, "Unknown" },
        { 1000, 0, "Unknown" },
        { 1001, 1, "Ok" },
        { 1001, 4, "Needs Upgrade" },
        { 1001, 9, "Unknown" },
        { 1002, 17, "17" },
        { 1003, 12345, "12345 ticks" },
        { 1004, 3, "3 revs" },
        { 1005, 1000, "1000 Hz" },
        { 2000, 84148224, "5.4.0.0" },
        { 3001, 84148481, "5.4.1.1" },
        { 4000, 0x1FFFFFFFFll, "255.255.255.255" },
        { 2002, 45, "45 C" },
        { 4002, -3, "-3 C" },
        { 2003, 1024, "1024 bytes" },
        { 3005, 7, "7 bytes" },
        { 2007, 50, "50 %" },
        { 3006, 99, "99 %" },
        { 2008, 10, "10 bytes/s" },
        { 3010, 11, "11 bytes/s" },
        { 2010, 1, "Error" },
        { 3011, 2, "Ready" },
        { 2010, 4, "Paused" },
        { 2010, 6, "Unknown" },
        { 2011, 3, "3 frames" },
        { 3013, 4, "4 frames" },
        { 2013, 1, "None" },
        { 2013, 2, "Master" },
        { 2013, 3, "Sensor" },
        { 2013, 7, "Unkonwn" },
        { 2017, 90061000000ll, "1d 01:01:01" },
        { 3014, 59000000, "0d 00:00:59" },
        { 5000, 123, "123" },
        { 999, -5, "-5" },
        { 2014, 8, "8" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValueText(c.id, c.value), c.text) << c.id << " " << c.value;
}

TEST(HealthValueText, TextThatDoesNotFitBecomesQuestionMarks)
{
    // "123456789 ticks" needs 16 bytes with its terminator. With 8 bytes it becomes four question
    // marks, with 3 bytes the two that still leave room for the terminator. "1 ticks" takes
    // exactly 8 bytes and is kept whole.
    EXPECT_EQ(ValueText(1003, 123456789, 8), "????");
    EXPECT_EQ(ValueText(1003, 123456789, 3), "??");
    EXPECT_EQ(ValueText(1003, 1, 8), "1 ticks");
}

TEST(HealthIndicatorName, NamesKnownIdsAndCallsOthersPrivate)
{
    const std::pair<k64s, const char*> table[] = {
        { 1000, "System State" },
        { 1007, "Change Count" },
        { 2001, "Sorvane Version" },
        { 2017, "Uptime" },
        { 3009, "Net In Usage" },
        { 3014, "Uptime" },
        { 4002, "Temperature" },
        { 1008, "Private" },
        { -1, "Private" },
    };
    for (const auto& [id, name] : table) {
        char buffer[64];
        EXPECT_EQ(Utils::HealthIndicatorName(id, buffer, sizeof(buffer)), kOK);
        EXPECT_STREQ(buffer, name);
    }
    // A name too long for the buffer is cut, not replaced: five bytes hold four letters and the
    // terminator.
    char small[5];
    Utils::HealthIndicatorName(1000, small, sizeof(small));
    EXPECT_STREQ(small, "Syst");
}

TEST(BuildHealthTable, TitleRowThenOneRowPerIndicator)
{
    kArray2 health = kNULL;
    ASSERT_GT(kArray2_Construct(&health, kTYPE_64S, 2, 3), 0);
    // The first column is the indicator id and the third its value; the middle number is copied to
    // the table's third column as it is.
    const k64s rows[2][3] = { { 1000, 0, 3 }, { 2002, 1, 41 } };
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            *static_cast<k64s*>(kArray2_At(health, r, c)) = rows[r][c];
    kArray2 table = kNULL;
    ASSERT_GT(Utils::BuildHealthTable(health, &table), 0);
    ASSERT_EQ(kArray2_ItemType(table), kTYPE_TEXT64);
    ASSERT_EQ(kArray2_Length(table, 0), 3u);
    ASSERT_EQ(kArray2_Length(table, 1), 4u);
    auto cell
        = [&](int r, int c) { return std::string(static_cast<kText64*>(kArray2_At(table, r, c))->text); };
    EXPECT_EQ(cell(0, 0), "Name");
    EXPECT_EQ(cell(0, 3), "Value");
    EXPECT_EQ(cell(1, 0), "System State");
    EXPECT_EQ(cell(1, 1), "1000");
    EXPECT_EQ(cell(1, 3), "Running");
    EXPECT_EQ(cell(2, 2), "1");
    EXPECT_EQ(cell(2, 3), "41 C");
    kData_Dispose(table);

    // No health data is valid input and gives a table with just the title row.
    ASSERT_GT(Utils::BuildHealthTable(kNULL, &table), 0);
    EXPECT_EQ(kArray2_Length(table, 0), 1u);
    kData_Dispose(table);
    kData_Dispose(health);
}

TEST(BuildHealthTable, RefusesAnArrayItCannotReadRowsFrom)
{
    // Two columns leave no room for the value in the third, so the call fails and the output
    // handle stays null.
    kArray2 narrow = kNULL;
    ASSERT_GT(kArray2_Construct(&narrow, kTYPE_64S, 4, 2), 0);
    kArray2 table = kNULL;
    EXPECT_LE(Utils::BuildHealthTable(narrow, &table), 0);
    EXPECT_EQ(table, nullptr);
    kData_Dispose(narrow);

    // More rows than any node reports: refused before the table is sized from it.
    kArray2 tall = kNULL;
    ASSERT_GT(kArray2_Construct(&tall, kTYPE_64S, Utils::kMaxHealthRows + 1, 3), 0);
    kArray2_Zero(tall);
    EXPECT_LE(Utils::BuildHealthTable(tall, &table), 0);
    EXPECT_EQ(table, nullptr);
    kData_Dispose(tall);
}

TEST(FindAddressInSubnet, PicksTheFirstAddressOfTheNetwork)
{
    const std::vector<k32u> addresses
        = { 0x7F000001, 0xC0A80105, 0x5A010203 }; // 127.0.0.1, 192.168.1.5, 90.1.2.3
    k32u found = 0;
    EXPECT_EQ(Utils::FindAddressInSubnet(addresses, 0x5A000000, 0xFF000000, &found), kOK);
    EXPECT_EQ(found, 0x5A010203u);
    EXPECT_EQ(Utils::FindAddressInSubnet(addresses, 0xC0A80100, 0xFFFFFF00, &found), kOK);
    EXPECT_EQ(found, 0xC0A80105u);
    EXPECT_EQ(Utils::FindAddressInSubnet(addresses, 0x0A000000, 0xFF000000, &found), kERROR_NOT_FOUND);
    // A zero mask matches any address, yet the leading 0 is passed over and the next entry is
    // taken.
    EXPECT_EQ(Utils::FindAddressInSubnet({ 0, 0xC0A80105 }, 0, 0, &found), kOK);
    EXPECT_EQ(found, 0xC0A80105u);
}

TEST(LocalAddressInSubnet, FindsTheLoopbackInterface)
{
    k32u found = 0;
    ASSERT_EQ(Utils::LocalAddressInSubnet(0x7F000000, 0xFF000000, &found), kOK);
    EXPECT_EQ(found >> 24, 127u);
}

class SettingsDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* text = R"(<SensorGroup>
  <Name>System</Name>
  <Members>
    <Sensor><Name>Loose</Name></Sensor>
    <Group><Name>Line 1</Name>
      <Members>
        <Station><Name>St</Name></Station>
        <SensorGroup><Name>Left</Name>
          <Members><Sensor><Name>S1</Name></Sensor><Sensor><Name>S2</Name></Sensor></Members>
        </SensorGroup>
      </Members>
    </Group>
    <Group><Name>Empty</Name></Group>
  </Members>
</SensorGroup>)";
        ASSERT_GT(kXml_FromText(&xml, text), 0);
    }
    void TearDown() override { kObject_Destroy(xml); }

    std::string NameOf(kXmlItem item)
    {
        char text[256] = {};
        kXml_ChildText(xml, item, "Name", text, sizeof(text));
        return text;
    }

    kXml xml = kNULL;
};

TEST_F(SettingsDocument, GroupPathsWalkTheMembers)
{
    kXmlItem item = nullptr;
    ASSERT_EQ(Utils::FindGroupItem(xml, "System", &item), kOK);
    EXPECT_EQ(item, kXml_Root(xml));
    ASSERT_EQ(Utils::FindGroupItem(xml, "System/Line 1", &item), kOK);
    EXPECT_EQ(NameOf(item), "Line 1");
    // Slash and backslash both separate path parts, even mixed in one path, and the first part
    // names the root itself.
    ASSERT_EQ(Utils::FindGroupItem(xml, "System\\Line 1/Left", &item), kOK);
    EXPECT_EQ(NameOf(item), "Left");
    EXPECT_EQ(Utils::FindGroupItem(xml, "System/Line 2", &item), kERROR_NOT_FOUND);
    EXPECT_EQ(Utils::FindGroupItem(xml, "System/Line 1/St", &item), kERROR_NOT_FOUND)
        << "a station is no group";
}

TEST_F(SettingsDocument, DevicesAreFoundInTheirGroup)
{
    kXmlItem item = nullptr;
    ASSERT_EQ(Utils::FindDeviceItem(xml, "System/Line 1/Left", "S2", &item), kOK);
    EXPECT_EQ(NameOf(item), "S2");
    ASSERT_EQ(Utils::FindDeviceItem(xml, "System/Line 1", "St", &item), kOK);
    ASSERT_EQ(Utils::FindDeviceItem(xml, "System", "Loose", &item), kOK);
    EXPECT_EQ(Utils::FindDeviceItem(xml, "System/Line 1", "S1", &item), kERROR_NOT_FOUND);
    EXPECT_EQ(Utils::FindDeviceItem(xml, "System/Empty", "S1", &item), kERROR_NOT_FOUND);
}

TEST(PropertyTableData, TwoLabelledColumnsWithTitles)
{
    Utils::CPropertyTableData table("Events");
    table.AddName("Encoder Value");
    table.AddValue("12");
    kArrayList data = table.Data();
    EXPECT_STREQ(kData_Label(data), "Events");
    EXPECT_EQ(kArrayList_ItemType(data), kTYPE_ARRAY_LIST);
    ASSERT_EQ(kArrayList_Count(data), 2u);
    const char* expected[2][2] = { { "name", "Encoder Value" }, { "value", "12" } };
    for (kSize column = 0; column < 2; ++column) {
        // The outer list stores handles, so the element address is cast and dereferenced to reach
        // the column. Row 0 of each column is its title and row 1 the entry added above.
        kArrayList list = *static_cast<kArrayList*>(kArrayList_At(data, column));
        EXPECT_EQ(kArrayList_ItemType(list), kTYPE_STRING);
        ASSERT_EQ(kArrayList_Count(list), 2u);
        for (kSize row = 0; row < 2; ++row)
            EXPECT_STREQ(
                kString_Chars(*static_cast<kString*>(kArrayList_At(list, row))), expected[column][row]);
    }
    kData_Dispose(data);
}

} // namespace
