/*
 * What the user picked on the mesh view's model, and the cut through it: the slice of every mesh
 * by an axis-aligned plane through a point, and the "Mesh Profile" plot made of it. Plain code
 * over the scene model, without a window.
 */
#ifndef VEXAL_MESHSELECTION_H
#define VEXAL_MESHSELECTION_H

#include "mesh/CSceneGraph3d.h"

#include <corra/types.h>
#include <vector>
#include <vexal/VexalExport.h>

/* A pick: where the mouse was, what it hit. Mesh, face and nearest vertex belong to the scene the
 * pick was made in, so a record is emptied whenever that scene goes. */
struct MeshMouseSelection {
    bool valid = false;
    bool markerDirty = false;
    bool snap = false;
    int mouseX = 0;
    int mouseY = 0; // upwards
    CVector3d point;
    CMesh3d* mesh = nullptr;
    CFace3d* face = nullptr;
    CVertex3d* nearestVertex = nullptr;

    void Clear() { *this = MeshMouseSelection {}; }
};

namespace vexal {

/** Selection modes 2 to 4 cut across z, x and y; the axis (0 x, 1 y, 2 z), or -1 for others. */
VEXAL_API int SliceAxis(int mode);
/**
 * Cuts every mesh of `scene` with the plane of `mode` through `point`: for each face that is
 * valid (or every face with `showSuppressed`), each edge (0, 1), (2, 1), (0, 2) with its corners
 * on both sides or on the plane adds a point and a vertex: with `snap` the corner nearer to the
 * plane (the second on a tie), otherwise the interpolated point and the corner below.
 */
VEXAL_API void GetSliceProfile(const CSceneGraph3d& scene, const CVector3d& point,
    std::vector<CVector3d>* points, std::vector<const CVertex3d*>* vertices, bool snap, int mode,
    bool showSuppressed);
/** The "Mesh Profile" plot of `selection` in `mode` (2 to 4): the cut through its point, by
 * corners, and the point itself. kOK with the plot (the caller owns it), or the failure. */
VEXAL_API kStatus BuildSelectionPlot(const CSceneGraph3d& scene, const MeshMouseSelection& selection,
    int mode, bool showSuppressed, kPlot* plot);

} // namespace vexal

#endif
