// What the 2-D display's render thread makes with each scene besides building it, for the view the
// window will show it in: its strips thinned for the page and plot, the decoration laid out around
// it, and the profile cut through its background at the point in force. Needs no window or GL.
#ifndef VEXAL_DISPLAY2D_SCENEPREPARATION_H
#define VEXAL_DISPLAY2D_SCENEPREPARATION_H

#include "display2d/Display2dViewMath.h"
#include "display2d/kDisplay2dDecoration.h"
#include "display2d/kDisplay2dProfiler.h"
#include "display2d/kDisplay2dScene.h"

namespace vexal {

/* The profile kind (0 none, 1 row, 2 column, 3 area) and world point in force. */
struct ProfileRequest {
    k32s kind = 0;
    double x = 0, y = 0;
};

/* Prepares `scene` for `view`: thinned strips when the plot has pixels, the decoration laid out
 * with the scene's titles, and the cut at `profile` kept with the scene (a cut that fails is left
 * to the window's thread). */
VEXAL_API void PrepareSceneForView(kDisplay2dScene scene, const ViewState& view,
    DecorationSettings decoration, const ProfileRequest& profile, kDisplay2dProfiler profiler);

} // namespace vexal

#endif
