// The registry behind the plug-in's two factory exports: node type -> node factory, page id ->
// page factory. One process-wide instance, made by the module's InitInstance and destroyed by
// its ExitInstance. Node factories exist from the start; a page factory appears when the first
// node that lists its page is constructed. UI thread only, no lock.
#ifndef TAVINAPP_PLUGINREGISTRY_H
#define TAVINAPP_PLUGINREGISTRY_H

#include <map>
#include <memory>

class TavinNode;
class TavinPage;

class INodeFactory {
public:
    // A new node without host or node information (its Init comes later).
    virtual TavinNode* Create() = 0;
    virtual ~INodeFactory() = default;
};

template <class Node> class CNodeFactory final : public INodeFactory {
public:
    TavinNode* Create() override { return new Node(); }
};

class IPageFactory {
public:
    // A new page wrapper whose widget does not exist yet (TavinPage::Create makes it).
    virtual TavinPage* Create() = 0;
    virtual ~IPageFactory() = default;
};

template <class Wrapper> class CPageWrapperFactory final : public IPageFactory {
public:
    TavinPage* Create() override { return new Wrapper(); }
};

class PluginRegistry {
public:
    PluginRegistry() = default;
    // Deletes every node factory, then every page factory.
    ~PluginRegistry();
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    // The factory's new node, or null when the type has none.
    TavinNode* CreateNode(int nodeType);
    // The factory's new page, or null when the id has none.
    TavinPage* CreatePage(int pageId);

    // Adds the factory of a plug-in node type (1, 2, 4) or page id (1014, 1015, 1016, 1018, 1027,
    // 1028, 1029) unless the key has one; other keys are ignored. False when nothing was added.
    bool RegisterNodeFactory(int nodeType);
    bool RegisterPageFactory(int pageId);

    size_t NodeFactoryCount() const { return nodes_.size(); }
    size_t PageFactoryCount() const { return pages_.size(); }

private:
    std::map<int, std::unique_ptr<IPageFactory>> pages_;
    std::map<int, std::unique_ptr<INodeFactory>> nodes_;
};

// Makes the registry when there is none.
void CreatePluginRegistry();
// Deletes the registry with all its factories; the pointer is null afterwards.
void DestroyPluginRegistry();
// The registry, or null while none exists.
PluginRegistry* GetPluginRegistry();

#endif
