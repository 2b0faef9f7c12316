/*
 * Draws a measuring grid: a ruled floor in the x-z plane at the low end of y, one upright edge for
 * y, and tick labels along the three axes. Lines come first, straight from the axis ranges. Labels
 * go through the camera, which converts between model and window coordinates so that text height
 * sets the tick length and overlapping labels are dropped. Those conversions read the matrices
 * OpenGL holds at the time, so the camera's transform must be loaded before Draw.
 */
#include "MeshGrid.h"

#include "MeshCamera.h"
#include "MeshScales.h"
#include "mesh/CGLFont.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstdio>

namespace {

const float kMinorColor[3] = { 0.4f, 0.4f, 0.4f };
const float kMainColor[3] = { 0.9f, 0.9f, 0.9f };
const float kLabelColor[3] = { 0.6f, 0.6f, 0.6f };

void line(const CVector3d& a, const CVector3d& b)
{
    glVertex3f(a.x, a.y, a.z);
    glVertex3f(b.x, b.y, b.z);
}

bool within(double v, double a, double b)
{
    return v >= std::min(a, b) && v <= std::max(a, b);
}

// True when a corner of a lies in b or on its border.
bool edgesWithin(const MeshGrid::Rect& a, const MeshGrid::Rect& b)
{
    return (within(a.x1, b.x1, b.x2) || within(a.x2, b.x1, b.x2))
        && (within(a.y1, b.y1, b.y2) || within(a.y2, b.y1, b.y2));
}

} // namespace

MeshGrid::MeshGrid(MeshCamera* camera, CGLFont* font)
    : camera_(camera)
    , font_(font)
    , axes_ { { -2.0f, 2.0f, 1.0f, 2, "%2.3f" }, { -2.0f, 2.0f, 1.0f, 2, "%2.3f" },
        { -0.5f, 2.0f, 0.2f, 2, "%2.3f" } }
{
}

void MeshGrid::SetAxis(int axis, float a, float b, float step, int subdivisions, int decimals)
{
    if (axis < 0 || axis > 2)
        return;
    Axis& target = axes_[axis];
    target.low = std::min(a, b);
    target.high = std::max(a, b);
    target.step = step;
    target.subdivisions = subdivisions;
    char format[32];
    // The doubled percent sign comes out single: 3 decimals give "%02.3f", which drawLabels later
    // hands to snprintf with a double.
    std::snprintf(format, sizeof format, "%%02.%df", decimals);
    target.format = format;
}

// Tested both ways, as a small rectangle inside a large one contains none of the large one's
// corners. For example (0, 0, 10, 5) and (8, 3, 20, 9) overlap, since 10 lies in 8..20 and 5 in
// 3..9.
bool MeshGrid::Overlap(const Rect& a, const Rect& b)
{
    return edgesWithin(a, b) || edgesWithin(b, a);
}

// Leaves texturing and lighting off, the depth test on and filled polygons selected; a caller that
// needs other state must set it again.
void MeshGrid::Draw()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glCullFace(GL_BACK);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_DEPTH_TEST);
    drawLines();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    drawLabels();
}

void MeshGrid::drawLines() const
{
    const Axis &x = axes_[0], &y = axes_[1], &z = axes_[2];
    const float xr = x.high - x.low, yr = y.high - y.low, zr = z.high - z.low;
    const CVector3d c { x.low, y.low, z.low };
    glLineStipple(1, 0x5555);
    glColor3fv(kMainColor);
    glLineWidth(2.0f);
    glBegin(GL_LINES);
    line({ x.high, y.low, z.high }, { x.high, y.low + yr, z.high });
    glEnd();
    glBegin(GL_LINE_LOOP);
    for (const CVector3d& corner :
        { c, c + CVector3d(xr, 0, 0), c + CVector3d(xr, 0, zr), c + CVector3d(0, 0, zr) })
        glVertex3f(corner.x, corner.y, corner.z);
    glEnd();

    glColor3fv(kMinorColor);
    glLineWidth(1.0f);
    glEnable(GL_LINE_STIPPLE);
    glBegin(GL_LINES);
    // A step of 1 with 2 subdivisions asks for a line at intervals of 0.5; without subdivisions
    // the step passed on is 0.
    const auto minorStep = [](const Axis& a) { return a.subdivisions > 0 ? a.step / a.subdivisions : 0.0f; };
    for (float t : vexal::TickOffsets(zr, minorStep(z)))
        line(c + CVector3d(0, 0, t), c + CVector3d(xr, 0, t));
    for (float t : vexal::TickOffsets(xr, minorStep(x)))
        line(c + CVector3d(t, 0, 0), c + CVector3d(t, 0, zr));
    glEnd();
    glDisable(GL_LINE_STIPPLE);
}

