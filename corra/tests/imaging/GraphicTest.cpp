// kGraphic: records laid out word for word as every reader addresses them, resource ids, data that
// stays put, copies, and serialised records refused when malformed.
#include "ImagingTestSupport.h"

#include <cmath>

using imgtest::Body;
using imgtest::Bytes;
using imgtest::Owned;

namespace {

// Views a record as 32-bit words. The index here starts at 0, while wordAsFloat and the words
// named in the comments count from 1.
const k32s* words(const void* item)
{
    return static_cast<const k32s*>(item);
}

// Copies the bits of the word instead of converting its integer value: word 4 sits at index 3, and
// a stored 6.0f comes back as 6.0f.
k32f wordAsFloat(const void* item, int word1Based)
{
    k32f f;
    std::memcpy(&f, words(item) + word1Based - 1, 4);
    return f;
}

TEST(Graphic, ResourcesAreNumberedFromOneAndAPenBringsItsBrush)
{
    Owned g;
    ASSERT_EQ(kGraphic_Construct(g.out()), kOK);
    // Markers, brushes, pens and fonts draw ids from one sequence. The pen takes two, its brush
    // first as 2 and then itself as 3, so the font gets 4 and the four calls leave five records.
    k32s marker = 0, pen = 0, font = 0, brush = 0;
    ASSERT_EQ(kGraphic_AddMarker(g, kMARKER_CIRCLE, 6.0f, &marker), kOK);
    ASSERT_EQ(kGraphic_AddPen(g, 0xFF102030u, 1.5f, &pen), kOK);
    ASSERT_EQ(kGraphic_AddFont(g, kFONT_FAMILY_SANS, kFONT_STYLE_BOLD, 7.0f, &font), kOK);
    ASSERT_EQ(kGraphic_AddSolidBrush(g, 0xFF90EE90u, &brush), kOK);
    EXPECT_EQ(marker, 1);
    EXPECT_EQ(pen, 3) << "the pen's brush takes id 2";
    EXPECT_EQ(font, 4);
    EXPECT_EQ(brush, 5);
    ASSERT_EQ(kGraphic_Count(g), 5u);

    // Positions start at 0 and ids at 1, so in a graphic holding only resources the record with id
    // n is at n - 1.
    const void* m = kGraphic_At(g, 0);
    EXPECT_EQ(words(m)[0], kGRAPHIC_MARKER);
    EXPECT_EQ(words(m)[2], kMARKER_CIRCLE);
    EXPECT_EQ(wordAsFloat(m, 4), 6.0f);
    const void* b = kGraphic_At(g, 1);
    EXPECT_EQ(words(b)[0], kGRAPHIC_BRUSH);
    EXPECT_EQ(words(b)[1], 2);
    // The colour is the third word. Stored little-endian, 0xFF102030 has its lowest byte first,
    // which puts blue at the front.
    const k8u* colourBytes = reinterpret_cast<const k8u*>(words(b) + 2);
    EXPECT_EQ(colourBytes[0], 0x30); // blue
    EXPECT_EQ(colourBytes[1], 0x20); // green
    EXPECT_EQ(colourBytes[2], 0x10); // red
    EXPECT_EQ(colourBytes[3], 0xFF); // alpha
    const void* p = kGraphic_At(g, 2);
    EXPECT_EQ(words(p)[0], kGRAPHIC_PEN);
    EXPECT_EQ(words(p)[1], 3);
    EXPECT_EQ(words(p)[2], 2) << "pen names its brush";
    EXPECT_EQ(wordAsFloat(p, 4), 1.5f);
    const void* f = kGraphic_At(g, 3);
    EXPECT_EQ(words(f)[2], kFONT_FAMILY_SANS);
    EXPECT_EQ(words(f)[3], kFONT_STYLE_BOLD);
    EXPECT_EQ(wordAsFloat(f, 5), 7.0f);
    EXPECT_EQ(kGraphicShapes_Data(f), nullptr) << "resources have no data";
}

TEST(Graphic, DrawingRecordsPutTheirCountsWhereEveryReaderLooks)
{
    Owned g;
    ASSERT_EQ(kGraphic_Construct(g.out()), kOK);
    kPoint32f* line = nullptr;
    kPoint32s* polygon = nullptr;
    kRect32f* rects = nullptr;
    kRotatedRect32s* rotated = nullptr;
    kPoint32f* points = nullptr;
    // The ids passed here belong to no resource in this graphic, yet the builders succeed: they
    // record the ids as given. The last argument receives the address of the record's data for the
    // caller to fill.
    ASSERT_EQ(kGraphic_DrawPolyline32f(g, 1, 4, &line), kOK);
    ASSERT_EQ(kGraphic_DrawPolygon32s(g, 1, 2, 3, &polygon), kOK);
    ASSERT_EQ(kGraphic_DrawEllipses32f(g, 1, 2, 2, &rects), kOK);
    ASSERT_EQ(kGraphic_DrawRotatedRects32s(g, 0, 2, 1, &rotated), kOK);
    ASSERT_EQ(kGraphic_DrawPoints32f(g, 1, 2, 3, 5, &points), kOK);
    // Written only after all five records exist, so the addresses handed out earlier have to
    // survive the later builder calls.
    line[3] = { 1.5f, -2.5f };
    rotated[0] = { 1, 2, 3, 4, 45 };
    points[4] = { 9, 8 };

    // The first five words of a record and the type of its data, listed in the order in which the
    // records were drawn.
    struct Expect {
        k32s w[5];
        kType dataType;
    } expected[] = {
        // kind, pen, brush, then count at word 4 and the per-line point count at word 5
        { { kGRAPHIC_POLYLINES_32F, 1, 0, 1, 4 }, kTYPE_POINT32F },
        { { kGRAPHIC_POLYGONS_32S, 1, 2, 1, 3 }, kTYPE_POINT32S },
        { { kGRAPHIC_ELLIPSES_32F, 1, 2, 2, 1 }, kTYPE_RECT32F }, // shapes: count at 4, word 5 is 1
        { { kGRAPHIC_ROTATED_RECTS_32S, 0, 2, 1, 1 }, kTYPE_ROTATED_RECT32S },
        { { kGRAPHIC_POINTS_32F, 1, 2, 3, 5 }, kTYPE_POINT32F }, // marker at 4, count at 5
    };
    kIterator it = nullptr;
    ASSERT_EQ(kGraphic_GetIterator(g, &it), kOK);
    // The iterator must deliver the records in drawing order, as the table is matched by position.
    for (const Expect& e : expected) {
        ASSERT_TRUE(kIterator_HasNext(it));
        const void* item = kIterator_Next(it);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(words(item)[i], e.w[i]) << "kind " << e.w[0] << " word " << i + 1;
        EXPECT_EQ(kGraphicItem_DataType(item), e.dataType);
    }
    EXPECT_FALSE(kIterator_HasNext(it));
    // Going past the end yields null and no stale record.
    EXPECT_EQ(kIterator_Next(it), nullptr);
    EXPECT_EQ(kObject_Destroy(it), kOK);

    // Reads back through the record what was written through the builder's pointer, which shows
    // that both lead to the same data.
    EXPECT_EQ(static_cast<kPoint32f*>(kGraphicShapes_Data(kGraphic_At(g, 0)))[3].y, -2.5f);
    EXPECT_EQ(static_cast<kRotatedRect32s*>(kGraphicShapes_Data(kGraphic_At(g, 3)))->angle, 45);
    EXPECT_EQ(static_cast<kPoint32f*>(kGraphicPoints_Data(kGraphic_At(g, 4)))[4].x, 9.0f);
    EXPECT_EQ(kGraphicPoints_Data(kGraphic_At(g, 0)), nullptr) << "a polyline is no point set";
    // Ellipses are stored as rectangles, so there is no point type to report.
    EXPECT_EQ(kGraphicItem_PointType(kGraphic_At(g, 2)), kTYPE_NONE);
}

TEST(Graphic, StringsAndImagesKeepTheirPositionWordsAndData)
{
    Owned g;
    ASSERT_EQ(kGraphic_Construct(g.out()), kOK);
    ASSERT_EQ(
        kGraphic_DrawString32f(g, 1, 2, 3.5f, -4.0f, 90.0f, kANCHOR_LEFT | kANCHOR_TOP, "12.5 mm"), kOK);
    // A null text is accepted and stored as an empty string, as the last string check below shows.
    ASSERT_EQ(kGraphic_DrawString32s(g, 1, 2, 7, 8, 0, 0, nullptr), kOK);
    const kRect32f world = { 0, 0, 10, 5 };
    void* pixels = nullptr;
    ASSERT_EQ(kGraphic_DrawImage32f(g, kTYPE_16U, 3, 2, &world, &pixels), kOK);
    // The last of 3 x 2 pixels has index 5, since the rows are packed without padding.
    static_cast<k16u*>(pixels)[5] = 4242;

    const void* s = kGraphic_At(g, 0);
    EXPECT_EQ(wordAsFloat(s, 4), 3.5f) << "x is the fourth word";
    EXPECT_EQ(wordAsFloat(s, 5), -4.0f) << "y is the fifth word";
    EXPECT_EQ(wordAsFloat(s, 6), 90.0f);
    EXPECT_EQ(words(s)[6], kANCHOR_LEFT | kANCHOR_TOP);
    EXPECT_STREQ(kGraphicString32f_Data(s), "12.5 mm");
    EXPECT_EQ(kGraphicString32s_Data(s), nullptr) << "the 32s accessor refuses a float string";
    EXPECT_STREQ(kGraphicString32s_Data(kGraphic_At(g, 1)), "");

    const void* image = kGraphic_At(g, 2);
    // The fifth word is the stride: 3 pixels of 2 bytes make 6. The world rectangle follows in
    // words 6 to 9, so its width is word 8.
    const k32s expected[5] = { kGRAPHIC_IMAGE_32F, kTYPE_16U, 3, 2, 6 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(words(image)[i], expected[i]) << "word " << i + 1;
    EXPECT_EQ(wordAsFloat(image, 8), 10.0f) << "world width";
    EXPECT_EQ(static_cast<k16u*>(kGraphicImage32f_Data(image))[5], 4242);
}

TEST(Graphic, RecordsStayPutWhileTheGraphicGrows)
{
    Owned g;
    ASSERT_EQ(kGraphic_Construct(g.out()), kOK);
    kPoint32s* first = nullptr;
    ASSERT_EQ(kGraphic_DrawPoints32s(g, 0, 0, 0, 2, &first), kOK);
    const void* record = kGraphic_At(g, 0);
    // Enough additions to make the graphic grow well past its first records; an address taken
    // earlier must still hold afterwards.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(kGraphic_AddSolidBrush(g, 0xFF000000u, nullptr), kOK);
    EXPECT_EQ(kGraphic_At(g, 0), record);
    EXPECT_EQ(kGraphicPoints_Data(record), first);
    // One point record and 200 brushes fill positions 0 to 200, so 201 is the first beyond the end
    // and gives null.
    EXPECT_EQ(kGraphic_At(g, 201), nullptr);
}

TEST(Graphic, CopyIsDeepAndReplacesTheDestination)
{
    Owned src, dst;
    ASSERT_EQ(kGraphic_Create(src.out()), kOK);
    ASSERT_EQ(kGraphic_Create(dst.out()), kOK);
    ASSERT_EQ(kData_SetLabel(src, "Line 3"), kOK);
    kPoint32f* points = nullptr;
    ASSERT_EQ(kGraphic_AddSolidBrush(src, 0xFFFF0000u, nullptr), kOK);
    ASSERT_EQ(kGraphic_DrawPoints32f(src, 0, 1, 0, 1, &points), kOK);
    points[0] = { 1, 2 };
    // Three markers give the destination more records and higher ids than the source, so leftovers
    // of either would show after the copy.
    ASSERT_EQ(kGraphic_AddMarker(dst, 0, 1, nullptr), kOK);
    ASSERT_EQ(kGraphic_AddMarker(dst, 0, 1, nullptr), kOK);
    ASSERT_EQ(kGraphic_AddMarker(dst, 0, 1, nullptr), kOK);

    ASSERT_EQ(kGraphic_Copy(dst, src), kOK);
    ASSERT_EQ(kGraphic_Count(dst), 2u);
    EXPECT_STREQ(kData_Label(dst), "Line 3");
    auto* copied = static_cast<kPoint32f*>(kGraphicPoints_Data(kGraphic_At(dst, 1)));
    EXPECT_NE(copied, points);
    // Changes the source after the copy; shared data would turn the copied 1 into 100.
    points[0].x = 100;
    EXPECT_EQ(copied[0].x, 1.0f);
    k32s id = 0;
    // The source holds one resource with id 1, and its point record takes no id, so the next id is
    // 2. Counting on from the replaced markers would give 4.
    ASSERT_EQ(kGraphic_AddSolidBrush(dst, 0, &id), kOK);
    EXPECT_EQ(id, 2) << "ids continue from the copied resources";
    EXPECT_EQ(kGraphic_Copy(dst, nullptr), kERROR_HANDLE);
    EXPECT_EQ(kGraphic_Count(dst), 3u) << "a failed copy leaves the destination alone";
}

TEST(Graphic, BuildersRefuseCountsBeyondARecord)
{
    Owned g;
    ASSERT_EQ(kGraphic_Construct(g.out()), kOK);
    // A non-null start value, not to be dereferenced, so that the null checked below must have
    // been written by the refused call.
    kPoint32f* points = reinterpret_cast<kPoint32f*>(1);
    // The count is stored in a signed 32-bit word whose largest value is 0x7FFFFFFF; this is one
    // more.
    EXPECT_EQ(kGraphic_DrawPoints32f(g, 0, 0, 0, 0x80000000ull, &points), kERROR_PARAMETER);
    EXPECT_EQ(points, nullptr);
    const kRect32s world = { 0, 0, 1, 1 };
    EXPECT_EQ(
        kGraphic_DrawImage32s(g, kTYPE_8U, static_cast<kSize>(-1), 1, &world, nullptr), kERROR_PARAMETER);
    // Strings are objects rather than plain pixel values, so this is refused as a type error and
    // not as a bad size.
    EXPECT_EQ(kGraphic_DrawImage32s(g, kTYPE_STRING, 1, 1, &world, nullptr), kERROR_TYPE);
    // The refused calls must not leave a partly built record behind.
    EXPECT_EQ(kGraphic_Count(g), 0u);
    EXPECT_EQ(kGraphic_AddPen(nullptr, 0, 1, nullptr), kERROR_HANDLE);
}

TEST(Graphic, EveryRecordKnowsHowManyDataBytesItHolds)
{
    Owned g, copy;
    ASSERT_EQ(kGraphic_Construct(g.out()), kOK);
    k32s brush = 0;
    ASSERT_EQ(kGraphic_AddSolidBrush(g, 0xFF00FF00u, &brush), kOK);
    ASSERT_EQ(kGraphic_DrawPolyline32s(g, 0, 3, nullptr), kOK);
    ASSERT_EQ(kGraphic_DrawPoints32f(g, 0, 0, 0, 0, nullptr), kOK);
    ASSERT_EQ(kGraphic_DrawString32f(g, 0, 0, 0, 0, 0, 0, "abc"), kOK);
    ASSERT_EQ(kGraphic_Create(copy.out()), kOK);
    ASSERT_EQ(kGraphic_Copy(copy, g), kOK);
    // A brush has no data, three points take three times the point size, no points take nothing,
    // and "abc" takes 4 bytes with its terminator.
    const kSize expected[] = { 0, 3 * sizeof(kPoint32s), 0, 4 };
    // The copy is checked too, so the sizes must be carried over along with the data.
    for (kGraphic graphic : { kGraphic(g), kGraphic(copy) })
        for (kSize i = 0; i < 4; ++i)
            EXPECT_EQ(kGraphicItem_DataSize(kGraphic_At(graphic, i)), expected[i]) << "record " << i;
    EXPECT_EQ(kGraphicItem_DataSize(nullptr), 0u);
}

// ---- serialised records ------------------------------------------------------------------------

// A graphic body of one record: word count, words, declared data size, data.
Bytes oneRecord(std::vector<k32s> w, k64u declared, const Bytes& data, k32u wordCount = 0)
{
    Body b;
    // Version, record count and word count. A non-zero wordCount replaces the true number, so a
    // test can claim words that are not there.
    b.u8(1).u32(1).u32(wordCount ? wordCount : static_cast<k32u>(w.size()));
    for (k32s v : w)
        b.i32(v);
    // The declared size is passed separately from the data, so the two can be made to disagree.
    b.u64(declared).append(data);
    return imgtest::frame(kTYPE_GRAPHIC, b.bytes);
}

TEST(Graphic, ReadsAWellFormedHandMadeRecord)
{
    const Bytes text = { 'a', 'b', 0 };
    Owned read;
    // Kind, pen 1, brush 2, position 3 and 4, then angle and anchor, both 0. The declared 3 bytes
    // include the terminator.
    ASSERT_EQ(
        imgtest::deserialise(oneRecord({ kGRAPHIC_STRING_32S, 1, 2, 3, 4, 0, 0 }, 3, text), read.out()), kOK);
    ASSERT_EQ(kObject_Type(read), kTYPE_GRAPHIC);
    EXPECT_STREQ(kGraphicString32s_Data(kGraphic_At(read, 0)), "ab");
    EXPECT_EQ(kGraphicItem_DataSize(kGraphic_At(read, 0)), 3u);
}

TEST(Graphic, RefusesMalformedRecords)
{
    const Bytes eightBytes(8, 0);
    // Most cases break one rule while the rest of the record agrees. The unpacked image declares 2
    // rows of stride 4, which matches its 8 bytes, so only the stride is wrong; the rectangle
    // record has 32 bytes for 1 x 2 rectangles, so only word 5 is. In the absurd count both
    // factors fit a 32-bit word, but the byte size they imply exceeds 64 bits.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        { "declared size exceeds the data", oneRecord({ kGRAPHIC_POINTS_32S, 0, 0, 0, 2 }, 16, eightBytes) },
        { "declared size disagrees with the count",
            oneRecord({ kGRAPHIC_POINTS_32S, 0, 0, 0, 2 }, 8, eightBytes) },
        { "negative count", oneRecord({ kGRAPHIC_POINTS_32S, 0, 0, 0, -1 }, 0, {}) },
        { "absurd count",
            oneRecord({ kGRAPHIC_POLYLINES_32F, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF }, 8, eightBytes) },
        { "text without terminator",
            oneRecord({ kGRAPHIC_STRING_32F, 0, 0, 0, 0, 0, 0 }, 3, { 'a', 'b', 'c' }) },
        { "text with a hole", oneRecord({ kGRAPHIC_STRING_32F, 0, 0, 0, 0, 0, 0 }, 3, { 'a', 0, 0 }) },
        { "empty text record", oneRecord({ kGRAPHIC_STRING_32F, 0, 0, 0, 0, 0, 0 }, 0, {}) },
        { "unknown kind", oneRecord({ 7, 0, 0, 0, 0 }, 0, {}) },
        { "kind beyond 24", oneRecord({ 25, 0, 0, 0, 0 }, 0, {}) },
        { "word count of another kind", oneRecord({ kGRAPHIC_BRUSH, 1, 0, 0 }, 0, {}) },
        { "word count beyond the header", oneRecord({ kGRAPHIC_BRUSH, 1, 0 }, 0, {}, 1000) },
        { "shape word 5 not 1", oneRecord({ kGRAPHIC_RECTS_32S, 0, 0, 1, 2 }, 32, Bytes(32, 0)) },
        { "negative image width", oneRecord({ kGRAPHIC_IMAGE_32S, kTYPE_8U, -2, 1, 0, 0, 0, 1, 1 }, 0, {}) },
        { "image stride not packed",
            oneRecord({ kGRAPHIC_IMAGE_32S, kTYPE_8U, 2, 2, 4, 0, 0, 1, 1 }, 8, eightBytes) },
        { "image of an object type",
            oneRecord({ kGRAPHIC_IMAGE_32S, kTYPE_STRING, 1, 1, 0, 0, 0, 1, 1 }, 8, eightBytes) },
        { "record count beyond the payload",
            imgtest::frame(kTYPE_GRAPHIC, Body().u8(1).u32(0x10000000).bytes) },
        { "newer version", imgtest::frame(kTYPE_GRAPHIC, Body().u8(2).u32(0).bytes) },
    };
    for (const Case& c : cases) {
        Owned read;
        // A refusal is any status of 0 or below; the test does not fix which error is reported.
        EXPECT_LE(imgtest::deserialise(c.bytes, read.out()), 0) << c.name;
        // The output handle must stay null, so the caller receives no half-read graphic.
        EXPECT_EQ(read.obj, nullptr) << c.name;
    }
}

} // namespace
