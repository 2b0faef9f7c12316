// Damaged, truncated and hostile input: every failure is clean (nothing half-built, nothing leaked,
// position back at the start of the failed object), and readers never read ahead.
#include "IoTestSupport.h"

#include <string>

using namespace iotest;

namespace {

// The message takes over the string, so the caller destroys only the message. The frame number is
// what the reading tests use to tell one message from another.
kObject makeMsg(k64u frame, const char* text)
{
    kString s = nullptr;
    EXPECT_EQ(kString_Construct(&s, text), kOK);
    const kStamp stamp { frame, frame * 1024, 0, 0, 0 };
    kMsg m = nullptr;
    EXPECT_EQ(kMsg_Construct(&m, &stamp, s), kOK);
    return m;
}

// An empty result's payload: no label, id, no attributes, and the given items.
Bytes resultPayload(k64s id, const Bytes& items, k32u itemCount)
{
    // The fixed fields make 4 + 8 + 4 + 4 = 20 bytes when there are no items. The item count is
    // written as given and not compared with the items, so a case can claim more than it sends.
    Builder b;
    b.put<k32u>(0).put<k64s>(id).put<k32u>(0).put<k32u>(itemCount).raw(items);
    return b.bytes;
}

// The length is taken from the payload itself, so this header is truthful; cases that need a wrong
// length call Builder directly.
Bytes framed(k32u type, const Bytes& payload)
{
    Builder b;
    b.header(type, payload.size()).raw(payload);
    return b.bytes;
}

// A result nesting `depth` results inside it, built by hand.
Bytes nestedResults(int depth)
{
    // Built from the inside out, each result carrying its level as its id: depth 2 gives result 0
    // holding 1 holding 2, so there are depth + 1 results in all.
    Bytes inner = framed(kTYPE_RESULT, resultPayload(depth, {}, 0));
    for (int i = depth - 1; i >= 0; --i)
        inner = framed(kTYPE_RESULT, resultPayload(i, inner, 1));
    return inner;
}

struct Reader {
    // Members are destroyed in reverse order, so the serializer goes before the memory stream it
    // reads from.
    Owned memory, serializer;
    explicit Reader(const Bytes& bytes)
    {
        EXPECT_EQ(kMemory_Construct(memory.out(), const_cast<k8u*>(bytes.data()), bytes.size()), kOK);
        EXPECT_EQ(kSerializer_Construct(serializer.out(), memory), kOK);
    }
    kStatus read(Owned& into) { return kSerializer_Read(serializer, into.out()); }
};

} // namespace

// Writes each proper prefix of a three-message file, reads back the messages that fit whole, then
// expects the next read to fail with the position at the end of the last whole one.
TEST(SerializerSafety, CutAfterEveryByteReadsOnlyWholeObjects)
{
    Bytes file;
    // ends[i] is the offset just past message i in the uncut file.
    std::vector<kSize> ends;
    for (k64u i = 1; i <= 3; ++i) {
        Owned msg(makeMsg(i, std::string(i * 5, 'x').c_str()));
        const Bytes one = serialise(msg);
        file.insert(file.end(), one.begin(), one.end());
        ends.push_back(file.size());
    }
    TempDir dir;
    const std::string path = dir.file("cut.kdat");
    // Nothing made inside the loop outlives its pass, so the count must be back at this value at
    // the end, failed reads included.
    const k64u heapBefore = kHeap_AllocateCount();
    // Stops short of the full size, so the last message is always incomplete; cut 0 is an empty
    // file.
    for (kSize cut = 0; cut < file.size(); ++cut) {
        SCOPED_TRACE(cut);
        writeFile(path, Bytes(file.begin(), file.begin() + static_cast<long>(cut)));
        Owned f, serializer;
        ASSERT_EQ(kFile_Construct(f.out(), path.c_str(), kFILE_MODE_READ), kOK);
        ASSERT_EQ(kSerializer_Construct(serializer.out(), f), kOK);
        // A message is whole when its end is at or before the cut. With ends at 50, 100 and 150, a
        // cut at 99 gives one and a cut at 100 gives two.
        kSize whole = 0;
        while (whole < ends.size() && ends[whole] <= cut)
            ++whole;
        for (kSize i = 0; i < whole; ++i) {
            Owned obj;
            ASSERT_EQ(kSerializer_Read(serializer, obj.out()), kOK);
            ASSERT_TRUE(kObject_Is(obj, kTYPE_MSG));
            EXPECT_EQ(kMsg_Stamp(obj)->frame, i + 1);
        }
        Owned failed;
        // When the cut falls on a boundary there is nothing left to read, which must fail too, so
        // the check is for a status that is not positive and names no single code.
        EXPECT_LE(kSerializer_Read(serializer, failed.out()), 0);
        EXPECT_EQ(failed.obj, nullptr);
        EXPECT_EQ(kFile_Position(f), whole ? ends[whole - 1] : 0u);
    }
    EXPECT_EQ(kHeap_AllocateCount(), heapBefore);
}

