// kChart against a recording kit: conversion of every item type, plots and their graphics into
// series and labels, the style override, resources looked up by kind, ownership of what it is
// given, and the public operations.
#include "ChartMenu.h"
#include "ChartModel.h"
#include "HeapCount.h"
#include "common/SampleData.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>
#include <vexal/kChart.h>

using vexal::ChartAxis;
using vexal::ChartSeriesType;

namespace {

/* The model's state plus a log of the calls whose order or presence matters. */
class RecordingKit : public vexal::ChartModel {
public:
    explicit RecordingKit(QWidget* parent)
        : window_(new QWidget(parent))
    {
    }
    // The kit deletes the window itself and so has to go before the parent widget. Qt deletes the
    // children of a destroyed widget, and window_ would then be deleted a second time.
    ~RecordingKit() override { delete window_; }
    QWidget* Window() override { return window_; }
    void Redraw() override { log.push_back("Redraw"); }
    void Invalidate() override { log.push_back("Invalidate"); }
    void DeleteCurve(int series) override
    {
        // The entry is made before the model acts and holds the number as it was passed in, so the
        // log shows the order in which the chart asked for deletions.
        log.push_back("DeleteCurve " + std::to_string(series));
        ChartModel::DeleteCurve(series);
    }
    void RemoveObject(vexal::ChartObjectId object) override
    {
        log.push_back("RemoveObject " + std::to_string(object));
        ChartModel::RemoveObject(object);
    }
    void SetLabelHAlignment(vexal::ChartObjectId label, int alignment) override
    {
        // The value is part of the entry, so a test can tell an alignment that was set to the
        // default from one that was not set at all.
        log.push_back("HAlignment " + std::to_string(alignment));
        ChartModel::SetLabelHAlignment(label, alignment);
    }
    void SetLabelVAlignment(vexal::ChartObjectId label, int alignment) override
    {
        log.push_back("VAlignment " + std::to_string(alignment));
        ChartModel::SetLabelVAlignment(label, alignment);
    }
    bool Logged(const std::string& entry) const
    {
        // Compares whole entries: "DeleteCurve" does not match "DeleteCurve 2".
        return std::find(log.begin(), log.end(), entry) != log.end();
    }

    std::vector<std::string> log;

private:
    QWidget* window_;
};

class Chart : public ::testing::Test {
protected:
    void SetUp() override
    {
        const kRect32s rect { 0, 0, 400, 300 };
        // The kit must exist once the window is created, since the tests use the pointer without
        // checking it. What creation itself logged is cleared below, so each test starts with an
        // empty log.
        ASSERT_TRUE(chart.CreateEx(0, 0, &rect, nullptr, 0));
        ASSERT_NE(kit, nullptr);
        kit->log.clear();
    }

    /* Offers `data` and lets the window take it. */
    void Show(kObject data)
    {
        // SetData leaves the work to a posted event. Sending the chart's posted events at once
        // makes the result visible when Show returns, with no event loop running. The object
        // belongs to the chart from here on, so the tests do not dispose of what they show.
        ASSERT_EQ(chart.SetData(data), kOK);
        QCoreApplication::sendPostedEvents(&chart);
    }

