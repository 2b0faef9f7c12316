// The client's TavinVisualizerManager: a plug-in page's way to the views of group 0.
#ifndef TAVIN_CLIENT_HOSTVISUALIZATIONMANAGERIMPL_H
#define TAVIN_CLIENT_HOSTVISUALIZATIONMANAGERIMPL_H

#include "plugin_api/TavinVisualizerManager.h"

class CClientEngine;
class CVisualizerManager;

// Each call checks `views_` before using it, so an object built with a null manager answers with
// an error status instead of crashing.
class CHostVisualizationManagerImpl : public TavinVisualizerManager {
public:
    CHostVisualizationManagerImpl(CVisualizerManager* views, CClientEngine* engine)
        : views_(views)
        , engine_(engine)
    {
    }
    ~CHostVisualizationManagerImpl() = default;

    kStatus RemoveAll() override;
    kStatus Add(kVisualizerType type, const char* name) override;
    kStatus Get(const char* name, kVisualizer** visualizer) override;

private:
    // Not owned: the defaulted destructor leaves it alone, so a non-null manager must outlive the
    // calls made here.
    CVisualizerManager* views_;
    CClientEngine* engine_;
};

#endif
