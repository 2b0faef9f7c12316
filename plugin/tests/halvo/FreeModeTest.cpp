/*
 * Checks what the Free mode sends for a stream of results: a plot for a sensor's profile, and a
 * Properties text once the active sensors have reported. StartWith parks a run configuration and
 * starts the mode, then results go in through Feed or Process. After the first frame, a later one
 * is shown only if the page has requested it through RunConfig_RequestNext and it directly follows
 * the last frame. The mode therefore carries state from call to call, and the order of the calls
 * in a test matters.
 */
#include "FreeMode.h"

#include "HalvoHarness.h"
#include "RunConfig.h"
#include "SensorGroupSettings.h"

#include <string>

namespace {

// What StartWith writes into one sensor; enabled 0 makes it an inactive one.
struct SensorSetup {
    k32u serial;
    k32u enabled;
};

// The Properties text expected for one sensor fed by MakeFreeResult. The resolutions, the null
// value and the formulas repeat those of that helper and must change with it: frame 2 gives
// timestamp 20000 and position 40.
std::string sensorText(k64s device, k64u frame)
{
    return "Device Id: " + std::to_string(device)
        + "\nX Resolution (micron): 50\nY Resolution (micron): 100\nZ Resolution (micron): 25\nNullRange: "
          "-32768\n"
        + "Batch 0:\n  Frame Index: " + std::to_string(frame) + "\n  Timestamp: "
        + std::to_string(frame * 10000) + "\n  Position: " + std::to_string(20 * frame) + "\n  Inputs: 5\n\n";
}

const std::vector<std::string> kNothing;

} // namespace

class FreeModeTest : public HalvoHarness {
protected:
    // The engine is destroyed before the run configuration that the mode was started with.
    // Clearing engine_ leaves no stale handle behind.
    void TearDown() override
    {
        HalvoHarness::TearDown();
        engine_ = kNULL;
        RunConfig_Destroy(config_);
    }

    // One group of the given sensors, parked as the page would park it, and the mode started.
    void StartWith(const std::vector<SensorSetup>& sensors, int mode = kRUN_CONFIG_ALL, k32u selector = 0)
    {
        SensorGroupSettings* settings = nullptr;
        ASSERT_EQ(SensorGroupSettings_CreateDefault(&settings, 1, sensors.size()), kOK);
        SensorGroup* group = SensorGroupSettings_GroupAt(settings, 0);
        for (kSize i = 0; i < sensors.size(); ++i) {
            SensorSettings_SetSerialNumber(SensorGroup_SensorAt(group, i), sensors[i].serial);
            SensorSettings_SetEnabled(SensorGroup_SensorAt(group, i), sensors[i].enabled);
        }
        // Serials and enabled flags are filled in before this call, since the run configuration is
        // made from these settings and they are released right after it.
        ASSERT_EQ(RunConfig_Create(&config_, settings, mode, selector), kOK);
        SensorGroupSettings_Destroy(settings);
        // Has to come before the start, which fails when no run configuration is parked.
        SetUserData(config_);
        ASSERT_EQ(Start("Free"), kOK);
    }

    // Returns labels only, because the output and its objects are disposed of on return. A test
    // that looks into an object keeps its own EngineOutput.
    std::vector<std::string> Feed(kResult result)
    {
        EngineOutput out;
        Process(result, out);
        return out.Labels();
    }

    RunConfig* config_ = nullptr;
};

TEST_F(FreeModeTest, PropertiesFollowOnceEveryActiveSensorReportedTheFrame)
{
    // Sensor 1003 is disabled, so the Properties wait for 1001 and 1002 only.
    StartWith({ { 1001, 1 }, { 1002, 1 }, { 1003, 0 } });
    EXPECT_EQ(Feed(MakeFreeResult(1001, 1)), std::vector<std::string> { "S/N1001 Prof." });

    EngineOutput out;
    Process(MakeFreeResult(1002, 1), out);
    // The result that completes the frame brings the Properties ahead of its own plot.
    ASSERT_EQ(out.Labels(), (std::vector<std::string> { "Properties", "S/N1002 Prof." }));
    EXPECT_EQ(kString_Chars(out.Find("Properties")), sensorText(1001, 1) + sensorText(1002, 1));

    // The collection starts afresh.
    EXPECT_EQ(Feed(MakeFreeResult(1001, 1)), std::vector<std::string> { "S/N1001 Prof." });
}

