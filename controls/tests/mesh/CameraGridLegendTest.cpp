/*
 * Checks the calculations behind the mesh view without drawing anything. FindLargestScale,
 * FitAxis, TickOffsets and LegendValues turn a range of data into evenly spaced marks, and must
 * end with a bounded count even for NaN or huge input. The camera tests turn mouse moves into
 * rotation and translation, then go from model to window and back. The grid and legend objects get
 * null for what these tests do not need, and are checked for label formats, overlap and panel
 * size.
 */
#include "mesh/CGLFont.h"
#include "mesh/MeshCamera.h"
#include "mesh/MeshGrid.h"
#include "mesh/MeshLegend.h"
#include "mesh/MeshScales.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(FindLargestScale, StepsAreOneTwoAndAHalfOrFiveTimesAPowerOfTen)
{
    // A value that is itself a step usually gives the next smaller one, as 5 gives 2.5 and 10
    // gives 5, but 1 gives 1. Zero, negative and non-finite input gives 0, which the callers can
    // treat as having no scale.
    const std::pair<float, float> cases[] = { { 50, 25 }, { 7, 5 }, { 3, 2.5f }, { 2, 1 }, { 0.3f, 0.25f },
        { 100, 50 }, { 1, 1 }, { 10, 5 }, { 14.0f / 9, 1 }, { 5, 2.5f }, { 0, 0 }, { -1, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 }, { std::numeric_limits<float>::infinity(), 0 } };
    for (auto [v, step] : cases)
        EXPECT_FLOAT_EQ(vexal::FindLargestScale(v), step) << v;
}

TEST(FitGridToModel, AddsAFifthOnEachSideAndRoundsOutwardsToTheStep)
{
    // A fifth of 10 widens the range to -2 .. 12. The span of 14 over 9 is about 1.56, which gives
    // step 1, and both ends already lie on it.
    const vexal::AxisRange x = vexal::FitAxis(0, 10);
    EXPECT_FLOAT_EQ(x.start, -2);
    EXPECT_FLOAT_EQ(x.end, 12);
    EXPECT_FLOAT_EQ(x.step, 1);
    const vexal::AxisRange y = vexal::FitAxis(0, 4.5f); // margin 0.9: -0.9 .. 5.4, step 0.5
    EXPECT_FLOAT_EQ(y.step, 0.5f);
    EXPECT_FLOAT_EQ(y.start, -1);
    EXPECT_FLOAT_EQ(y.end, 5.5f);
    const vexal::AxisRange flat = vexal::FitAxis(3, 3);
    // A range without extent gets step 0, and TickOffsets has to return nothing for it instead of
    // dividing by it.
    EXPECT_EQ(flat.step, 0.0f);
    EXPECT_TRUE(vexal::TickOffsets(flat.end - flat.start, flat.step).empty());

    EXPECT_EQ(vexal::TickOffsets(2, 0.5f), (std::vector<float> { 0, 0.5f, 1, 1.5f, 2 }));
    // A step of 1 over 1e30 would never finish one by one, so the count is cut at the limit.
    EXPECT_EQ(vexal::TickOffsets(1e30f, 1).size(), std::size_t(vexal::kMaxGridTicks));
    EXPECT_TRUE(vexal::TickOffsets(std::numeric_limits<float>::quiet_NaN(), 1).empty());
}

TEST(UpdateLegend, CountsEntriesWithAnIntegerAndEndsFarFromZero)
{
    const std::vector<vexal::LegendValue> values = vexal::LegendValues(0, 30);
    ASSERT_EQ(values.size(), 13u);
    for (std::size_t k = 0; k < values.size(); ++k)
        EXPECT_FLOAT_EQ(values[k].value, 2.5f * k);
    EXPECT_EQ(values.front().rampIndex, 0);
    // Entry 6 of 0 to 12 is halfway along the ramp: 6 x 255 / 12 = 127.5, cut to 127.
    EXPECT_EQ(values[6].rampIndex, 127);
    EXPECT_EQ(values.back().rampIndex, 255);

    // Far from zero a float sum would not advance by 2.5; the count still ends.
    const std::vector<vexal::LegendValue> far = vexal::LegendValues(2e7f, 2e7f + 30);
    // At 2e7 neighbouring floats are 2 apart, so adding 2.5 moves the sum by only 2. The 13
    // entries are the same as for 0 to 30: 30 / 2.5 = 12 intervals and one more for the end.
    EXPECT_EQ(far.size(), 13u);
    EXPECT_TRUE(vexal::LegendValues(5, 5).empty());
    EXPECT_TRUE(vexal::LegendValues(std::numeric_limits<float>::quiet_NaN(), 1).empty());
    EXPECT_LE(vexal::LegendValues(-1e30f, 1e30f).size(), std::size_t(vexal::kMaxLegendEntries));
}