    // Must stay above chart: members are initialised in order of declaration, so the null set here
    // cannot overwrite the pointer that the factory stores.
    RecordingKit* kit = nullptr;
    // The chart receives the unique_ptr and owns the kit; the fixture keeps a plain pointer for
    // looking inside, valid while the chart keeps that kit.
    kChart chart { nullptr, [this](QWidget* parent) {
                      auto made = std::make_unique<RecordingKit>(parent);
                      kit = made.get();
                      return made;
                  } };
};

// ---- data builders ---------------------------------------------------------------------------

template <typename T> kArrayList ListOf(kType type, const std::vector<T>& items)
{
    // Items are added by address, and nothing checks T against the type code, so the caller must
    // pair them correctly, such as k8u with kTYPE_8U or kTYPE_BYTE. The caller also owns the list.
    kArrayList list = nullptr;
    kArrayList_Construct(&list, type, items.size());
    for (const T& item : items)
        kArrayList_Add(list, &item);
    return list;
}

std::vector<std::pair<double, double>> PointsOf(kArrayList list)
{
    std::vector<std::pair<double, double>> points;
    // The storage is read as kPoint32f without a check, so the list must have been made with that
    // type. Widening to double is exact, which lets the tests compare with ==.
    const auto* p = static_cast<const kPoint32f*>(kArrayList_Data(list));
    for (kSize i = 0; i < kArrayList_Count(list); ++i)
        points.emplace_back(p[i].x, p[i].y);
    return points;
}

std::vector<std::pair<double, double>> PointsOf(const std::vector<kPoint64f>& series)
{
    std::vector<std::pair<double, double>> points;
    for (const kPoint64f& p : series)
        points.emplace_back(p.x, p.y);
    return points;
}

/* A plot of one graphic per entry; `build` fills each. */
kPlot PlotOf(std::initializer_list<std::pair<const char*, std::function<void(kGraphic)>>> graphics)
{
    kPlot plot = nullptr;
    kPlot_Construct(&plot);
    kPlot_SetWorld(plot, 0, 0, 10, 10);
    for (const auto& [label, build] : graphics) {
        // The plot creates each graphic and keeps it; build merely fills it in through the handle,
        // before PlotOf returns.
        kGraphic g = nullptr;
        kPlot_AddGraphic(plot, label, &g);
        build(g);
    }
    return plot;
}

void Polyline(kGraphic g, std::initializer_list<kPoint32f> points, kColor color = 0xFF0000FFu)
{
    k32s pen = 0;
    kPoint32f* data = nullptr;
    // The pen is added first because the polyline refers to it by id. Its width of 3 comes back as
    // the line size of the series, and the default colour is opaque blue in alpha, red, green,
    // blue order.
    kGraphic_AddPen(g, color, 3, &pen);
    // Reserves room for the points inside the record and returns its address; the points are
    // copied in afterwards.
    kGraphic_DrawPolyline32f(g, pen, points.size(), &data);
    std::copy(points.begin(), points.end(), data);
}

void Text(kGraphic g, const char* text, k32s anchor = 0)
{
    k32s font = 0, brush = 0;
    // The fractional size 12.7 shows whether the chart truncates or rounds: the label test expects
    // 12.
    kGraphic_AddFont(g, kFONT_FAMILY_SANS, kFONT_STYLE_NORMAL, 12.7f, &font);
    kGraphic_AddSolidBrush(g, 0xFFFFFF00u, &brush);
    kGraphic_DrawString32f(g, font, brush, 1.5f, 2.5f, 0, anchor, text);
}

// ---- ConvertToPoints -------------------------------------------------------------------------

struct ConvertCase {
    const char* name;
    // Made when the table is built and destroyed by the loop once its case has run.
    kArrayList list;
    // One set of expected points for each output list: the values or centres, the sums, the spot
    // widths. Sets left out are empty and require an empty list.
    std::vector<std::pair<double, double>> points[3];
    // Null where no points come out; the label is then not checked.
    const char* label;
};

TEST(ChartConversion, EveryItemTypeGivesItsPointsAndSkipsItsNulls)
{
    const k64u all64 = ~0ull;
    // In lists of plain numbers x is the position among the values kept, so 5, null, 7 gives (0,
    // 5) and (1, 7). Signed and unsigned 8-bit lists keep their extremes. Type 182 divides in
    // whole numbers: the first record has x = 0x405 & 0x3FF = 5 and y = 100 - 25 / 10 = 98. The
    // last has (0x2000 * 8 | 0x10) / 4 = 65552 / 4 = 16388. Type 191 splits its first word: (7 <<
    // 24) | 512 gives the width 7 and the centre 512 / 256 = 2.
    const ConvertCase cases[] = {
        { "8u", ListOf<k8u>(kTYPE_8U, { 5, 255, 7 }), { { { 0, 5 }, { 1, 255 }, { 2, 7 } } }, "Values" },
        { "byte", ListOf<k8u>(kTYPE_BYTE, { 1, 2 }), { { { 0, 1 }, { 1, 2 } } }, "Values" },
        { "8s", ListOf<k8s>(kTYPE_8S, { -128, 3 }), { { { 0, -128 }, { 1, 3 } } }, "Values" },
        { "16u", ListOf<k16u>(kTYPE_16U, { 5, k16U_NULL, 7 }), { { { 0, 5 }, { 1, 7 } } }, "Values" },
        { "16s", ListOf<k16s>(kTYPE_16S, { k16S_NULL, 4 }), { { { 0, 4 } } }, "Values" },
        { "32u", ListOf<k32u>(kTYPE_32U, { k32U_NULL, 9 }), { { { 0, 9 } } }, "Values" },
        { "32s", ListOf<k32s>(kTYPE_32S, { 1, k32S_NULL, 3 }), { { { 0, 1 }, { 1, 3 } } }, "Values" },
        { "bool", ListOf<kBool>(kTYPE_BOOL, { 1, 0 }), { { { 0, 1 }, { 1, 0 } } }, "Values" },
        { "32f", ListOf<k32f>(kTYPE_32F, { k32F_NULL, 2.5f, NAN, INFINITY, 3 }), { { { 0, 2.5 }, { 1, 3 } } },
            "Values" },
        { "64u", ListOf<k64u>(kTYPE_64U, { all64, 8 }), { { { 0, 8 } } }, "Values" },
        { "64s", ListOf<k64s>(kTYPE_64S, { k64S_NULL, -8 }), { { { 0, -8 } } }, "Values" },
        // 1e300 is no float: skipped like a null.
        { "64f", ListOf<k64f>(kTYPE_64F, { k64F_NULL, 1e300, 6.5 }), { { { 0, 6.5 } } }, "Values" },
        { "point16s", ListOf<kPoint16s>(kTYPE_POINT16S, { { 1, 2 }, { k16S_NULL, 5 }, { 3, 4 } }),
            { { { 1, 2 }, { 3, 4 } } }, "Values" },
        { "point32s", ListOf<kPoint32s>(kTYPE_POINT32S, { { k32S_NULL, 1 }, { 7, 8 } }), { { { 7, 8 } } },
            "Values" },
        { "point32f", ListOf<kPoint32f>(kTYPE_POINT32F, { { 1.5f, k32F_NULL }, { 2, 3 }, { NAN, 1 } }),
            { { { 2, 3 } } }, "Values" },
        { "point64f", ListOf<kPoint64f>(kTYPE_POINT64F, { { k64F_NULL, 1 }, { 4, 5 } }), { { { 4, 5 } } },
            "Values" },
        { "181", ListOf<kSpot>(kTYPE_SPOT, { { 512, 3, 9 }, { 256, 4, 0 } }), { { { 3, 2 } } }, "Center" },
        // y = (end & 0x3FF) - (((sum & 0xE000) * 8 | wsum) / (sum & 0x1FFF)); the second has no sum,
        // the third's end has its top bit set.
        { "182",
            ListOf<kSpotSums>(kTYPE_SPOT_SUMS,
                { { 10, 25, 0x405, 100 }, { 0xE000, 5, 1, 1 }, { 10, 25, 2, 0x8064 },
                    { 0x2004, 0x10, 7, 0x3FF } }),
            { { { 5, 98 }, { 7, 1023 - 16388 } } }, "Center" },
        { "183", ListOf<kSums>(kTYPE_SUMS, { { 0, 5 }, { 4, 10 } }), { { { 1, 2.5 } } }, "Sum" },
        { "184", ListOf<kCentres>(kTYPE_CENTRES, { { 3, 4, 1 }, { 5, 6, 0 } }), { { { 3, 4 } } }, "Center" },
        { "191",
            ListOf<kSpotWidth>(kTYPE_SPOT_WIDTH, { { (7u << 24) | 512u, 2, 100 }, { 512, 3, 0x8000 | 5 } }),
            { { { 2, 2 } }, { { 2, 100 } }, { { 2, 7 } } }, "Center" },
        { "point3d", ListOf<kPoint3d32s>(kTYPE_POINT3D32S, { { 1, 2, 3 } }), {}, nullptr },
    };
    kArrayList lists[3] = {};
    for (kArrayList& l : lists)
        ASSERT_EQ(kArrayList_Construct(&l, kTYPE_POINT32F, 1000), kOK);
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same three lists serve every case, so each conversion must clear what the last one
        // left. The point3d case shows it: the type gives no points, yet the call returns kOK and
        // all three lists, filled by the case before, come out empty.
        ASSERT_EQ(kChart::ConvertToPoints(c.list, lists), kOK);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(PointsOf(lists[i]), c.points[i]) << "list " << i;
        if (c.label) {
            EXPECT_STREQ(kData_Label(lists[0]), c.label);
        }
        kObject_Destroy(c.list);
    }
    EXPECT_STREQ(kData_Label(lists[1]), "Sum");
    EXPECT_STREQ(kData_Label(lists[2]), "Spot Width");
    for (kArrayList l : lists)
        kObject_Destroy(l);
}