TEST_F(FreeModeTest, FramesFollowThePagesRequests)
{
    StartWith({ { 1001, 1 } });
    const std::vector<std::string> shown { "Properties", "S/N1001 Prof." };
    EXPECT_EQ(Feed(MakeFreeResult(1001, 1)), shown);
    // Frame 1 needed no request, but frames 2 and 3 do. They still count as seen, which is why
    // frame 4 can be shown below as the direct successor of 3.
    EXPECT_EQ(Feed(MakeFreeResult(1001, 2)), kNothing);
    EXPECT_EQ(Feed(MakeFreeResult(1001, 3)), kNothing);
    RunConfig_RequestNext(config_);
    RunConfig_RequestNext(config_);
    EXPECT_EQ(Feed(MakeFreeResult(1001, 4)), shown);
    // Both requests were one; the next frame waits for another.
    EXPECT_EQ(Feed(MakeFreeResult(1001, 5)), kNothing);
    // After a jump the request is used up by the first frame, and the next request shows the one after.
    RunConfig_RequestNext(config_);
    // Frame 6 was due after 5. Frame 9 uses up the request without being shown but becomes the
    // last frame, so 10 is the next one due.
    EXPECT_EQ(Feed(MakeFreeResult(1001, 9)), kNothing);
    RunConfig_RequestNext(config_);
    EXPECT_EQ(Feed(MakeFreeResult(1001, 10)), shown);
}

TEST_F(FreeModeTest, InactiveSensorsAdvanceTheFrameAndUnknownDevicesDoNot)
{
    StartWith({ { 1001, 1 }, { 1003, 0 } });
    // Frame 1 of a disabled sensor is the expected one: nothing is sent, but it becomes the last frame.
    EXPECT_EQ(Feed(MakeFreeResult(1003, 1)), kNothing);
    RunConfig_RequestNext(config_);
    // With 1003 disabled, 1001 is the only active sensor and completes the frame alone.
    EXPECT_EQ(Feed(MakeFreeResult(1001, 2)), (std::vector<std::string> { "Properties", "S/N1001 Prof." }));

    // A device outside the configuration takes the request but leaves the last frame at 2, so the
    // next request expects frame 3 again and frame 4 is not shown.
    RunConfig_RequestNext(config_);
    EXPECT_EQ(Feed(MakeFreeResult(9999, 3)), kNothing);
    RunConfig_RequestNext(config_);
    EXPECT_EQ(Feed(MakeFreeResult(1001, 4)), kNothing);
    RunConfig_RequestNext(config_);
    // Frame 4 was not shown, yet it became the last frame, so 5 is now the one due.
    EXPECT_EQ(Feed(MakeFreeResult(1001, 5)), (std::vector<std::string> { "Properties", "S/N1001 Prof." }));
}

TEST_F(FreeModeTest, SensorsOutsideTheSelectionSendNothing)
{
    // Both sensors are enabled, but the selection leaves only 1002 active. Frame 1 of 1001 sends
    // nothing and still advances the frame, so 1002 continues with frame 2 after a request, and
    // its Properties do not wait for 1001.
    StartWith({ { 1001, 1 }, { 1002, 1 } }, kRUN_CONFIG_SENSOR, 1002);
    EXPECT_EQ(Feed(MakeFreeResult(1001, 1)), kNothing);
    RunConfig_RequestNext(config_);
    EXPECT_EQ(Feed(MakeFreeResult(1002, 2)), (std::vector<std::string> { "Properties", "S/N1002 Prof." }));
}