TEST(SerializerSafety, DamagedObjectsFailCleanly)
{
    const Bytes good = framed(kTYPE_RESULT, resultPayload(7, {}, 0));
    // 21 bytes under a header that says 21, while the fields use up 20: the header alone looks
    // right, and the fault shows only once the body is decoded.
    Bytes longer = resultPayload(7, {}, 0);
    longer.push_back(0); // a body that does not fill its payload

    struct Case {
        const char* name;
        Bytes bytes;
        kStatus expected;
    };
    // The damage sits at different levels: in the outer header, in an inner header under an honest
    // outer one, or in a count inside the body. The attribute count, for example, claims
    // 0xFFFFFFFF values of 8 bytes with 4 bytes left.
    const Case cases[] = {
        { "bad magic", Builder().header(kTYPE_RESULT, 20, 0x1234).raw(resultPayload(7, {}, 0)).bytes,
            kERROR_STREAM },
        { "newer version", Builder().header(kTYPE_RESULT, 20, 0x4F6B, 2).raw(resultPayload(7, {}, 0)).bytes,
            kERROR_VERSION },
        { "unknown type", framed(199, resultPayload(7, {}, 0)), kERROR_TYPE },
        { "non-data type", framed(kTYPE_FILE, resultPayload(7, {}, 0)), kERROR_TYPE },
        { "2^62 payload length", Builder().header(kTYPE_RESULT, k64u(1) << 62).raw(good).bytes,
            kERROR_STREAM },
        { "null with a payload", Builder().header(0, 4).put<k32u>(0).bytes, kERROR_STREAM },
        { "nested item claiming 2^62 bytes",
            framed(kTYPE_RESULT,
                resultPayload(7, Builder().header(kTYPE_RESULT, k64u(1) << 62).raw(good).bytes, 1)),
            kERROR_STREAM },
        { "attribute count beyond the payload",
            framed(
                kTYPE_RESULT, Builder().put<k32u>(0).put<k64s>(1).put<k32u>(0xFFFFFFFF).put<k32u>(0).bytes),
            kERROR_STREAM },
        { "item count beyond the payload", framed(kTYPE_RESULT, resultPayload(7, {}, 0x7FFFFFFF)),
            kERROR_STREAM },
        { "label beyond the payload", framed(kTYPE_STRING, Builder().put<k32u>(1000).bytes), kERROR_STREAM },
        { "body shorter than its payload", framed(kTYPE_RESULT, longer), kERROR_STREAM },
        { "nesting 33 deep", nestedResults(kSERIALIZER_MAX_DEPTH + 1), kERROR_STREAM },
    };
    const k64u heapBefore = kHeap_AllocateCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = good; // a whole object first: the damage must not cost it
        stream.insert(stream.end(), c.bytes.begin(), c.bytes.end());
        Reader reader(stream);
        Owned first, damaged;
        ASSERT_EQ(reader.read(first), kOK);
        EXPECT_EQ(kResult_Id(first), 7);
        // The damaged object is read twice. The first failure must put the position back to its
        // start, so that the second read meets the same damage and reports the expected code.
        EXPECT_LE(reader.read(damaged), 0);
        EXPECT_EQ(reader.read(damaged), c.expected);
        EXPECT_EQ(damaged.obj, nullptr);
        EXPECT_EQ(kMemory_Position(reader.memory), good.size());
    }
    EXPECT_EQ(kHeap_AllocateCount(), heapBefore);
}

