// The chart kit's model: ranges and zoom, ticks, tick-label formats, label placement, operation
// state and the CSV file it writes.
#include "ChartModel.h"

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

using vexal::ChartAxis;
using vexal::ChartModel;
using vexal::ChartOperation;
namespace chart = vexal::chart;

namespace {

// Compares to within a few units in the last place, which allows for rounding in computed ends;
// the axis number in the message tells the two axes of a test apart.
void ExpectRange(const ChartModel& model, ChartAxis axis, double min, double max)
{
    EXPECT_DOUBLE_EQ(model.Axis(axis).min, min) << "axis " << int(axis);
    EXPECT_DOUBLE_EQ(model.Axis(axis).max, max) << "axis " << int(axis);
}

TEST(ChartModel, RangesAreKeptNonEmptyAndInOrder)
{
    ChartModel model;
    // One model runs through the cases in order, so the refused ones expect the 2.5 to 3.5 left by
    // the third. In the last case both ends are finite, but their distance of 3.4e308 is above the
    // largest double.
    struct Case {
        double a, b, min, max;
    } const cases[] = {
        { 2, 8, 2, 8 }, { 8, 2, 2, 8 }, // reversed ends are swapped
        { 3, 3, 2.5, 3.5 }, // an empty range is widened
        { NAN, 4, 2.5, 3.5 }, // not finite: the range stays as it was
        { -INFINITY, INFINITY, 2.5, 3.5 }, { -1.7e308, 1.7e308, 2.5, 3.5 }, // its extent is not finite
    };
    for (const Case& c : cases) {
        model.SetRange(ChartAxis::Y, c.a, c.b);
        ExpectRange(model, ChartAxis::Y, c.min, c.max);
    }
    ExpectRange(model, ChartAxis::X, 0, 1);
}

TEST(ChartModel, PercentZoomShowsAPartOfTheRangeAboutItsCentre)
{
    ChartModel model;
    model.SetRange(ChartAxis::X, 0, 100);
    // The shown extent is the whole extent divided by the zoom: 100 / 2 = 50, laid about the
    // centre 50.
    model.SetPercentZoom(ChartAxis::X, 200);
    ExpectRange(model, ChartAxis::X, 25, 75);
    // The zoom applies to the range that was set, not to the part now shown: 100 / 0.5 = 200 about
    // 50. Compounding with the previous zoom would give 0 to 100.
    model.SetPercentZoom(ChartAxis::X, 50);
    ExpectRange(model, ChartAxis::X, -50, 150);
    model.SetPercentZoom(ChartAxis::X, 0); // refused
    model.SetPercentZoom(ChartAxis::X, NAN);
    ExpectRange(model, ChartAxis::X, -50, 150);

    // New ranges keep the zoom; resetting shows the whole range again.
    model.SetPercentZoom(ChartAxis::X, 400);
    // A quarter of the new extent of 100 is 25, laid about the new centre of 150.
    model.SetRange(ChartAxis::X, 100, 200);
    ExpectRange(model, ChartAxis::X, 137.5, 162.5);
    model.ResetZoom();
    ExpectRange(model, ChartAxis::X, 100, 200);
    EXPECT_EQ(model.Axis(ChartAxis::X).percent, 100);
}

TEST(ChartModel, FitAutoFitAndForceZeroFollowTheData)
{
    ChartModel model;
    model.SetRange(ChartAxis::X, -5, 5);
    model.FitZoom(ChartAxis::X); // no data: nothing to fit
    ExpectRange(model, ChartAxis::X, -5, 5);

    // One bad coordinate rules out the whole point: the 1e9 beside the NAN must not show up when Y
    // is fitted below.
    model.SetData(0, { { 2, 10 }, { 6, 30 }, { NAN, 1e9 } }, true, false);
    model.FitZoom(ChartAxis::X);
    ExpectRange(model, ChartAxis::X, 2, 6); // the non-finite point is not data
    ExpectRange(model, ChartAxis::Y, 0, 1); // not fitted

    // Switching it on fits at once to the data already there, without waiting for new data.
    model.SetAutoFit(ChartAxis::Y, true);
    ExpectRange(model, ChartAxis::Y, 10, 30);
    // Only the end that keeps zero out is moved: 10 to 30 becomes 0 to 30.
    model.SetAutoForceZero(ChartAxis::Y, true);
    ExpectRange(model, ChartAxis::Y, 0, 30);
    // The data now lie on both sides of zero, so there is nothing to extend. The point's x of 0
    // would also widen X if that axis followed the data.
    model.SetData(1, { { 0, -20 } }, true, false);
    ExpectRange(model, ChartAxis::Y, -20, 30);
    model.DeleteCurve(1);
    ExpectRange(model, ChartAxis::Y, 0, 30);
    ExpectRange(model, ChartAxis::X, 2, 6); // X does not follow the data
}

TEST(ChartModel, ZoomAndPanNeverMakeAnEmptyOrInvertedRange)
{
    ChartModel model;
    model.SetRange(ChartAxis::X, 0, 10);
    model.SetRange(ChartAxis::Y, 0, 10);
    // The first two arguments are the ends on X and the next two those on Y; the reversed pair 6,
    // 2 is put in order.
    EXPECT_TRUE(model.ZoomTo(6, 2, 1, 3));
    ExpectRange(model, ChartAxis::X, 2, 6);
    EXPECT_FALSE(model.ZoomTo(4, 4, 1, 3));
    // A bad end on Y refuses the whole zoom, so X does not take the valid 0 to 1 either.
    EXPECT_FALSE(model.ZoomTo(0, 1, NAN, 3));
    ExpectRange(model, ChartAxis::X, 2, 6);
    EXPECT_TRUE(model.PanBy(-2, 1));
    ExpectRange(model, ChartAxis::X, 0, 4);
    ExpectRange(model, ChartAxis::Y, 2, 4);
    // The shift is finite, but 0 and 4 moved by 1.7e308 round to the same double, which would
    // leave an empty range.
    EXPECT_FALSE(model.PanBy(1.7e308, 0));
    ExpectRange(model, ChartAxis::X, 0, 4);
}

TEST(ChartModel, GridOperationAndLabelsKeepTheirState)
{
    ChartModel model;
    EXPECT_FALSE(model.GetShowGrid(ChartAxis::X));
    model.SetShowGrid(ChartAxis::X, true);
    EXPECT_TRUE(model.GetShowGrid(ChartAxis::X));
    EXPECT_FALSE(model.GetShowGrid(ChartAxis::Y));

    EXPECT_EQ(model.GetOperation(), ChartOperation::None);
    for (ChartOperation op : { ChartOperation::Zoom, ChartOperation::Pan, ChartOperation::Cursor }) {
        model.SetOperation(op);
        EXPECT_EQ(model.GetOperation(), op);
    }

    // Labels and overlays draw their ids from one sequence or space, so RemoveObject needs nothing
    // but the id to find the right one.
    const vexal::ChartObjectId label = model.InsertLabel("peak");
    const vexal::ChartObjectId overlay = model.InsertOverlay({ 1, 2 }, Qt::red, 5);
    EXPECT_NE(label, overlay);
    model.SetLabelFontSize(label, 5000);
    EXPECT_EQ(model.Labels().at(label).fontSize, ChartModel::MAX_FONT_SIZE);
    model.SetLabelFontSize(label, -3);
    EXPECT_EQ(model.Labels().at(label).fontSize, 1);
    model.SetLabelHAlignment(label, 0);
    model.SetLabelHAlignment(label, 3); // not a code: kept
    EXPECT_EQ(model.Labels().at(label).hAlignment, 0);
    model.RemoveObject(label);
    EXPECT_TRUE(model.Labels().empty());
    EXPECT_EQ(model.Overlays().size(), 1u);
    // Guards against a lookup that creates a missing entry, which would bring the removed label
    // back.
    model.SetLabelFontSize(label, 9); // a removed label is no longer there to change
    EXPECT_TRUE(model.Labels().empty());
}

TEST(ChartModel, TicksAreMultiplesOfAStepOfTwoFiveOrTen)
{
    // Each expected step is a tenth of the extent, raised to the next 1, 2 or 5 times a power of
    // ten: 7 gives 0.7 and so 1, 3 gives 0.3 and so 0.5.
    struct Case {
        double extent, step;
    } const cases[] = { { 1, 0.1 }, { 10, 1 }, { 7, 1 }, { 3, 0.5 }, { 1000, 100 }, { 0.004, 0.0005 } };
    // The tolerance is relative to the step, since steps such as 0.1 have no exact binary form and
    // the table spans several magnitudes.
    for (const Case& c : cases)
        EXPECT_NEAR(chart::TickStep(c.extent), c.step, c.step * 1e-9) << "extent " << c.extent;
    EXPECT_EQ(chart::TickStep(0), 0);
    EXPECT_EQ(chart::TickStep(INFINITY), 0);

    // Ticks are whole multiples of the step and do not start at the range's lower end: the first
    // multiple from -0.25 upwards is 0, the last up to 1.1 is 1.
    EXPECT_EQ(chart::Ticks(-0.25, 1.1, 0.5), (std::vector<double> { 0, 0.5, 1 }));
    EXPECT_TRUE(chart::Ticks(1, 1, 0.5).empty());
    EXPECT_TRUE(chart::Ticks(0, NAN, 0.5).empty());
    EXPECT_TRUE(chart::Ticks(0, 1, 0).empty());
}

TEST(ChartModel, TicksOfAHugeOffsetWithATinyExtentEndAndAreCapped)
{
    // Stepping by addition would never leave 1e15: there a step of 1e-3 is below the spacing of
    // the doubles. Counting the ticks by an integer ends, and at the cap.
    const std::vector<double> ticks = chart::Ticks(1e15, 1e15 + 8, 1e-3);
    // The range asks for about 8 / 1e-3 = 8000 ticks, more than the cap lets through.
    EXPECT_EQ(ticks.size(), ChartModel::MAX_TICKS);
    EXPECT_TRUE(chart::Ticks(1e300, 1.0000001e300, 1e-300).empty()) << "index beyond any integer";
    // Doubles near 1e12 are about 1.2e-4 apart, so adding 2e-9 changes nothing: the two ends are
    // equal although the step was computed from a real extent.
    const double step = chart::TickStep(2e-9);
    EXPECT_LE(chart::Ticks(1e12, 1e12 + 2e-9, step).size(), ChartModel::MAX_TICKS);
}

// A segment is cut where it meets the box's edge on its true direction, however far its ends lie
// (their differences overflow); an end inside is kept as it is.
TEST(ChartModel, ASegmentIsClippedToTheBoxAlongItsTrueDirection)
{
    // The bounds are given as x from and to, then y from and to.
    const chart::DataBox unit { 0, 1, 0, 1 };
    // The moved flags tell a cut end from one that was kept. For the end (1e9, 1e3) the box edge x
    // = 1 is reached after 0.5 / (1e9 - 0.5) of the way, and y has risen by that share of 999.5.
    // Pairs with exchanged ends check that direction does not matter.
    struct Case {
        kPoint64f from, to;
        kPoint64f clippedFrom, clippedTo;
        bool fromMoved, toMoved;
    } const cases[] = {
        { { 0.25, 0.5 }, { 0.75, 0.5 }, { 0.25, 0.5 }, { 0.75, 0.5 }, false, false },
        { { 0.5, 0.5 }, { 0.5, 0.5 }, { 0.5, 0.5 }, { 0.5, 0.5 }, false, false },
        { { 0, 0.5 }, { 1, 0.5 }, { 0, 0.5 }, { 1, 0.5 }, false, false }, // ends on the edges
        { { 0.5, 0.5 }, { 1e9, 1e3 }, { 0.5, 0.5 }, { 1, 0.5 + 0.5 * 999.5 / (1e9 - 0.5) }, false, true },
        { { 1e9, 1e3 }, { 0.5, 0.5 }, { 1, 0.5 + 0.5 * 999.5 / (1e9 - 0.5) }, { 0.5, 0.5 }, true, false },
        { { 0.5, 0.5 }, { 1e308, 1e304 }, { 0.5, 0.5 }, { 1, 0.5 + 0.5e-4 }, false, true },
        { { 1e308, 1e304 }, { 0.5, 0.5 }, { 1, 0.5 + 0.5e-4 }, { 0.5, 0.5 }, true, false },
        { { 0.5, 0.5 }, { 0.5 + 1e300, 0.5 + 0.5e300 }, { 0.5, 0.5 }, { 1, 0.75 }, false, true },
        { { -1e3, -1e3 }, { 1e3, 1e3 }, { 0, 0 }, { 1, 1 }, true, true },
        { { -1e308, 0.25 }, { 1e308, 0.75 }, { 0, 0.5 }, { 1, 0.5 }, true, true },
        { { -1.7e308, 0.5 }, { 1.7e308, 0.5 }, { 0, 0.5 }, { 1, 0.5 }, true, true },
        { { 0.5, 0.5 }, { 0.5 + 1e-300, -1e308 }, { 0.5, 0.5 }, { 0.5, 0 }, false, true }, // steep
        { { 0.5, 2 }, { 0.5, -2 }, { 0.5, 1 }, { 0.5, 0 }, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
            << "(" << c.from.x << ", " << c.from.y << ") to (" << c.to.x << ", " << c.to.y << ")");
        const std::optional<chart::ClippedSegment> part = chart::ClipSegment(c.from, c.to, unit);
        // Fatal, because the checks below read the result, which a missing segment does not have.
        ASSERT_TRUE(part.has_value());
        EXPECT_NEAR(part->from.x, c.clippedFrom.x, 1e-12);
        EXPECT_NEAR(part->from.y, c.clippedFrom.y, 1e-12);
        EXPECT_NEAR(part->to.x, c.clippedTo.x, 1e-12);
        EXPECT_NEAR(part->to.y, c.clippedTo.y, 1e-12);
        EXPECT_EQ(part->fromMoved, c.fromMoved);
        EXPECT_EQ(part->toMoved, c.toMoved);
    }

    // Segments that miss the box, far ones included.
    const kPoint64f misses[][2] = {
        { { 2, 0 }, { 2, 1 } },
        { { 1.5, 0 }, { 3, 1 } },
        { { -1e308, 1e308 }, { 1e308, 1e308 } },
        { { 2, 0.5 }, { 1e308, 1e304 } },
        { { -1e308, 2 }, { 1e308, 1.5 } },
    };
    // Each of these lies wholly beyond one edge of the box, so there is nothing to cut. The last
    // one falls from 2 to 1.5 and stays above the top edge of 1 all the way.
    for (const auto& m : misses)
        EXPECT_FALSE(chart::ClipSegment(m[0], m[1], unit).has_value()) << m[0].x << ", " << m[0].y;

    // A box far from zero and narrow: the edge crossing keeps its precision.
    const chart::DataBox narrow { 1e9, 1e9 + 1e-6, -1, 1 };
    const std::optional<chart::ClippedSegment> part
        = chart::ClipSegment({ 1e9, 0 }, { 1e300, 1e290 }, narrow);
    ASSERT_TRUE(part.has_value());
    EXPECT_DOUBLE_EQ(part->to.x, 1e9 + 1e-6);
    // The slope is 1e290 / 1e300 = 1e-10. The width is taken from narrow.xMax because 1e9 + 1e-6
    // is rounded when stored, and the nominal 1e-6 would miss by far more than the tolerance.
    EXPECT_NEAR(part->to.y, (narrow.xMax - 1e9) * 1e-10, 1e-28);
}

TEST(ChartModel, DisplayFormatsHoldOneFloatingConversionOrBecomeG)
{
    // A format is later given exactly one double, so those that read another type, a further
    // argument or none are replaced as a whole, surrounding text included. A doubled percent sign
    // takes no argument and may stay. In the second case the number is 10 characters long, more
    // than the width of 8, so no zeros are added.
    struct Case {
        const char* given;
        const char* used;
        double value;
        const char* text;
    } const cases[] = {
        { "%.2f", "%.2f", 3.14159, "3.14" },
        { "%+08.3e mm", "%+08.3e mm", 1500, "+1.500e+03 mm" },
        { "%.1f%%", "%.1f%%", 50, "50.0%" },
        { "%s", "%g", 2.5, "2.5" },
        { "%n%f", "%g", 2.5, "2.5" },
        { "%f %f", "%g", 2.5, "2.5" },
        { "%d", "%g", 2.5, "2.5" },
        { "%*f", "%g", 2.5, "2.5" },
        { "%Lf", "%g", 2.5, "2.5" },
        { "value", "%g", 2.5, "2.5" },
        { "%", "%g", 2.5, "2.5" },
    };
    for (const Case& c : cases) {
        const std::string used = chart::SafeDisplayFormat(c.given);
        EXPECT_EQ(used, c.used) << c.given;
        // The text is made from the format that was accepted, never from the given one, whose
        // conversions may not match a double.
        EXPECT_EQ(chart::FormatValue(used, c.value), c.text) << c.given;
    }
    ChartModel model;
    model.SetDisplayFmt(ChartAxis::X, "%.2f");
    EXPECT_EQ(chart::FormatValue(model.Axis(ChartAxis::X).format, 0.5), "0.50");
}

TEST(ChartModel, LabelsArePlacedByTheirAlignmentCodes)
{
    const QSizeF size(40, 10);
    // For a 40 x 10 label at (100, 50), code 0 subtracts the whole size, 1 half of it and 2
    // nothing. The unknown code 9 is treated as centred.
    struct Case {
        int h, v;
        QPointF topLeft;
    } const cases[] = {
        { 0, 0, { 60, 40 } }, // ends at the point, above it
        { 1, 1, { 80, 45 } }, // centred
        { 2, 2, { 100, 50 } }, // begins at the point, below it
        { 9, 9, { 80, 45 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(chart::LabelBox({ 100, 50 }, size, c.h, c.v).topLeft(), c.topLeft) << c.h << "," << c.v;
    EXPECT_TRUE(chart::SpansOverlap(0, 10, 5, 10));
    EXPECT_TRUE(chart::SpansOverlap(0, 10, 2, 3));
    EXPECT_FALSE(chart::SpansOverlap(0, 10, 11, 3));
}

// A small RFC 4180 reader: fields of rows, quotes undone.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text)
{
    // Starts with one row holding one empty field, so there is always a last field to append to.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Two quotes in a row inside a quoted field stand for one; the second is consumed here
            // so that it does not end the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                rows.back().back() += text[++i];
            else if (c == '"')
                quoted = false;
            else
                rows.back().back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Only a carriage return followed by a line feed ends a row; either one alone is kept
            // as part of the field.
            ++i;
            rows.emplace_back(1);
        } else {
            rows.back().back() += c;
        }
    }
    // The line end after the last row has already opened a new one. If that holds just one empty
    // field, it is no data and is dropped.
    if (rows.back() == std::vector<std::string>(1))
        rows.pop_back();
    return rows;
}

TEST(ChartModel, CsvReadsBackExactlyWithQuotedLabels)
{
    QTemporaryDir dir;
    ChartModel model;
    // One third has no exact short decimal form, so reading back the same double requires the file
    // to carry enough digits.
    const double third = 1.0 / 3;
    model.SetData(0, { { 0, third }, { 1e-300, -2.5e17 } }, true, false);
    model.SetSeriesLabel(0, "Series 0: a, \"b\"");
    model.SetData(1, {}, true, false);
    model.SetSeriesLabel(1, "empty");
    model.SetData(2, { { 7, 8 } }, true, false);
    model.SetSeriesLabel(2, "plain");
    const std::string path = dir.filePath("data.csv").toStdString();
    std::string error;
    ASSERT_TRUE(model.SaveDataCSV(path, &error)) << error;

    // Opened in binary so that the line ends reach the reader as they were written.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto rows = ReadCsv(text.str());
    // The header, two points of the first series, none of the empty one and one of the last.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string> { "series", "x", "y" }));
    EXPECT_EQ(rows[1][0], "Series 0: a, \"b\"");
    EXPECT_EQ(std::strtod(rows[1][2].c_str(), nullptr), third);
    EXPECT_EQ(std::strtod(rows[2][1].c_str(), nullptr), 1e-300);
    EXPECT_EQ(std::strtod(rows[2][2].c_str(), nullptr), -2.5e17);
    EXPECT_EQ(rows[3], (std::vector<std::string> { "plain", "7", "8" })) << "the empty series has no rows";
}

TEST(ChartModel, AFailedCsvSaveLeavesNoFileAndSaysWhy)
{
    QTemporaryDir dir;
    ChartModel model;
    model.SetData(0, { { 1, 2 } }, true, false);
    // The subdirectory does not exist, so the file cannot be created there.
    const std::string path = dir.filePath("missing/data.csv").toStdString();
    std::string error;
    EXPECT_FALSE(model.SaveDataCSV(path, &error));
    EXPECT_FALSE(error.empty());
    // The listing includes directories, so the failed save must not have created the missing one
    // or left a partial file.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

} // namespace