TEST(ChartConversion, WorldsArePaddedByATenthAndUnited)
{
    kArrayList lists[3] = {};
    for (kArrayList& l : lists)
        ASSERT_EQ(kArrayList_Construct(&l, kTYPE_POINT32F, 10), kOK);
    // A single point has no extent, so a span of 1 is used from it: 2 to 3 in x, with a tenth
    // added at either end, is 1.9 to 3.1. The empty list is treated as a point at the origin.
    const kPoint32f one { 2, 3 };
    kArrayList_Add(lists[0], &one);
    const kRect32f w = kChart::FindWorld(lists[0]);
    EXPECT_FLOAT_EQ(w.x, 1.9f);
    EXPECT_FLOAT_EQ(w.y, 2.9f);
    EXPECT_FLOAT_EQ(w.width, 1.2f);
    EXPECT_FLOAT_EQ(w.height, 1.2f);
    const kRect32f empty = kChart::FindWorld(lists[2]);
    EXPECT_FLOAT_EQ(empty.x, -0.1f);
    EXPECT_FLOAT_EQ(empty.width, 1.2f);

    // Two series, y 100..200 and 1000..5000: the plot's world covers both padded ranges.
    kArrayList_Clear(lists[0]);
    for (kPoint32f p : { kPoint32f { 0, 100 }, kPoint32f { 10, 200 } })
        kArrayList_Add(lists[0], &p);
    for (kPoint32f p : { kPoint32f { 0, 1000 }, kPoint32f { 10, 5000 } })
        kArrayList_Add(lists[1], &p);
    kPlot plot = nullptr;
    // The y ranges are padded one by one before they are united: 100 to 200 becomes 90 to 210, and
    // 1000 to 5000 becomes 600 to 5400, together 90 to 5400. The lists are read and not taken
    // over, so they are destroyed below.
    ASSERT_EQ(kChart::PlotPoints(lists, &plot), kOK);
    const kRect32f world = kPlot_World(plot);
    EXPECT_FLOAT_EQ(world.y, 90);
    EXPECT_FLOAT_EQ(world.y + world.height, 5400);
    EXPECT_FLOAT_EQ(world.x, -1);
    EXPECT_EQ(kPlot_Count(plot), 2u) << "no graphic for the empty list";
    EXPECT_EQ(kPlot_BackColor(plot), 0xFF000000u);
    kObject_Destroy(plot);
    for (kArrayList l : lists)
        kObject_Destroy(l);
}

