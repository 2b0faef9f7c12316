#include "TavinPluginApp.h"

#include "PluginRegistry.h"

#include <NodeInfo.h>

bool CTavinPluginApp::InitInstance()
{
    CreatePluginRegistry();
    PluginRegistry* registry = GetPluginRegistry();
    for (int type : { kNODE_SERVER, kNODE_GROUP, kNODE_SENSOR })
        registry->RegisterNodeFactory(type);
    return true;
}

int CTavinPluginApp::ExitInstance()
{
    DestroyPluginRegistry();
    return 0;
}

namespace {

// Nodes and pages are all destroyed by the client before it unloads the module.
struct ModuleLifetime {
    CTavinPluginApp app;
    ModuleLifetime() { app.InitInstance(); }
    ~ModuleLifetime() { app.ExitInstance(); }
} theApp;

} // namespace