TEST(SerializerSafety, NestingUpToTheBoundIsRead)
{
    // One level less than the deepest case in DamagedObjectsFailCleanly, so the two tests pin the
    // bound from both sides.
    const Bytes bytes = nestedResults(kSERIALIZER_MAX_DEPTH);
    Reader reader(bytes);
    Owned obj;
    ASSERT_EQ(reader.read(obj), kOK);
    // Follows item 0 down from the outermost result. The innermost id equals the depth, so
    // reaching it shows that no level was dropped. The handles are borrowed; obj owns the whole
    // chain.
    kObject at = obj;
    for (int i = 0; i < kSERIALIZER_MAX_DEPTH; ++i)
        at = kResult_Item(at, 0);
    EXPECT_EQ(kResult_Id(at), kSERIALIZER_MAX_DEPTH);
}

// Decoded objects cost heap beyond their bytes; many small nested objects are refused once they
// would take more than about twice the bytes that arrived, while the same count of larger
// objects, or a moderate count of small ones, still reads.
TEST(SerializerSafety, ManySmallNestedObjectsAreBoundedByTheBytesReceived)
{
    // Builds one child and repeats it. An empty child is a 16-byte header and 20 bytes of payload,
    // 36 in all; twenty attributes of 8 bytes make it 196.
    auto resultOf = [](k32u items, k32u attributesEach) {
        Builder child;
        child.put<k32u>(0).put<k64s>(1).put<k32u>(attributesEach);
        for (k32u a = 0; a < attributesEach; ++a)
            child.put<k64s>(a);
        child.put<k32u>(0);
        const Bytes one = framed(kTYPE_RESULT, child.bytes);
        Bytes all;
        all.reserve(one.size() * items);
        for (k32u i = 0; i < items; ++i)
            all.insert(all.end(), one.begin(), one.end());
        return framed(kTYPE_RESULT, resultPayload(0, all, items));
    };
    // The first two cases have nearly the same bytes per object, so a plain ratio could not tell
    // them apart: it is the larger total that is refused. The third has twice the objects of the
    // first but enough bytes to pay for them.
    struct Case {
        const char* name;
        k32u items;
        k32u attributesEach;
        bool read;
    } cases[] = {
        { "ten thousand empty results", 10000, 0, true },
        { "fifty thousand empty results", 50000, 0, false },
        { "twenty thousand results of twenty words", 20000, 20, true },
    };
    for (const Case& c : cases) {
        const Bytes bytes = resultOf(c.items, c.attributesEach);
        Reader reader(bytes);
        Owned obj;
        const kStatus status = reader.read(obj);
        EXPECT_EQ(status > 0, c.read) << c.name << ": " << status;
        if (c.read)
            EXPECT_EQ(kResult_ItemCount(obj), c.items) << c.name;
    }
}

// Builds the chain through the API, 33 levels below the top when the bound is 32, and expects the
// writer to refuse what the reader would refuse.
TEST(SerializerSafety, WritingTooDeepOrCyclicDataFailsAndWritesNothing)
{
    Owned top;
    ASSERT_EQ(kResult_Construct(top.out(), 0, 0, 1), kOK);
    kResult at = top;
    for (int i = 0; i < kSERIALIZER_MAX_DEPTH + 1; ++i) {
        kResult inner = nullptr;
        ASSERT_EQ(kResult_Construct(&inner, i + 1, 0, 1), kOK);
        // The outer result takes over the inner one, so top alone has to be destroyed; at and
        // inner are borrowed from here on.
        ASSERT_EQ(kResult_SetItem(at, 0, inner), kOK);
        at = inner;
    }
    Owned memory, serializer;
    ASSERT_EQ(kMemory_Construct(memory.out(), nullptr, 0), kOK);
    ASSERT_EQ(kSerializer_Construct(serializer.out(), memory), kOK);
    EXPECT_LE(kSerializer_Write(serializer, top), 0);
    // Not even the headers of the outer levels may stay behind, as a reader would take them for
    // the start of an object.
    EXPECT_EQ(kMemory_Length(memory), 0u);

    kArrayList self = nullptr; // a list that holds itself must not recurse for ever
    ASSERT_EQ(kArrayList_Construct(&self, kTYPE_OBJECT, 1), kOK);
    // The address of the element is passed, so the list stores its own handle.
    ASSERT_EQ(kArrayList_Add(self, &self), kOK);
    EXPECT_LE(kSerializer_Write(serializer, self), 0);
    EXPECT_EQ(kMemory_Length(memory), 0u);
    // The list has to let go of itself first, or its destruction would find it among its own
    // items.
    kArrayList_Clear(self);
    kObject_Destroy(self);
}

