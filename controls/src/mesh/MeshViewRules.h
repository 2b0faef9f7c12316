/*
 * The mesh view's rules as plain functions: which camera action a mouse state starts, how the
 * context menu's items are checked and enabled, and where the model is placed on screen.
 */
#ifndef VEXAL_MESHVIEWRULES_H
#define VEXAL_MESHVIEWRULES_H

#include "mesh/Geometry3d.h"

#include <vexal/VexalExport.h>

namespace vexal {

/** Camera action (MeshCamera::Action) for the buttons held and the modifiers: none without
 * Shift; both buttons pan; left turns (about z with Control); right zooms. */
VEXAL_API int CameraActionFor(bool shift, bool left, bool right, bool control);

struct MeshViewState {
    int selectionMode = 1;
    int polygonMode = 2;
    int shadingModel = 1;
    int textureOverlay = 0;
    int wireframeOverlay = 0;
    int lighting = 1;
    int grid = 1;
    int suppressedShown = 0;
};
struct MenuItemState {
    bool checked = false;
    bool enabled = true;
};
/** A menu item by id: radio groups check and disable the current value, switches are checked
 * when on, commands are plain. */
VEXAL_API MenuItemState MeshMenuItemState(int id, const MeshViewState& state);

/** Centre offset -(min + max) / 2 and a scale that makes the box's diagonal 5 units long (1 for
 * a diagonal of zero or one that is not finite). */
VEXAL_API void CenterPlacement(const CVector3d& min, const CVector3d& max, float offset[3], float* scale);

} // namespace vexal

#endif
