/*
 * What each visualizer class can show, by the object's exact type id and its item or pixel
 * type. Kept apart from the classes so the container and CanVisualize answer for classes that
 * are not built in yet. Also the classes' common answer to CurrentData.
 */
#ifndef VEXAL_VISUALIZERRULES_H
#define VEXAL_VISUALIZERRULES_H

#include <corra/corra.h>
#include <vexal/VexalExport.h>

namespace vexal {

VEXAL_API int MeshCanVisualize(kObject data);
VEXAL_API int DisplayCanVisualize(kObject data);
VEXAL_API int ChartCanVisualize(kObject data);
VEXAL_API int PropertyTableCanVisualize(kObject data);
VEXAL_API int TextViewCanVisualize(kObject data);
VEXAL_API int Display2dCanVisualize(kObject data);

// CurrentData's answer: a clone of `shown` in *data, or null when nothing is shown.
kStatus CloneShown(kObject shown, void** data);

} // namespace vexal

#endif