TEST(SerializerSafety, SizingPassThenRewindReadsTheFirstObjectAgain)
{
    TempDir dir;
    const std::string path = dir.file("capture.kdat");
    Bytes bytes;
    for (k64u i = 1; i <= 3; ++i) {
        Owned m(makeMsg(i, "abc"));
        const Bytes one = serialise(m);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    bytes.resize(bytes.size() - 3); // half of the third
    writeFile(path, bytes);

    Owned file, serializer;
    ASSERT_EQ(kFile_Construct(file.out(), path.c_str(), kFILE_MODE_READ), kOK);
    ASSERT_EQ(kSerializer_Construct(serializer.out(), file), kOK);
    k64u size = 0;
    // The size is taken only after a successful read, so it ends as the offset just past the last
    // whole message.
    for (;;) {
        Owned obj;
        if (kSerializer_Read(serializer, obj.out()) <= 0)
            break;
        size = kFile_Position(file);
    }
    // Release and Init start the serializer afresh on the same open file; moving the position back
    // is a separate step.
    ASSERT_EQ(kSerializer_Release(serializer), kOK);
    ASSERT_EQ(kSerializer_Init(serializer, file), kOK);
    ASSERT_EQ(kFile_Seek(file, 0), kOK);
    // The messages have equal length n and 3 bytes were cut, so adding them back gives 3n and two
    // thirds of that is 2n. With n = 60: 2 * (177 + 3) / 3 = 120.
    EXPECT_EQ(size, 2 * (bytes.size() + 3) / 3);

    for (int pass = 0; pass < 2; ++pass) {
        for (k64u i = 1; i <= 2; ++i) {
            Owned obj;
            ASSERT_EQ(kSerializer_Read(serializer, obj.out()), kOK);
            EXPECT_EQ(kMsg_Stamp(obj)->frame, i);
        }
        EXPECT_EQ(kFile_Position(file), size);
        ASSERT_EQ(kFile_Seek(file, 0), kOK); // a rewind alone is enough: nothing was read ahead
    }
}

TEST(SerializerSafety, ReleasedSerializerRefusesUntilInitAgain)
{
    Owned memory, serializer, obj;
    ASSERT_EQ(kMemory_Construct(memory.out(), nullptr, 0), kOK);
    // Create, unlike Construct, attaches no stream, so the write that follows has nowhere to go.
    ASSERT_EQ(kSerializer_Create(serializer.out()), kOK);
    EXPECT_LE(kSerializer_Write(serializer, nullptr), 0);
    ASSERT_EQ(kSerializer_Init(serializer, memory), kOK);
    // Null is valid data to write, so the refusal before Init was about the absent stream and not
    // the argument.
    EXPECT_EQ(kSerializer_Write(serializer, nullptr), kOK);
    ASSERT_EQ(kSerializer_Release(serializer), kOK);
    EXPECT_LE(kSerializer_Read(serializer, obj.out()), 0);
    EXPECT_EQ(kSerializer_Init(serializer, serializer), kERROR_TYPE); // not a stream
}

TEST(ResultParse, OtherObjectIsRefusedAndTheResultKeptThenAResultIsMovedIn)
{
    Owned text;
    ASSERT_EQ(kString_Construct(text.out(), "not a result"), kOK);
    Owned incoming;
    ASSERT_EQ(kResult_Construct(incoming.out(), 1001, 1, 1), kOK);
    kString events = nullptr;
    ASSERT_EQ(kString_Construct(&events, "new"), kOK);
    ASSERT_EQ(kResult_SetItem(incoming, 0, events), kOK);
    ASSERT_EQ(kData_SetLabel(incoming, "7"), kOK);

    Owned memory, serializer;
    ASSERT_EQ(kMemory_Construct(memory.out(), nullptr, 0), kOK);
    ASSERT_EQ(kSerializer_Construct(serializer.out(), memory), kOK);
    ASSERT_EQ(kSerializer_Write(serializer, text), kOK);
    ASSERT_EQ(kResult_Format(incoming, serializer), kOK);
    EXPECT_EQ(kResult_Format(text, serializer), kERROR_TYPE);
    ASSERT_EQ(kMemory_Seek(memory, 0), kOK);

    Owned result;
    ASSERT_EQ(kResult_Construct(result.out(), 5, 0, 1), kOK);
    kString old = nullptr;
    ASSERT_EQ(kString_Construct(&old, "old"), kOK);
    ASSERT_EQ(kResult_SetItem(result, 0, old), kOK);
    const k64u heap = kHeap_AllocateCount();
    // The refused string is still consumed, unlike a damaged object, which is why the next Parse
    // finds the result behind it.
    EXPECT_EQ(kResult_Parse(result, serializer), kERROR_TYPE);
    EXPECT_EQ(kHeap_AllocateCount(), heap); // the string that was read is gone
    EXPECT_EQ(kResult_Id(result), 5);
    // Compares handles: the result must keep the very same item, not an equal one.
    EXPECT_EQ(kResult_Item(result, 0), old);

    ASSERT_EQ(kResult_Parse(result, serializer), kOK);
    EXPECT_EQ(kResult_Id(result), 1001);
    EXPECT_STREQ(kData_Label(result), "7");
    EXPECT_STREQ(kString_Chars(kResult_Item(result, 0)), "new");
    EXPECT_EQ(kHeap_AllocateCount(), heap); // old item disposed, the new one in its place
    EXPECT_LE(kResult_Parse(result, serializer), 0); // nothing left
    EXPECT_EQ(kResult_Id(result), 1001);
}

TEST(ResultAndMsg, DestroyReleasesWhatTheyHoldAndCloneIsDeep)
{
    const k64u heap = kHeap_AllocateCount();
    {
        // Two attributes and two items, so index 2 is the first one out of range for both.
        kResult r = nullptr;
        ASSERT_EQ(kResult_Construct(&r, 3, 2, 2), kOK);
        kArrayList list = nullptr;
        ASSERT_EQ(kArrayList_Construct(&list, kTYPE_OBJECT, 0), kOK);
        kString s = nullptr;
        ASSERT_EQ(kString_Construct(&s, "x"), kOK);
        ASSERT_EQ(kArrayList_Add(list, &s), kOK);
        // Ownership now runs from result to list to string, and later from the message to the
        // result. Item 0 stays empty, so cloning and writing meet a null item too.
        ASSERT_EQ(kResult_SetItem(r, 1, list), kOK);
        EXPECT_EQ(kResult_SetItem(r, 2, nullptr), kERROR_PARAMETER);
        EXPECT_EQ(kResult_SetAttr(r, 2, 1), kERROR_PARAMETER);

        kMsg m = nullptr;
        ASSERT_EQ(kMsg_Construct(&m, nullptr, r), kOK);
        EXPECT_EQ(kMsg_Stamp(m)->time, 0u);
        kMsg copy = nullptr;
        ASSERT_EQ(kData_Clone(&copy, m), kOK);
        // A different handle with equal bytes means that the data was copied and not shared.
        EXPECT_NE(kMsg_Data(copy), r);
        EXPECT_EQ(serialise(copy), serialise(m));
        // Destroying both in turn would release any shared part twice; the count after the block
        // shows that nothing is left over either.
        EXPECT_EQ(kObject_Destroy(m), kOK);
        EXPECT_EQ(kObject_Destroy(copy), kOK);
    }
    EXPECT_EQ(kHeap_AllocateCount(), heap);
    EXPECT_EQ(kResult_Attr(nullptr, 0), 0);
    EXPECT_EQ(kResult_Item(nullptr, 0), nullptr);
    EXPECT_EQ(kMsg_Data(nullptr), nullptr);
}