TEST(MeshCamera, DragsTurnPanAndZoom)
{
    const struct {
        int action;
        int dx, dy; // the move, y upwards
        CVector3d rotation, translation;
    } cases[] = {
        { MeshCamera::kNONE, 30, 30, { 30, 135, 0 }, { 0, 0, -10 } },
        { MeshCamera::kROTATE_XY, 30, 60, { 10, 145, 0 }, { 0, 0, -10 } },
        { MeshCamera::kROTATE_Z, 30, 60, { 30, 135, 10 }, { 0, 0, -10 } },
        { MeshCamera::kPAN, 100, -50, { 30, 135, 0 }, { 1, -0.5f, -10 } },
        { MeshCamera::kZOOM, 0, 100, { 30, 135, 0 }, { 0, 0, -9 } },
    };
    for (const auto& c : cases) {
        MeshCamera camera;
        camera.SetAction(c.action, 200, 200);
        // The drag goes by way of its midpoint, so each move must add only the distance since the
        // previous one; measuring from the start twice would give one and a half times the result.
        // Turning about x and y takes a third of a degree per pixel, so 60 up lowers x by 20,
        // while panning and zooming take 0.01 per pixel.
        camera.MouseMove(200 + c.dx / 2, 200 + c.dy / 2);
        camera.MouseMove(200 + c.dx, 200 + c.dy);
        EXPECT_NEAR(camera.rotation.x, c.rotation.x, 1e-4) << c.action;
        EXPECT_NEAR(camera.rotation.y, c.rotation.y, 1e-4) << c.action;
        EXPECT_NEAR(camera.rotation.z, c.rotation.z, 1e-4) << c.action;
        EXPECT_NEAR(camera.translation.x, c.translation.x, 1e-5) << c.action;
        EXPECT_NEAR(camera.translation.y, c.translation.y, 1e-5) << c.action;
        EXPECT_NEAR(camera.translation.z, c.translation.z, 1e-5) << c.action;
    }
}

TEST(MeshCamera, ProjectsAndUnprojectsWithSavedMatrices)
{
    MeshCamera camera;
    camera.viewportWidth = 400;
    camera.viewportHeight = 300;
    double projection[16], modelView[16];
    camera.ComputeMatrices(projection, modelView);
    const int viewport[4] = { 0, 0, 400, 300 };
    // Computing the matrices does not save them, so a ray that asks for the saved ones has to fail
    // until SetSavedMatrices is called.
    EXPECT_FALSE(camera.HasSavedMatrices());
    CVector3d origin, direction;
    EXPECT_FALSE(camera.GetRay(200, 150, &origin, &direction, true));
    camera.SetSavedMatrices(viewport, projection, modelView);

    // The model origin sits 10 units in front of the eye, at the window centre.
    double x, y, z;
    ASSERT_TRUE(camera.Project(CVector3d(0, 0, 0), &x, &y, &z, true));
    EXPECT_NEAR(x, 200, 1e-6);
    EXPECT_NEAR(y, 150, 1e-6);
    CVector3d back;
    // The depth z from Project is passed back in, since a window position alone stands for a whole
    // line of points.
    ASSERT_TRUE(camera.UnProject(x, y, z, &back, true));
    EXPECT_NEAR(back.Length(), 0, 1e-4);

    // The ray through the centre passes through the model origin.
    ASSERT_TRUE(camera.GetRay(200, 150, &origin, &direction, true));
    // The length of the cross product over that of the direction is the distance from the model
    // origin to the ray. The division means that the direction need not have unit length.
    const CVector3d toOrigin = CVector3d(0, 0, 0) - origin;
    EXPECT_NEAR(toOrigin.Cross(direction).Length() / direction.Length(), 0, 1e-4);
}

