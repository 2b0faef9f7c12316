// The serialised form is frozen: users keep capture and view files. The golden file holds four
// objects written once; today's code must read them as they were and write the same bytes.
// CORRA_WRITE_GOLDEN=1 rewrites the file (only when the form is deliberately versioned up).
#include "IoTestSupport.h"

#include <cstdlib>

using namespace iotest;

namespace {

// The path is built from the source folder given at compile time, so the tests find the file
// whatever the working directory is.
std::string goldenPath()
{
    return (std::filesystem::path(TEST_SOURCE_DIR) / "golden" / "objects.kdat").string();
}

// Builds the four objects in the order in which the reading test expects them. Their values are
// repeated there and fixed in the golden file, so a change here breaks both tests until the file
// is rewritten. The caller disposes of the returned objects.
std::vector<kObject> goldenObjects()
{
    kResult result = nullptr;
    EXPECT_EQ(kResult_Construct(&result, 1000, 3, 1), kOK);
    kResult_SetAttr(result, 0, 12);
    kResult_SetAttr(result, 1, -2);
    kResult_SetAttr(result, 2, k64S_NULL);
    kArray2 table = nullptr;
    EXPECT_EQ(kArray2_Construct(&table, kTYPE_64S, 2, 3), kOK);
    auto* cells = static_cast<k64s*>(kArray2_Data(table));
    // The cells run row by row, so row 1, column 2 is index 1 * 3 + 2 = 5 and holds 3006, the
    // value the reading test looks up.
    for (int i = 0; i < 6; ++i)
        cells[i] = 3001 + i;
    kResult_SetItem(result, 0, table);
    kData_SetLabel(result, "Health");

    kString text = nullptr;
    EXPECT_EQ(kString_Construct(&text, "TavinView1"), kOK);
    kData_SetLabel(text, "header");

    kString payload = nullptr;
    EXPECT_EQ(kString_Construct(&payload, "recorded"), kOK);
    const kStamp stamp { 7, 1024000, -3, 25, 0x5 };
    kMsg msg = nullptr;
    EXPECT_EQ(kMsg_Construct(&msg, &stamp, payload), kOK);

    kArrayList list = nullptr;
    EXPECT_EQ(kArrayList_Construct(&list, kTYPE_OBJECT, 0), kOK);
    kString a = nullptr;
    kString_Construct(&a, "a");
    // kArrayList_Add takes the address of an item, so a null entry needs a variable of its own.
    kObject none = nullptr;
    kArray1 values = nullptr;
    EXPECT_EQ(kArray1_Construct(&values, kTYPE_16U, 3), kOK);
    static_cast<k16u*>(kArray1_Data(values))[2] = k16U_NULL;
    kArrayList_Add(list, &a);
    kArrayList_Add(list, &none);
    kArrayList_Add(list, &values);
    kData_SetLabel(list, "DataItems");
    return { result, text, msg, list };
}

// Each object is serialised into its own memory stream and the results are joined. This matches a
// file read through one serializer only as long as an object's bytes do not depend on what was
// written before it.
Bytes serialiseAll(const std::vector<kObject>& objects)
{
    Bytes all;
    for (kObject obj : objects) {
        const Bytes one = serialise(obj);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

} // namespace

TEST(SerializerGolden, TodaysWriterProducesTheFrozenBytes)
{
    std::vector<kObject> objects = goldenObjects();
    const Bytes written = serialiseAll(objects);
    // The objects are released before the checks because a failing ASSERT returns from the test at
    // once.
    for (kObject obj : objects)
        kData_Dispose(obj);
    // Setting the variable to any value triggers the rewrite. It happens before the file is read,
    // so in such a run the comparison is made against the bytes just written.
    if (std::getenv("CORRA_WRITE_GOLDEN"))
        writeFile(goldenPath(), written);
    const Bytes golden = readFile(goldenPath());
    // readFile gives no bytes for a file it cannot open, so a missing golden file stops here with
    // its path instead of showing up as a difference in content.
    ASSERT_FALSE(golden.empty()) << goldenPath();
    EXPECT_EQ(written, golden);
}

TEST(SerializerGolden, TheFrozenFileReadsAsWritten)
{
    // Locals are destroyed in reverse order, so the serializer goes before the file it reads from.
    Owned file, serializer;
    ASSERT_EQ(kFile_Construct(file.out(), goldenPath().c_str(), kFILE_MODE_READ), kOK);
    ASSERT_EQ(kSerializer_Construct(serializer.out(), file), kOK);

    Owned result, text, msg, list, end;
    ASSERT_EQ(kSerializer_Read(serializer, result.out()), kOK);
    ASSERT_TRUE(kObject_Is(result, kTYPE_RESULT));
    EXPECT_STREQ(kData_Label(result), "Health");
    EXPECT_EQ(kResult_Id(result), 1000);
    ASSERT_EQ(kResult_AttrCount(result), 3u);
    EXPECT_EQ(kResult_Attr(result, 1), -2);
    EXPECT_EQ(kResult_Attr(result, 2), k64S_NULL);
    // The table is reached through the result, which stays its owner, so it is not wrapped in
    // Owned.
    kArray2 table = kResult_Item(result, 0);
    ASSERT_EQ(kArray2_ItemType(table), kTYPE_64S);
    ASSERT_EQ(kArray2_Length(table, 0), 2u);
    ASSERT_EQ(kArray2_Length(table, 1), 3u);
    EXPECT_EQ(*static_cast<k64s*>(kArray2_At(table, 1, 2)), 3006);

    ASSERT_EQ(kSerializer_Read(serializer, text.out()), kOK);
    EXPECT_STREQ(kString_Chars(text), "TavinView1");
    EXPECT_STREQ(kData_Label(text), "header");

    ASSERT_EQ(kSerializer_Read(serializer, msg.out()), kOK);
    ASSERT_TRUE(kObject_Is(msg, kTYPE_MSG));
    EXPECT_EQ(kMsg_Stamp(msg)->time, 1024000u);
    EXPECT_EQ(kMsg_Stamp(msg)->inputs, 5u);
    EXPECT_STREQ(kString_Chars(kMsg_Data(msg)), "recorded");

    ASSERT_EQ(kSerializer_Read(serializer, list.out()), kOK);
    EXPECT_STREQ(kData_Label(list), "DataItems");
    ASSERT_EQ(kArrayList_Count(list), 3u);
    EXPECT_STREQ(kString_Chars(*static_cast<kObject*>(kArrayList_At(list, 0))), "a");
    // The null entry must keep its place, otherwise the array after it would move to index 1.
    EXPECT_EQ(*static_cast<kObject*>(kArrayList_At(list, 1)), nullptr);
    kArray1 values = *static_cast<kObject*>(kArrayList_At(list, 2));
    EXPECT_EQ(kArray1_ItemType(values), kTYPE_16U);
    EXPECT_EQ(static_cast<k16u*>(kArray1_Data(values))[2], k16U_NULL);

    EXPECT_LE(kSerializer_Read(serializer, end.out()), 0);
    // The four objects must account for the whole file, with no bytes left over.
    EXPECT_EQ(kFile_Position(file), kFile_Length(file));
}
