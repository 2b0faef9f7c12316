/*
 * Covers the growable list, the bounded queue and the collection calls that work across several
 * container types. Items go in by address and are copied by value; for object items the copied
 * value is the handle, so the object stays with its owner when a queue is destroyed. The list
 * tests follow one list through edits whose index arithmetic can be checked by hand. The queue
 * test goes round its storage several times, and the last test reads four containers through the
 * same iterator calls.
 */
#include <corra/corra.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Copies the items out as k32s without checking the item type, so it suits only lists of
// kTYPE_32S.
std::vector<k32s> itemsOf(kArrayList list)
{
    const auto* p = static_cast<const k32s*>(kArrayList_Data(list));
    return std::vector<k32s>(p, p + kArrayList_Count(list));
}

} // namespace

TEST(ArrayList, InsertRemoveSetAndResizeKeepOrder)
{
    kArrayList list = nullptr;
    ASSERT_EQ(kArrayList_Construct(&list, kTYPE_32S, 0), kOK);
    for (k32s v = 0; v < 100; ++v)
        ASSERT_EQ(kArrayList_Add(list, &v), kOK);
    EXPECT_EQ(kArrayList_Count(list), 100u);
    // Capacity is only bounded from below, which leaves the growth steps open to change.
    EXPECT_GE(kArrayList_Capacity(list), 100u);

    const k32s front = -1;
    EXPECT_EQ(kArrayList_Insert(list, 0, &front), kOK);
    // The list now holds 101 items, so index 102 would leave a gap and is refused.
    EXPECT_EQ(kArrayList_Insert(list, 102, &front), kERROR_PARAMETER);
    k32s removed = 0;
    // The insert at the front moved each value up by one, so index 50 holds 49.
    EXPECT_EQ(kArrayList_Remove(list, 50, &removed), kOK);
    EXPECT_EQ(removed, 49);
    EXPECT_EQ(kArrayList_Remove(list, 100, nullptr), kERROR_PARAMETER);
    // Index 1 holds the value 0 at this point, which is why 0 is absent from the expected list.
    const k32s seven = 7;
    EXPECT_EQ(kArrayList_SetItem(list, 1, &seven), kOK);
    EXPECT_EQ(kArrayList_SetItem(list, 100, &seven), kERROR_PARAMETER);

    // -1 and 7, then 1 to 99 without 49, make 100 items with 99 still at index 99.
    std::vector<k32s> expected = { -1, 7 };
    for (k32s v = 1; v < 100; ++v)
        if (v != 49)
            expected.push_back(v);
    EXPECT_EQ(itemsOf(list), expected);
    EXPECT_EQ(*static_cast<k32s*>(kArrayList_At(list, 99)), 99);
    EXPECT_EQ(kArrayList_At(list, 100), nullptr);

    // Resize grows with zeroes and shrinks; Clear keeps the type.
    EXPECT_EQ(kArrayList_Resize(list, 3), kOK);
    // Growing back to 5 must not bring back the 2 and 3 that were cut off by the resize to 3.
    EXPECT_EQ(kArrayList_Resize(list, 5), kOK);
    EXPECT_EQ(itemsOf(list), (std::vector<k32s> { -1, 7, 1, 0, 0 }));
    EXPECT_EQ(kArrayList_Clear(list), kOK);
    EXPECT_EQ(kArrayList_Count(list), 0u);
    EXPECT_EQ(kArrayList_ItemType(list), kTYPE_32S);
    EXPECT_EQ(kArrayList_Destroy(list), kOK);
}