TEST(MeshGrid, SetAxisOrdersTheEndsAndWritesTheFormat)
{
    MeshGrid grid(nullptr, nullptr);
    EXPECT_EQ(grid.GetAxis(2).low, -0.5f);
    EXPECT_EQ(grid.GetAxis(0).format, "%2.3f");
    // The ends are given in the wrong order and come back as low -3 and high 5. The last argument
    // sets the number of decimals, so 0 gives "%02.0f" and 2 gives "%02.2f".
    grid.SetAxis(0, 5, -3, 1, 1, 0);
    EXPECT_EQ(grid.GetAxis(0).low, -3);
    EXPECT_EQ(grid.GetAxis(0).high, 5);
    EXPECT_EQ(grid.GetAxis(0).format, "%02.0f");
    grid.SetAxis(1, 0, 1, 0.1f, 1, 2);
    EXPECT_EQ(grid.GetAxis(1).format, "%02.2f");
}

TEST(MeshGrid, LabelsOverlapWhenOneHasEdgesInsideTheOther)
{
    using R = MeshGrid::Rect;
    const struct {
        R a, b;
        bool overlap;
    } cases[] = {
        { { 0, 0, 10, 5 }, { 8, 3, 18, 8 }, true }, // corners overlap
        { { 0, 0, 10, 5 }, { 11, 0, 21, 5 }, false }, // side by side
        { { 0, 0, 10, 5 }, { 10, 5, 20, 10 }, true }, // touching corners count
        { { 2, 2, 4, 4 }, { 0, 0, 10, 10 }, true }, // one inside the other
        { { 0, 0, 10, 5 }, { 0, 6, 10, 11 }, false }, // one above the other
    };
    for (const auto& c : cases) {
        // Both orders are tried because the answer must not depend on which label comes first.
        // With one inside the other, only the inner one has corners within its partner.
        EXPECT_EQ(MeshGrid::Overlap(c.a, c.b), c.overlap) << c.b.x1 << "," << c.b.y1;
        EXPECT_EQ(MeshGrid::Overlap(c.b, c.a), c.overlap) << c.b.x1 << "," << c.b.y1;
    }
}

TEST(MeshLegend, PanelGrowsWithItsEntriesFromTheUpperRightCorner)
{
    CGLFont font;
    ASSERT_EQ(font.Create("", 0), 1);
    MeshLegend legend(nullptr, &font);
    for (const vexal::LegendValue& v : vexal::LegendValues(0, 30))
        legend.Add(0xFF000000u | v.rampIndex, v.value);
    EXPECT_EQ(legend.Entries().size(), 13u);
    EXPECT_EQ(legend.Entries().back().value, 30.0f);
    // Labels are measured as text with four decimals, so the width to match is that of "30.0000".
    EXPECT_EQ(legend.WidestLabel(), font.GetStringWidth("30.0000"));
    EXPECT_EQ(legend.TallestLabel(), float(font.Height()));
    const MeshLegend::Layout p = legend.PanelLayout(400, 300);
    const float h = float(font.Height()), s = h / 3;
    // The gap s is a third of the text height. Thirteen rows with h = 12 and s = 4 would need 8 +
    // 13 x 16 = 216 pixels.
    EXPECT_FLOAT_EQ(p.width, legend.WidestLabel() + 2 * h + 2 * s);
    EXPECT_FLOAT_EQ(p.height, 2 * s + 13 * (h + s));
    EXPECT_FLOAT_EQ(p.left + p.width + s, 400);
    // The top is measured upwards from the bottom of the window, so 297 of 300 lies three pixels
    // below the upper edge.
    EXPECT_FLOAT_EQ(p.top, 297);
    legend.Clear();
    EXPECT_TRUE(legend.Entries().empty());
    // Clearing resets the measured width too; otherwise an old wide label would go on widening
    // later panels.
    EXPECT_EQ(legend.WidestLabel(), 0.0f);
}

} // namespace