TEST(ChartConversion, WorldsOfPointsNearTheFloatLimitsStayFinite)
{
    kArrayList lists[3] = {};
    for (kArrayList& l : lists)
        ASSERT_EQ(kArrayList_Construct(&l, kTYPE_POINT32F, 10), kOK);
    // Padded extents beyond the float range used to become infinite: x spans 3e38 (3.6e38 with
    // the padding), y 6e38.
    for (kPoint32f p : { kPoint32f { -1.5e38f, 0 }, kPoint32f { 1.5e38f, -3e38f }, kPoint32f { 0, 3e38f } })
        kArrayList_Add(lists[0], &p);
    const float inf = std::numeric_limits<float>::infinity();
    const kPoint32f infinite { inf, -inf }; // not from ConvertToPoints, which keeps finite points only
    // Must be ignored by FindWorld; counted in, it would make the extents infinite whatever the
    // finite points are.
    kArrayList_Add(lists[0], &infinite);
    const kRect32f w = kChart::FindWorld(lists[0]);
    for (float v : { w.x, w.y, w.width, w.height })
        EXPECT_TRUE(std::isfinite(v)) << v;
    EXPECT_LE(w.x, -1.5e38f) << "a span the floats can hold covers the points";
    // Added in double, because a float sum could round or overflow near the limit and hide a gap
    // at the right edge.
    EXPECT_GE(double(w.x) + w.width, 1.5e38);
    EXPECT_EQ(w.height, std::numeric_limits<float>::max()) << "a larger one is cut about its centre";
    // The y values are symmetrical about 0, so the cut range must be as well. 1e32 is small beside
    // a height of about 3.4e38.
    EXPECT_NEAR(double(w.y) + w.height / 2.0, 0, 1e32);
    kPlot plot = nullptr;
    ASSERT_EQ(kChart::PlotPoints(lists, &plot), kOK);
    const kRect32f world = kPlot_World(plot);
    for (float v : { world.x, world.y, world.width, world.height })
        EXPECT_TRUE(std::isfinite(v)) << v;
    kObject_Destroy(plot);
    for (kArrayList l : lists)
        kObject_Destroy(l);
}

// ---- through the window ----------------------------------------------------------------------

TEST_F(Chart, AnArrayOf16uWithANullGivesTwoPointsClosingUp)
{
    Show(sample::Values16u({ 5, 65535, 7 }));
    ASSERT_EQ(kit->GetCurveCount(), 1);
    EXPECT_EQ(
        PointsOf(kit->GetSeriesPoints(0)), (std::vector<std::pair<double, double>> { { 0, 5 }, { 1, 7 } }));
    EXPECT_EQ(kit->GetSeriesLabel(0), "Series 0: Values");
    EXPECT_EQ(kit->GetSeriesColor(0), QColor(255, 0, 0));
    EXPECT_EQ(kit->Series()[0].type, ChartSeriesType::Dot);
    EXPECT_EQ(kit->Series()[0].pointSize, 2);
    EXPECT_EQ(kit->Series()[0].lineSize, 1);
    // World of (0,5)-(1,7) padded by a tenth.
    EXPECT_NEAR(kit->Axis(ChartAxis::X).min, -0.1, 1e-6);
    // The values 5 and 7 span 2, a tenth of which is 0.2 above the top.
    EXPECT_NEAR(kit->Axis(ChartAxis::Y).max, 7.2, 1e-5);
    EXPECT_TRUE(kit->Logged("Invalidate"));
}

