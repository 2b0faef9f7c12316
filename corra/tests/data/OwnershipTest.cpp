/*
 * Sets out who frees what when containers hold objects. kObject_Destroy releases a container alone
 * and leaves its items to the caller, while kData_Dispose releases the items as well, through
 * nested containers. kData_Clone copies just as deeply, so original and copy can be disposed of in
 * either order. Most tests build their containers from a table of shapes, read the heap count
 * before and after, and expect the two to agree. The last test checks that handles of the wrong
 * kind are turned away.
 */
#include <corra/corra.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// The caller owns the result. In the shapes below that duty passes to whoever disposes of the
// container or destroys its items.
kString newString(const char* text)
{
    kString s = nullptr;
    EXPECT_EQ(kString_Construct(&s, text), kOK);
    return s;
}

// A container of object items, built in different shapes; each holds two strings and a null.
struct Shape {
    const char* name;
    std::function<kObject()> build;
    // Returns the address of the first handle inside the container's own storage, so it is valid
    // only while the container lives and does not grow.
    std::function<kObject*(kObject)> slots; // the handle slots
    kSize count;
};

// Builds the two growable shapes. The list starts with room for 1 item and so has to grow while it
// holds handles; the null in the middle is added like any other item.
kObject buildList(kType type)
{
    kObject list = nullptr;
    EXPECT_EQ(type == kTYPE_COLLECTION ? kCollection_Construct(&list, kTYPE_OBJECT, 0)
                                       : kArrayList_Construct(&list, kTYPE_OBJECT, 1),
        kOK);
    kObject items[] = { newString("first"), nullptr, newString("third") };
    for (kObject& item : items)
        EXPECT_EQ(type == kTYPE_COLLECTION ? kCollection_Add(list, &item) : kArrayList_Add(list, &item), kOK);
    return list;
}

// Slot 1 is left untouched and stays null, because the arrays are constructed with zeroed storage.
void fill(kObject* slots)
{
    slots[0] = newString("first");
    slots[2] = newString("third");
}

// The declared item types differ on purpose of coverage: kTYPE_OBJECT, kTYPE_STRING and
// kTYPE_RESULT. The kArray3 is declared for results yet holds strings, so a clone has to follow
// the type of each item, not the declared one. For the collection the address of item 0 serves as
// the start of the slots, which relies on its items lying side by side.
const Shape kShapes[] = {
    { "kArrayList", [] { return buildList(kTYPE_ARRAY_LIST); },
        [](kObject o) { return static_cast<kObject*>(kArrayList_Data(o)); }, 3 },
    { "collection", [] { return buildList(kTYPE_COLLECTION); },
        [](kObject o) { return static_cast<kObject*>(kCollection_At(o, 0)); }, 3 },
    { "kArray1",
        [] {
            kArray1 a = nullptr;
            EXPECT_EQ(kArray1_Construct(&a, kTYPE_STRING, 3), kOK);
            fill(static_cast<kObject*>(kArray1_Data(a)));
            return a;
        },
        [](kObject o) { return static_cast<kObject*>(kArray1_Data(o)); }, 3 },
    { "kArray2",
        [] {
            kArray2 a = nullptr;
            EXPECT_EQ(kArray2_Construct(&a, kTYPE_OBJECT, 1, 3), kOK);
            fill(static_cast<kObject*>(kArray2_Data(a)));
            return a;
        },
        [](kObject o) { return static_cast<kObject*>(kArray2_Data(o)); }, 3 },
    { "kArray3",
        [] {
            kArray3 a = nullptr;
            EXPECT_EQ(kArray3_Construct(&a, kTYPE_RESULT, 1, 1, 3), kOK);
            fill(static_cast<kObject*>(kArray3_Data(a)));
            return a;
        },
        [](kObject o) { return static_cast<kObject*>(kArray3_Data(o)); }, 3 },
};

} // namespace

