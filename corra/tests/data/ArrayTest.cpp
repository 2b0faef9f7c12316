/*
 * Exercises the one-, two- and three-dimensional arrays from construction to release. Storage must
 * come back zeroed and in row-major order, with an index outside its dimension giving null instead
 * of an address. Sizes that cannot be represented and item types that do not exist must fail
 * without allocating. An array either owns its block or is attached to memory of the caller, and
 * the later tests check that re-allocation, cloning and destruction keep those two cases apart.
 */
#include <corra/corra.h>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Looks at bytes instead of items, so one helper serves items of whatever size, padding included.
// A size of 0 gives true.
bool allZero(const void* data, kSize size)
{
    const auto* p = static_cast<const k8u*>(data);
    for (kSize i = 0; i < size; ++i)
        if (p[i])
            return false;
    return true;
}

// The storage test below runs once for each entry, so a new value type is covered there only after
// it is added here.
const kType kValueTypes[] = { kTYPE_8U, kTYPE_8S, kTYPE_16U, kTYPE_16S, kTYPE_32U, kTYPE_32S, kTYPE_32F,
    kTYPE_64U, kTYPE_64S, kTYPE_64F, kTYPE_BOOL, kTYPE_BYTE, kTYPE_CHAR, kTYPE_POINTER, kTYPE_SIZE,
    kTYPE_POINT16S, kTYPE_POINT32S, kTYPE_POINT32F, kTYPE_POINT3D32S, kTYPE_POINT64F, kTYPE_RECT32S,
    kTYPE_RECT32F, kTYPE_RECT64F, kTYPE_ROTATED_RECT32S, kTYPE_ROTATED_RECT32F, kTYPE_TEXT16, kTYPE_TEXT32,
    kTYPE_TEXT64, kTYPE_TEXT128, kTYPE_TEXT256, kTYPE_COLOR, kTYPE_RGB, kTYPE_ARGB, kTYPE_SPOT,
    kTYPE_SPOT_SUMS, kTYPE_SUMS, kTYPE_CENTRES, kTYPE_DISTRIBUTION, kTYPE_STAMP, kTYPE_SPOT_WIDTH };

} // namespace

TEST(Array, EveryValueTypeGivesZeroedRowMajorStorage)
{
    for (kType type : kValueTypes) {
        SCOPED_TRACE(type);
        const kSize size = kType_Size(type);

        kArray1 a1 = nullptr;
        ASSERT_EQ(kArray1_Construct(&a1, type, 5), kOK);
        EXPECT_EQ(kArray1_ItemType(a1), type);
        EXPECT_EQ(kArray1_ItemSize(a1), size);
        EXPECT_EQ(kArray1_Count(a1), 5u);
        EXPECT_EQ(kArray1_DataSize(a1), 5 * size);
        EXPECT_TRUE(allZero(kArray1_Data(a1), 5 * size));
        // The last item of five starts 4 item sizes into the block; index 5 equals the count and
        // is already out of range.
        EXPECT_EQ(kArray1_At(a1, 4), static_cast<k8u*>(kArray1_Data(a1)) + 4 * size);
        EXPECT_EQ(kArray1_At(a1, 5), nullptr);

        kArray2 a2 = nullptr;
        ASSERT_EQ(kArray2_Construct(&a2, type, 3, 4), kOK);
        EXPECT_EQ(kArray2_Length(a2, 0), 3u);
        EXPECT_EQ(kArray2_Length(a2, 1), 4u);
        EXPECT_EQ(kArray2_Length(a2, 2), 0u);
        EXPECT_EQ(kArray2_Count(a2), 12u);
        EXPECT_EQ(kArray2_ItemSize(a2), size);
        EXPECT_TRUE(allZero(kArray2_Data(a2), 12 * size));
        // Row 2, column 1 of a 3 by 4 array is item 2 * 4 + 1 = 9, so the second index runs
        // fastest.
        EXPECT_EQ(kArray2_At(a2, 2, 1), static_cast<k8u*>(kArray2_Data(a2)) + (2 * 4 + 1) * size);
        EXPECT_EQ(kArray2_At(a2, 3, 0), nullptr);
        // Each index is held to its own dimension: (0, 4) would be item 4 of 12, inside the block,
        // but column 4 does not exist in a row of 4.
        EXPECT_EQ(kArray2_At(a2, 0, 4), nullptr);

        kArray3 a3 = nullptr;
        ASSERT_EQ(kArray3_Construct(&a3, type, 2, 3, 4), kOK);
        EXPECT_EQ(kArray3_Length(a3, 2), 4u);
        EXPECT_EQ(kArray3_Count(a3), 24u);
        EXPECT_TRUE(allZero(kArray3_Data(a3), 24 * size));
        // Index (1, 2, 3) is item (1 * 3 + 2) * 4 + 3 = 23, the last of the 24.
        EXPECT_EQ(
            kArray3_At(a3, 1, 2, 3), static_cast<k8u*>(kArray3_Data(a3)) + ((1 * 3 + 2) * 4 + 3) * size);
        EXPECT_EQ(kArray3_At(a3, 1, 3, 0), nullptr);

        kArray1_Destroy(a1);
        kArray2_Destroy(a2);
        kArray3_Destroy(a3);
    }
}

