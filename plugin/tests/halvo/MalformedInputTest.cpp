/*
 * Feeds the Video, Calibration and Free modes objects of the wrong type, shape or number and
 * expects them to be dropped: no output, but no error status either. One table holds the cases,
 * with a well-formed control for each mode to show that the mode would have sent something. The
 * test runs a full start, process and stop for a case, so nothing carries over to the next one.
 */
#include "HalvoHarness.h"
#include "RunConfig.h"
#include "SensorGroupSettings.h"

#include <functional>

namespace {

// The values are not filled in; the cases that use it depend on the type and the lengths alone.
kArray3 MakeArray3(kType type, kSize a, kSize b, kSize c)
{
    kArray3 array = kNULL;
    EXPECT_EQ(kArray3_Construct(&array, type, a, b, c), kOK);
    return array;
}

// A well-formed stamp record, for cases in which something else is wrong.
kArray1 GoodStamp(k64u frame)
{
    return MakeStampRecord(kStamp { frame, 0, 0, 0, 0 });
}

// An object of the library that is not a result at all.
kString MakeString(const char* text)
{
    kString str = kNULL;
    EXPECT_EQ(kString_Construct(&str, text), kOK);
    return str;
}

} // namespace

// Sensor 1001 is active, so a well-formed Free result of it would be shown.
class MalformedInputTest : public HalvoHarness {
protected:
    // One group with one enabled sensor, so a single good Free result is enough to give output.
    void SetUp() override
    {
        HalvoHarness::SetUp();
        SensorGroupSettings* settings = nullptr;
        ASSERT_EQ(SensorGroupSettings_CreateDefault(&settings, 1, 1), kOK);
        SensorSettings* sensor = SensorGroup_SensorAt(SensorGroupSettings_GroupAt(settings, 0), 0);
        SensorSettings_SetSerialNumber(sensor, 1001);
        SensorSettings_SetEnabled(sensor, 1);
        ASSERT_EQ(RunConfig_Create(&config_, settings, kRUN_CONFIG_ALL, 0), kOK);
        SensorGroupSettings_Destroy(settings);
        SetUserData(config_);
    }
    // The run configuration outlives the engine that was using it.
    void TearDown() override
    {
        HalvoHarness::TearDown();
        engine_ = kNULL;
        RunConfig_Destroy(config_);
    }
    RunConfig* config_ = nullptr;
};

