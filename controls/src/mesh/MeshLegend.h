/*
 * The colour scale of colouring by height: a panel in the upper right corner of the mesh view
 * with a coloured box and the value of every entry, the highest at the top. Uses the view's
 * camera for window coordinates and its bitmap font (neither owned).
 */
#ifndef VEXAL_MESHLEGEND_H
#define VEXAL_MESHLEGEND_H

#include <corra/types.h>
#include <vector>
#include <vexal/VexalExport.h>

class CGLFont;
class MeshCamera;

class VEXAL_API MeshLegend {
public:
    struct Entry {
        kColor color;
        float value;
    };
    /* Where the panel and its rows go, in window pixels (y upwards). */
    struct Layout {
        float left, top, width, height;
        float margin; // s = label height / 3
        float rowStep; // label height + s
        float box; // side of a colour box = label height
    };

    MeshLegend(MeshCamera* camera, CGLFont* font);

    void Clear();
    /** Appends an entry and widens the label size with its text ("%2.4f"). */
    void Add(kColor color, float value);
    const std::vector<Entry>& Entries() const { return entries_; }
    float WidestLabel() const { return widest_; }
    float TallestLabel() const { return tallest_; }
    /** The panel for a viewport of width x height pixels. */
    Layout PanelLayout(int width, int height) const;
    /** Draws the panel when there are entries; needs the context current. */
    void Draw();

    /** A filled rectangle in `fill`, then its outline in `outline` (colours 0xAARRGGBB). */
    static void DrawBox(float x1, float y1, float x2, float y2, kColor fill, kColor outline);

private:
    MeshCamera* camera_;
    CGLFont* font_;
    std::vector<Entry> entries_;
    float widest_ = 0.0f;
    float tallest_ = 0.0f;
};

#endif