// The source pointer leads into the list's own block. When that block moves, the item has to be
// copied before the old block is given up, or the new item would be read from freed memory.
TEST(ArrayList, AddingAnItemOfTheSameListSurvivesGrowth)
{
    kArrayList list = nullptr;
    ASSERT_EQ(kArrayList_Construct(&list, kTYPE_RECT64F, 1), kOK);
    const kRect64f r = { 1.5, 2.5, 3.5, 4.5 };
    ASSERT_EQ(kArrayList_Add(list, &r), kOK);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(kArrayList_Add(list, kArrayList_At(list, 0)), kOK); // the block moves on growth
    for (kSize i = 0; i < kArrayList_Count(list); ++i)
        EXPECT_EQ(static_cast<kRect64f*>(kArrayList_At(list, i))->height, 4.5) << i;
    // Inserting at the front shifts the items, the source at index 20 among them, so the value
    // must be picked up correctly despite the move.
    ASSERT_EQ(kArrayList_Insert(list, 0, kArrayList_At(list, 20)), kOK);
    EXPECT_EQ(static_cast<kRect64f*>(kArrayList_At(list, 0))->x, 1.5);
    kObject_Destroy(list);
}

TEST(ArrayList, TwoStepFormNeedsAnItemTypeBeforeItems)
{
    // Create gives a live list without an item type. Add cannot know how many bytes to copy until
    // Init has set one, hence kERROR_TYPE.
    kArrayList list = nullptr;
    ASSERT_EQ(kArrayList_Create(&list), kOK);
    const k64f v = 2.25;
    EXPECT_EQ(kArrayList_Add(list, &v), kERROR_TYPE);
    ASSERT_EQ(kArrayList_Init(list, kTYPE_64F, 4), kOK);
    EXPECT_EQ(kArrayList_Add(list, &v), kOK);
    EXPECT_EQ(*static_cast<k64f*>(kArrayList_At(list, 0)), 2.25);
    // A second Init drops the old items and switches the item type, so the count returns to 0.
    EXPECT_EQ(kArrayList_Init(list, kTYPE_POINT32S, 0), kOK);
    EXPECT_EQ(kArrayList_Count(list), 0u);
    EXPECT_EQ(kArrayList_ItemSize(list), sizeof(kPoint32s));
    kObject_Destroy(list);
}

// Each round fills the queue to 3 and takes out 2, so the front keeps moving past the end of the
// storage. Round one adds 1, 2, 3 and removes 1, 2; round two adds 4, 5 and removes 3, 4. After
// four rounds 1 to 8 have left and only 9 remains.
TEST(Queue, BoundedFifoRejectsWhenFullAndWrapsAround)
{
    kQueue q = nullptr;
    ASSERT_EQ(kQueue_Construct(&q, kTYPE_32U, 3, nullptr), kOK);
    EXPECT_EQ(kQueue_Capacity(q), 3u);
    k32u out = 0;
    EXPECT_LE(kQueue_Remove(q, &out), 0);
    EXPECT_EQ(kQueue_Peek(q), nullptr);

    k32u next = 0;
    k32u expected = 0;
    for (int round = 0; round < 4; ++round) {
        while (kQueue_Count(q) < 3)
            ASSERT_EQ(kQueue_Add(q, &(++next)), kOK);
        // The refused value must not slip in: a second copy of it would upset the order checked in
        // the next round.
        EXPECT_LE(kQueue_Add(q, &next), 0) << "a full queue must refuse";
        EXPECT_EQ(kQueue_Count(q), 3u);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(kQueue_Remove(q, &out), kOK);
            EXPECT_EQ(out, ++expected);
        }
    }
    EXPECT_EQ(*static_cast<k32u*>(kQueue_Peek(q)), expected + 1);
    EXPECT_EQ(kQueue_Clear(q), kOK);
    EXPECT_EQ(kQueue_Count(q), 0u);
    kObject_Destroy(q);

    // q still holds the destroyed handle here, so the failed construct has to overwrite it with
    // null.
    EXPECT_EQ(kQueue_Construct(&q, kTYPE_32U, 0, nullptr), kERROR_PARAMETER);
    EXPECT_EQ(q, nullptr);
}

TEST(Queue, DestroyLeavesQueuedObjectsToTheOwner)
{
    kQueue q = nullptr;
    ASSERT_EQ(kQueue_Construct(&q, kTYPE_ARRAY_LIST, 20, nullptr), kOK);
    kString s = nullptr;
    ASSERT_EQ(kString_Construct(&s, "pending"), kOK);
    ASSERT_EQ(kQueue_Add(q, &s), kOK);
    // Only the queue's storage goes; the handle in s stays valid and is destroyed separately
    // below.
    EXPECT_EQ(kObject_Destroy(q), kOK);
    EXPECT_STREQ(kString_Chars(s), "pending");
    kObject_Destroy(s);
}