TEST_F(Chart, SpotWidthRecordsGiveThreeNamedSeriesInRedGreenAndYellowAsDots)
{
    // The words hold the centres 512 / 256 = 2 and 768 / 256 = 3, with widths 0 and 3 in the top
    // byte. The width 0 is a value and not a null, so it stays as the point (1, 0).
    Show(ListOf<kSpotWidth>(kTYPE_SPOT_WIDTH, { { 512, 1, 10 }, { (3u << 24) | 768, 2, 20 } }));
    ASSERT_EQ(kit->GetCurveCount(), 3);
    const char* names[] = { "Series 0: Center", "Series 1: Sum", "Series 2: Spot Width" };
    const QColor colors[] = { QColor(255, 0, 0), QColor(0, 128, 0), QColor(255, 255, 0) };
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(kit->GetSeriesLabel(s), names[s]);
        EXPECT_EQ(kit->GetSeriesColor(s), colors[s]);
        EXPECT_EQ(kit->Series()[s].type, ChartSeriesType::Dot);
    }
    EXPECT_EQ(
        PointsOf(kit->GetSeriesPoints(2)), (std::vector<std::pair<double, double>> { { 1, 0 }, { 2, 3 } }));
}

TEST_F(Chart, SurplusSeriesAreDeletedHighestFirst)
{
    Show(ListOf<kSpotWidth>(kTYPE_SPOT_WIDTH, { { 512, 1, 10 } }));
    ASSERT_EQ(kit->GetCurveCount(), 3);
    // Drops the entries of the first Show, so the deletions found below come from the change from
    // three series to one.
    kit->log.clear();
    Show(sample::Values16u({ 1, 2 }));
    EXPECT_EQ(kit->GetCurveCount(), 1);
    // Working down from the highest number means that no deletion can shift a series that is still
    // to be deleted.
    const std::vector<std::string> deletes = { "DeleteCurve 2", "DeleteCurve 1" };
    std::vector<std::string> logged;
    for (const std::string& e : kit->log)
        if (e.rfind("DeleteCurve", 0) == 0)
            logged.push_back(e);
    EXPECT_EQ(logged, deletes);
}

TEST_F(Chart, TheDotStylePersistsAndUseDefaultLetsTheDataDecide)
{
    // Builds a new plot on each call, since Show gives the plot away.
    auto polylinePlot = [] {
        return PlotOf({ { "line", [](kGraphic g) { Polyline(g, { { 0, 0 }, { 1, 1 } }); } } });
    };
    Show(polylinePlot());
    EXPECT_EQ(kit->Series()[0].type, ChartSeriesType::Line);
    EXPECT_EQ(kit->Series()[0].lineSize, 3);
    EXPECT_EQ(kit->GetSeriesColor(0), QColor(0, 0, 255));

    // Acts on the series already shown, with no new data needed.
    chart.OnCommand(vexal::ID_CHART_STYLE_DOT);
    EXPECT_EQ(kit->Series()[0].type, ChartSeriesType::Dot);
    Show(polylinePlot());
    // Array data in between, which is shown as dots in any case, must not reset the chosen style
    // for the plot that follows.
    Show(sample::Values16u({ 1, 2 }));
    Show(polylinePlot());
    EXPECT_EQ(kit->Series()[0].type, ChartSeriesType::Dot) << "the chosen style stays";

    chart.OnCommand(vexal::ID_CHART_STYLE_DEFAULT);
    // After the default is chosen the plot is shown again, and the type comes from its polyline
    // once more.
    Show(polylinePlot());
    EXPECT_EQ(kit->Series()[0].type, ChartSeriesType::Line);
}

TEST_F(Chart, APlotWithTwoGraphicsKeepsTheLabelsOfTheSecond)
{
    Show(PlotOf(
        { { "first", [](kGraphic g) { Text(g, "a"); } }, { "second", [](kGraphic g) { Text(g, "b"); } } }));
    // Each graphic brings one label, and those of the second replace those of the first, so one is
    // left.
    ASSERT_EQ(kit->Labels().size(), 1u);
    const vexal::ChartLabelState& label = kit->Labels().begin()->second;
    EXPECT_EQ(label.text, "b");
    EXPECT_EQ(label.x, 1.5);
    EXPECT_EQ(label.y, 2.5);
    EXPECT_EQ(label.textColor, QColor(255, 255, 0));
    EXPECT_EQ(label.fontSize, 12) << "the font's size truncated";
    EXPECT_TRUE(label.transparent);
    EXPECT_FALSE(label.border);

    Show(sample::Values16u({ 1 }));
    EXPECT_TRUE(kit->Labels().empty()) << "new data removes the labels";
}

