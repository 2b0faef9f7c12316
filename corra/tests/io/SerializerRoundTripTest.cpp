// Every data type through kSerializer over kMemory and kFile: what is read back writes the same
// bytes again (deep equality, labels included), plus spot checks of content.
#include "IoTestSupport.h"

#include <cstring>
#include <functional>

using namespace iotest;

namespace {

// Hands back the object it was given, so a maker can label and return in one statement.
kObject labelled(kObject obj, const char* label)
{
    EXPECT_EQ(kData_SetLabel(obj, label), kOK);
    return obj;
}

kObject makeString()
{
    kString s = nullptr;
    EXPECT_EQ(kString_Construct(&s, "TavinView1"), kOK);
    return labelled(s, "header");
}

// The third point has a null height among ordinary fractions such as 1/3 and 1/4, so the marker
// and inexact doubles must both come back bit for bit.
kObject makeProfile()
{
    kArray1 a = nullptr;
    EXPECT_EQ(kArray1_Construct(&a, kTYPE_POINT64F, 5), kOK);
    auto* p = static_cast<kPoint64f*>(kArray1_Data(a));
    for (int i = 0; i < 5; ++i)
        p[i] = { i * 0.5, i == 2 ? k64F_NULL : 1.0 / (i + 3) };
    return labelled(a, "Profile");
}

// The two stamps differ in every field, so a swapped element or field changes the bytes.
kObject makeStamps()
{
    kArray1 a = nullptr;
    EXPECT_EQ(kArray1_Construct(&a, kTYPE_STAMP, 2), kOK);
    auto* s = static_cast<kStamp*>(kArray1_Data(a));
    s[0] = { 1, 1024, -5, 300, 7 };
    s[1] = { 2, 2048, -6, 301, 9 };
    return a;
}

kObject makeDistributions()
{
    kArray1 a = nullptr;
    EXPECT_EQ(kArray1_Construct(&a, kTYPE_DISTRIBUTION, 1), kOK);
    auto* d = static_cast<kDistribution*>(kArray1_Data(a));
    std::strcpy(d->name, "latency");
    d->last = 12;
    d->count = 3;
    d->sumSquares = 2.5;
    return a;
}

// Records have no item type of their own, only a size: 3 records of 12 bytes give the 36 bytes
// filled here. The largest value is 35 * 7 = 245, so no byte wraps and all of them differ.
kObject makeRecords()
{
    kArray1 a = nullptr;
    EXPECT_EQ(kArray1_ConstructRecords(&a, 12, 3), kOK);
    auto* bytes = static_cast<k8u*>(kArray1_Data(a));
    for (int i = 0; i < 36; ++i)
        bytes[i] = static_cast<k8u>(i * 7);
    return a;
}

// The table has 21 rows of 3, filled row by row. Index % 3 is the column, so the whole last column
// is null and the other cells hold their index times 1000003. ContentSurvivesInDetail relies on
// this pattern through makeMsg.
kObject makeHealthTable()
{
    kArray2 a = nullptr;
    EXPECT_EQ(kArray2_Construct(&a, kTYPE_64S, 21, 3), kOK);
    auto* v = static_cast<k64s*>(kArray2_Data(a));
    for (int i = 0; i < 63; ++i)
        v[i] = i % 3 == 2 ? k64S_NULL : i * 1000003LL;
    return a;
}

// Only the last cell, row 1 and column 3, gets text; the other seven stay as constructed.
kObject makeTextTable()
{
    kArray2 a = nullptr;
    EXPECT_EQ(kArray2_Construct(&a, kTYPE_TEXT64, 2, 4), kOK);
    std::strcpy(static_cast<kText64*>(kArray2_At(a, 1, 3))->text, "Temperature");
    return a;
}

// The 2 * 3 * 2 = 12 values run from -300 to 800 in steps of 100, with index 5 null where 200
// would be, so negative, positive and null values are mixed.
kObject makeFreeProfiles()
{
    kArray3 a = nullptr;
    EXPECT_EQ(kArray3_Construct(&a, kTYPE_16S, 2, 3, 2), kOK);
    auto* v = static_cast<k16s*>(kArray3_Data(a));
    for (int i = 0; i < 12; ++i)
        v[i] = static_cast<k16s>(i == 5 ? k16S_NULL : i * 100 - 300);
    return a;
}

// The list starts with capacity 0, so adding the points also makes it grow. They are (0, 0), (1.5,
// -2), (3, -4) and (4.5, -6).
kObject makePointList()
{
    kArrayList l = nullptr;
    EXPECT_EQ(kArrayList_Construct(&l, kTYPE_POINT32F, 0), kOK);
    for (int i = 0; i < 4; ++i) {
        kPoint32f p { i * 1.5f, -i * 2.0f };
        EXPECT_EQ(kArrayList_Add(l, &p), kOK);
    }
    return labelled(l, "Points");
}

// Nests two other fixtures around a null, so the reader must rebuild different types and keep the
// gap. The items are not released here: they go with the list.
kObject makeObjectList()
{
    kArrayList l = nullptr;
    EXPECT_EQ(kArrayList_Construct(&l, kTYPE_OBJECT, 0), kOK);
    kObject items[] = { makeString(), nullptr, makeHealthTable() };
    for (kObject& item : items)
        EXPECT_EQ(kArrayList_Add(l, &item), kOK);
    return labelled(l, "DataItems");
}

kObject makeCollection()
{
    kCollection c = nullptr;
    EXPECT_EQ(kCollection_Construct(&c, kTYPE_32S, 0), kOK);
    for (k32s v : { 3, -4, 5 }) {
        EXPECT_EQ(kCollection_Add(c, &v), kOK);
    }
    return c;
}

// The pixel value x * 40 + y is different for each of the 24 pixels and at most 5 * 40 + 3 = 203,
// so it fits a byte and mixed-up rows or columns would show. The colour filter setting and label
// have to survive along with the pixels.
kObject makeImage()
{
    kImage image = nullptr;
    EXPECT_EQ(kImage_Construct(&image, kTYPE_8U, 6, 4), kOK);
    EXPECT_EQ(kImage_SetCfa(image, kCFA_GRBG), kOK);
    for (kSize y = 0; y < 4; ++y)
        for (kSize x = 0; x < 6; ++x)
            *static_cast<k8u*>(kImage_At(image, x, y)) = static_cast<k8u>(x * 40 + y);
    return labelled(image, "Camera 1");
}

// The pen comes first because the polyline refers to it by the index AddPen returns.
// DrawPolyline32f then hands out the graphic's own storage for three points, which is filled in
// afterwards.
kObject makeGraphic()
{
    kGraphic g = nullptr;
    EXPECT_EQ(kGraphic_Construct(&g), kOK);
    k32s pen = 0;
    EXPECT_EQ(kGraphic_AddPen(g, kColor_FromRgb(255, 0, 0), 2.0f, &pen), kOK);
    kPoint32f* points = nullptr;
    EXPECT_EQ(kGraphic_DrawPolyline32f(g, pen, 3, &points), kOK);
    points[0] = { 0, 0 };
    points[1] = { 1, 2 };
    points[2] = { 3, 5 };
    return labelled(g, "Line 1");
}

kObject makePlot()
{
    kPlot plot = nullptr;
    EXPECT_EQ(kPlot_Construct(&plot), kOK);
    EXPECT_EQ(kPlot_SetWorld(plot, 0, 10, 640, -480), kOK);
    EXPECT_EQ(kPlot_SetTitles(plot, "Profile", "X", "Z"), kOK);
    EXPECT_EQ(kPlot_SetZ(plot, -5.5, 20), kOK);
    EXPECT_EQ(kPlot_Add(plot, makeImage()), kOK);
    EXPECT_EQ(kPlot_Add(plot, makeGraphic()), kOK);
    return labelled(plot, "Video");
}

kObject makeTerrainModel()
{
    kImage profile = nullptr;
    EXPECT_EQ(kImage_Construct(&profile, kTYPE_16S, 3, 2), kOK);
    for (kSize y = 0; y < 2; ++y)
        for (kSize x = 0; x < 3; ++x)
            *static_cast<k16s*>(kImage_At(profile, x, y))
                = static_cast<k16s>(x == 1 && y == 1 ? k16S_NULL : x * 10 + y);
    const kPoint3d32s rowEnd { 0, 100, 0 }, origin { 0, 0, 0 }, columnEnd { 100, 0, 5 };
    kTerrain region = nullptr;
    EXPECT_EQ(kTerrain_Construct(&region, profile, &rowEnd, &origin, &columnEnd, kTRUE), kOK);
    kTerrainModel model = nullptr;
    EXPECT_EQ(kTerrainModel_ConstructAs(&model, kTYPE_TERRAIN_MODEL_ALT), kOK);
    EXPECT_EQ(kTerrainModel_AddRegion(model, region), kOK);
    EXPECT_EQ(kTerrainModel_EnableSuppression(model, kTRUE, -1), kOK);
    return model;
}

kObject makePolarModel()
{
    kPolarModel model = nullptr;
    EXPECT_EQ(kPolarModel_Construct(&model, 2, 3), kOK);
    const kPoint3d32s centre { 1, 2, 3 };
    EXPECT_EQ(kPolar_SetCenter(kPolarModel_At(model, 1), &centre), kOK);
    *static_cast<k32u*>(kPolar_PointAt(kPolarModel_At(model, 1), 2)) = 4242;
    return model;
}

// Two of the three items are set, leaving a gap in the middle that must not be closed up on
// reading. The items are handed over to the result and not released here.
kObject makeResult()
{
    kResult r = nullptr;
    EXPECT_EQ(kResult_Construct(&r, 1000, 2, 3), kOK);
    EXPECT_EQ(kResult_SetAttr(r, 0, 77), kOK);
    EXPECT_EQ(kResult_SetAttr(r, 1, -1), kOK);
    EXPECT_EQ(kResult_SetItem(r, 0, makeHealthTable()), kOK);
    EXPECT_EQ(kResult_SetItem(r, 2, makeStamps()), kOK); // item 1 stays null
    return labelled(r, "3");
}

// The deepest fixture: a message holds a result, which holds a table and an array of stamps.
// ContentSurvivesInDetail checks these stamp values field by field.
kObject makeMsg()
{
    const kStamp stamp { 42, 123456789, -20, 35, 0x81 };
    kMsg m = nullptr;
    EXPECT_EQ(kMsg_Construct(&m, &stamp, makeResult()), kOK);
    return m;
}

// The name identifies the fixture in a failure message. Each call of make builds a new object,
// which the caller must own.
struct Fixture {
    const char* name;
    std::function<kObject()> make;
};

// Both looping tests run over this table, so a new row is covered in memory and in a file. The row
// order is also the order of the objects in the file.
const Fixture kFixtures[] = {
    { "kString", makeString },
    { "kArray1 of kPoint64f", makeProfile },
    { "kArray1 of kStamp", makeStamps },
    { "kArray1 of kDistribution", makeDistributions },
    { "kArray1 of records", makeRecords },
    { "kArray2 of k64s", makeHealthTable },
    { "kArray2 of kText64", makeTextTable },
    { "kArray3 of k16s", makeFreeProfiles },
    { "kArrayList of kPoint32f", makePointList },
    { "kArrayList of objects with a null", makeObjectList },
    { "collection of k32s", makeCollection },
    { "kImage with CFA", makeImage },
    { "kGraphic", makeGraphic },
    { "kResult", makeResult },
    { "kMsg holding a kResult", makeMsg },
};

} // namespace

