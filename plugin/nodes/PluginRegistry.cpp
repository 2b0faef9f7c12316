/*
 * Maps node types and page ids to factories and owns the one registry instance.
 * CreatePluginRegistry has to run before nodes are registered or created; constructing a node then
 * adds its page factories through GetPluginRegistry.
 */
#include "PluginRegistry.h"

#include "Nodes.h"

namespace {

PluginRegistry* theRegistry = nullptr;

} // namespace

PluginRegistry::~PluginRegistry()
{
    nodes_.clear();
    pages_.clear();
}

TavinNode* PluginRegistry::CreateNode(int nodeType)
{
    auto it = nodes_.find(nodeType);
    return it == nodes_.end() ? nullptr : it->second->Create();
}

TavinPage* PluginRegistry::CreatePage(int pageId)
{
    auto it = pages_.find(pageId);
    return it == pages_.end() ? nullptr : it->second->Create();
}

bool PluginRegistry::RegisterNodeFactory(int nodeType)
{
    // Checked before a factory is built, so a repeated type keeps its first one.
    if (nodes_.count(nodeType))
        return false;
    std::unique_ptr<INodeFactory> factory;
    switch (nodeType) {
    case kNODE_SERVER:
        factory = std::make_unique<CNodeFactory<CNodeServer>>();
        break;
    case kNODE_GROUP:
        factory = std::make_unique<CNodeFactory<CNodeGroup>>();
        break;
    case kNODE_SENSOR:
        factory = std::make_unique<CNodeFactory<CNodeSensor>>();
        break;
    default:
        return false;
    }
    nodes_.emplace(nodeType, std::move(factory));
    return true;
}

void CreatePluginRegistry()
{
    // A second call keeps the registry together with the factories already registered.
    if (!theRegistry)
        theRegistry = new PluginRegistry();
}

void DestroyPluginRegistry()
{
    delete theRegistry;
    theRegistry = nullptr;
}

PluginRegistry* GetPluginRegistry()
{
    return theRegistry;
}
