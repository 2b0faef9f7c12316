/*
 * Checks the calculations behind the 2D display's frame pacing, CPU load, axis decoration and
 * profiles. Pacing feeds a load between 0 and 1 into AdaptPeriod, which returns the next frame
 * period in microseconds, and the load comes from the difference of two samples of processor
 * counters. The decoration tests cover tick steps, margins and label overlap as plain arithmetic.
 * The profiler tests wrap an image and a profiler in Item and Profiler, request a plot, inspect
 * its contents and dispose of it.
 */
#include "display2d/Display2dViewMath.h"
#include "display2d/kCpuLoad.h"
#include "display2d/kDisplay2dDecoration.h"
#include "display2d/kDisplay2dImageItem.h"
#include "display2d/kDisplay2dProfiler.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// In order: the lowest and highest frame rate per second, then the load below which the rate rises
// and the load above which it falls.
const kDisplay2dFrameRateInfo kDefaults = { 1.0, 50.0, 0.6, 0.8 };

} // namespace

TEST(Display2dPacing, PeriodsFromIdleToFiftyAndFromBusyToOne)
{
    EXPECT_EQ(20000u, vexal::FramePeriod(50));
    EXPECT_EQ(1000000u, vexal::FramePeriod(1));
    // A rate of 0 gives a period of 0, which stands for no limit, instead of a division by zero.
    EXPECT_EQ(0u, vexal::FramePeriod(0));

    k64u period = 1000000;
    int seconds = 0;
    // Halving runs 1000000, 500000, 250000, 125000, 62500, 31250 and then 15625, which is raised
    // to the limit of 20000: six steps. The bound of 20 ends the loop if the period ever stops
    // changing.
    for (; period > 20000 && seconds < 20; ++seconds)
        period = vexal::AdaptPeriod(period, 0.1, kDefaults);
    EXPECT_EQ(20000u, period) << "idle: twice the rate each second up to 50 per second";
    EXPECT_LE(seconds, 6);
    // Growing from 20000 to 1000000 is a factor of 50, so ten steps suffice only if the period
    // grows by about 1.48 times or more per step.
    for (seconds = 0; period < 1000000 && seconds < 20; ++seconds)
        period = vexal::AdaptPeriod(period, 0.95, kDefaults);
    EXPECT_EQ(1000000u, period) << "busy: down to 1 per second";
    EXPECT_LE(seconds, 10);

    // The middle for an unset period is (20000 + 1000000) / 2 = 510000. With a maximum rate of 0
    // the shortest period is 0, so 1000 halves to 500 without being raised to a limit.
    struct Case {
        const char* name;
        k64u period;
        double load;
        kDisplay2dFrameRateInfo info;
        k64u expected;
    } cases[] = {
        { "between the thresholds: unchanged", 40000, 0.7, kDefaults, 40000 },
        { "a threshold of 0: the fastest", 400000, 0.7, { 1, 50, 0, 0.8 }, 20000 },
        { "period 0: the middle", 0, 0.7, kDefaults, 510000 },
        { "maximum rate 0: no lower limit", 1000, 0.1, { 1, 0, 0.6, 0.8 }, 500 },
        { "unreadable load (0.7) keeps it", 100000, kCPU_LOAD_UNKNOWN, kDefaults, 100000 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, vexal::AdaptPeriod(c.period, c.load, c.info)) << c.name;
}

TEST(Display2dPacing, ProcStatSamples)
{
    // Only the summary line counts: 100 + 0 + 100 + 700 + 100 = 1000, of which 700 and 100 are
    // idle and iowait, leaving 200 busy. The cpu0 line must not be added in.
    const std::string first = "cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 1 2 3 4\n";
    const vexal::CpuSample a = vexal::ParseProcStat(first);
    ASSERT_TRUE(a.valid);
    EXPECT_EQ(1000u, a.total);
    EXPECT_EQ(200u, a.busy) << "idle counts idle and iowait";
    // The total is now 1500 and the busy part 500, so the load is (500 - 200) / (1500 - 1000) =
    // 0.6. This line has fewer columns than the first and must still parse.
    const vexal::CpuSample b = vexal::ParseProcStat("cpu  400 0 100 900 100 0 0 0\n");
    EXPECT_DOUBLE_EQ(0.6, vexal::CpuLoadBetween(a, b));
    EXPECT_EQ(0, vexal::CpuLoadBetween(a, a)) << "equal totals";
    // Dividing the two negative differences would give a plausible 0.6, so the direction has to be
    // checked before the division.
    EXPECT_EQ(0, vexal::CpuLoadBetween(b, a)) << "totals going backwards";
    EXPECT_EQ(kCPU_LOAD_UNKNOWN, vexal::CpuLoadBetween(a, vexal::ParseProcStat("no cpu here")))
        << "unreadable";

    kCpuLoad missing = nullptr;
    // A file that can't be read is not an error for the caller. Construct and Update both return
    // kOK, and only the load tells that nothing was measured.
    ASSERT_EQ(kOK, kCpuLoad_Construct(&missing, "/nonexistent/stat"));
    k64f load = 0;
    ASSERT_EQ(kOK, kCpuLoad_Update(missing, &load));
    EXPECT_EQ(kCPU_LOAD_UNKNOWN, load);
    kCpuLoad_Destroy(missing);

    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the X
    // characters.
    char path[] = "/tmp/vexal-stat-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* file = fdopen(fd, "w");
    std::fputs(first.c_str(), file);
    // Closing flushes the text to the file, which has to happen before the load reader opens it.
    // It also closes the descriptor that fdopen took over.
    std::fclose(file);
    kCpuLoad fixture = nullptr;
    ASSERT_EQ(kOK, kCpuLoad_Construct(&fixture, path));
    ASSERT_EQ(kOK, kCpuLoad_Update(fixture, &load));
    EXPECT_EQ(0, load) << "the file did not change";
    kCpuLoad_Destroy(fixture);
    std::remove(path);
}

TEST(Display2dDecoration, TickStepsAndBoundedTicks)
{
    // The ordinary extents get between five and ten steps, for example 37 / 5 = 7.4 and 2.5 / 0.5
    // = 5. An extent of 0 falls back to a step of 2, and a tiny one stops at 1e-7.
    struct Case {
        double extent, step;
    } cases[] = { { 0, 2 }, { 100, 10 }, { 1, 0.1 }, { 37, 5 }, { 7, 1 }, { 2.5, 0.5 }, { 1e-12, 1e-7 } };
    for (const Case& c : cases)
        EXPECT_NEAR(c.step, vexal::TickStep(c.extent), c.step * 1e-6) << c.extent;

    // A world at x = 16,777,216 with width 1, where adding a step to a float changes nothing.
    const double step = vexal::TickStep(1) / 5;
    const std::vector<double> ticks = vexal::TickValues(16777216.0, 16777217.0, step, true);
    EXPECT_LE(ticks.size(), 1000u);
    EXPECT_GE(ticks.size(), 40u);
    // A step of 1e-6 would ask for a million ticks. With 1e-12 the tick index is about 1.7e19,
    // past the point where a double can count single steps, so the series ends at once.
    EXPECT_EQ(1000u, vexal::TickValues(16777216.0, 16777217.0, 1e-6, true).size()) << "capped";
    EXPECT_LE(vexal::TickValues(16777216.0, 16777217.0, 1e-12, true).size(), 1u)
        << "an index beyond 2^53 stops";
    EXPECT_TRUE(vexal::TickValues(0, 10, 0, false).empty());
    EXPECT_TRUE(vexal::TickValues(0, 10, -1, false).empty());
    EXPECT_TRUE(vexal::TickValues(0, 10, NAN, false).empty());
    EXPECT_EQ(6u, vexal::TickValues(0, 10, 2, false).size()) << "0, 2, .. 10";
    EXPECT_EQ(5u, vexal::TickValues(0, 10, 2, true).size()) << "below the end only";
}

TEST(Display2dDecoration, LayoutAndLabelSpans)
{
    const kRect32s area = { 0, 0, 400, 300 };
    const vexal::DecorationLayout bare = vexal::LayOut(area, false, false, 20, 50, 30);
    EXPECT_EQ(0, std::memcmp(&area, &bare.plot, sizeof(area))) << "titles and axes off: the whole canvas";
    // The plot starts at 70, 50 and measures 322 x 230, which leaves 400 - 392 = 8 on the right
    // and 300 - 280 = 20 on the far side vertically.
    const vexal::DecorationLayout full = vexal::LayOut(area, true, true, 20, 50, 30);
    EXPECT_EQ(20 + 50, full.plot.x);
    EXPECT_EQ(20 + 30, full.plot.y);
    EXPECT_EQ(400 - 28 - 50, full.plot.width);
    EXPECT_EQ(300 - 40 - 30, full.plot.height);

    // Spans are given as start and length, so these are 10 to 15 and 12 to 22, which share 12 to
    // 15.
    EXPECT_TRUE(vexal::SpansOverlap(10, 5, 12, 10));
    EXPECT_TRUE(vexal::SpansOverlap(10, 20, 12, 2)) << "one inside the other";
    EXPECT_FALSE(vexal::SpansOverlap(0, 5, 6, 5));
    EXPECT_TRUE(vexal::SpanInside(0, 100, 10, 20));
    EXPECT_FALSE(vexal::SpanInside(0, 100, 90, 10)) << "ending on the far edge is outside";
    EXPECT_FALSE(vexal::SpanInside(0, 100, -1, 10));
}

namespace {

// An image item with a chosen place in the world. It uses EXPECT because a fatal ASSERT returns
// from the function, which a constructor does not allow.
struct Item {
    kDisplay2dImageItem item = nullptr;
    Item(const kDisplay2dImageInfo& info, kRect32f rect)
    {
        const kDisplay2dImageParams params = { 0, 0, rect, kDISPLAY2D_AUTO_RANGE, kDISPLAY2D_AUTO_RANGE };
        EXPECT_EQ(kOK, kDisplay2dImageItem_Construct(&item, &info, &params));
    }
    ~Item() { kDisplay2dImageItem_Destroy(item); }
};

struct Profiler {
    kDisplay2dProfiler p = nullptr;
    Profiler() { kDisplay2dProfiler_Construct(&p); }
    ~Profiler() { kDisplay2dProfiler_Destroy(p); }
};

// Collects the labels in plot order, so a comparison checks the number and the order of the lines
// as well as their names.
std::vector<std::string> lineNames(kPlot plot)
{
    std::vector<std::string> names;
    for (kSize i = 0; i < kPlot_Count(plot); ++i)
        names.push_back(kData_Label(kPlot_At(plot, i)));
    return names;
}

} // namespace

TEST(Display2dProfiler, ValueTexts)
{
    Profiler profiler;
    struct Case {
        kType type;
        std::vector<k8u> bytes;
        const char* text;
    };
    // Copies the raw memory of a value, so that pixels of different types fit into one table.
    auto bytes = [](const auto& v) {
        std::vector<k8u> b(sizeof(v));
        std::memcpy(b.data(), &v, sizeof(v));
        return b;
    };
    // The largest unsigned value of 16 and 32 bits is the null, and one less is still a number.
    // The 64-bit case ends in 614, which a detour through double would round to 616. Colour
    // channels are printed in the reverse of their order in memory.
    const Case cases[] = {
        { kTYPE_8U, bytes(k8u(200)), "200" },
        { kTYPE_8S, bytes(k8s(-5)), "-5" },
        { kTYPE_16U, bytes(k16u(0xFFFF)), "NaN" },
        { kTYPE_16U, bytes(k16u(4100)), "4100" },
        { kTYPE_32U, bytes(k32u(4294967294u)), "4294967294" },
        { kTYPE_32U, bytes(k32u(4294967295u)), "NaN" },
        { kTYPE_64U, bytes(k64u(18446744073709551614ull)), "18446744073709551614" },
        { kTYPE_64S, bytes(k64s(-9000000000ll)), "-9000000000" },
        { kTYPE_32F, bytes(k32F_NULL), "NaN" },
        { kTYPE_64F, bytes(2.5), "2.5" },
        { kTYPE_ARGB, bytes(kArgb { 1, 2, 3, 4 }), "(4,3,2,1)" },
        { kTYPE_RGB, bytes(kRgb { 1, 2, 3, 0 }), "(3,2,1)" },
    };
    for (const Case& c : cases) {
        // Starts with other text, so a call that returns kOK without writing is noticed.
        char text[64] = "x";
        ASSERT_EQ(
            kOK, kDisplay2dProfiler_FormatValue(profiler.p, c.type, c.bytes.data(), text, sizeof(text)));
        EXPECT_STREQ(c.text, text) << c.type;
    }
    char text[8];
    EXPECT_EQ(
        kERROR_NOTIMPL, kDisplay2dProfiler_FormatValue(profiler.p, kTYPE_POINT32F, "12345678", text, 8));
}

TEST(Display2dProfiler, LineProfilesPerChannelWithGapsAtNulls)
{
    Profiler profiler;
    std::vector<k16u> pixels = { 10, 20, 0xFFFF, 40, 50, 60, 70, 80 }; // 4 x 2
    const kDisplay2dImageInfo info = { 4, 2, kTYPE_16U, 8, 0, pixels.data() };
    Item grey(info, { 0, 0, 4, -2 });
    kPlot row = nullptr;
    // The position is in pixels of the image and not in its world rectangle, whose height is
    // negative here: 1.5, 0.5 is column 1 of row 0.
    ASSERT_EQ(kOK, kDisplay2dProfiler_XProfile(profiler.p, grey.item, 1.5, 0.5, &row));
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(std::vector<std::string> { "Value" }, lineNames(row));
    EXPECT_STREQ("Column vs Value", kPlot_Title(row));
    const void* line = nullptr;
    // The plot item may hold other graphics besides the line, so the line is found by its kind and
    // not by a fixed index.
    for (kSize i = 0; i < kGraphic_Count(kPlot_At(row, 0)); ++i)
        if (kGraphicItem_Kind(kGraphic_At(kPlot_At(row, 0), i)) == kGRAPHIC_POLYLINES_32F)
            line = kGraphic_At(kPlot_At(row, 0), i);
    ASSERT_NE(nullptr, line);
    const auto* points = static_cast<const kPoint32f*>(kGraphicShapes_Data(line));
    EXPECT_EQ(20, points[1].y);
    EXPECT_EQ(k32F_NULL, points[2].y) << "a null leaves a gap";
    kData_Dispose(row);

    kPlot outside = nullptr;
    // Columns run from 0 to 3, so 4.0 is already outside. That is reported as kOK with no plot,
    // which callers must check before using or disposing of it.
    ASSERT_EQ(kOK, kDisplay2dProfiler_YProfile(profiler.p, grey.item, 4.0, 0.5, &outside));
    EXPECT_EQ(nullptr, outside) << "one pixel beyond the image";

    std::vector<kArgb> colours(4, kArgb { 1, 2, 3, 4 });
    const kDisplay2dImageInfo colourInfo = { 2, 2, kTYPE_ARGB, 8, 0, colours.data() };
    Item colour(colourInfo, { 0, 0, 2, 2 });
    kPlot column = nullptr;
    ASSERT_EQ(kOK, kDisplay2dProfiler_YProfile(profiler.p, colour.item, 0.5, 0.5, &column));
    // The extra brackets keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<std::string> { "Red", "Green", "Blue", "Alpha" }), lineNames(column));
    EXPECT_STREQ("Row", kPlot_XTitle(column));
    kData_Dispose(column);

    std::vector<k16u> flat(4, 9);
    const kDisplay2dImageInfo flatInfo = { 4, 1, kTYPE_16U, 8, 0, flat.data() };
    Item equal(flatInfo, { 0, 0, 4, 1 });
    kPlot spanOne = nullptr;
    ASSERT_EQ(kOK, kDisplay2dProfiler_XProfile(profiler.p, equal.item, 0.5, 0.5, &spanOne));
    // Equal values would give the plot no height, so a span of 1 is used, and the margin adds a
    // tenth of it: 1.1.
    EXPECT_NEAR(1.1, kPlot_World(spanOne).height, 1e-6) << "a value span of 1";
    kData_Dispose(spanOne);
}

TEST(Display2dProfiler, AreaProfilesClipAtTheEdges)
{
    Profiler profiler;
    std::vector<k8u> pixels(5 * 20);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<k8u>(i);
    const kDisplay2dImageInfo info = { 5, 20, kTYPE_8U, 5, 0, pixels.data() };
    Item item(info, { 0, 0, 5, 20 });
    kPlot area = nullptr;
    // Row 19 is the last of 20. Seven rows centred on it would be 16 to 22, so the area is moved
    // back to rows 13 to 19 and keeps its full height. The -1 gives the plot its negative height.
    ASSERT_EQ(kOK, kDisplay2dProfiler_XYProfile(profiler.p, item.item, 0.5, 19.5, 1, -1, &area));
    ASSERT_NE(nullptr, area);
    kImage image = kPlot_At(area, 0);
    EXPECT_EQ(5u, kImage_Width(image)) << "as wide as a narrow image";
    EXPECT_EQ(7u, kImage_Height(image));
    const kRect32f world = kPlot_World(area);
    EXPECT_FLOAT_EQ(13, world.y) << "a point in the last rows: the area ends at the last row";
    EXPECT_FLOAT_EQ(-7, world.height) << "the main view's axis direction";
    EXPECT_EQ(7u * 5u + 2u, kGraphic_Count(kPlot_At(area, 1))) << "a font, a brush and one value per pixel";
    kData_Dispose(area);
}
