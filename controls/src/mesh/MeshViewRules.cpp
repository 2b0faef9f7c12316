/*
 * Turns plain values into the view's decisions: mouse buttons and modifiers into a camera action,
 * a menu id and the view's state into item flags, and a box into an offset and scale. The
 * functions share no state and can be called in any order.
 */
#include "MeshViewRules.h"

#include "MeshCamera.h"

#include <cmath>
#include <vexal/kMesh.h>

namespace vexal {

int CameraActionFor(bool shift, bool left, bool right, bool control)
{
    if (!shift)
        return MeshCamera::kNONE;
    // Must come before the single-button tests, or holding both buttons would count as left alone.
    if (left && right)
        return MeshCamera::kPAN;
    if (left)
        return control ? MeshCamera::kROTATE_Z : MeshCamera::kROTATE_XY;
    if (right)
        return MeshCamera::kZOOM;
    return MeshCamera::kNONE;
}

MenuItemState MeshMenuItemState(int id, const MeshViewState& s)
{
    const auto radio = [](bool current) { return MenuItemState { current, !current }; };
    // Any value other than 0 counts as on, and a switch stays enabled either way so that it can be
    // turned back.
    const auto check = [](int on) { return MenuItemState { on != 0, true }; };
    switch (id) {
    case kMesh::ID_SELECTION_VERTEX:
        return radio(s.selectionMode == 1);
    case kMesh::ID_SELECTION_XY:
        return radio(s.selectionMode == 2);
    case kMesh::ID_SELECTION_ZY:
        return radio(s.selectionMode == 3);
    case kMesh::ID_SELECTION_XZ:
        return radio(s.selectionMode == 4);
    case kMesh::ID_POLYGON_VERTEX:
        return radio(s.polygonMode == 0);
    case kMesh::ID_POLYGON_WIRE:
        return radio(s.polygonMode == 1);
    case kMesh::ID_POLYGON_FILL:
        return radio(s.polygonMode == 2);
    case kMesh::ID_SHADING_FLAT:
        // The numbering is 1 for flat and 0 for smooth.
        return radio(s.shadingModel == 1);
    case kMesh::ID_SHADING_SMOOTH:
        return radio(s.shadingModel == 0);
    case kMesh::ID_TEXTURE_ENABLE:
        return check(s.textureOverlay);
    case kMesh::ID_OVERLAY_WIREFRAME:
        return check(s.wireframeOverlay);
    case kMesh::ID_COLOR_LIGHTING:
        return check(s.lighting);
    case kMesh::ID_GRID_ENABLE:
        return check(s.grid);
    case kMesh::ID_SUPPRESSED_VISIBLE:
        return check(s.suppressedShown);
    default:
        return {};
    }
}

void CenterPlacement(const CVector3d& min, const CVector3d& max, float offset[3], float* scale)
{
    // The offset is in unscaled model units. A box from (0, 0, 0) to (6, 8, 0) gives (-3, -4, 0),
    // and its diagonal of 10 gives scale 0.5.
    offset[0] = -(min.x + max.x) / 2.0f;
    offset[1] = -(min.y + max.y) / 2.0f;
    offset[2] = -(min.z + max.z) / 2.0f;
    const float diagonal = (max - min).Length();
    *scale = diagonal > 0.0f && std::isfinite(diagonal) ? 5.0f / diagonal : 1.0f;
}

} // namespace vexal
