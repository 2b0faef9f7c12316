/*
 * Forwards a plug-in's requests to the visualizer manager, always with 0 as the group, and turns
 * missing arguments and failed lookups into status codes.
 */
#include "HostVisualizationManagerImpl.h"

#include "VisualizerManager.h"

#include <exception>

kStatus CHostVisualizationManagerImpl::RemoveAll()
{
    if (!views_)
        return kERROR;
    views_->RemoveVisualizers(0);
    return kOK;
}

kStatus CHostVisualizationManagerImpl::Add(kVisualizerType type, const char* name)
{
    if (!views_ || !name)
        return kERROR_PARAMETER;
    // Nothing may be thrown into the plug-in.
    try {
        views_->AddVisualizer(name, type, 0);
    } catch (const std::exception&) {
        return kERROR;
    }
    return kOK;
}

// `*visualizer` is left untouched when an argument is null or the name is not found, so callers
// must check the status before using it.
kStatus CHostVisualizationManagerImpl::Get(const char* name, kVisualizer** visualizer)
{
    if (!views_ || !name || !visualizer)
        return kERROR_PARAMETER;
    const int index = views_->FindVisualizer(name, 0);
    if (index < 0)
        return kERROR;
    *visualizer = views_->GetVisualizer(index);
    return *visualizer ? kOK : kERROR;
}