// Equality is tested by serialising the object read back and comparing bytes, which reaches nested
// items without a comparison for each type. Type and label are checked separately, so a failure
// there is easier to place.
TEST(SerializerRoundTrip, EveryDataTypeThroughMemoryReadsBackEqual)
{
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        Owned original(f.make());
        const Bytes written = serialise(original);

        Owned memory, serializer, read;
        // The stream runs over bytes that already exist. The cast is needed because the parameter
        // is not const; the test itself only reads. The bytes are declared before the stream and
        // so outlive it.
        ASSERT_EQ(kMemory_Construct(memory.out(), const_cast<k8u*>(written.data()), written.size()), kOK);
        ASSERT_EQ(kSerializer_Construct(serializer.out(), memory), kOK);
        ASSERT_EQ(kSerializer_Read(serializer, read.out()), kOK);
        EXPECT_EQ(kObject_Type(read), kObject_Type(original));
        EXPECT_STREQ(kData_Label(read), kData_Label(original));
        EXPECT_EQ(serialise(read), written);
        // The reader must consume exactly what was written: stopping early or running on would put
        // the next object in a longer stream out of step.
        EXPECT_EQ(kMemory_Position(memory), written.size());
    }
}

// Writes the fixtures one after another through a single serializer, then checks that each can be
// read without knowing the length of the one before.
TEST(SerializerRoundTrip, AllTypesInOneFileReadBackInOrder)
{
    TempDir dir;
    const std::string path = dir.file("all.kdat");
    std::vector<Bytes> expected;
    {
        // The inner scope destroys the serializer and then the file, so writing has ended before
        // the same path is opened for reading.
        Owned file, serializer;
        ASSERT_EQ(kFile_Construct(file.out(), path.c_str(), kFILE_MODE_WRITE), kOK);
        ASSERT_EQ(kSerializer_Construct(serializer.out(), file), kOK);
        for (const Fixture& f : kFixtures) {
            Owned obj(f.make());
            // The expected bytes come from a separate memory stream, so this also checks that an
            // object is written the same way to a file and after other objects.
            expected.push_back(serialise(obj));
            ASSERT_EQ(kSerializer_Write(serializer, obj), kOK) << f.name;
        }
        ASSERT_EQ(kSerializer_Write(serializer, nullptr), kOK); // a null object is representable
    }
    Owned file, serializer;
    ASSERT_EQ(kFile_Construct(file.out(), path.c_str(), kFILE_MODE_READ), kOK);
    ASSERT_EQ(kSerializer_Construct(serializer.out(), file), kOK);
    k64u position = 0;
    for (const Bytes& bytes : expected) {
        Owned read;
        ASSERT_EQ(kSerializer_Read(serializer, read.out()), kOK);
        EXPECT_EQ(serialise(read), bytes);
        // The running sum is where each object must end. If the first two took 100 and 250 bytes,
        // the file would have to stand at 100 and then at 350.
        position += bytes.size();
        EXPECT_EQ(kFile_Position(file), position);
    }
    // The null written last is not in the expected list, so it is read here. It succeeds and gives
    // a null object, which sets it apart from the end of the data, where the same call fails.
    Owned null;
    EXPECT_EQ(kSerializer_Read(serializer, null.out()), kOK);
    EXPECT_EQ(null.obj, nullptr);
    EXPECT_EQ(kSerializer_Read(serializer, null.out()), kERROR_STREAM); // end of data
    EXPECT_EQ(kFile_Position(file), kFile_Length(file));
}