TEST_F(Chart, LabelAlignmentFollowsTheAnchorCodes)
{
    // The two low bits choose the horizontal alignment and the next two the vertical: 0, 1, 2 and
    // 0, 4, 8 both map to 1, 0, 2. Anchor 9 is 8 + 1 and gives h 0 and v 2. Where either part is
    // 3, as in 7 or 12, or the code lies outside 0 to 15, neither alignment is set.
    struct Case {
        k32s anchor;
        int h, v; // -1: left as the kit's default
    } const cases[] = {
        { 0, 1, 1 },
        { 1, 0, 1 },
        { 2, 2, 1 },
        { 4, 1, 0 },
        { 5, 0, 0 },
        { 6, 2, 0 },
        { 8, 1, 2 },
        { 9, 0, 2 },
        { 10, 2, 2 },
        { 3, -1, -1 },
        { 7, -1, -1 },
        { 11, -1, -1 },
        { 12, -1, -1 },
        { 16, -1, -1 },
        { -1, -1, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor);
        kit->log.clear();
        Show(PlotOf({ { "t", [&](kGraphic g) { Text(g, "x", c.anchor); } } }));
        ASSERT_EQ(kit->Labels().size(), 1u);
        // For h = -1 this looks for "HAlignment -1", which does not prove that no other value was
        // set. The count below covers that by requiring no alignment entry at all.
        EXPECT_EQ(kit->Logged("HAlignment " + std::to_string(c.h)), c.h >= 0);
        EXPECT_EQ(kit->Logged("VAlignment " + std::to_string(c.v)), c.v >= 0);
        if (c.h < 0) {
            EXPECT_EQ(std::count_if(kit->log.begin(), kit->log.end(),
                          [](const std::string& e) { return e.find("Alignment") != std::string::npos; }),
                0);
        }
    }
}

TEST_F(Chart, AResourceIdOfAnotherKindCountsAsMissing)
{
    Show(PlotOf({ { "confused", [](kGraphic g) {
                       // Ids are given out across all kinds of resource, so both numbers below
                       // exist in the graphic. A lookup by number alone would find something; the
                       // kind has to be compared too.
                       k32s brush = 0, font = 0;
                       kGraphic_AddSolidBrush(g, 0xFF0000FFu, &brush); // id 1
                       kGraphic_AddFont(g, 1, 0, 30, &font); // id 2
                       kPoint32f* p = nullptr;
                       // The "pen" is the brush and the "marker" the font: neither is what it says.
                       kGraphic_DrawPoints32f(g, brush, brush, font, 1, &p);
                       *p = { 1, 1 };
                       // The "font" is the brush and the "brush" the font.
                       kGraphic_DrawString32f(g, brush, font, 0, 0, 0, 0, "t");
                   } } }));
    ASSERT_EQ(kit->GetCurveCount(), 1);
    EXPECT_EQ(kit->GetSeriesColor(0), QColor(255, 255, 255)) << "no pen: white";
    // Compared with a freshly made state and not with a number, so the test holds if the kit's
    // defaults change.
    EXPECT_EQ(kit->Series()[0].pointSize, vexal::ChartSeriesState().pointSize) << "no marker: size kept";
    EXPECT_EQ(kit->Series()[0].lineSize, vexal::ChartSeriesState().lineSize);
    ASSERT_EQ(kit->Labels().size(), 1u);
    EXPECT_EQ(kit->Labels().begin()->second.textColor, QColor(0, 255, 0)) << "no brush: green";
    EXPECT_EQ(kit->Labels().begin()->second.fontSize, vexal::ChartLabelState().fontSize) << "no font";
}

TEST_F(Chart, ItemsWhoseCountsExceedTheirDataOrWhoseTextIsUnterminatedAreSkipped)
{
    kPlot plot = PlotOf({ { "bad", [](kGraphic g) {
                               Polyline(g, { { 0, 0 }, { 1, 1 } });
                               Text(g, "abc");
                               Polyline(g, { { 2, 2 } });
                           } } });
    // Records are read in place; a record made inconsistent stands for one that no builder makes.
    kGraphic g = kPlot_At(plot, 0);
    // Items are numbered from 1 in the order they were added: pen, polyline, font, brush, string,
    // pen, polyline. The first polyline is therefore 2 and the string 5; an item added above would
    // move both.
    auto* line = const_cast<k32s*>(static_cast<const k32s*>(kGraphic_At(g, 2)));
    line[4] = 1000; // the fifth word: far more points than the data holds
    const void* text = kGraphic_At(g, 5);
    char* chars = const_cast<char*>(kGraphicString32f_Data(text));
    // strlen runs before the write and finds the terminator, which is then replaced, so the text
    // no longer ends inside its record.
    chars[std::strlen(chars)] = 'x'; // no terminator within the data
    Show(plot);
    ASSERT_EQ(kit->GetCurveCount(), 1) << "only the sound polyline";
    // The point comes from the last polyline, so a skipped item does not stop the ones after it.
    EXPECT_EQ(PointsOf(kit->GetSeriesPoints(0)), (std::vector<std::pair<double, double>> { { 2, 2 } }));
    EXPECT_TRUE(kit->Labels().empty());
}

