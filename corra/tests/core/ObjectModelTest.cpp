/*
 * Pins down the ground rules that other objects build on: type sizes and base chains, the answers
 * given for null or foreign handles, zeroed and counted heap blocks, and text calls that stay
 * within their buffer. The tests share no objects. They do share the heap counter, so a block left
 * behind between its two readings fails the memory test.
 */
#include <corra/corra.h>
#include <gtest/gtest.h>

#include <string>

TEST(TypeRegistry, ValueTypesHaveTheirRecordSizes)
{
    struct Case { kType type; kSize size; };
    const Case cases[] = {
        {kTYPE_8U, 1}, {kTYPE_8S, 1}, {kTYPE_16U, 2}, {kTYPE_16S, 2}, {kTYPE_32U, 4}, {kTYPE_32S, 4},
        {kTYPE_32F, 4}, {kTYPE_64U, 8}, {kTYPE_64S, 8}, {kTYPE_64F, 8}, {kTYPE_BYTE, 1}, {kTYPE_CHAR, 1},
        {kTYPE_POINTER, sizeof(void*)}, {kTYPE_POINT16S, 4}, {kTYPE_POINT32S, 8}, {kTYPE_POINT32F, 8},
        {kTYPE_POINT3D32S, 12}, {kTYPE_POINT64F, 16}, {kTYPE_RECT32S, 16}, {kTYPE_RECT32F, 16},
        {kTYPE_RECT64F, 32}, {kTYPE_ROTATED_RECT32S, 20}, {kTYPE_ROTATED_RECT32F, 20}, {kTYPE_TEXT16, 16},
        {kTYPE_TEXT64, 64}, {kTYPE_TEXT256, 256}, {kTYPE_COLOR, 4}, {kTYPE_RGB, 4}, {kTYPE_ARGB, 4},
        {kTYPE_SPOT, 8}, {kTYPE_SPOT_SUMS, 8}, {kTYPE_SUMS, 4}, {kTYPE_CENTRES, 12}, {kTYPE_STAMP, 40},
        {kTYPE_SPOT_WIDTH, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(kType_Size(c.type), c.size);
        EXPECT_TRUE(kType_IsValue(c.type));
    }
    // Numbers with no type behind them and types that are objects both answer false, so false
    // alone does not tell the two apart.
    for (kType unassigned : {145, 176, 177, 185, 186, 187, 189})
        EXPECT_FALSE(kType_IsValue(unassigned)) << unassigned;
    for (kType object : {kTYPE_ARRAY1, kTYPE_STRING, kTYPE_RESULT, kTYPE_LOCK})
        EXPECT_FALSE(kType_IsValue(object)) << object;
}

TEST(TypeRegistry, BaseChainsAndDistinctLocks)
{
    EXPECT_TRUE(kType_Is(kTYPE_STRING, kTYPE_OBJECT));
    EXPECT_TRUE(kType_Is(kTYPE_TERRAIN_MODEL_ALT, kTYPE_TERRAIN_MODEL));
    EXPECT_TRUE(kType_Is(kTYPE_TCP, kTYPE_STREAM));
    // Neither lock type is a base of the other, which takes a check in both directions.
    EXPECT_FALSE(kType_Is(kTYPE_LOCK, kTYPE_SEMAPHORE_LOCK));
    EXPECT_FALSE(kType_Is(kTYPE_SEMAPHORE_LOCK, kTYPE_LOCK));
    EXPECT_FALSE(kType_Is(kTYPE_8U, kTYPE_OBJECT));

    // Eight bytes hold seven characters and the terminator, and the cut name still returns kOK.
    char name[8];
    EXPECT_EQ(kType_Name(kTYPE_ARRAY_LIST, name, sizeof(name)), kOK);
    EXPECT_STREQ(name, "kArrayL"); // cut to fit, for display only
}

TEST(ObjectModel, NullAndForeignHandlesAreHarmless)
{
    EXPECT_EQ(kObject_Destroy(nullptr), kOK);
    kObject none = nullptr;
    EXPECT_EQ(kDestroy(&none), kOK);
    EXPECT_EQ(kData_Dispose(nullptr), kOK);
    EXPECT_EQ(kFree(nullptr), kOK);
    EXPECT_FALSE(kObject_Is(nullptr, kTYPE_OBJECT));
    EXPECT_EQ(kObject_Type(nullptr), kTYPE_NONE);
    EXPECT_STREQ(kData_Label(nullptr), "");
    // Starts non-null so that the check below proves kData_Clone wrote null for a null source.
    kObject clone = reinterpret_cast<kObject>(1);
    EXPECT_EQ(kData_Clone(&clone, nullptr), kOK);
    EXPECT_EQ(clone, nullptr);

    // Readable, zeroed memory that was never constructed as an object: the type query answers
    // kTYPE_NONE and destroy refuses it with an error.
    long notAnObject[8] = {};
    EXPECT_EQ(kObject_Type(reinterpret_cast<kObject>(notAnObject)), kTYPE_NONE);
    EXPECT_EQ(kObject_Destroy(reinterpret_cast<kObject>(notAnObject)), kERROR_HANDLE);
}

TEST(Memory, BlocksAreZeroedAndCounted)
{
    const k64u before = kHeap_AllocateCount();
    unsigned char* block = nullptr;
    ASSERT_EQ(kMalloc(64, &block), kOK);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(block[i], 0);
    EXPECT_EQ(kHeap_AllocateCount(), before + 1);
    EXPECT_EQ(kFree(block), kOK);
    EXPECT_EQ(kHeap_AllocateCount(), before);
}

TEST(Formatting, BoundedAndTerminated)
{
    char text[8];
    // The full text would be 07-abcdefgh; seven characters fit, and kStrPrintf counts the cut as
    // success. kStrCopy reports a cut as kERROR_PARAMETER, yet still leaves a terminated prefix.
    EXPECT_EQ(kStrPrintf(text, sizeof(text), "%.2" PRId64 "-%s", static_cast<k64s>(7), "abcdefgh"), kOK);
    EXPECT_STREQ(text, "07-abcd");
    EXPECT_EQ(kStrCopy(text, sizeof(text), "short"), kOK);
    EXPECT_EQ(kStrCopy(text, sizeof(text), "much too long"), kERROR_PARAMETER);
    EXPECT_STREQ(text, "much to");
    // Repeated calls succeed as long as each start is paired with one stop, as here.
    EXPECT_EQ(Corra_Initialize(), kOK);
    EXPECT_EQ(Corra_Initialize(), kOK);
    EXPECT_EQ(Corra_Terminate(), kOK);
    EXPECT_EQ(Corra_Terminate(), kOK);
}