TEST_F(FreeModeTest, PlotSkipsNullPointsAndLinesWithoutPoints)
{
    StartWith({ { 1001, 1 } });
    const k16s N = k16S_NULL;
    EngineOutput out;
    Process(MakeFreeResult(1001, 1,
                {
                    { { 100, 200 }, { N, 5 }, { 7, N }, { -40, 60 } },
                    { { N, N }, { N, 1 }, { 1, N }, { N, N } },
                    { { N, N }, { N, N }, { 20, -20 }, { N, N } },
                }),
        out);
    kPlot plot = out.Find("S/N1001 Prof.");
    ASSERT_TRUE(kObject_Is(plot, kTYPE_PLOT));
    EXPECT_STREQ(kPlot_Title(plot), "Ranges");
    EXPECT_STREQ(kPlot_XTitle(plot), "X(mm)");
    EXPECT_STREQ(kPlot_YTitle(plot), "Z(mm)");
    const kRect32f world = kPlot_World(plot);
    EXPECT_EQ(world.x, -500.0f);
    EXPECT_EQ(world.y, -500.0f);
    EXPECT_EQ(world.width, 1000.0f);
    EXPECT_EQ(world.height, 1000.0f);

    struct Line {
        std::string label;
        kColor color;
        std::vector<kPoint32f> points;
    };
    const Line expected[] = {
        { "Line 0", kFREE_LINE_COLORS[0], { { 5.0f, 10.0f }, { -2.0f, 3.0f } } },
        { "Line 2", kFREE_LINE_COLORS[2], { { 1.0f, -1.0f } } },
    };
    ASSERT_EQ(kPlot_Count(plot), 2u);
    for (kSize i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].label);
        kGraphic graphic = kPlot_At(plot, i);
        ASSERT_TRUE(kObject_Is(graphic, kTYPE_GRAPHIC));
        EXPECT_EQ(kData_Label(graphic), expected[i].label);
        const kGraphicPoints* points = nullptr;
        const kGraphicPen* pen = nullptr;
        const kGraphicMarker* marker = nullptr;
        std::vector<kColor> brushes;
        // Records are sorted by kind, so their order inside the graphic is not checked. Brushes
        // are collected in a list because more than one is expected.
        for (kSize r = 0; r < kGraphic_Count(graphic); ++r) {
            const void* record = kGraphic_At(graphic, r);
            switch (kGraphicItem_Kind(record)) {
            case kGRAPHIC_BRUSH:
                brushes.push_back(static_cast<const kGraphicBrush*>(record)->color);
                break;
            case kGRAPHIC_PEN:
                pen = static_cast<const kGraphicPen*>(record);
                break;
            case kGRAPHIC_MARKER:
                marker = static_cast<const kGraphicMarker*>(record);
                break;
            case kGRAPHIC_POINTS_32F:
                points = static_cast<const kGraphicPoints*>(record);
                break;
            }
        }
        // Exactly two brushes, both in the colour of the line.
        EXPECT_EQ(brushes, (std::vector<kColor> { expected[i].color, expected[i].color }));
        ASSERT_NE(pen, nullptr);
        EXPECT_EQ(pen->width, 1.0f);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->shape, kMARKER_CIRCLE);
        EXPECT_EQ(marker->size, 6.0f);
        ASSERT_NE(points, nullptr);
        // The points name their pen and marker by id, so the ids must match the records found in
        // the same graphic.
        EXPECT_EQ(points->pen, pen->id);
        EXPECT_EQ(points->marker, marker->id);
        // Checked before the loop below, which would otherwise read beyond the data.
        ASSERT_EQ(static_cast<kSize>(points->count), expected[i].points.size());
        const auto* data = static_cast<const kPoint32f*>(kGraphicPoints_Data(points));
        for (kSize p = 0; p < expected[i].points.size(); ++p) {
            EXPECT_FLOAT_EQ(data[p].x, expected[i].points[p].x);
            EXPECT_FLOAT_EQ(data[p].y, expected[i].points[p].y);
        }
    }
}