TEST(Ownership, CloneIsDeepAndDisposeFreesEverything)
{
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        // Read before the shape is built, so the final comparison covers container, items, label
        // and clone together.
        const k64u start = kHeap_AllocateCount();
        kObject original = shape.build();
        ASSERT_EQ(kData_SetLabel(original, "DataItems"), kOK);

        kObject copy = nullptr;
        ASSERT_EQ(kData_Clone(&copy, original), kOK);
        EXPECT_EQ(kObject_Type(copy), kObject_Type(original));
        EXPECT_STREQ(kData_Label(copy), "DataItems");
        EXPECT_EQ(kCollection_Count(copy), shape.count);
        kObject* from = shape.slots(original);
        kObject* to = shape.slots(copy);
        // Separate slots alone would still allow shared strings, so the handles are compared as
        // well.
        ASSERT_NE(to, from);
        EXPECT_NE(to[0], from[0]);
        EXPECT_STREQ(kString_Chars(to[0]), "first");
        // A null item is copied as null and keeps its place; it is neither skipped nor treated as
        // an error.
        EXPECT_EQ(to[1], nullptr);
        EXPECT_STREQ(kString_Chars(to[2]), "third");

        // The clone is independent: disposing the original leaves it whole.
        EXPECT_EQ(kData_Dispose(original), kOK);
        EXPECT_STREQ(kString_Chars(to[2]), "third");
        EXPECT_EQ(kData_Dispose(copy), kOK);
        EXPECT_EQ(kHeap_AllocateCount(), start);
    }
}

TEST(Ownership, DestroyOfAContainerLeavesItsItemsAlive)
{
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const k64u start = kHeap_AllocateCount();
        kObject container = shape.build();
        // The handles are read out first because the slots lie in memory that goes away with the
        // container.
        kObject* slots = shape.slots(container);
        kObject first = slots[0];
        kObject third = slots[2];
        EXPECT_EQ(kObject_Destroy(container), kOK);
        EXPECT_STREQ(kString_Chars(first), "first"); // the items now belong to the caller
        EXPECT_STREQ(kString_Chars(third), "third");
        // Without these two calls the strings would remain allocated and the count below would be
        // too high.
        kObject_Destroy(first);
        kObject_Destroy(third);
        EXPECT_EQ(kHeap_AllocateCount(), start);
    }
}

TEST(Ownership, NestedListsCloneAndDisposeRecursively)
{
    const k64u start = kHeap_AllocateCount();
    // A table: a list of rows, each a list of strings.
    kArrayList table = nullptr;
    // Room for 2 rows with 3 added makes the outer list grow while it already holds lists.
    ASSERT_EQ(kArrayList_Construct(&table, kTYPE_ARRAY_LIST, 2), kOK);
    for (int r = 0; r < 3; ++r) {
        kString row = newString("Group/Item/Value");
        kArrayList cells = nullptr;
        ASSERT_EQ(kString_Split(row, "/", &cells), kOK);
        // The cells are strings of their own, so the text they were split from can go at once.
        kObject_Destroy(row);
        ASSERT_EQ(kArrayList_Add(table, &cells), kOK);
    }
    kObject copy = nullptr;
    ASSERT_EQ(kData_Clone(&copy, table), kOK);
    // At returns the address of the slot, not the handle, hence the extra dereference here and for
    // the string in the next line.
    kArrayList row = *static_cast<kArrayList*>(kArrayList_At(copy, 2));
    EXPECT_STREQ(kString_Chars(*static_cast<kString*>(kArrayList_At(row, 1))), "Item");
    // row belongs to copy and not to table, but it must not be used after copy is disposed of
    // below.
    EXPECT_EQ(kData_Dispose(table), kOK);
    EXPECT_EQ(kData_Dispose(copy), kOK);
    EXPECT_EQ(kHeap_AllocateCount(), start);
}

// The order of the items matters. The string is cloned before the queue fails, so the clone has to
// undo finished work: the copied string and the new list. With the queue first, that path would
// not be reached.
TEST(Ownership, CloneThatFailsPartWayLeavesNothingBehind)
{
    const k64u start = kHeap_AllocateCount();
    kArrayList list = nullptr;
    ASSERT_EQ(kArrayList_Construct(&list, kTYPE_OBJECT, 0), kOK);
    kString s = newString("cloned first");
    kQueue q = nullptr; // not a data object: cannot be cloned
    ASSERT_EQ(kQueue_Construct(&q, kTYPE_8U, 1, nullptr), kOK);
    ASSERT_EQ(kArrayList_Add(list, &s), kOK);
    ASSERT_EQ(kArrayList_Add(list, &q), kOK);

    // Starts non-null so that the check after the failure proves it was cleared.
    kObject copy = reinterpret_cast<kObject>(1);
    EXPECT_EQ(kData_Clone(&copy, list), kERROR_TYPE);
    EXPECT_EQ(copy, nullptr);
    // Dispose also frees the queue, even though a queue cannot be cloned; otherwise the count
    // would not return to its start.
    EXPECT_EQ(kData_Dispose(list), kOK);
    EXPECT_EQ(kHeap_AllocateCount(), start);
}