TEST(Array, SizesThatOverflowOrUnknownItemTypesAllocateNothing)
{
    const k64u start = kHeap_AllocateCount();
    // 2^62 items of 8 bytes need 2^65 bytes, which wraps to 0 in 64 bits. Without an overflow
    // check the construct would succeed with a block far too small.
    const kSize huge = static_cast<kSize>(1) << 62;
    // Starts non-null so that the null check shows the failed construct cleared it.
    kArray1 a1 = reinterpret_cast<kArray1>(1);
    EXPECT_LE(kArray1_Construct(&a1, kTYPE_64S, huge), 0);
    EXPECT_EQ(a1, nullptr);
    kArray2 a2 = nullptr;
    EXPECT_LE(kArray2_Construct(&a2, kTYPE_8U, huge, 16), 0); // 2^66 items
    EXPECT_EQ(a2, nullptr);
    kArray3 a3 = nullptr;
    // Here the count itself, 2^63, still fits in 64 bits; it is the multiplication by the item
    // size of 40 that overflows.
    EXPECT_LE(kArray3_Construct(&a3, kTYPE_STAMP, 1u << 21, 1u << 21, 1u << 21), 0);
    EXPECT_EQ(a3, nullptr);

    for (kType unknown : { 0, 145, 176, 189, 5000 }) {
        EXPECT_EQ(kArray1_Construct(&a1, unknown, 4), kERROR_TYPE) << unknown;
        EXPECT_EQ(a1, nullptr);
    }
    EXPECT_EQ(kArray1_ConstructRecords(&a1, 0, 4), kERROR_PARAMETER);
    EXPECT_EQ(kHeap_AllocateCount(), start);
}

TEST(Array, AllocReplacesContentAndZeroClears)
{
    kArray1 a = nullptr;
    ASSERT_EQ(kArray1_Construct(&a, kTYPE_32S, 4), kOK);
    static_cast<k32s*>(kArray1_Data(a))[3] = 9;
    EXPECT_EQ(kArray1_Zero(a), kOK);
    EXPECT_EQ(static_cast<k32s*>(kArray1_Data(a))[3], 0);

    // Alloc may change item type and count together, and the new block is zeroed just like one
    // from a construct.
    EXPECT_EQ(kArray1_Alloc(a, kTYPE_POINT64F, 1000), kOK);
    EXPECT_EQ(kArray1_ItemType(a), kTYPE_POINT64F);
    EXPECT_EQ(kArray1_Count(a), 1000u);
    EXPECT_TRUE(allZero(kArray1_Data(a), 1000 * sizeof(kPoint64f)));

    // A failed re-allocation leaves the array as it was.
    EXPECT_LE(kArray1_Alloc(a, kTYPE_64F, static_cast<kSize>(1) << 62), 0);
    EXPECT_EQ(kArray1_ItemType(a), kTYPE_POINT64F);
    EXPECT_EQ(kArray1_Count(a), 1000u);
    kObject_Destroy(a);
}

