/*
 * Cuts the scene's triangles with an axis-aligned plane and plots the cut in two dimensions.
 * GetSliceProfile tests the edges of each face it accepts against the plane that SliceAxis picks
 * for the mode. BuildSelectionPlot calls it with snapping to corners, drops the cut coordinate of
 * each point and fills a new plot, which it hands out only after every step has succeeded.
 */
#include "MeshSelection.h"

#include <cmath>
#include <corra/graphic.h>
#include <corra/object.h>
#include <corra/values.h>

namespace vexal {
namespace {

float coordinate(const CVector3d& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// The plot's x and y of a point for each mode: XY (x, y), ZY (z, y), XZ (x, z).
kPoint32f planar(const CVector3d& v, int mode)
{
    // Leaves out the coordinate that SliceAxis names for the mode, since it is the one the plane
    // holds fixed. Mode 2 takes the default.
    switch (mode) {
    case 3:
        return { v.z, v.y };
    case 4:
        return { v.x, v.z };
    default:
        return { v.x, v.y };
    }
}

} // namespace

int SliceAxis(int mode)
{
    switch (mode) {
    case 2:
        return 2;
    case 3:
        return 0;
    case 4:
        return 1;
    default:
        return -1;
    }
}

// Appends to both vectors in step, so entry i of one belongs to entry i of the other, and does not
// empty them first. An edge shared by two accepted faces is added once for each face. A mode
// without an axis leaves both vectors as they were.
void GetSliceProfile(const CSceneGraph3d& scene, const CVector3d& point, std::vector<CVector3d>* points,
    std::vector<const CVertex3d*>* vertices, bool snap, int mode, bool showSuppressed)
{
    const int axis = SliceAxis(mode);
    if (axis < 0)
        return;
    const float c = coordinate(point, axis);
    for (std::size_t m = 0; m < scene.Count(); ++m) {
        const CMesh3d* mesh = scene.MeshAt(m);
        if (!mesh)
            continue;
        for (std::size_t f = 0; f < mesh->FaceCount(); ++f) {
            const CFace3d& face = mesh->Face(f);
            if (!face.valid && !showSuppressed)
                continue;
            const int edges[3][2] = { { 0, 1 }, { 2, 1 }, { 0, 2 } };
            for (const auto& edge : edges) {
                const CVertex3d* a = face.v[edge[0]];
                const CVertex3d* b = face.v[edge[1]];
                // g and h are signed distances from the plane. A positive product means both
                // corners lie on the same side; zero means at least one touches the plane, which
                // counts as a cut. With the plane at 2 and corners at 1 and 5, g = -1 and h = 3,
                // so the edge is cut.
                const float g = coordinate(a->Position(), axis) - c;
                const float h = coordinate(b->Position(), axis) - c;
                if (g * h > 0.0f)
                    continue;
                if (snap) {
                    // With g = -1 and h = 3 this takes a, the corner at distance 1.
                    const CVertex3d* corner = std::fabs(g) < std::fabs(h) ? a : b;
                    points->push_back(corner->Position());
                    vertices->push_back(corner);
                    continue;
                }
                const CVertex3d* t = g < 0.0f ? a : b;
                const CVertex3d* u = t == a ? b : a;
                // The distances of t and u set how far along the edge the cut lies. For g = -1 and
                // h = 3, t is a and along is 1 / 4, a quarter of the way from a to b.
                const float ot = std::fabs(t == a ? g : h), ou = std::fabs(t == a ? h : g);
                // Both corners on the plane: the corner itself.
                const float along = ot + ou > 0.0f ? ot / (ot + ou) : 0.0f;
                points->push_back(t->Position() + (u->Position() - t->Position()) * along);
                vertices->push_back(t);
            }
        }
    }
}

// The output stays null until the last step, so a failure leaves the caller nothing to dispose of.
kStatus BuildSelectionPlot(const CSceneGraph3d& scene, const MeshMouseSelection& selection, int mode,
    bool showSuppressed, kPlot* plot)
{
    *plot = kNULL;
    const MeshMouseSelection copy = selection;
    const CBox3d& box = scene.GetBoundingBox();
    const CVector3d lo = box.min, size = box.Size();
    std::vector<CVector3d> points;
    std::vector<const CVertex3d*> vertices;
    GetSliceProfile(scene, copy.point, &points, &vertices, true, mode, showSuppressed);

    kPlot made = kNULL;
    kStatus status = kPlot_Construct(&made);
    if (!kSUCCESS(status))
        return status;
    kGraphic graphic = kNULL;
    k32s red = 0, green = 0, small = 0, large = 0;
    kPoint32f* cut = nullptr;
    kPoint32f* selected = nullptr;
    // The brushes and markers come first because the draw calls take their indexes. The draw calls
    // return pointers to the point storage, which is filled further down.
    if (!kSUCCESS(status = kPlot_AddGraphic(made, "Points", &graphic))
        || !kSUCCESS(status = kGraphic_AddSolidBrush(graphic, kColor_FromArgb(255, 255, 0, 0), &red))
        || !kSUCCESS(status = kGraphic_AddSolidBrush(graphic, kColor_FromArgb(255, 144, 238, 144), &green))
        || !kSUCCESS(status = kGraphic_AddMarker(graphic, 2, 3.0f, &small))
        || !kSUCCESS(status = kGraphic_AddMarker(graphic, 2, 8.0f, &large))
        || !kSUCCESS(status = kGraphic_DrawPoints32f(graphic, 0, red, small, points.size(), &cut))
        || !kSUCCESS(status = kGraphic_DrawPoints32f(graphic, 0, green, large, 1, &selected))) {
        // The unfinished plot is released here. If that fails too, its status is returned in place
        // of the first one.
        const kStatus disposed = kData_Dispose(made);
        return kSUCCESS(disposed) ? status : disposed;
    }
    for (std::size_t i = 0; i < points.size(); ++i)
        cut[i] = planar(points[i], mode);
    selected[0] = planar(copy.point, mode);
    // The plot's range comes from the whole scene's box and not from the cut, so every slice of a
    // scene in one mode has the same scale. Position and size go through the same mapping as the
    // points.
    const kPoint32f origin = planar(lo, mode), extent = planar(size, mode);
    if (!kSUCCESS(status = kPlot_SetWorld(made, origin.x, origin.y, extent.x, extent.y))
        || !kSUCCESS(status = kPlot_SetTitles(made, "Mesh Profile", "Position", "Range"))) {
        const kStatus disposed = kData_Dispose(made);
        return kSUCCESS(disposed) ? status : disposed;
    }
    *plot = made;
    return kOK;
}

} // namespace vexal