// Three kinds of bad handle go through the same calls. Null and memory that is not an object give
// kERROR_HANDLE, while a live object of another type gives kERROR_TYPE. Functions that return a
// value and no status answer with a neutral one: 0, null, kTYPE_NONE or kFALSE.
TEST(Ownership, NullAndWrongTypedHandlesAreRefused)
{
    kString str = newString("not an array");
    long notAnObject[8] = {};
    const kObject foreign = reinterpret_cast<kObject>(notAnObject);

    for (kObject h : { kObject(nullptr), str, foreign }) {
        SCOPED_TRACE(h == str ? "string" : h ? "foreign" : "null");
        const kStatus refused = h == str ? kERROR_TYPE : kERROR_HANDLE;
        EXPECT_EQ(kArray1_Alloc(h, kTYPE_8U, 4), refused);
        EXPECT_EQ(kArray1_Zero(h), refused);
        EXPECT_EQ(kArray2_Alloc(h, kTYPE_8U, 2, 2), refused);
        EXPECT_EQ(kArray3_Zero(h), refused);
        // The text only supplies a readable item address; the handle is refused whatever the item
        // is.
        EXPECT_EQ(kArrayList_Add(h, "abcd"), refused);
        EXPECT_EQ(kArrayList_Init(h, kTYPE_8U, 0), refused);
        EXPECT_EQ(kArrayList_Clear(h), refused);
        EXPECT_EQ(kQueue_Add(h, "abcd"), refused);
        EXPECT_EQ(kCollection_Add(h, "abcd"), refused);

        EXPECT_EQ(kArray1_Count(h), 0u);
        EXPECT_EQ(kArray1_Data(h), nullptr);
        EXPECT_EQ(kArray1_At(h, 0), nullptr);
        EXPECT_EQ(kArray1_ItemType(h), kTYPE_NONE);
        EXPECT_EQ(kArray2_Length(h, 0), 0u);
        EXPECT_EQ(kArray2_ItemSize(h), 0u);
        EXPECT_EQ(kArray2_At(h, 0, 0), nullptr);
        EXPECT_EQ(kArray3_Length(h, 1), 0u);
        EXPECT_EQ(kArray3_Data(h), nullptr);
        EXPECT_EQ(kArrayList_Count(h), 0u);
        EXPECT_EQ(kArrayList_At(h, 0), nullptr);
        EXPECT_EQ(kArrayList_ItemType(h), kTYPE_NONE);
        EXPECT_EQ(kQueue_Count(h), 0u);
        EXPECT_EQ(kQueue_Peek(h), nullptr);
        EXPECT_EQ(kCollection_ItemType(h), kTYPE_NONE);
        EXPECT_EQ(kIterator_HasNext(h), kFALSE);
    }
    // String operations on a non-string.
    kArray1 array = nullptr;
    ASSERT_EQ(kArray1_Construct(&array, kTYPE_8U, 1), kOK);
    // The string now serves as the good object, and an array takes its place as the object of the
    // wrong type.
    for (kObject h : { kObject(nullptr), array, foreign }) {
        const kStatus refused = h == array ? kERROR_TYPE : kERROR_HANDLE;
        EXPECT_EQ(kString_Import(h, "x", kFALSE), refused);
        EXPECT_EQ(kString_Setf(h, "%d", 1), refused);
        EXPECT_EQ(kString_Clear(h), refused);
        // Here the destination is valid and the source is bad. The check of str after the loop
        // shows that its text was left alone.
        EXPECT_EQ(kString_Assign(str, h), refused);
        EXPECT_STREQ(kString_Chars(h), "");
        EXPECT_EQ(kString_Length(h), 0u);
        // Starts non-null, so the check below shows that a refused split still clears its output.
        kArrayList tokens = reinterpret_cast<kArrayList>(1);
        EXPECT_EQ(kString_Split(h, "/", &tokens), refused);
        EXPECT_EQ(tokens, nullptr);
    }
    EXPECT_EQ(kArray1_Destroy(array), kOK);
    EXPECT_STREQ(kString_Chars(str), "not an array");
    kObject_Destroy(str);
}