TEST(Array, AttachWrapsForeignMemoryAndCloneOwnsACopy)
{
    std::vector<kPoint32f> points = { { 1, 2 }, { 3, 4 }, { 5, 6 } };
    kArray1 a = nullptr;
    // Attach needs an existing array, so an empty one is constructed first; its item type is
    // replaced by the attached one.
    ASSERT_EQ(kArray1_Construct(&a, kTYPE_8U, 0), kOK);
    ASSERT_EQ(kArray1_Attach(a, points.data(), kTYPE_POINT32F, points.size()), kOK);
    EXPECT_EQ(kArray1_Data(a), points.data());
    EXPECT_EQ(kArray1_Count(a), 3u);
    // A refused attach must keep the earlier attachment, which the next line checks.
    EXPECT_EQ(kArray1_Attach(a, nullptr, kTYPE_POINT32F, 3), kERROR_PARAMETER);
    EXPECT_EQ(kArray1_Data(a), points.data());

    kObject copy = nullptr;
    ASSERT_EQ(kData_Clone(&copy, a), kOK);
    // The clone has to copy the points into a block of its own, since disposing of it releases its
    // items.
    EXPECT_NE(kArray1_Data(copy), points.data());
    EXPECT_EQ(std::memcmp(kArray1_Data(copy), points.data(), 3 * sizeof(kPoint32f)), 0);

    // Destroying the wrapper and disposing of the clone must leave the vector's memory alone
    // (ASan reports a free of foreign memory).
    EXPECT_EQ(kObject_Destroy(a), kOK);
    EXPECT_EQ(kData_Dispose(copy), kOK);
    // Growing the vector may release its old block, which would go wrong if the array had already
    // freed it.
    points.push_back({ 7, 8 });
    EXPECT_EQ(points[0].x, 1.0f);

    kArray2 image = nullptr;
    std::vector<k8u> pixels(6 * 4, 7);
    ASSERT_EQ(kArray2_Construct(&image, kTYPE_8U, 0, 0), kOK);
    ASSERT_EQ(kArray2_Attach(image, pixels.data(), kTYPE_8U, 6, 4), kOK);
    // Index (5, 3) is item 5 * 4 + 3 = 23, the last pixel of 24.
    EXPECT_EQ(*static_cast<k8u*>(kArray2_At(image, 5, 3)), 7);
    EXPECT_EQ(kArray2_Destroy(image), kOK);
}

TEST(Array, RecordItemsHaveTheirGivenSize)
{
    struct Glyph {
        float x, y, width, height, advance;
    };
    kArray1 a = nullptr;
    // kTYPE_RECORD says nothing about size, so the array has to carry the item size itself and
    // hand it on to a clone. Otherwise item 127 of the copy would be looked up at the wrong
    // offset.
    ASSERT_EQ(kArray1_ConstructRecords(&a, sizeof(Glyph), 128), kOK);
    EXPECT_EQ(kArray1_ItemType(a), kTYPE_RECORD);
    EXPECT_EQ(kArray1_ItemSize(a), sizeof(Glyph));
    static_cast<Glyph*>(kArray1_At(a, 127))->advance = 3.5f;

    kObject copy = nullptr;
    ASSERT_EQ(kData_Clone(&copy, a), kOK);
    EXPECT_EQ(kArray1_ItemSize(copy), sizeof(Glyph));
    EXPECT_EQ(static_cast<Glyph*>(kArray1_At(copy, 127))->advance, 3.5f);
    kObject_Destroy(copy);
    kObject_Destroy(a);

    kArray2 table = nullptr;
    ASSERT_EQ(kArray2_ConstructRecords(&table, 12, 3, 2), kOK);
    // 3 * 2 records of 12 bytes make 72.
    EXPECT_EQ(kArray2_DataSize(table), 72u);
    kObject_Destroy(table);
}
