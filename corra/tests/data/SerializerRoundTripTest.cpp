/*
 * Writes data objects to memory, reads them back and compares the results. A table of builders
 * supplies one object for each interesting layout, and bytesOf and readBack carry it through a
 * serializer in both directions. The main test relies on writing the copy a second time: equal
 * bytes stand in for a field-by-field comparison. The remaining tests cover attached memory,
 * objects that must be refused when writing, and payloads patched at known offsets that must be
 * refused when reading without leaving anything allocated.
 */
#include <corra/corra.h>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The serialised bytes of one object; empty when the write failed.
std::vector<k8u> bytesOf(kObject object, kStatus* status = nullptr)
{
    kMemory memory = nullptr;
    kSerializer serializer = nullptr;
    EXPECT_EQ(kMemory_Construct(&memory, nullptr, 0), kOK);
    EXPECT_EQ(kSerializer_Construct(&serializer, memory), kOK);
    // The status is handed out only on request. Callers without it see a failed write as an empty
    // vector.
    const kStatus s = kSerializer_Write(serializer, object);
    if (status)
        *status = s;
    std::vector<k8u> bytes;
    // Bytes are copied out only after success, so a write that stops part way never looks like a
    // usable payload.
    if (s > 0) {
        const auto* p = static_cast<const k8u*>(kMemory_Data(memory));
        bytes.assign(p, p + kMemory_Length(memory));
    }
    // The serializer goes before the memory it was constructed on.
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    return bytes;
}

// Taking the bytes by value provides a writable buffer that outlives both objects built on it, and
// leaves the caller's payload unchanged for later use.
kStatus readBack(std::vector<k8u> bytes, kObject* object)
{
    kMemory memory = nullptr;
    kSerializer serializer = nullptr;
    EXPECT_EQ(kMemory_Construct(&memory, bytes.data(), bytes.size()), kOK);
    EXPECT_EQ(kSerializer_Construct(&serializer, memory), kOK);
    const kStatus status = kSerializer_Read(serializer, object);
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    return status;
}

// Fills an item block with a byte pattern, so every byte of every item must survive.
void pattern(void* data, kSize size)
{
    auto* p = static_cast<k8u*>(data);
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats: 3, 10, 17
    // and so on. Bytes that are swapped, shifted or dropped therefore show up in the comparison.
    for (kSize i = 0; i < size; ++i)
        p[i] = static_cast<k8u>(i * 7 + 3);
}

// Returns the handle it was given, so that a builder can label an object within an expression.
kObject labelled(kObject o, const char* label)
{
    EXPECT_EQ(kData_SetLabel(o, label), kOK);
    return o;
}

kString newString(const char* text)
{
    kString s = nullptr;
    EXPECT_EQ(kString_Construct(&s, text), kOK);
    return s;
}

// The object is built on demand, not stored, so that its allocations fall between the two heap
// readings of the test.
struct Case {
    const char* name;
    std::function<kObject()> build;
};

