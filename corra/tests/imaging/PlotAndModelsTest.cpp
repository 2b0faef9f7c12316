// kPlot ownership and defaults; terrain and polar models as the mesh builder reads them.
#include "ImagingTestSupport.h"

using imgtest::Owned;

namespace {

TEST(Plot, OwnsWhatItTookOverAndEndsWithNull)
{
    // Counted before the block and compared after it, once the holders inside have released
    // everything.
    const k64s before = kHeap_AllocateCount();
    {
        Owned plot;
        ASSERT_EQ(kPlot_Construct(plot.out()), kOK);
        const kRect32f world = kPlot_World(plot);
        EXPECT_EQ(world.width, 1.0f);
        EXPECT_EQ(kPlot_BackColor(plot), 0xFF000000u);
        EXPECT_STREQ(kPlot_ProfilerTitle(plot), "");

        // These stay raw handles because the plot owns an element once it is added; an Owned here
        // would release it a second time.
        kImage image = nullptr;
        ASSERT_EQ(kImage_Construct(&image, kTYPE_8U, 2, 2), kOK);
        ASSERT_EQ(kPlot_Add(plot, image), kOK);
        kGraphic points = nullptr;
        // Creates, labels and adds the graphic in one call. The returned handle is only lent for
        // filling it.
        ASSERT_EQ(kPlot_AddGraphic(plot, "Points", &points), kOK);
        EXPECT_STREQ(kData_Label(points), "Points");
        // The refused additions must leave the plot as it was, so the count is still 2 afterwards.
        EXPECT_EQ(kPlot_Add(plot, image), kERROR_PARAMETER) << "owned once";
        EXPECT_EQ(kPlot_Add(plot, plot), kERROR_TYPE) << "a plot in itself would never end";
        EXPECT_EQ(kPlot_Add(plot, nullptr), kERROR_PARAMETER);

        ASSERT_EQ(kPlot_Count(plot), 2u);
        EXPECT_EQ(kPlot_At(plot, 0), image);
        EXPECT_EQ(kPlot_At(plot, 1), points);
        EXPECT_EQ(kPlot_At(plot, 2), nullptr);

        ASSERT_EQ(kPlot_SetWorld(plot, -500, -500, 1000, -1000), kOK);
        EXPECT_EQ(kPlot_World(plot).height, -1000.0f) << "a reversed axis keeps its sign";
        // A null title reads back as an empty string, not as null.
        ASSERT_EQ(kPlot_SetTitles(plot, "Ranges", "X(mm)", nullptr), kOK);
        EXPECT_STREQ(kPlot_YTitle(plot), "");

        Owned copy;
        ASSERT_EQ(kData_Clone(copy.out(), plot), kOK);
        ASSERT_EQ(kPlot_Count(copy), 2u);
        // The clone has elements of its own, so both plots can be released independently.
        EXPECT_NE(kPlot_At(copy, 0), image);
        EXPECT_STREQ(kPlot_Title(copy), "Ranges");
        EXPECT_STREQ(kData_Label(kPlot_At(copy, 1)), "Points");
        // Destroy (not dispose) of a plot releases its elements too.
        EXPECT_EQ(kObject_Destroy(plot.release()), kOK);
    }
    // Equal counts mean that neither the two elements nor their clones were left behind.
    EXPECT_EQ(kHeap_AllocateCount(), static_cast<k64u>(before));
}

TEST(Plot, AccessorsTolerateOtherObjects)
{
    // For an object that is no plot, counts are 0, elements null and titles empty, while a setter
    // reports kERROR_TYPE.
    Owned image;
    ASSERT_EQ(kImage_Construct(image.out(), kTYPE_8U, 1, 1), kOK);
    EXPECT_EQ(kPlot_Count(image), 0u);
    EXPECT_EQ(kPlot_At(image, 0), nullptr);
    EXPECT_STREQ(kPlot_Title(nullptr), "");
    EXPECT_EQ(kPlot_SetZ(image, 1, 2), kERROR_TYPE);
}

// A 3 x 2 profile of 16s heights over the plane R = (0, 20, 0), O = (0, 0, 0), C = (30, 0, 0).
kTerrain region(bool inverted, k16s first)
{
    // The terrain takes over the profile, so it is not released here, and the returned terrain is
    // meant to be handed on to a model in the same way.
    kImage profile = nullptr;
    EXPECT_EQ(kImage_Construct(&profile, kTYPE_16S, 3, 2), kOK);
    auto* h = static_cast<k16s*>(kImage_Data(profile));
    const k16s heights[6] = { first, 2, 3, k16S_NULL, 5, 6 };
    // One copy fills both rows, which relies on a stride of 3 * 2 = 6 bytes without padding. The
    // null height at index 3 then belongs to pixel (0, 1).
    std::memcpy(h, heights, sizeof(heights));
    const kPoint3d32s r = { 0, 20, 0 }, o = { 0, 0, 0 }, c = { 30, 0, 0 };
    kTerrain t = nullptr;
    EXPECT_EQ(kTerrain_Construct(&t, profile, &r, &o, &c, inverted ? kTRUE : kFALSE), kOK);
    return t;
}

TEST(TerrainModel, GivesRegionsProfilesPlanesAndOverlays)
{
    // Both type numbers have to behave alike, so the same steps run for each.
    for (kType type : { kTYPE_TERRAIN_MODEL, kTYPE_TERRAIN_MODEL_ALT }) {
        Owned model;
        ASSERT_EQ(kTerrainModel_ConstructAs(model.out(), type), kOK);
        EXPECT_TRUE(kObject_Is(model, kTYPE_TERRAIN_MODEL)) << "35 counts as a terrain model";
        ASSERT_EQ(kTerrainModel_EnableSuppression(model, kTRUE, k16S_NULL), kOK);
        ASSERT_EQ(kTerrainModel_AddRegion(model, region(false, 1)), kOK);
        ASSERT_EQ(kTerrainModel_AddRegion(model, region(true, 9)), kOK);
        kImage overlay = nullptr;
        ASSERT_EQ(kImage_Construct(&overlay, kTYPE_RGB, 4, 4), kOK);
        // The overlay goes to the second region through a handle lent by the model; the region
        // then owns it.
        ASSERT_EQ(kTerrain_AddOverlay(kTerrainModel_At(model, 1), overlay), kOK);

        EXPECT_EQ(kTerrainModel_RegionCount(model), 2u);
        EXPECT_EQ(kTerrainModel_At(model, 2), nullptr);
        EXPECT_TRUE(kTerrainModel_IsSuppressionEnabled(model));
        EXPECT_EQ(kTerrainModel_GetSuppressedValue(model), -32768);

        kTerrain second = kTerrainModel_At(model, 1);
        kImage profile = kTerrain_GetProfile(second);
        EXPECT_EQ(kImage_Width(profile), 3u);
        EXPECT_EQ(kImage_Height(profile), 2u);
        EXPECT_EQ(*static_cast<k16s*>(kImage_At(profile, 0, 1)), k16S_NULL);
        // Starts as the opposite of the expected answer, so the check fails if the query writes
        // nothing.
        kBool inverted = kFALSE;
        ASSERT_EQ(kTerrain_IsProfileInverted(second, &inverted), kOK);
        EXPECT_TRUE(inverted);
        kPoint3d32s r {}, o {}, c {};
        ASSERT_EQ(kTerrain_GetWorldPlane(second, &r, &o, &c), kOK);
        EXPECT_EQ(r.y, 20) << "row end first";
        EXPECT_EQ(c.x, 30) << "column end last";
        EXPECT_EQ(kTerrain_OverlayCount(second), 1u);
        EXPECT_EQ(kTerrain_OverlayAt(second, 0), overlay);
        EXPECT_EQ(kTerrain_OverlayAt(second, 1), nullptr);
    }
}

TEST(TerrainModel, RefusesProfilesThatAreNotHeights)
{
    // The profile stays in an Owned because the refused construction below does not take it over.
    Owned profile;
    ASSERT_EQ(kImage_Construct(profile.out(), kTYPE_8U, 3, 2), kOK);
    const kPoint3d32s p = { 0, 0, 0 };
    kTerrain t = nullptr;
    EXPECT_EQ(kTerrain_Construct(&t, profile, &p, &p, &p, kFALSE), kERROR_PARAMETER);
    EXPECT_EQ(t, nullptr);
    // out() releases the image before the call; a polar type is not accepted for a terrain model.
    EXPECT_EQ(kTerrainModel_ConstructAs(profile.out(), kTYPE_POLAR_MODEL), kERROR_TYPE);
    kBool inverted = kTRUE;
    EXPECT_LE(kTerrain_IsProfileInverted(nullptr, &inverted), 0) << "a failed query is visible to the caller";
}

TEST(PolarModel, SlicesHaveCentresAndRadii)
{
    Owned model;
    ASSERT_EQ(kPolarModel_Construct(model.out(), 3, 8), kOK);
    EXPECT_EQ(kPolarModel_SliceCount(model), 3u);
    EXPECT_EQ(kPolarModel_PointsPerSlice(model), 8u);
    // The slice belongs to the model and must not be released here. Changes made through it are
    // changes to the model.
    kPolar slice = kPolarModel_At(model, 2);
    const kPoint3d32s centre = { 1, 2, 300 };
    ASSERT_EQ(kPolar_SetCenter(slice, &centre), kOK);
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so the radius has to be kept
    // unsigned.
    static_cast<kPolarPoint*>(kPolar_PointAt(slice, 7))->radius = 4000000000u;
    kPoint3d32s read {};
    ASSERT_EQ(kPolar_GetCenter(slice, &read), kOK);
    EXPECT_EQ(read.z, 300);
    EXPECT_EQ(*static_cast<k32u*>(kPolar_PointAt(slice, 7)), 4000000000u) << "radius is the first word";
    EXPECT_EQ(kPolar_PointAt(slice, 8), nullptr);
    EXPECT_EQ(kPolarModel_At(model, 3), nullptr);
    kPoint3d32s unused {};
    EXPECT_LE(kPolar_GetCenter(model, &unused), 0) << "a model is not a slice";
    // 2^40 * 2^40 is 2^80, which wraps to 0 in 64 bits; the product must be checked for overflow
    // before it is used as a size.
    EXPECT_EQ(kPolarModel_Construct(model.out(), 1ull << 40, 1ull << 40), kERROR_PARAMETER);
}

} // namespace
