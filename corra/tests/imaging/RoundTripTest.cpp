// Every imaging type through kSerializer: what is read back equals what was written, labels and
// nested objects included; the stored form is frozen by a golden file; damaged forms are refused.
#include "ImagingTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

using imgtest::Body;
using imgtest::Bytes;
using imgtest::Owned;

namespace {

// The caller takes over the returned image. Bytes follow i * 7 + 3 modulo 256 (3, 10, 17, ...),
// which repeats only after 256 bytes, so shifted data shows. With a size of 0 x 0 the loop does
// not run and the data pointer is not used.
kImage makeImage(kType type, kSize w, kSize h, k32s cfa, const char* label)
{
    kImage image = nullptr;
    EXPECT_EQ(kImage_Construct(&image, type, w, h), kOK);
    auto* bytes = static_cast<k8u*>(kImage_Data(image));
    for (kSize i = 0; i < w * h * kImage_PixelSize(image); ++i)
        bytes[i] = static_cast<k8u>(i * 7 + 3);
    EXPECT_EQ(kImage_SetCfa(image, cfa), kOK);
    EXPECT_EQ(kData_SetLabel(image, label), kOK);
    return image;
}

// One record of every kind.
kGraphic makeGraphic()
{
    // Each draw call hands back a pointer to the new record's data. Any value written is set
    // before the next draw call, since the same pointer variables are used again. Values not set
    // here must still be the same on each run, because the golden test compares whole byte
    // sequences.
    kGraphic g = nullptr;
    EXPECT_EQ(kGraphic_Construct(&g), kOK);
    EXPECT_EQ(kData_SetLabel(g, "Line 0"), kOK);
    k32s brush = 0, pen = 0, font = 0, marker = 0;
    EXPECT_EQ(kGraphic_AddSolidBrush(g, 0xFF90EE90u, &brush), kOK);
    EXPECT_EQ(kGraphic_AddPen(g, 0xFFFF0000u, 1.0f, &pen), kOK);
    EXPECT_EQ(kGraphic_AddFont(g, 1, 1, 7.0f, &font), kOK);
    EXPECT_EQ(kGraphic_AddMarker(g, kMARKER_DIAMOND, 6.0f, &marker), kOK);
    kPoint32s* p32s = nullptr;
    kPoint32f* p32f = nullptr;
    kRect32s* r32s = nullptr;
    kRect32f* r32f = nullptr;
    kRotatedRect32s* q32s = nullptr;
    kRotatedRect32f* q32f = nullptr;
    EXPECT_EQ(kGraphic_DrawPolyline32s(g, pen, 2, &p32s), kOK);
    p32s[1] = { -3, 4 };
    EXPECT_EQ(kGraphic_DrawPolyline32f(g, pen, 3, &p32f), kOK);
    p32f[2] = { 0.5f, k32F_NULL };
    EXPECT_EQ(kGraphic_DrawPolygon32s(g, pen, brush, 3, &p32s), kOK);
    EXPECT_EQ(kGraphic_DrawPolygon32f(g, pen, brush, 3, &p32f), kOK);
    EXPECT_EQ(kGraphic_DrawRects32s(g, pen, brush, 1, &r32s), kOK);
    *r32s = { 1, 2, 3, 4 };
    EXPECT_EQ(kGraphic_DrawRects32f(g, pen, brush, 2, &r32f), kOK);
    EXPECT_EQ(kGraphic_DrawEllipses32s(g, pen, brush, 1, &r32s), kOK);
    EXPECT_EQ(kGraphic_DrawEllipses32f(g, pen, brush, 1, &r32f), kOK);
    EXPECT_EQ(kGraphic_DrawRotatedRects32s(g, pen, brush, 1, &q32s), kOK);
    EXPECT_EQ(kGraphic_DrawRotatedRects32f(g, pen, brush, 1, &q32f), kOK);
    *q32f = { 1, 2, 3, 4, 30 };
    EXPECT_EQ(kGraphic_DrawRotatedEllipses32s(g, pen, brush, 1, &q32s), kOK);
    // A count of zero gives a record without data, which has to survive storing and cloning as
    // well.
    EXPECT_EQ(kGraphic_DrawRotatedEllipses32f(g, pen, brush, 0, &q32f), kOK);
    EXPECT_EQ(kGraphic_DrawPoints32s(g, pen, brush, marker, 1, &p32s), kOK);
    EXPECT_EQ(kGraphic_DrawPoints32f(g, pen, brush, marker, 2, &p32f), kOK);
    p32f[1] = { 7, 8 };
    EXPECT_EQ(kGraphic_DrawString32s(g, font, brush, 1, 2, 0, kANCHOR_RIGHT, "left"), kOK);
    EXPECT_EQ(kGraphic_DrawString32f(g, font, brush, 1.5f, 2.5f, 45.0f, 0, "1.25"), kOK);
    const kRect32s world32s = { 0, 0, 2, 2 };
    const kRect32f world32f = { 0, 0, 1.5f, 1.5f };
    void* pixels = nullptr;
    // The pixels of the image record are filled in through the returned pointer; in a 2 x 2 image
    // of single bytes, index 3 is the last pixel.
    EXPECT_EQ(kGraphic_DrawImage32s(g, kTYPE_8U, 2, 2, &world32s, &pixels), kOK);
    static_cast<k8u*>(pixels)[3] = 200;
    EXPECT_EQ(kGraphic_DrawImage32f(g, kTYPE_ARGB, 1, 1, &world32f, &pixels), kOK);
    *static_cast<k32u*>(pixels) = 0x80FF0000u;
    return g;
}

// The base height makes regions of one model differ, so regions read back in the wrong order are
// noticed.
kTerrain makeRegion(k16s base)
{
    kImage profile = makeImage(kTYPE_16S, 3, 2, kCFA_NONE, "");
    static_cast<k16s*>(kImage_Data(profile))[0] = base;
    // The three points have different coordinates, so exchanging two of them in the stored form
    // would show.
    const kPoint3d32s r = { 0, 20, 1 }, o = { -5, 0, 2 }, c = { 30, 0, 3 };
    kTerrain t = nullptr;
    EXPECT_EQ(kTerrain_Construct(&t, profile, &r, &o, &c, kTRUE), kOK);
    // The new overlay passes straight into the region, which owns it from then on.
    EXPECT_EQ(kTerrain_AddOverlay(t, makeImage(kTYPE_RGB, 2, 2, kCFA_NONE, "overlay")), kOK);
    EXPECT_EQ(kData_SetLabel(t, "region"), kOK);
    return t;
}

// The same content is built under either terrain model type, so that the type number itself is
// tested too. The caller owns the model, and the model owns both regions.
kTerrainModel makeTerrainModel(kType type)
{
    kTerrainModel m = nullptr;
    EXPECT_EQ(kTerrainModel_ConstructAs(&m, type), kOK);
    EXPECT_EQ(kTerrainModel_EnableSuppression(m, kTRUE, -7), kOK);
    EXPECT_EQ(kTerrainModel_AddRegion(m, makeRegion(11)), kOK);
    EXPECT_EQ(kTerrainModel_AddRegion(m, makeRegion(-11)), kOK);
    EXPECT_EQ(kData_SetLabel(m, "terrain"), kOK);
    return m;
}

// Radii are 0, 1, 2 in the first slice and 10, 11, 12 in the second, with centres at z = 0 and z =
// 100, so no slice or point can stand in for another.
kPolarModel makePolarModel()
{
    kPolarModel m = nullptr;
    EXPECT_EQ(kPolarModel_Construct(&m, 2, 3), kOK);
    for (kSize s = 0; s < 2; ++s) {
        const kPoint3d32s centre = { 1, 2, static_cast<k32s>(100 * s) };
        EXPECT_EQ(kPolar_SetCenter(kPolarModel_At(m, s), &centre), kOK);
        for (kSize i = 0; i < 3; ++i)
            static_cast<kPolarPoint*>(kPolar_PointAt(kPolarModel_At(m, s), i))->radius
                = static_cast<k32u>(10 * s + i);
    }
    EXPECT_EQ(kData_SetLabel(m, "polar"), kOK);
    return m;
}

kPlot makePlot()
{
    kPlot p = nullptr;
    EXPECT_EQ(kPlot_Construct(&p), kOK);
    EXPECT_EQ(kPlot_SetWorld(p, -500, -500, 1000, -1000), kOK);
    EXPECT_EQ(kPlot_SetTitles(p, "Ranges", "X(mm)", "Z(mm)"), kOK);
    EXPECT_EQ(kPlot_SetZTitle(p, "Height"), kOK);
    EXPECT_EQ(kPlot_SetProfilerTitle(p, "Profile"), kOK);
    EXPECT_EQ(kPlot_SetZ(p, -1.5, 3.25), kOK);
    EXPECT_EQ(kPlot_SetBackColor(p, 0xFF202020u), kOK);
    EXPECT_EQ(kPlot_Add(p, makeImage(kTYPE_16U, 3, 2, kCFA_NONE, "layer")), kOK);
    EXPECT_EQ(kPlot_Add(p, makeGraphic()), kOK);
    EXPECT_EQ(kData_SetLabel(p, "S/N7 Prof."), kOK);
    return p;
}

// make builds a new object on each call and hands it to the caller, so tests cannot disturb one
// another through a shared object.
struct Fixture {
    const char* name;
    std::function<kObject()> make;
};

// The golden file holds these, in this order.
const Fixture kFixtures[] = {
    { "mosaic image", [] { return makeImage(kTYPE_8U, 5, 3, kCFA_GRBG, "Image 0"); } },
    { "colour image", [] { return makeImage(kTYPE_ARGB, 2, 2, kCFA_NONE, ""); } },
    { "empty image", [] { return makeImage(kTYPE_64F, 0, 0, kCFA_NONE, "empty"); } },
    { "graphic", [] { return makeGraphic(); } },
    { "plot", [] { return makePlot(); } },
    { "terrain model", [] { return makeTerrainModel(kTYPE_TERRAIN_MODEL); } },
    { "terrain model 35", [] { return makeTerrainModel(kTYPE_TERRAIN_MODEL_ALT); } },
    { "terrain region", [] { return makeRegion(5); } },
    { "polar model", [] { return makePolarModel(); } },
    { "polar slice",
        [] {
            // kPolarModel_At only lends the slice, and the model is destroyed when the lambda
            // returns. A clone gives the caller a slice that lives on by itself.
            kObject slice = nullptr;
            Owned model(makePolarModel());
            EXPECT_EQ(kData_Clone(&slice, kPolarModel_At(model, 1)), kOK);
            return slice;
        } },
};

// Deep comparison through the public accessors.
void expectSame(kObject a, kObject b, const std::string& where);

// Type, width and height are asserted first because the row comparison takes its length from a
// alone. An assertion leaves only this helper, not the calling test.
void expectSameImage(kImage a, kImage b, const std::string& where)
{
    ASSERT_EQ(kImage_PixelType(a), kImage_PixelType(b)) << where;
    ASSERT_EQ(kImage_Width(a), kImage_Width(b)) << where;
    ASSERT_EQ(kImage_Height(a), kImage_Height(b)) << where;
    EXPECT_EQ(kImage_Cfa(a), kImage_Cfa(b)) << where;
    // Rows are compared one at a time over their pixels only, so different strides or padding do
    // not count as a difference.
    for (kSize y = 0; y < kImage_Height(a); ++y)
        EXPECT_EQ(
            std::memcmp(kImage_RowAt(a, y), kImage_RowAt(b, y), kImage_Width(a) * kImage_PixelSize(a)), 0)
            << where << " row " << y;
}

// The leading nine words of each record are compared first, so that a failure names the record.
// Comparing the serialised form afterwards also covers the points, texts and pixels behind those
// words.
void expectSameGraphic(kGraphic a, kGraphic b, const std::string& where)
{
    ASSERT_EQ(kGraphic_Count(a), kGraphic_Count(b)) << where;
    for (kSize i = 0; i < kGraphic_Count(a); ++i) {
        const auto* ra = static_cast<const k32s*>(kGraphic_At(a, i));
        const auto* rb = static_cast<const k32s*>(kGraphic_At(b, i));
        EXPECT_EQ(std::memcmp(ra, rb, 9 * sizeof(k32s)), 0) << where << " record " << i;
    }
    EXPECT_EQ(imgtest::serialise(a), imgtest::serialise(b)) << where << ": data differ";
}

// Plots, terrain models, terrains and polar models call back into this function for what they
// contain. Types are asserted equal before the switch, so the branch chosen for a also fits b. The
// growing text in where tells which nested object failed.
void expectSame(kObject a, kObject b, const std::string& where)
{
    ASSERT_EQ(kObject_Type(a), kObject_Type(b)) << where;
    EXPECT_STREQ(kData_Label(a), kData_Label(b)) << where;
    switch (kObject_Type(a)) {
    case kTYPE_IMAGE:
        expectSameImage(a, b, where);
        break;
    case kTYPE_GRAPHIC:
        expectSameGraphic(a, b, where);
        break;
    case kTYPE_PLOT: {
        // A bytewise comparison is stricter than ==: it also tells 0.0 from -0.0.
        const kRect32f wa = kPlot_World(a), wb = kPlot_World(b);
        EXPECT_EQ(std::memcmp(&wa, &wb, sizeof(wa)), 0) << where;
        EXPECT_STREQ(kPlot_Title(a), kPlot_Title(b));
        EXPECT_STREQ(kPlot_XTitle(a), kPlot_XTitle(b));
        EXPECT_STREQ(kPlot_YTitle(a), kPlot_YTitle(b));
        EXPECT_STREQ(kPlot_ZTitle(a), kPlot_ZTitle(b));
        EXPECT_STREQ(kPlot_ProfilerTitle(a), kPlot_ProfilerTitle(b));
        EXPECT_EQ(kPlot_Z(a), kPlot_Z(b));
        EXPECT_EQ(kPlot_Depth(a), kPlot_Depth(b));
        EXPECT_EQ(kPlot_BackColor(a), kPlot_BackColor(b));
        ASSERT_EQ(kPlot_Count(a), kPlot_Count(b)) << where;
        // The counts were asserted equal just above, so an index valid in a is valid in b.
        for (kSize i = 0; i < kPlot_Count(a); ++i)
            expectSame(kPlot_At(a, i), kPlot_At(b, i), where + " element " + std::to_string(i));
        break;
    }
    case kTYPE_TERRAIN_MODEL:
    case kTYPE_TERRAIN_MODEL_ALT:
        EXPECT_EQ(kTerrainModel_IsSuppressionEnabled(a), kTerrainModel_IsSuppressionEnabled(b)) << where;
        EXPECT_EQ(kTerrainModel_GetSuppressedValue(a), kTerrainModel_GetSuppressedValue(b)) << where;
        ASSERT_EQ(kTerrainModel_RegionCount(a), kTerrainModel_RegionCount(b)) << where;
        for (kSize i = 0; i < kTerrainModel_RegionCount(a); ++i)
            expectSame(
                kTerrainModel_At(a, i), kTerrainModel_At(b, i), where + " region " + std::to_string(i));
        break;
    case kTYPE_TERRAIN: {
        kPoint3d32s pa[3], pb[3];
        // The three points fill one array in the order row end, origin, column end, so a single
        // comparison covers the whole plane.
        ASSERT_EQ(kTerrain_GetWorldPlane(a, &pa[0], &pa[1], &pa[2]), kOK);
        ASSERT_EQ(kTerrain_GetWorldPlane(b, &pb[0], &pb[1], &pb[2]), kOK);
        EXPECT_EQ(std::memcmp(pa, pb, sizeof(pa)), 0) << where;
        kBool ia = kFALSE, ib = kFALSE;
        kTerrain_IsProfileInverted(a, &ia);
        kTerrain_IsProfileInverted(b, &ib);
        EXPECT_EQ(ia, ib) << where;
        // The profile skips expectSame, so its label is not compared; overlays go through
        // expectSame and have theirs checked.
        expectSameImage(kTerrain_GetProfile(a), kTerrain_GetProfile(b), where + " profile");
        ASSERT_EQ(kTerrain_OverlayCount(a), kTerrain_OverlayCount(b)) << where;
        for (kSize i = 0; i < kTerrain_OverlayCount(a); ++i)
            expectSame(kTerrain_OverlayAt(a, i), kTerrain_OverlayAt(b, i), where + " overlay");
        break;
    }
    case kTYPE_POLAR_MODEL:
        ASSERT_EQ(kPolarModel_SliceCount(a), kPolarModel_SliceCount(b)) << where;
        EXPECT_EQ(kPolarModel_PointsPerSlice(a), kPolarModel_PointsPerSlice(b)) << where;
        for (kSize s = 0; s < kPolarModel_SliceCount(a); ++s)
            expectSame(kPolarModel_At(a, s), kPolarModel_At(b, s), where + " slice");
        break;
    case kTYPE_POLAR: {
        // Slices are checked here both on their own and as parts of a polar model.
        kPoint3d32s ca {}, cb {};
        ASSERT_EQ(kPolar_GetCenter(a, &ca), kOK);
        ASSERT_EQ(kPolar_GetCenter(b, &cb), kOK);
        EXPECT_EQ(std::memcmp(&ca, &cb, sizeof(ca)), 0) << where;
        ASSERT_EQ(kPolar_PointCount(a), kPolar_PointCount(b)) << where;
        for (kSize i = 0; i < kPolar_PointCount(a); ++i)
            EXPECT_EQ(static_cast<kPolarPoint*>(kPolar_PointAt(a, i))->radius,
                static_cast<kPolarPoint*>(kPolar_PointAt(b, i))->radius)
                << where;
        break;
    }
    default:
        // A fixture of a new type fails here until it gets a case of its own, instead of passing
        // without a comparison.
        ADD_FAILURE() << where << ": unexpected type " << kObject_Type(a);
    }
}

// Serialising and cloning are two separate ways to copy an object, so each result is compared with
// the same original.
TEST(RoundTrip, EveryTypeComesBackWholeThroughTheSerializerAndClone)
{
    for (const Fixture& f : kFixtures) {
        Owned original(f.make()), read, copy;
        ASSERT_EQ(imgtest::deserialise(imgtest::serialise(original), read.out()), kOK) << f.name;
        expectSame(original, read, f.name);
        ASSERT_EQ(kData_Clone(copy.out(), original), kOK) << f.name;
        expectSame(original, copy, std::string(f.name) + " clone");
    }
}

TEST(RoundTrip, NothingLeaksThroughCloneReadAndDispose)
{
    // The count is taken before any fixture is built and compared once the holders of the last
    // round are gone.
    const k64u before = kHeap_AllocateCount();
    for (const Fixture& f : kFixtures) {
        Owned original(f.make()), read, copy;
        ASSERT_EQ(imgtest::deserialise(imgtest::serialise(original), read.out()), kOK) << f.name;
        // Cloning the object that was read, not the original, also covers the ownership set up by
        // the serializer.
        ASSERT_EQ(kData_Clone(copy.out(), read), kOK);
    }
    EXPECT_EQ(kHeap_AllocateCount(), before);
}

TEST(RoundTrip, ReadsTheGoldenFile)
{
    // Regenerate only on purpose, after a deliberate and versioned change of the stored form.
    const std::string path = imgtest::goldenPath("imaging.kdat");
    // The variable only has to exist; its value is not looked at. In such a run the test goes on
    // to read the file it has just written, so it says nothing about files stored earlier.
    if (std::getenv("CORRA_UPDATE_GOLDEN")) {
        Bytes all;
        for (const Fixture& f : kFixtures) {
            Owned o(f.make());
            // Objects are joined without separators. Each carries its own size in its header, and
            // the reader depends on that to find the next.
            const Bytes b = imgtest::serialise(o);
            all.insert(all.end(), b.begin(), b.end());
        }
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is opened for reading.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(all.data()), all.size());
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One serializer runs over the whole file, and each read goes on where the last one stopped.
    // The fixtures therefore have to be in the order in which they were written.
    Owned memory, serializer;
    ASSERT_EQ(kMemory_Construct(memory.out(), bytes.data(), bytes.size()), kOK);
    ASSERT_EQ(kSerializer_Construct(serializer.out(), memory), kOK);
    kSize at = 0;
    for (const Fixture& f : kFixtures) {
        Owned expected(f.make()), read;
        ASSERT_EQ(kSerializer_Read(serializer, read.out()), kOK) << f.name;
        expectSame(expected, read, std::string("golden ") + f.name);
        // Writing today's object gives the stored bytes exactly.
        const Bytes now = imgtest::serialise(expected);
        // The range must lie inside the file before std::equal reads it, as that call checks only
        // the end of the first sequence.
        ASSERT_LE(at + now.size(), bytes.size()) << f.name;
        EXPECT_TRUE(std::equal(now.begin(), now.end(), bytes.begin() + static_cast<long>(at))) << f.name;
        at += now.size();
    }
    // Bytes left over mean that the file holds more than the fixtures, for example after one was
    // removed from the list.
    EXPECT_EQ(at, bytes.size());
}

TEST(RoundTrip, EveryTruncationOfEveryTypeFailsCleanly)
{
    for (const Fixture& f : kFixtures) {
        Owned original(f.make());
        const Bytes whole = imgtest::serialise(original);
        // Cuts run from 0 bytes to one short of the whole, so the end falls inside each header,
        // label, count and nested object in turn.
        for (kSize n = 0; n < whole.size(); ++n) {
            Owned read;
            ASSERT_LE(
                imgtest::deserialise(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)), read.out()),
                0)
                << f.name << " cut at " << n;
            // The holder starts empty, so a non-null handle here would be a half-read object given
            // out together with an error.
            ASSERT_EQ(read.obj, nullptr);
        }
    }
}