TEST(Collection, IteratorsWalkEveryKindOfCollection)
{
    kArray1 a1 = nullptr;
    ASSERT_EQ(kArray1_Construct(&a1, kTYPE_16S, 3), kOK);
    kArray2 a2 = nullptr;
    ASSERT_EQ(kArray2_Construct(&a2, kTYPE_16S, 2, 2), kOK);
    kArrayList list = nullptr;
    ASSERT_EQ(kArrayList_Construct(&list, kTYPE_16S, 0), kOK);
    kCollection c42 = nullptr;
    ASSERT_EQ(kCollection_Construct(&c42, kTYPE_16S, 0), kOK);
    // A collection offers list-like calls but is a type of its own, not a kind of kArrayList.
    EXPECT_EQ(kObject_Type(c42), kTYPE_COLLECTION);
    EXPECT_FALSE(kObject_Is(c42, kTYPE_ARRAY_LIST));

    for (k16s v = 1; v <= 3; ++v) {
        *static_cast<k16s*>(kArray1_At(a1, v - 1)) = v;
        ASSERT_EQ(kArrayList_Add(list, &v), kOK);
        ASSERT_EQ(kCollection_Add(c42, &v), kOK);
    }
    EXPECT_EQ(*static_cast<k16s*>(kCollection_At(c42, 2)), 3);
    EXPECT_EQ(kCollection_At(c42, 3), nullptr);

    struct Case {
        kObject collection;
        kSize count;
    };
    // The kArray2 is never filled, so its items are only counted: 2 * 2 = 4. The other three hold
    // 1, 2, 3 and are checked for order too.
    for (const Case& c : { Case { a1, 3 }, Case { a2, 4 }, Case { list, 3 }, Case { c42, 3 } }) {
        SCOPED_TRACE(kObject_Type(c.collection));
        EXPECT_EQ(kCollection_ItemType(c.collection), kTYPE_16S);
        EXPECT_EQ(kCollection_Count(c.collection), c.count);
        kIterator it = nullptr;
        ASSERT_EQ(kCollection_GetIterator(c.collection, &it), kOK);
        kSize seen = 0;
        while (kIterator_HasNext(it)) {
            const k16s* item = static_cast<const k16s*>(kIterator_Next(it));
            ASSERT_NE(item, nullptr);
            if (kObject_Type(c.collection) != kTYPE_ARRAY2) {
                EXPECT_EQ(*item, static_cast<k16s>(seen + 1));
            }
            ++seen;
        }
        EXPECT_EQ(seen, c.count);
        // Next at the end gives null instead of running on, so a caller that skips HasNext can
        // still stop.
        EXPECT_EQ(kIterator_Next(it), nullptr);
        // The iterator is an object of its own that the caller must destroy, once for each
        // GetIterator.
        EXPECT_EQ(kObject_Destroy(it), kOK);
    }

    kString notACollection = nullptr;
    ASSERT_EQ(kString_Construct(&notACollection, "x"), kOK);
    kIterator it = reinterpret_cast<kIterator>(1);
    // A live object of the wrong kind gives kERROR_TYPE and a null handle gives kERROR_HANDLE. The
    // first failure also clears the output, which starts non-null to show it.
    EXPECT_EQ(kCollection_GetIterator(notACollection, &it), kERROR_TYPE);
    EXPECT_EQ(it, nullptr);
    EXPECT_EQ(kCollection_GetIterator(nullptr, &it), kERROR_HANDLE);
    EXPECT_EQ(kCollection_Count(notACollection), 0u);
    EXPECT_FALSE(kIterator_HasNext(notACollection));
    EXPECT_EQ(kIterator_Next(nullptr), nullptr);

    for (kObject o : { a1, a2, list, c42, notACollection })
        kObject_Destroy(o);
}