// The entries cover different paths through the format: plain item blocks, records with their own
// item size, a dimension of 0, null handles, nested containers and labels on inner objects. A new
// data type or item layout gets its round trip checked by adding a builder here.
const Case kCases[] = {
    { "string", [] { return labelled(newString("TavinView1"), "header"); } },
    { "empty string", [] { return newString(""); } },
    { "kArray1 of bytes",
        [] {
            kArray1 a = nullptr;
            EXPECT_EQ(kArray1_Construct(&a, kTYPE_BYTE, 10000), kOK);
            pattern(kArray1_Data(a), kArray1_DataSize(a));
            return a;
        } },
    { "kArray1 of stamps",
        [] {
            kArray1 a = nullptr;
            EXPECT_EQ(kArray1_Construct(&a, kTYPE_STAMP, 3), kOK);
            pattern(kArray1_Data(a), kArray1_DataSize(a));
            return labelled(a, "Stamp");
        } },
    { "kArray1 of distributions",
        [] {
            kArray1 a = nullptr;
            EXPECT_EQ(kArray1_Construct(&a, kTYPE_DISTRIBUTION, 2), kOK);
            // Filled through the distribution calls instead of the byte pattern, so the items are
            // properly set up. One has a sample and the other has only a name.
            auto* d = static_cast<kDistribution*>(kArray1_Data(a));
            kDistribution_Init(&d[0], "Profile Frame");
            kDistribution_AddSample(&d[0], 150);
            kDistribution_Init(&d[1], "Queue");
            return a;
        } },
    { "kArray1 of records",
        [] {
            kArray1 a = nullptr;
            EXPECT_EQ(kArray1_ConstructRecords(&a, 12, 5), kOK);
            pattern(kArray1_Data(a), kArray1_DataSize(a));
            return a;
        } },
    { "kArray2 of 64-bit rows",
        [] {
            kArray2 a = nullptr;
            // 21 rows of 3 items at 8 bytes make 504 bytes, so a mix-up of the two dimensions is
            // not hidden by a square shape.
            EXPECT_EQ(kArray2_Construct(&a, kTYPE_64S, 21, 3), kOK);
            pattern(kArray2_Data(a), kArray2_DataSize(a));
            return a;
        } },
    { "kArray2 of texts",
        [] {
            kArray2 a = nullptr;
            EXPECT_EQ(kArray2_Construct(&a, kTYPE_TEXT64, 4, 4), kOK);
            std::strcpy(static_cast<kText64*>(kArray2_At(a, 3, 2))->text, "Temperature");
            return a;
        } },
    { "empty kArray2",
        [] {
            kArray2 a = nullptr;
            // No rows but a row length of 640: there are no item bytes to write, yet the array
            // must still come back.
            EXPECT_EQ(kArray2_Construct(&a, kTYPE_8U, 0, 640), kOK);
            return a;
        } },
    { "kArray3 of profiles",
        [] {
            kArray3 a = nullptr;
            EXPECT_EQ(kArray3_Construct(&a, kTYPE_16S, 4, 100, 2), kOK);
            pattern(kArray3_Data(a), kArray3_DataSize(a));
            return a;
        } },
    { "kArray1 of strings with a null",
        [] {
            kArray1 a = nullptr;
            EXPECT_EQ(kArray1_Construct(&a, kTYPE_STRING, 3), kOK);
            // Slot 1 stays null from construction, and the string in slot 2 has a label of its
            // own, so labels below the top level are tested as well.
            static_cast<kObject*>(kArray1_Data(a))[0] = newString("one");
            static_cast<kObject*>(kArray1_Data(a))[2] = labelled(newString("three"), "third");
            return a;
        } },
    { "kArrayList of points",
        [] {
            kArrayList l = nullptr;
            // There is room for 1000 points but only 300 are added, which keeps count and capacity
            // apart in the check.
            EXPECT_EQ(kArrayList_Construct(&l, kTYPE_POINT32F, 1000), kOK);
            for (int i = 0; i < 300; ++i) {
                const kPoint32f p = { i * 0.5f, k32F_NULL };
                kArrayList_Add(l, &p);
            }
            return labelled(l, "Points");
        } },
    { "kArrayList of lists of strings",
        [] {
            kArrayList table = nullptr;
            EXPECT_EQ(kArrayList_Construct(&table, kTYPE_ARRAY_LIST, 2), kOK);
            // The last row consists of separators only, with no text for its cells.
            for (const char* row : { "Name/Value", "Group A/17", "//" }) {
                kString s = newString(row);
                kArrayList cells = nullptr;
                EXPECT_EQ(kString_Split(s, "/", &cells), kOK);
                kObject_Destroy(s);
                kArrayList_Add(table, &cells);
            }
            return labelled(table, "Table");
        } },
    { "kArrayList of any objects with a null",
        [] {
            kArrayList items = nullptr;
            EXPECT_EQ(kArrayList_Construct(&items, kTYPE_OBJECT, 0), kOK);
            kArray2 a = nullptr;
            EXPECT_EQ(kArray2_Construct(&a, kTYPE_32F, 2, 2), kOK);
            // The list is declared for kTYPE_OBJECT, so nothing about the items follows from it: a
            // string, a null and an array each have to be recognised when read.
            kObject objects[] = { labelled(newString("kept"), "Text View"), nullptr, labelled(a, "Values") };
            for (kObject& o : objects)
                kArrayList_Add(items, &o);
            return labelled(items, "DataItems");
        } },
    { "collection",
        [] {
            kCollection c = nullptr;
            EXPECT_EQ(kCollection_Construct(&c, kTYPE_32S, 0), kOK);
            for (k32s v : { 5, -6, 7 })
                kCollection_Add(c, &v);
            return c;
        } },
};

} // namespace