void MeshGrid::drawLabels() const
{
    if (!font_ || font_->IsOutline())
        return; // the view gives the grid its bitmap font
    const Axis &x = axes_[0], &y = axes_[1], &z = axes_[2];
    const CVector3d c { x.low, y.low, z.low };
    // last is the label drawn most recently on any axis; first is the place of the first x tick's
    // label, near the corner where the z axis also starts.
    Rect last, first;
    glColor3fv(kLabelColor);

    // Draws the label of `value` for the tick at `base` unless it overlaps; `place` gives the
    // tick line's end and the text position from k, the model length of the text's height.
    const auto label = [&](const Axis& axis, float value, const CVector3d& base, auto&& place,
                           bool notFirst) {
        char text[64];
        std::snprintf(text, sizeof text, axis.format.c_str(), double(value));
        font_->text = text;
        const double w = font_->GetStringWidth(font_->text), h = font_->GetStringHeight(font_->text);
        double bx, by, bz;
        CVector3d up;
        if (!camera_->Project(base, &bx, &by, &bz, false) || !camera_->UnProject(bx, by + h, bz, &up, false))
            return Rect {};
        // Model length of one text height at this tick: the base is moved up by h pixels at equal
        // depth and converted back, so ticks and gaps follow the text size at any zoom.
        const float k = (up - base).Length();
        CVector3d tickEnd, at;
        place(k, &tickEnd, &at);
        double px, py, pz;
        if (!camera_->Project(at, &px, &py, &pz, false))
            return Rect {};
        const Rect rect { px, py, px + w, py + h };
        // A dropped label takes its tick line with it and leaves last as it was.
        if (Overlap(rect, last) || (notFirst && Overlap(rect, first)))
            return rect;
        glBegin(GL_LINES);
        line(base, tickEnd);
        glEnd();
        font_->DrawTextAt(at.x, at.y, at.z);
        last = rect;
        return rect;
    };

    bool firstTick = true;
    for (float t : vexal::TickOffsets(x.high - x.low, x.step)) {
        const CVector3d b = c + CVector3d(t, 0, 0);
        const Rect rect = label(
            x, x.low + t, b,
            [&](float k, CVector3d* end, CVector3d* at) {
                *end = b - CVector3d(0, 0, k);
                *at = *end - CVector3d(0, k, 0);
            },
            false);
        if (firstTick)
            first = rect;
        firstTick = false;
    }
    for (float t : vexal::TickOffsets(z.high - z.low, z.step)) {
        const CVector3d b = c + CVector3d(0, 0, t);
        label(
            z, z.low + t, b,
            [&](float k, CVector3d* end, CVector3d* at) {
                *end = b - CVector3d(k, 0, 0);
                *at = *end - CVector3d(0, k, 0);
            },
            true);
    }
    for (float t : vexal::TickOffsets(y.high - y.low, y.step)) {
        const CVector3d b = CVector3d(x.high, y.low, z.high) + CVector3d(0, t, 0);
        // Half a text height down centres the label on the tick's end.
        label(
            y, y.low + t, b,
            [&](float k, CVector3d* end, CVector3d* at) {
                *end = b + CVector3d(0, 0, k);
                *at = *end - CVector3d(0, k / 2, 0);
            },
            false);
    }
}