TEST(RoundTrip, RandomlyDamagedBytesFailCleanlyOrReadWhole)
{
    // The fixed seed makes the damage the same on each run, since the standard defines the
    // sequence of std::mt19937; a failure can be repeated.
    std::mt19937 random(11);
    for (const Fixture& f : kFixtures) {
        Owned original(f.make());
        const Bytes whole = imgtest::serialise(original);
        for (int round = 0; round < 300; ++round) {
            Bytes damaged = whole;
            // One to four single bits are flipped. The same bit may be hit twice and so be
            // restored, and a flip in a pixel or a label still gives a valid object, so reading
            // may succeed.
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i)
                damaged[random() % damaged.size()] ^= static_cast<k8u>(1u << (random() % 8));
            Owned read;
            const kStatus status = imgtest::deserialise(damaged, read.out());
            // Success and a returned object must go together, whichever way the read ends.
            EXPECT_EQ(status > 0, read.obj != nullptr) << f.name;
            if (read.obj) { // whatever was accepted must be usable: write it again
                EXPECT_FALSE(imgtest::serialise(read).empty()) << f.name;
            }
        }
    }
}

TEST(RoundTrip, RefusesDamagedBodies)
{
    // The temporary Owned lives until the end of the full statement, so the image is released only
    // after its bytes have been taken.
    const Bytes image16s = imgtest::serialise(Owned(makeImage(kTYPE_16S, 1, 1, kCFA_NONE, "")));
    const Bytes image8u = imgtest::serialise(Owned(makeImage(kTYPE_8U, 1, 1, kCFA_NONE, "")));
    // The declared size and the number of bytes present are separate arguments, so that they can
    // disagree. For 2 x 2 pixels of 16U the right size is 2 * 2 * 2 = 8 for both.
    auto imageBody = [](k32u type, k32u w, k32u h, k32u cfa, k64u declared, kSize actual) {
        return imgtest::frame(kTYPE_IMAGE,
            Body().u8(1).u32(type).u32(w).u32(h).u32(cfa).u64(declared).append(Bytes(actual, 1)).bytes);
    };
    // The nine integers are the three plane points of three coordinates each. After them come the
    // inversion flag, the profile as a complete nested object, and an overlay count of 0.
    auto region = [](const Bytes& profile) {
        Body b;
        b.u8(1);
        for (int i = 0; i < 9; ++i)
            b.i32(i);
        b.u8(0).append(profile).u32(0);
        return imgtest::frame(kTYPE_TERRAIN, b.bytes);
    };
    // The points per slice are written twice, once in the model and once in its single slice, so
    // the two can be set against each other. The lambda is called on the spot to supply the
    // slice's body.
    auto polarModel = [](k32u perSlice, k32u pointsInSlice) {
        const Bytes slice = imgtest::frame(kTYPE_POLAR, [&] {
            Body b;
            b.u8(1).i32(0).i32(0).i32(0).u32(pointsInSlice);
            for (k32u i = 0; i < pointsInSlice; ++i)
                b.u32(i);
            return b.bytes;
        }());
        return imgtest::frame(kTYPE_POLAR_MODEL, Body().u8(1).u32(1).u32(perSlice).append(slice).bytes);
    };
    // The image, region and polar builders each also produce an accepted case, which shows that a
    // refusal comes from the altered value and not from a wrong hand-made layout.
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
    } cases[] = {
        { "image as written", imageBody(kTYPE_16U, 2, 2, 0, 8, 8), true },
        { "image pixel bytes beyond the data", imageBody(kTYPE_16U, 2, 2, 0, 8, 4), false },
        { "image size disagrees with its dimensions", imageBody(kTYPE_16U, 2, 2, 0, 6, 6), false },
        { "image of absurd dimensions", imageBody(kTYPE_64F, 0xFFFFFFFF, 0xFFFFFFFF, 0, 8, 8), false },
        { "image of an unknown CFA", imageBody(kTYPE_8U, 2, 2, 9, 4, 4), false },
        { "image of an object type", imageBody(kTYPE_STRING, 1, 1, 0, 8, 8), false },
        { "region with a 16s profile", region(image16s), true },
        { "region with an 8u profile", region(image8u), false },
        { "region without a profile", region(Body().raw("\x6B\x4F\x01\x00", 4).u32(0).u64(0).bytes), false },
        { "polar model as written", polarModel(3, 3), true },
        { "slice shorter than the model says", polarModel(4, 3), false },
        { "plot count beyond the payload",
            imgtest::frame(kTYPE_PLOT,
                [] {
                    Body b;
                    // The world rectangle, five empty titles and the remaining fields are followed
                    // by a count of 0x7FFFFFFF with no element behind it. The reader must not
                    // trust such a count.
                    b.u8(1).f32(0).f32(0).f32(1).f32(1);
                    for (int i = 0; i < 5; ++i)
                        b.text("");
                    b.f64(0).f64(0).u32(0).u32(0x7FFFFFFF);
                    return b.bytes;
                }()),
            false },
    };
    for (const Case& c : cases) {
        Owned read;
        const kStatus status = imgtest::deserialise(c.bytes, read.out());
        EXPECT_EQ(status > 0, c.ok) << c.name << ": " << status;
        EXPECT_EQ(read.obj != nullptr, c.ok) << c.name;
    }
}