TEST(DataSerializer, EveryDataTypeRoundTripsWithItsItemsAndLabels)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Taken before the build, so the final check also covers what the serializers and the
        // reading allocated.
        const k64u start = kHeap_AllocateCount();
        kObject original = c.build();
        const std::vector<k8u> bytes = bytesOf(original);
        // Stops here on a failed write, since reading an empty payload would only hide the cause.
        ASSERT_FALSE(bytes.empty());

        kObject copy = nullptr;
        ASSERT_EQ(readBack(bytes, &copy), kOK);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(kObject_Type(copy), kObject_Type(original));
        EXPECT_STREQ(kData_Label(copy), kData_Label(original));
        // For the string cases both counts are 0, because a string is not a collection; there the
        // byte comparison does the real work.
        EXPECT_EQ(kCollection_Count(copy), kCollection_Count(original));
        // Writing the copy again gives the same bytes: items, nested objects and labels all came back.
        EXPECT_EQ(bytesOf(copy), bytes);

        kData_Dispose(copy);
        kData_Dispose(original);
        EXPECT_EQ(kHeap_AllocateCount(), start);
    }
}

TEST(DataSerializer, AttachedArrayIsReadBackOwningItsItems)
{
    // The words belong to the vector, and the wrapper only points at them.
    std::vector<k32u> words = { 1, 2, 3, 0xFFFFFFFFu };
    kArray1 wrapper = nullptr;
    ASSERT_EQ(kArray1_Construct(&wrapper, kTYPE_32U, 0), kOK);
    ASSERT_EQ(kArray1_Attach(wrapper, words.data(), kTYPE_32U, words.size()), kOK);
    kObject copy = nullptr;
    ASSERT_EQ(readBack(bytesOf(wrapper), &copy), kOK);
    // Destroying the wrapper before looking at the copy shows that the copy does not depend on it.
    kObject_Destroy(wrapper);
    ASSERT_EQ(kArray1_Count(copy), 4u);
    EXPECT_NE(kArray1_Data(copy), words.data());
    EXPECT_EQ(*static_cast<k32u*>(kArray1_At(copy, 3)), 0xFFFFFFFFu);
    kObject_Destroy(copy);
}

TEST(DataSerializer, ObjectsThatCannotBeReadBackAreNotWritten)
{
    kArrayList list = nullptr;
    ASSERT_EQ(kArrayList_Construct(&list, kTYPE_OBJECT, 0), kOK);
    kQueue q = nullptr;
    ASSERT_EQ(kQueue_Construct(&q, kTYPE_8U, 1, nullptr), kOK);
    // The queue sits inside the list, so the refusal must come from an item and reach the
    // outermost write.
    ASSERT_EQ(kArrayList_Add(list, &q), kOK);
    kStatus status = kOK;
    EXPECT_TRUE(bytesOf(list, &status).empty());
    EXPECT_EQ(status, kERROR_TYPE);
    // Destroying a list leaves its items alone, so the queue needs its own call.
    kObject_Destroy(q);
    kObject_Destroy(list);

    // An address means nothing to another process, so these items are refused although
    // kTYPE_POINTER is a value type with a known size.
    kArray1 pointers = nullptr; // process-local values
    ASSERT_EQ(kArray1_Construct(&pointers, kTYPE_POINTER, 2), kOK);
    EXPECT_TRUE(bytesOf(pointers, &status).empty());
    EXPECT_EQ(status, kERROR_TYPE);
    kObject_Destroy(pointers);

    kArrayList untyped = nullptr; // created, never given an item type
    ASSERT_EQ(kArrayList_Create(&untyped), kOK);
    EXPECT_TRUE(bytesOf(untyped, &status).empty());
    EXPECT_LE(status, 0);
    kObject_Destroy(untyped);
}