TEST_F(FreeModeTest, AProfileWithoutValidPointsStillSendsAnEmptyPlot)
{
    StartWith({ { 1001, 1 } });
    EngineOutput out;
    // Each of the two points has one valid half, which is not enough to be drawn. The plot must
    // still come, with its title but without graphics.
    Process(MakeFreeResult(1001, 1, { { { k16S_NULL, 0 }, { 0, k16S_NULL } } }), out);
    kPlot plot = out.Find("S/N1001 Prof.");
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(kPlot_Count(plot), 0u);
    EXPECT_STREQ(kPlot_Title(plot), "Ranges");
}

// An empty profile may announce any length along its other dimensions (0 x 2^28 x 2 is 150
// bytes on the wire): nothing is sized from it.
TEST_F(FreeModeTest, AnEmptyProfileSizesNothing)
{
    StartWith({ { 1001, 1 } });
    // The middle length is huge in the first shape and zero in the second. With no lines there are
    // no points in either, so both must give the same empty plot.
    const kSize shapes[][3] = { { 0, kSize(1) << 28, 2 }, { 0, 0, 2 } };
    for (const auto& shape : shapes) {
        // Built by hand because MakeProfile turns an empty list into 0 x 0 x 2 and cannot give the
        // other shape.
        kArray3 profile = kNULL;
        ASSERT_EQ(kArray3_Construct(&profile, kTYPE_16S, shape[0], shape[1], shape[2]), kOK);
        kStamp stamp { 1, 10000, 20, 25, 5 };
        EngineOutput out;
        Process(
            MakeResult(kRESULT_ID_FREE, { 1001, 50, 100, 25, -32768 }, { MakeStampRecord(stamp), profile }),
            out);
        kPlot plot = out.Find("S/N1001 Prof.");
        ASSERT_NE(plot, nullptr) << shape[1];
        EXPECT_EQ(kPlot_Count(plot), 0u);
    }
}

TEST_F(FreeModeTest, PropertiesListEveryBatchWithFourWordStamps)
{
    StartWith({ { 1001, 1 } });
    // A stamp may also be four 64-bit words: frame, timestamp, position, inputs. Here 33 is
    // printed as Inputs from the fourth word, while a kStamp record carries that value in its
    // fifth field. The last stamp has no profile after it, so no Batch 2 appears.
    kResult result = MakeResult(kRESULT_ID_FREE, { 1001, 50, 100, 25, -32768 },
        { MakeArray1(kTYPE_64S, { 1, 11, 22, 33 }), MakeProfile({ { { 1, 1 } } }),
            MakeArray1(kTYPE_64S, { 2, 44, 55, 66 }), MakeProfile({ { { 1, 1 } } }),
            MakeArray1(kTYPE_64S, { 3, 0, 0, 0 }) });
    EngineOutput out;
    Process(result, out);
    EXPECT_EQ(std::string(kString_Chars(out.Find("Properties"))),
        "Device Id: 1001\nX Resolution (micron): 50\nY Resolution (micron): 100\nZ Resolution (micron): 25\n"
        "NullRange: -32768\n"
        "Batch 0:\n  Frame Index: 1\n  Timestamp: 11\n  Position: 22\n  Inputs: 33\n\n"
        "Batch 1:\n  Frame Index: 2\n  Timestamp: 44\n  Position: 55\n  Inputs: 66\n\n");
}

TEST_F(FreeModeTest, LabelCarriesSerialsOfAnyLength)
{
    // 4000000000 is above the signed 32-bit limit of 2147483647 but fits k32u, so a signed
    // conversion on the way to the label would show here.
    StartWith({ { 4000000000u, 1 } });
    EXPECT_EQ(Feed(MakeFreeResult(4000000000LL, 1)),
        (std::vector<std::string> { "Properties", "S/N4000000000 Prof." }));
}

TEST_F(FreeModeTest, StartFailsWithoutARunConfiguration)
{
    // StartWith is not used, so nothing was ever parked and config_ stays null.
    SetUserData(nullptr);
    EXPECT_LE(Start("Free"), 0);
}