TEST_F(Chart, AnUnsupportedObjectIsTakenDisposedOfAndLeavesTheChartEmpty)
{
    {
        HeapCount heap;
        Show(sample::String("not chart data"));
        // Read while the chart still exists, so the string was released during Show and not along
        // with the window.
        EXPECT_EQ(heap.Live(), 0) << "the string is disposed of";
    }
    Show(sample::Values16u({ 1, 2, 3 }));
    ASSERT_EQ(kit->GetCurveCount(), 1);
    Show(sample::String("not chart data"));
    EXPECT_EQ(kit->GetCurveCount(), 0);
    // A non-null start value shows that CurrentData wrote the null; having nothing to return still
    // counts as kOK.
    void* current = reinterpret_cast<void*>(1);
    EXPECT_EQ(chart.CurrentData(&current), kOK);
    EXPECT_EQ(current, nullptr);
}

TEST_F(Chart, CurrentDataIsACloneOfTheShownPlot)
{
    Show(sample::Values16u({ 4, 5 }));
    void* current = nullptr;
    ASSERT_EQ(chart.CurrentData(&current), kOK);
    ASSERT_NE(current, nullptr);
    kObject plot = static_cast<kObject>(current);
    // An array went in, yet a plot comes out: the chart keeps the converted form, with the list's
    // label on its graphic. The caller must dispose of the copy.
    EXPECT_EQ(kObject_Type(plot), kTYPE_PLOT);
    EXPECT_STREQ(kData_Label(kPlot_At(plot, 0)), "Values");
    kData_Dispose(plot);
}

TEST_F(Chart, PublicOperationsIgnoreSeriesOutOfRange)
{
    const int s = chart.AddDataSeries("first", 0xFF00FF00u);
    EXPECT_EQ(s, 0);
    const kPoint64f points[] = { { 1, 2 }, { 3, 4 } };
    // New points replace the series and added ones follow them: 2 + 1 = 3.
    chart.NewDataPoints(s, 2, points);
    chart.AddDataPoints(s, 1, points);
    EXPECT_EQ(kit->GetSeriesPoints(s).size(), 3u);
    // One below the range, the first number past the single series, and one far beyond. The count
    // and colour checked after the loop must be those from before.
    for (int bad : { -1, 1, 1000 }) {
        chart.NewDataPoints(bad, 2, points);
        chart.AddDataPoints(bad, 2, points);
        chart.SetDataSeriesLabel(bad, "x");
        chart.SetDataSeriesColor(bad, 0xFFFFFFFFu);
        chart.SetDataSeriesLineSize(bad, 4);
        chart.SetChartType(bad, kChart::CHART_TYPE_DOT, true);
        chart.DeleteDataSeries(bad);
    }
    EXPECT_EQ(chart.GetDataSeriesCount(), 1);
    EXPECT_EQ(chart.GetDataSeriesColor(s), 0xFF00FF00u);

    // Room for five characters and the terminator, which is why "a long title" comes back as "a
    // lon".
    char title[6] = "*****";
    chart.GetDataSeriesTitle(s, title, 0);
    EXPECT_STREQ(title, "*****") << "size 0 writes nothing";
    chart.SetDataSeriesTitle(s, "a long title");
    chart.GetDataSeriesTitle(s, title, sizeof title);
    EXPECT_STREQ(title, "a lon") << "cut to fit and terminated";
    // An unknown series empties the buffer, so the caller does not read the previous title by
    // mistake.
    chart.GetDataSeriesTitle(7, title, sizeof title);
    EXPECT_STREQ(title, "");

    EXPECT_EQ(chart.AddOverlay({ 1, 1 }, 0xFFFF0000u, 4, kChart::CHART_OVERLAY_CIRCLE), 0);
    // Returns 1 when the overlay exists and 0 when it does not. The size 6 checked below replaces
    // the 4 it was added with.
    EXPECT_EQ(chart.EditOverlay(0, { 2, 2 }, 0xFF00FF00u, 6), 1);
    EXPECT_EQ(chart.EditOverlay(1, { 2, 2 }, 0xFF00FF00u, 6), 0);
    EXPECT_EQ(kit->Overlays().begin()->second.size, 6);
    chart.AddXMarker(3, 0xFFFFFFFFu);
    EXPECT_EQ(chart.GetXMarkerCount(), 1);

    chart.Purge();
    EXPECT_EQ(chart.GetDataSeriesCount(), 0);
    EXPECT_EQ(chart.GetOverlayCount(), 0);
    EXPECT_TRUE(kit->Overlays().empty());
}