// A graphic of one record, as the serializer writes it: words, then the declared data.
Bytes graphicOfOneRecord(std::initializer_list<k32s> words, const Bytes& data, k64u declared)
{
    // The number of words and the size of the data are stored ahead of what they describe. A
    // record of 5 words and 16 data bytes gives a body of 1 + 4 + 4 + 20 + 8 + 16 = 53 bytes.
    Body b;
    b.u8(1).u32(1).u32(static_cast<k32u>(words.size()));
    for (k32s word : words)
        b.i32(word);
    b.u64(declared).append(data);
    return imgtest::frame(kTYPE_GRAPHIC, b.bytes);
}

// The terminator is a stored byte of its own, so "abcdefg" gives 8 bytes with it and 7 without.
Bytes textBytes(const std::string& text, bool terminated)
{
    Bytes bytes(text.begin(), text.end());
    if (terminated)
        bytes.push_back(0);
    return bytes;
}

TEST(RoundTrip, RefusesMalformedGraphicRecords)
{
    // The declared size includes the terminator when there is one. Without it, 7 characters leave
    // a spare byte in an 8-byte block, but 8 or 16 characters fill their blocks completely, and
    // reading on for a terminator would leave the record.
    auto text = [](const std::string& characters, bool terminated) {
        const Bytes data = textBytes(characters, terminated);
        return graphicOfOneRecord({ kGRAPHIC_STRING_32S, 0, 0, 1, 2, 0, 0 }, data, data.size());
    };
    // Data is zero-filled to exactly the declared size, so the two always agree and the counts
    // decide. A 32-bit point takes 8 bytes, so one line of 2 points needs 16.
    auto points = [](k32s kind, k32s lines, k32s perLine, k64u declared) {
        return graphicOfOneRecord({ kind, 0, 0, lines, perLine }, Bytes(declared, 0), declared);
    };
    // In several refused cases the size is consistent: 0 * 100000 points need 0 bytes and 2 lines
    // of 1 point need 16, so a size check alone would let them through. The text with a NUL inside
    // passes its length of 7 because std::string would otherwise stop at the NUL.
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
    } cases[] = {
        // Text records are sized to the declared bytes rounded up to 8: lengths around 8 end
        // exactly at the block's end.
        { "text of 7 with its terminator", text("abcdefg", true), true },
        { "text of 8 with its terminator", text("abcdefgh", true), true },
        { "text of 9 with its terminator", text("abcdefghi", true), true },
        { "text of 7 without a terminator", text("abcdefg", false), false },
        { "text of 8 without a terminator", text("abcdefgh", false), false },
        { "text of 9 without a terminator", text("abcdefghi", false), false },
        { "text of 16 without a terminator", text("abcdefghijklmnop", false), false },
        { "text with a NUL inside", text(std::string("abc\0efg", 7), true), false },
        { "polyline of one line", points(kGRAPHIC_POLYLINES_32S, 1, 2, 16), true },
        { "polyline of no line", points(kGRAPHIC_POLYLINES_32S, 0, 100000, 0), false },
        { "polyline of no line with data", points(kGRAPHIC_POLYLINES_32S, 0, 100000, 8), false },
        { "polyline of two lines", points(kGRAPHIC_POLYLINES_32F, 2, 1, 16), false },
        { "polygon of one polygon", points(kGRAPHIC_POLYGONS_32S, 1, 3, 24), true },
        { "polygon of no polygon", points(kGRAPHIC_POLYGONS_32S, 0, 100000, 0), false },
        { "polygons of three", points(kGRAPHIC_POLYGONS_32F, 3, 1, 24), false },
        { "rectangles with a second word", points(kGRAPHIC_RECTS_32S, 1, 2, 32), false },
    };
    // Each case checks the status and the handle separately, so an error that still returns an
    // object, or a success without one, is caught.
    for (const Case& c : cases) {
        Owned read;
        const kStatus status = imgtest::deserialise(c.bytes, read.out());
        EXPECT_EQ(status > 0, c.ok) << c.name << ": " << status;
        EXPECT_EQ(read.obj != nullptr, c.ok) << c.name;
    }
}

} // namespace