// Hostile or damaged payloads: refused with an error, nothing left allocated, nothing huge allocated.
TEST(DataSerializer, DamagedItemHeadersAreRefused)
{
    // A small unlabelled array gives a payload whose field offsets can be worked out by hand.
    kArray1 a = nullptr;
    ASSERT_EQ(kArray1_Construct(&a, kTYPE_32S, 4), kOK);
    const std::vector<k8u> good = bytesOf(a);
    kObject_Destroy(a);
    // Header (16), empty label (4), then u32 item type, u32 item size, u64 length, items.
    constexpr kSize kItemType = 20, kItemSize = 24, kLength = 28;
    // 36 bytes come before the items: 16 + 4 + 4 + 4 + 8. The 4 items take 16 more. If the layout
    // changes, this line fails first, before the patches below land in the wrong fields.
    ASSERT_EQ(good.size(), 36u + 16u);

    // Works on a copy, so good stays intact for the next case. Only the first width bytes of the
    // value are written, which are its low bytes on a little-endian machine.
    const auto patched = [&](kSize at, k64u value, kSize width) {
        std::vector<k8u> b = good;
        std::memcpy(b.data() + at, &value, width);
        return b;
    };
    struct Bad {
        const char* name;
        std::vector<k8u> bytes;
        kStatus expected;
    };
    // Each entry damages one field. An item size of 8 contradicts the 4 bytes of kTYPE_32S. A
    // length of 5 needs 20 bytes where 16 are left. 2^61 items need 2^63 bytes, which still fits
    // in 64 bits and is simply too much, while the largest length times 4 wraps around, so the
    // product alone is no proof of a fit.
    const Bad bad[] = {
        { "unassigned item type", patched(kItemType, 176, 4), kERROR_TYPE },
        { "unknown item type", patched(kItemType, 70000, 4), kERROR_TYPE },
        { "pointer items", patched(kItemType, kTYPE_POINTER, 4), kERROR_TYPE },
        { "item size of another build", patched(kItemSize, 8, 4), kERROR_STREAM },
        { "length beyond the payload", patched(kLength, 5, 8), kERROR_STREAM },
        { "length of 2^61 items", patched(kLength, k64u(1) << 61, 8), kERROR_STREAM },
        { "length that overflows", patched(kLength, ~k64u(0), 8), kERROR_STREAM },
    };
    const k64u start = kHeap_AllocateCount();
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        // Starts non-null, so that null afterwards shows the failed read cleared it.
        kObject o = reinterpret_cast<kObject>(1);
        EXPECT_EQ(readBack(b.bytes, &o), b.expected);
        EXPECT_EQ(o, nullptr);
        // Checked inside the loop, so that a leak is reported under the name of the case that
        // caused it.
        EXPECT_EQ(kHeap_AllocateCount(), start);
    }

    // An object list claiming more items than its payload could hold.
    kArrayList list = nullptr;
    ASSERT_EQ(kArrayList_Construct(&list, kTYPE_STRING, 0), kOK);
    kString s = newString("x");
    kArrayList_Add(list, &s);
    std::vector<k8u> claim = bytesOf(list);
    // Frees the string along with the list, so that the last count can be compared with the same
    // start value as the loop above.
    kData_Dispose(list);
    const k64u many = k64u(1) << 40;
    // The same offset applies because a list without a label has its length in the same place.
    // Reserving 2^40 handles of 8 bytes up front would ask for 2^43 bytes, so the claim has to be
    // checked against the payload before allocating.
    std::memcpy(claim.data() + kLength, &many, sizeof(many));
    kObject o = nullptr;
    EXPECT_EQ(readBack(claim, &o), kERROR_STREAM);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(kHeap_AllocateCount(), start);
}
