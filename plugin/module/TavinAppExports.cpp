// The plug-in's exports, resolved by name by the client's loader.
#include "HalvoApp.h"
#include "PluginRegistry.h"

#define TAVINAPP_EXPORT extern "C" __attribute__((visibility("default")))

class TavinNode;
class TavinPage;

// A new, uninitialised node of the type; kOK with a null node when the plug-in has none.
TAVINAPP_EXPORT kStatus TavinAppNodeCreate(int nodeType, TavinNode** node)
{
    if (!node)
        return kERROR_PARAMETER;
    PluginRegistry* registry = GetPluginRegistry();
    *node = registry ? registry->CreateNode(nodeType) : nullptr;
    return kOK;
}

// A new page wrapper (its widget is made by TavinPage::Create); kERROR for an id no node has
// registered yet.
TAVINAPP_EXPORT kStatus TavinAppPageCreate(int pageId, TavinPage** page)
{
    if (!page)
        return kERROR_PARAMETER;
    PluginRegistry* registry = GetPluginRegistry();
    *page = registry ? registry->CreatePage(pageId) : nullptr;
    return *page ? kOK : kERROR;
}

// Describes the processing application "Halvo"; the caller owns it afterwards.
TAVINAPP_EXPORT kStatus TavinAppDescribePipeApp(kPipeApp* app)
{
    return DescribePipeApp(app);
}