// Compares against literal values, because the byte comparisons alone would pass if writer and
// reader dropped the same field.
TEST(SerializerRoundTrip, ContentSurvivesInDetail)
{
    Owned msg(makeMsg());
    const Bytes bytes = serialise(msg);
    Owned memory, serializer, read;
    ASSERT_EQ(kMemory_Construct(memory.out(), const_cast<k8u*>(bytes.data()), bytes.size()), kOK);
    ASSERT_EQ(kSerializer_Construct(serializer.out(), memory), kOK);
    ASSERT_EQ(kSerializer_Read(serializer, read.out()), kOK);

    // These checks are ASSERTs because the lines after them use the object as that type.
    ASSERT_TRUE(kObject_Is(read, kTYPE_MSG));
    const kStamp* stamp = kMsg_Stamp(read);
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->frame, 42u);
    EXPECT_EQ(stamp->time, 123456789u);
    EXPECT_EQ(stamp->position, -20);
    EXPECT_EQ(stamp->temperature, 35);
    EXPECT_EQ(stamp->inputs, 0x81u);
    kResult result = kMsg_Data(read);
    ASSERT_TRUE(kObject_Is(result, kTYPE_RESULT));
    EXPECT_STREQ(kData_Label(result), "3");
    EXPECT_EQ(kResult_Id(result), 1000);
    EXPECT_EQ(kResult_AttrCount(result), 2u);
    EXPECT_EQ(kResult_Attr(result, 0), 77);
    EXPECT_EQ(kResult_Attr(result, 1), -1);
    EXPECT_EQ(kResult_Attr(result, 2), 0); // out of range reads as 0
    ASSERT_EQ(kResult_ItemCount(result), 3u);
    // The item never set still counts among the three and reads as null.
    EXPECT_EQ(kResult_Item(result, 1), nullptr);
    kArray2 table = kResult_Item(result, 0);
    ASSERT_TRUE(kObject_Is(table, kTYPE_ARRAY2));
    EXPECT_EQ(kArray2_Length(table, 0), 21u);
    // Row 0, column 2 is in the null column of makeHealthTable.
    EXPECT_EQ(*static_cast<k64s*>(kArray2_At(table, 0, 2)), k64S_NULL);
    // Row 1, column 0 is index 1 * 3 + 0 = 3, hence 3 * 1000003.
    EXPECT_EQ(*static_cast<k64s*>(kArray2_At(table, 1, 0)), 3 * 1000003LL);
}