TEST_F(Chart, ChartTypeAppliesToEverySeriesAndToNewOnes)
{
    chart.AddDataSeries("a", 0xFFFFFFFFu);
    chart.AddDataSeries("b", 0xFFFFFFFFu);
    // Without a series number the type is set on the series that exist and remembered for those
    // added later, as "c" shows even after the invalid 7.
    chart.SetChartType(kChart::CHART_TYPE_CONNECTED_DOT, false);
    EXPECT_EQ(kit->Series()[0].type, ChartSeriesType::ConnectedDot);
    EXPECT_EQ(kit->Series()[1].type, ChartSeriesType::ConnectedDot);
    chart.SetChartType(static_cast<kChart::eChartType>(7), false); // not a type: nothing changes
    chart.AddDataSeries("c", 0xFFFFFFFFu);
    EXPECT_EQ(kit->Series()[2].type, ChartSeriesType::ConnectedDot);
    // The form for one series treats an unknown value differently: it does not ignore the call but
    // makes the series a line.
    chart.SetChartType(1, static_cast<kChart::eChartType>(9), false);
    EXPECT_EQ(kit->Series()[1].type, ChartSeriesType::Line) << "a series type other than 1 or 2 is a line";
}

// ---- menu states -----------------------------------------------------------------------------

TEST(ChartMenu, ChecksAndEnabledStatesFollowTheChartsState)
{
    using namespace vexal;
    struct Case {
        // Cases may leave out trailing facts, which then take their defaults. Levels 1, 4 and 5
        // check the 100, 800 and automatic zoom items. A style item is checked by the last number,
        // 1 for dots and 2 for connected dots, when the fact before it is true; when that is false
        // the default item is checked instead.
        ChartMenuFacts facts;
        int id;
        bool enabled, checked;
    } const cases[] = {
        { { 1, ChartOperation::None }, ID_CHART_BEGIN_ZOOM, true, false },
        { { 6, ChartOperation::Zoom }, ID_CHART_BEGIN_ZOOM, false, false },
        { { 6, ChartOperation::Pan }, ID_CHART_BEGIN_PAN, false, false },
        { { 6, ChartOperation::Pan }, ID_CHART_CURSOR, true, false },
        { { 1, ChartOperation::Cursor }, ID_CHART_CURSOR, false, false },
        { { 1, ChartOperation::None }, ID_CHART_STOP_OPERATION, false, false },
        { { 1, ChartOperation::Cursor }, ID_CHART_STOP_OPERATION, true, false },
        { { 1 }, ID_CHART_ZOOM_100, true, true },
        { { 1 }, ID_CHART_ZOOM_200, true, false },
        { { 4 }, ID_CHART_ZOOM_800, true, true },
        { { 5 }, ID_CHART_AUTO_ZOOM, true, true },
        { { 6 }, ID_CHART_AUTO_ZOOM, true, false },
        { { 1, ChartOperation::None, true, false }, ID_CHART_ENABLE_GRID, true, false },
        { { 1, ChartOperation::None, true, true }, ID_CHART_ENABLE_GRID, true, true },
        { { 1, ChartOperation::None, false, false, false, 1 }, ID_CHART_STYLE_DEFAULT, true, true },
        { { 1, ChartOperation::None, false, false, false, 1 }, ID_CHART_STYLE_DOT, true, false },
        { { 1, ChartOperation::None, false, false, true, 1 }, ID_CHART_STYLE_DOT, true, true },
        { { 1, ChartOperation::None, false, false, true, 1 }, ID_CHART_STYLE_LINE, true, false },
        { { 1, ChartOperation::None, false, false, true, 2 }, ID_CHART_STYLE_CONNECTED_DOT, true, true },
        { { 1 }, ID_CHART_SAVE_DATA, true, false },
    };
    for (const Case& c : cases) {
        // The item that starts an operation is disabled while that operation runs, and the stop
        // item is disabled while none does.
        const ChartMenuItemState s = ChartMenuState(c.id, c.facts);
        EXPECT_EQ(s.enabled, c.enabled) << c.id << " at level " << c.facts.zoomLevel;
        EXPECT_EQ(s.checked, c.checked) << c.id << " at level " << c.facts.zoomLevel;
    }
}

} // namespace
