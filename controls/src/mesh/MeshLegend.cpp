/*
 * Collects pairs of colour and value and paints them as a panel near the top right of the
 * viewport. Add measures the text of each value and keeps the greatest width and height so far.
 * PanelLayout works out the panel's size from those two and the number of entries, so entries must
 * be added before the panel is laid out. Draw then walks the entries backwards, which puts the one
 * added last on top.
 */
#include "MeshLegend.h"

#include "MeshCamera.h"
#include "mesh/CGLFont.h"

#include <GL/gl.h>
#include <algorithm>
#include <corra/values.h>
#include <cstdio>
#include <string>

namespace {

// Add measures this text and Draw prints it, so the measured width fits what is shown. 3.5 becomes
// "3.5000", and even the largest float needs fewer than the 64 characters.
std::string valueText(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%2.4f", double(value));
    return text;
}

void color(kColor c)
{
    glColor4ub(kColor_R(c), kColor_G(c), kColor_B(c), kColor_A(c));
}

} // namespace

MeshLegend::MeshLegend(MeshCamera* camera, CGLFont* font)
    : camera_(camera)
    , font_(font)
{
}

void MeshLegend::Clear()
{
    entries_.clear();
    // Add can only raise these two, so without the reset a new scale would keep the old label
    // size.
    widest_ = tallest_ = 0.0f;
}

void MeshLegend::Add(kColor color, float value)
{
    entries_.push_back({ color, value });
    // Without a font the entry is still stored but not measured, and Draw shows nothing.
    if (!font_)
        return;
    const std::string text = valueText(value);
    widest_ = std::max(widest_, font_->GetStringWidth(text));
    tallest_ = std::max(tallest_, font_->GetStringHeight(text));
}

MeshLegend::Layout MeshLegend::PanelLayout(int width, int height) const
{
    // Labels 60 wide and 12 high with 5 entries give s = 4, a width of 60 + 24 + 8 = 92 and a
    // height of 8 + 5 * 16 = 88. In a viewport of 800 x 600 the panel starts at left 704 and top
    // 594.
    const float w = widest_, h = tallest_, s = h / 3.0f;
    const float n = static_cast<float>(entries_.size());
    Layout layout {};
    layout.margin = s;
    layout.rowStep = h + s;
    layout.box = h;
    // Margin, colour box, a box's width of gap, the label, margin: the labels start 2h in.
    layout.width = w + 2 * h + 2 * s;
    layout.height = 2 * s + n * (h + s);
    layout.left = static_cast<float>(width) - layout.width - s;
    layout.top = 0.99f * static_cast<float>(height);
    return layout;
}

void MeshLegend::DrawBox(float x1, float y1, float x2, float y2, kColor fill, kColor outline)
{
    color(fill);
    glBegin(GL_QUADS);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glEnd();
    color(outline);
    glBegin(GL_LINE_LOOP);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glEnd();
}

void MeshLegend::Draw()
{
    if (entries_.empty() || !camera_ || !font_)
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_LINE_BIT | GL_CURRENT_BIT | GL_POLYGON_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    // A line or point mode still set for the model would otherwise apply to the filled boxes too.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glLineWidth(1.0f);
    camera_->BeginWindowCoordinates();
    const Layout p = PanelLayout(camera_->viewportWidth, camera_->viewportHeight);
    const kColor outline = kColor_FromArgb(250, 100, 100, 100);
    DrawBox(p.left, p.top, p.left + p.width, p.top - p.height, kColor_FromArgb(200, 220, 220, 220), outline);
    float top = p.top - p.margin;
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        const float left = p.left + p.margin;
        DrawBox(left, top, left + p.box, top - p.box, entry->color, outline);
        // DrawBox leaves the outline colour current, so black is set again for every label.
        glColor3f(0.0f, 0.0f, 0.0f);
        font_->text = valueText(entry->value);
        font_->DrawTextAt(left + 2 * p.box, top - 0.75f * p.box, 0.0f);
        top -= p.rowStep;
    }
    camera_->EndWindowCoordinates();
    glPopAttrib();
}