TEST_F(MalformedInputTest, ResultsOfUnexpectedShapeAreDroppedWithoutOutput)
{
    struct Case {
        const char* what;
        const char* mode;
        // A function and not ready-made objects, because Process disposes of its inputs. They are
        // built only when their case runs.
        std::function<std::vector<kObject>()> inputs;
        bool shown; // the well-formed controls
    };
    const Case cases[] = {
        { "video control", "Video",
            [] {
                // The accepted shape: id 0 and one two-dimensional array of bytes. The Video cases
                // below vary the items, the id or the number of results.
                return std::vector<kObject> { MakeResult(0, { 1001, 0 }, { MakePixels(4, 2) }) };
            },
            true },
        { "video without items", "Video",
            [] {
                return std::vector<kObject> { MakeResult(0, { 1001, 0 }, {}) };
            },
            false },
        { "video null item", "Video",
            [] {
                return std::vector<kObject> { MakeResult(0, { 1001, 0 }, { kNULL }) };
            },
            false },
        { "video pixels in a kArray1", "Video",
            [] {
                // Byte values as in the control, but in one dimension, so there is no width and
                // height to read.
                return std::vector<kObject> { MakeResult(
                    0, { 1001, 0 }, { MakeArray1(kTYPE_8U, { 1, 2, 3 }) }) };
            },
            false },
        { "video 16-bit pixels", "Video",
            [] {
                // The right kind of array with two bytes per pixel.
                return std::vector<kObject> { MakeResult(0, { 1001, 1 }, { MakePixels(4, 4, kTYPE_16U) }) };
            },
            false },
        { "video result of another id", "Video",
            [] {
                // The content matches the control; only the id differs.
                return std::vector<kObject> { MakeResult(1, { 1001, 0 }, { MakePixels(4, 2) }) };
            },
            false },
        { "two video results in one call", "Video",
            [] {
                // The first result equals the control and would be shown alone. Two in one call
                // give nothing, not even the first.
                return std::vector<kObject> { MakeResult(0, { 1001, 0 }, { MakePixels(4, 2) }),
                    MakeResult(0, { 1001, 1 }, { MakePixels(4, 2) }) };
            },
            false },
        { "no input at all", "Video", [] { return std::vector<kObject> {}; }, false },
        { "a string instead of a result", "Video", [] { return std::vector<kObject> { MakeString("x") }; },
            false },

        { "calibration control", "Calibration",
            [] { return std::vector<kObject> { MakeResult(3, { 1001 }, { MakeArray1(kTYPE_64U, { 1 }) }) }; },
            true },
        { "calibration states in a kArray2", "Calibration",
            [] { return std::vector<kObject> { MakeResult(3, { 1001 }, { MakePixels(2, 2) }) }; }, false },
        { "calibration 32-bit states", "Calibration",
            [] {
                // The control has 64-bit states, so elements half that size must not be read as
                // such.
                return std::vector<kObject> { MakeResult(3, { 1001 }, { MakeArray1(kTYPE_32U, { 1, 0 }) }) };
            },
            false },
        { "calibration null item", "Calibration",
            [] { return std::vector<kObject> { MakeResult(3, { 1001 }, { kNULL }) }; }, false },
        { "calibration with fewer ids than devices", "Calibration",
            [] {
                // The second item has no attribute to name its device. The whole result is
                // dropped, including the first item, which does have one.
                return std::vector<kObject> { MakeResult(
                    3, { 1001 }, { MakeArray1(kTYPE_64U, { 1 }), MakeArray1(kTYPE_64U, { 0 }) }) };
            },
            false },
        { "a string in calibration", "Calibration", [] { return std::vector<kObject> { MakeString("x") }; },
            false },

        { "free control", "Free", [] { return std::vector<kObject> { MakeFreeResult(1001, 1) }; }, true },
        { "free without items", "Free", [] { return std::vector<kObject> { MakeResult(1, { 1001 }, {}) }; },
            false },
        { "free stamp without profile", "Free",
            [] { return std::vector<kObject> { MakeResult(1, { 1001 }, { GoodStamp(1) }) }; }, false },
        { "free null items", "Free",
            [] {
                // The number of items is right for one batch, so counting them is not enough to
                // notice this.
                return std::vector<kObject> { MakeResult(1, { 1001 }, { kNULL, kNULL }) };
            },
            false },
        { "free stamp of three words", "Free",
            [] {
                // One word short of the four-word stamp that FreeModeTest shows to be accepted.
                return std::vector<kObject> { MakeResult(
                    1, { 1001 }, { MakeArray1(kTYPE_64S, { 1, 2, 3 }), MakeProfile({ { { 1, 1 } } }) }) };
            },
            false },
        { "free stamp of 32 bytes", "Free",
            [] {
                // 32 single bytes take as much room as four 64-bit words, so a check of the total
                // size alone would let this through.
                return std::vector<kObject> { MakeResult(1, { 1001 },
                    { MakeArray1(kTYPE_8U, std::vector<k64u>(32, 1)), MakeProfile({ { { 1, 1 } } }) }) };
            },
            false },
        { "free empty stamp record array", "Free",
            [] {
                // The element type is right, but there is no record to take a frame from.
                return std::vector<kObject> { MakeResult(
                    1, { 1001 }, { MakeArray1(kTYPE_STAMP, {}), MakeProfile({ { { 1, 1 } } }) }) };
            },
            false },
        { "free profile of 32-bit values", "Free",
            [] {
                // The lengths 1 x 4 x 2 are those of a valid profile; the elements are twice as
                // wide as they should be.
                return std::vector<kObject> { MakeResult(
                    1, { 1001 }, { GoodStamp(1), MakeArray3(kTYPE_32S, 1, 4, 2) }) };
            },
            false },
        { "free profile without z", "Free",
            [] {
                // The last dimension has room for x only, so reading index 1 for z would leave the
                // point.
                return std::vector<kObject> { MakeResult(
                    1, { 1001 }, { GoodStamp(1), MakeArray3(kTYPE_16S, 1, 4, 1) }) };
            },
            false },
        { "free profile in a kArray2", "Free",
            [] {
                // The right element type, but without the dimension that holds x and z.
                return std::vector<kObject> { MakeResult(
                    1, { 1001 }, { GoodStamp(1), MakePixels(2, 2, kTYPE_16S) }) };
            },
            false },
        { "free second batch with a short stamp", "Free",
            [] {
                // The first batch is complete and the second has a stamp of a single word. No part
                // of the result may be shown, so the batches have to be checked before anything is
                // sent.
                return std::vector<kObject> { MakeResult(1, { 1001 },
                    { GoodStamp(1), MakeProfile({ { { 1, 1 } } }), MakeArray1(kTYPE_64S, { 2 }),
                        MakeProfile({ { { 1, 1 } } }) }) };
            },
            false },
        { "a string in free", "Free", [] { return std::vector<kObject> { MakeString("x") }; }, false },
    };
    // The Free control sends frame 1, which needs no page request because the mode has just been
    // started for its case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Start(c.mode), kOK);
        EngineOutput out;
        Process(c.inputs(), out);
        // Checks only whether something was sent. What a good result looks like is left to the
        // tests of the modes.
        EXPECT_EQ(out.Count() > 0, c.shown);
        // A stop that fails ends the test, as the next case could not start from a known state.
        ASSERT_EQ(Stop(), kOK);
    }
}
