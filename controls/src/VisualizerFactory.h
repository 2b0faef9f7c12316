/*
 * The view container's knowledge of the visualizer classes: how to make, destroy and query
 * each type. Types whose classes are not built in are refused with kERROR.
 */
#ifndef VEXAL_VISUALIZERFACTORY_H
#define VEXAL_VISUALIZERFACTORY_H

#include <vexal/kVisualizer.h>

class QWidget;

namespace vexal {

enum class PaneAction { Show, Hide, Keep };

/** Makes the primary visualizer of `type` as a visible child of `parent` at (0, 0, 10, 10). */
VEXAL_API kStatus CreatePrimaryVisualizer(kVisualizerType type, QWidget* parent, kVisualizer** visualizer);
/** Destroys a visualizer by its type; kERROR_PARAMETER for an unknown type. */
VEXAL_API kStatus DestroyVisualizer(kVisualizer* visualizer);
/** The sender's profile mode as its class reports it; -1 when the class cannot say. */
VEXAL_API int ProfileModeOf(kVisualizer* visualizer);
/** What the profile pane does when a visualizer of `type` switches to profile mode `mode`. */
VEXAL_API PaneAction ProfilePaneActionFor(kVisualizerType type, int mode);

} // namespace vexal

#endif
