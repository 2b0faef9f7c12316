// The status views' tables and the client's built-in nodes and pages, without windows.
#include "StatusViews.h"

#include "BuiltInNodes.h"

#include <corra/containers.h>
#include <corra/object.h>
#include <corra/result.h>
#include <gtest/gtest.h>
#include <initializer_list>

namespace {

using Rows = StatusViews::Rows;

// A result of one kArray2 {event id, 0, value} per row, of item type `type`.
kResult EventResult(
    std::initializer_list<std::pair<k64s, k64s>> events, kType type = kTYPE_64S, kSize columns = 3)
{
    kArray2 array = kNULL;
    EXPECT_EQ(kOK, kArray2_Construct(&array, type, events.size(), columns));
    // Column 1 is not written below, so clearing the array is what makes it 0.
    kArray2_Zero(array);
    kSize row = 0;
    for (auto [id, value] : events) {
        // The pointer type has to match the item type the array was built with. The 32-bit branch
        // writes column 2 without a check, so it needs at least three columns.
        if (type == kTYPE_64S) {
            *static_cast<k64s*>(kArray2_At(array, row, 0)) = id;
            // With two columns there is no place for the value, and it is dropped; writing it
            // would go beyond the row.
            if (columns > 2)
                *static_cast<k64s*>(kArray2_At(array, row, 2)) = value;
        } else {
            *static_cast<k32s*>(kArray2_At(array, row, 0)) = static_cast<k32s>(id);
            *static_cast<k32s*>(kArray2_At(array, row, 2)) = static_cast<k32s>(value);
        }
        ++row;
    }
    kResult result = kNULL;
    EXPECT_EQ(kOK, kResult_Construct(&result, 1001, 1, 1));
    // The array is not destroyed here; the result that now holds it is what the tests dispose of.
    kResult_SetItem(result, 0, array);
    return result;
}

// Takes over the result and disposes of it, so a test can pass a new one straight in. The rows
// start with a marker: if it is still there afterwards, ReadEventRows left them alone instead of
// clearing or filling them.
Rows Read(kResult result)
{
    Rows rows { { "untouched", "" } };
    StatusViews::ReadEventRows(result, &rows);
    kData_Dispose(result);
    return rows;
}

TEST(EventsTable, ShowsEncoderIndexAndInputBitsOfKnownEvents)
{
    // The first value needs more than 32 bits and the third is negative, so both width and sign
    // have to survive. Id 9999 leaves no row, and the connection row comes first although no event
    // carries it.
    const Rows rows = Read(EventResult({ { 3003, 123456789012 }, { 9999, 1 }, { 3004, -2 }, { 3005, 5 } }));
    EXPECT_EQ(rows,
        (Rows { { "Connection Status", "Connected" }, { "Encoder Value", "123456789012" },
            { "Encoder Index", "-2" }, { "Digital Inputs", "0101" } }));
    EXPECT_EQ(Read(EventResult({ { 3005, 0 } })).back().second, "0000");
    // 0x1A is 11010 in binary; the fifth bit is dropped and 1010 remains.
    EXPECT_EQ(Read(EventResult({ { 3005, 0x1A } })).back().second, "1010") << "bits 3 to 0 only";
}

// The Parts give an event no row count and skip other ids: the three known events are shown
// wherever they stand among rows of other ids, however many.
TEST(EventsTable, ShowsTheKnownEventsWhereverTheyStandInALargeEvent)
{
    kArray2 array = kNULL;
    const kSize count = 200'000;
    ASSERT_EQ(kOK, kArray2_Construct(&array, kTYPE_64S, count, 3));
    for (kSize row = 0; row < count; ++row) {
        auto* values = static_cast<k64s*>(kArray2_At(array, row, 0));
        // Gives ids from 9000 to 9006, none of which is a known event.
        values[0] = 9000 + static_cast<k64s>(row % 7);
        values[1] = 0;
        // The value is the row's own number, so the text shown tells which row it was read from.
        values[2] = static_cast<k64s>(row);
    }
    // The ids stand in falling order to show that the output follows the rows and not the ids. Row
    // 70 is 1000110 in binary, so its low four bits read 0110; the other two show 100000 and
    // 199999.
    const std::pair<kSize, k64s> known[] = { { 70, 3005 }, { count / 2, 3004 }, { count - 1, 3003 } };
    for (auto [row, id] : known)
        *static_cast<k64s*>(kArray2_At(array, row, 0)) = id;
    kResult result = kNULL;
    ASSERT_EQ(kOK, kResult_Construct(&result, 1001, 1, 1));
    kResult_SetItem(result, 0, array);
    EXPECT_EQ(Read(result),
        (Rows { { "Connection Status", "Connected" }, { "Digital Inputs", "0110" },
            { "Encoder Index", std::to_string(count / 2) },
            { "Encoder Value", std::to_string(count - 1) } }));
}

TEST(EventsTable, IgnoresResultsOfAnotherShape)
{
    const Rows untouched { { "untouched", "" } };
    EXPECT_EQ(Read(EventResult({ { 3005, 5 } }, kTYPE_32S)), untouched) << "32-bit items";
    EXPECT_EQ(Read(EventResult({ { 3005, 5 } }, kTYPE_64S, 2)), untouched) << "two columns";
    kResult two = kNULL;
    ASSERT_EQ(kOK, kResult_Construct(&two, 1, 0, 2));
    EXPECT_EQ(Read(two), untouched) << "two items";
    // A string is a valid object of another type, so the reader has to check the type before it
    // treats the handle as a result.
    kString text = kNULL;
    ASSERT_EQ(kOK, kString_Construct(&text, "3005"));
    EXPECT_EQ(Read(text), untouched) << "not a result";
    // Read passes the null on to both ReadEventRows and kData_Dispose, so each has to accept it.
    EXPECT_EQ(Read(kNULL), untouched);
}

TEST(EventsTable, BecomesALabelledPropertyTable)
{
    kObject table = StatusViews::MakePropertyTable("Events", StatusViews::NotConnectedRows());
    ASSERT_TRUE(table);
    EXPECT_STREQ(kData_Label(table), "Events");
    ASSERT_EQ(2u, kArrayList_Count(table));
    // The table is a list of two lists, and the second holds the values. An item is itself a
    // handle, so kArrayList_At gives the address of a handle, which has to be read before use.
    kArrayList values = *static_cast<kArrayList*>(kArrayList_At(table, 1));
    ASSERT_EQ(2u, kArrayList_Count(values));
    EXPECT_STREQ(kString_Chars(*static_cast<kString*>(kArrayList_At(values, 1))), "Not Connected");
    kData_Dispose(table);
}

TEST(HealthTable, IsEmptyWithoutAResultAndNullForAResultWithoutArray)
{
    // No result at all still gives a table that can be shown, one row long.
    kObject empty = StatusViews::MakeHealthTable("Health", kNULL);
    ASSERT_TRUE(empty);
    EXPECT_EQ(1u, kArray2_Length(empty, 0)) << "the title row only";
    EXPECT_STREQ(kData_Label(empty), "Health");
    kData_Dispose(empty);

    kResult bare = kNULL;
    ASSERT_EQ(kOK, kResult_Construct(&bare, 1000, 1, 0));
    // A result without items gives null, unlike no result, so a caller has to check the table
    // before using it.
    EXPECT_FALSE(StatusViews::MakeHealthTable("Health", bare));
    kData_Dispose(bare);
}

// ---- Built-in nodes -------------------------------------------------------------------------

NodeInfo ServerInfo(int notConfigured)
{
    NodeInfo info {};
    info.type = kNODE_SERVER;
    info.server.serial = 1000;
    info.server.notConfigured = notConfigured;
    return info;
}

TEST(BuiltInNodes, OnlySystemStationAndSensorTypesGetANode)
{
    struct Case {
        int type;
        bool made;
    };
    for (Case c : { Case { kNODE_SYSTEM, true }, Case { kNODE_SERVER, false }, Case { kNODE_GROUP, false },
             Case { kNODE_STATION, true }, Case { kNODE_SENSOR, true }, Case { 7, false } }) {
        NodeInfo info {};
        info.type = c.type;
        info.device.serial = 1001;
        info.device.parentPath = "System";
        info.device.name = "Sensor 0";
        // Starts as a pointer that is neither null nor usable, so a null afterwards proves that
        // the call wrote it. Making no node still returns kOK: callers have to test the pointer as
        // well as the status.
        TavinNode* node = reinterpret_cast<TavinNode*>(1);
        EXPECT_EQ(kOK, CreateBuiltInNode(&info, nullptr, nullptr, &node)) << c.type;
        EXPECT_EQ(node != nullptr, c.made) << c.type;
        if (!node)
            continue;
        int ids[kTAVIN_MAX_PAGES] = {};
        // Starts at -1 so that the 0 expected below must have been written by the call.
        int count = -1;
        EXPECT_EQ(kOK, TavinNode_ReadPages(node, ids, &count));
        EXPECT_EQ(0, count) << "built-in nodes of the tree list no pages";
        if (c.type == kNODE_SENSOR) {
            // The cast is unchecked and relies on the node's class following from the type that
            // was asked for.
            auto* sensor = static_cast<CIntSensorData*>(node);
            EXPECT_EQ("System", sensor->ParentPath());
            EXPECT_EQ("Sensor 0", sensor->Name());
        }
        if (c.type == kNODE_STATION)
            EXPECT_EQ(1001u, static_cast<CIntServerData*>(node)->Serial());
        EXPECT_EQ(kOK, node->Destroy());
    }
}

// A node base with both page lists, as a provider's node would fill them.
class ListingNode : public CConfigNodeBase {
public:
    ListingNode()
    {
        // The first list is shown only by a configured server and the second in both cases: 1, 2,
        // 3, 9 when configured, and 9 alone when not.
        pagesA_ = { 1, 2, 3 };
        pagesB_ = { 9 };
    }
};

TEST(BuiltInNodes, ANotConfiguredServerListsOnlyItsSetUpPagesWithinTheRoomGiven)
{
    for (int notConfigured : { 0, 1 }) {
        auto* node = new ListingNode;
        const NodeInfo info = ServerInfo(notConfigured);
        ASSERT_EQ(kOK, node->Init(&info, nullptr, nullptr));
        int ids[kTAVIN_MAX_PAGES] = {};
        int count = 0;
        ASSERT_EQ(kOK, TavinNode_ReadPages(node, ids, &count));
        if (notConfigured)
            EXPECT_EQ((std::vector<int>(ids, ids + count)), (std::vector<int> { 9 }));
        else
            EXPECT_EQ((std::vector<int>(ids, ids + count)), (std::vector<int> { 1, 2, 3, 9 }));

        int small[2] = { -1, -1 };
        // The count goes in as the room available and comes back as the number of ids written.
        // With room for 2, the four pages of the configured server are cut to 2, and the other
        // server's single page gives 1.
        int room = 2;
        ASSERT_EQ(kOK, node->GetPages(small, &room));
        EXPECT_EQ(room, notConfigured ? 1 : 2) << "never more than the room announced";
        // No room is a valid request: it succeeds and reports 0 pages.
        room = 0;
        ASSERT_EQ(kOK, node->GetPages(small, &room));
        EXPECT_EQ(room, 0);
        node->Destroy();
    }
}

TEST(BuiltInNodes, TheSystemNodeListsTheClientPageOnlyWhenAdvanced)
{
    for (bool advanced : { false, true }) {
        // The node is given a function to ask for the advanced setting, not a fixed value; this
        // one captures its answer by copy.
        auto* node = new CIntSystemData([advanced] { return advanced; });
        NodeInfo info {};
        info.type = kNODE_SYSTEM;
        ASSERT_EQ(kOK, node->Init(&info, nullptr, nullptr));
        int ids[kTAVIN_MAX_PAGES] = {};
        int count = 0;
        ASSERT_EQ(kOK, TavinNode_ReadPages(node, ids, &count));
        EXPECT_EQ(count, advanced ? 1 : 0);
        if (advanced)
            EXPECT_EQ(ids[0], 136);
        node->Destroy();
    }
}

TEST(BuiltInPages, OnlyPage136IsBuiltIn)
{
    TavinPage* page = nullptr;
    // The two failures differ: an unknown page id is a bad parameter, while 136 is recognised and
    // fails only when its window cannot be made. Either way the page pointer stays null.
    EXPECT_EQ(kERROR_PARAMETER, CreateBuiltInPage(1015, nullptr, &page));
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(kERROR_OS, CreateBuiltInPage(136, nullptr, &page)) << "no host, no window to make it in";
    EXPECT_EQ(page, nullptr);
}

} // namespace
