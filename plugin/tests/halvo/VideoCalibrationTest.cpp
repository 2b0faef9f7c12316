/*
 * Feeds hand-made results to an engine started in a named mode and compares its labelled outputs
 * with exact expectations. A test starts the mode first, packs device ids and arrays into a
 * result, has it processed into an EngineOutput and then looks the outputs up by label.
 */
#include "HalvoHarness.h"

#include <cstring>

TEST_F(HalvoHarness, VideoShowsCameraZeroAndOneAndDropsOthers)
{
    ASSERT_EQ(Start("Video"), kOK);
    struct Case {
        k64s camera;
        std::vector<std::string> labels;
    };
    // The five cases pass through one started engine in turn, so a dropped camera must leave
    // nothing behind in the output of its own round.
    const Case cases[] = {
        { 0, { "Image 0", "Attributes" } },
        { 1, { "Image 1", "Attributes" } },
        { 2, {} },
        { -1, {} },
        { k64S_NULL, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        EngineOutput out;
        Process(MakeResult(kRESULT_ID_VIDEO, { 1001, c.camera }, { MakePixels(5, 3) }), out);
        ASSERT_EQ(out.Labels(), c.labels);
        // A dropped result has no first label, so reading c.labels[0] below would run past an
        // empty vector.
        if (c.labels.empty())
            continue;
        kImage image = out.Find(c.labels[0]);
        ASSERT_TRUE(kObject_Is(image, kTYPE_IMAGE));
        EXPECT_EQ(kImage_PixelType(image), kTYPE_8U);
        ASSERT_EQ(kImage_Width(image), 5u);
        ASSERT_EQ(kImage_Height(image), 3u);
        for (kSize y = 0; y < 3; ++y) {
            // The row pointer is fetched anew per row, so nothing is assumed about row padding.
            // The pixel at x 4, y 2 must be 2 * 16 + 4 = 36.
            const auto* row = static_cast<const k8u*>(kImage_RowAt(image, y));
            for (kSize x = 0; x < 5; ++x)
                EXPECT_EQ(row[x], y * 16 + x) << x << "," << y;
        }
        EXPECT_STREQ(kString_Chars(out.Find("Attributes")), "Device Id: 1001\n");
    }
}

TEST_F(HalvoHarness, VideoOfAnEmptyPixelArraySendsAnEmptyImage)
{
    ASSERT_EQ(Start("Video"), kOK);
    kArray2 pixels = kNULL;
    // A zero first dimension makes the array empty although the second is 268435456; neither may
    // show up as an image size.
    ASSERT_EQ(kArray2_Construct(&pixels, kTYPE_8U, 0, kSize(1) << 28), kOK);
    EngineOutput out;
    Process(MakeResult(kRESULT_ID_VIDEO, { 1001, 0 }, { pixels }), out);
    kImage image = out.Find("Image 0");
    ASSERT_TRUE(kObject_Is(image, kTYPE_IMAGE));
    EXPECT_EQ(kImage_Width(image), 0u);
    EXPECT_EQ(kImage_Height(image), 0u);
}

TEST_F(HalvoHarness, CalibrationListsEveryDeviceAndLineState)
{
    ASSERT_EQ(Start("Calibration"), kOK);
    EngineOutput out;
    // State arrays pair with device ids by position: 0 reads as busy, 1 as complete, and 7 as an
    // error with its number.
    Process(MakeResult(kRESULT_ID_CALIBRATION, { 1001, 1002 },
                { MakeArray1(kTYPE_64U, { 0, 1 }), MakeArray1(kTYPE_64U, { 7 }) }),
        out);
    ASSERT_EQ(out.Labels(), std::vector<std::string> { "Attributes" });
    EXPECT_STREQ(kString_Chars(out.Find("Attributes")),
        "Device Id: 1001:\n"
        "  Line 0 status: busy\n"
        "  Line 1 status: complete\n"
        "Device Id: 1002:\n"
        "  Line 0 status: error 7\n");
}

TEST_F(HalvoHarness, DummyProducesNothing)
{
    ASSERT_EQ(Start("Dummy"), kOK);
    EngineOutput out;
    kArrayList list = kNULL;
    ASSERT_EQ(kArrayList_Construct(&list, kTYPE_RESULT, 1), kOK);
    // The Video test gets two outputs from a camera 0 result like this one, so silence here comes
    // from the mode.
    kResult result = MakeResult(kRESULT_ID_VIDEO, { 1001, 0 }, { MakePixels(2, 2) });
    kArrayList_Add(list, &result);
    EXPECT_LE(kPipeEngine_Process(engine_, list, out.Record()), 0);
    EXPECT_EQ(out.Count(), 0u);
    kData_Dispose(list);
}
