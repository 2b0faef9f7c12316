// Display tabs for a plug-in page: the views of group 0 in the client's visualizer tabs.
// Implemented by the client alone.
#ifndef TAVIN_PLUGIN_API_TAVINVISUALIZERMANAGER_H
#define TAVIN_PLUGIN_API_TAVINVISUALIZERMANAGER_H

#include <corra/types.h>
#include <vexal/kVisualizer.h>

class TavinVisualizerManager {
public:
    // Removes every view of group 0.
    virtual kStatus RemoveAll() = 0;
    // Adds a view of `type` named `name` (cut to 15 characters) in group 0.
    virtual kStatus Add(kVisualizerType type, const char* name) = 0;
    // The visualizer of group 0's view named `name`; kERROR when there is none.
    virtual kStatus Get(const char* name, kVisualizer** visualizer) = 0;

protected:
    ~TavinVisualizerManager() = default;
};

#endif
