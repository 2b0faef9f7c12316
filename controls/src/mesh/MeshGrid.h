/*
 * The floor grid of the mesh view with its vertical edge and numbered ticks, fitted to the
 * model's box. Drawn in the view's model coordinates with the view's camera and bitmap font
 * (neither owned); labels that would overlap the one drawn before are left out.
 */
#ifndef VEXAL_MESHGRID_H
#define VEXAL_MESHGRID_H

#include <string>
#include <vexal/VexalExport.h>

class CGLFont;
class MeshCamera;

class VEXAL_API MeshGrid {
public:
    struct Axis {
        float low;
        float high;
        float step;
        int subdivisions;
        std::string format;
    };
    /* A label's window rectangle. */
    struct Rect {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    };

    MeshGrid(MeshCamera* camera, CGLFont* font);

    /** Axis 0 x, 1 y, 2 z: the ends in order, the step, the subdivisions of the minor lines, and
     * labels written with `decimals` decimals. */
    void SetAxis(int axis, float a, float b, float step, int subdivisions, int decimals);
    const Axis& GetAxis(int axis) const { return axes_[axis]; }
    /** Lines, then tick labels; needs the context current. */
    void Draw();

    /** Whether one of the two rectangles has an x edge within the other's x range and a y edge
     * within its y range. */
    static bool Overlap(const Rect& a, const Rect& b);

private:
    void drawLines() const;
    void drawLabels() const;

    MeshCamera* camera_;
    CGLFont* font_;
    Axis axes_[3];
};

#endif
