// The client's TavinHost: what nodes and pages of both providers may ask of the client.
// It also drives the pages for the configuration tab (activate, deactivate, apply all,
// discard all), keeps the modified (node, page) pairs that enable Apply and Discard,
// and reports page failures. UI thread only; nothing is thrown into the plug-in.
#ifndef TAVIN_CLIENT_CONFIGHOSTIMPL_H
#define TAVIN_CLIENT_CONFIGHOSTIMPL_H

#include "HostVisualizationManagerImpl.h"
#include "plugin_api/TavinHost.h"

#include <corra/types.h>
#include <functional>
#include <utility>
#include <vector>

class CClientEngine;
class CServer;
class CVisualizerManager;
class TavinNode;
class TavinPage;

class CConfigHostImpl : public TavinHost {
public:
    // What the host needs of the windows around it; any of them may be left empty.
    struct Services {
        // The configuration tab's page area: the parent of every page.
        std::function<QWidget*()> parentWindow;
        // Posts a rebuild of the system tree to the main window.
        std::function<void()> refreshTree;
        // The configuration tab updates its Apply and Discard buttons.
        std::function<void()> updateButtons;
        // The main window sets the selected tree item's modified marker.
        std::function<void(int modified)> setTreeItemModified;
        // The core object's copy of the server's "Settings.xml" (not owned).
        kXml systemDocument = kNULL;
    };

    CConfigHostImpl(
        CClientEngine* engine, ClientObject* clientObject, CVisualizerManager* views, Services services);
    virtual ~CConfigHostImpl() = default;

    kStatus GetParentWindow(QWidget** window) override;
    kStatus DisableOtherConfigs(int disable) override;
    kStatus LogError(const char* text) override;
    kStatus LogInfo(const char* text) override;
    kStatus RefreshTree() override;
    kStatus SetPageModified(int modified) override;
    kStatus SetServerMode(const char* mode) override;
    kStatus GetServerMode(char* buffer, unsigned capacity) override;
    kStatus SetPipeMode(const char* name) override;
    kStatus GetPipeMode(char* buffer, int capacity) override;
    int ParameterCount() override;
    kObject ParameterValue(int index) override;
    kStatus ParameterName(int index, char* buffer, unsigned capacity) override;
    kStatus SetParameterValue(int index, kObject value) override;
    // Refuses (kERROR, null buffer) a file larger than an int can say; the control link
    // refuses what exceeds its own bound. A file the server does not have gives
    // kERROR_NOT_FOUND, any other failure kERROR.
    kStatus ReadServerFile(const char* name, void** data, int* size) override;
    kStatus WriteServerFile(const char* name, const void* data, int size) override;
    kStatus FreeBuffer(void* buffer) override;
    kStatus EnableDataChannel(int channel, int enable) override;
    kStatus SetRunEnable(int enable) override;
    kStatus GetVisualizerManager(TavinVisualizerManager** manager) override;
    kStatus GetClientObj(ClientObject** object) override;
    virtual kStatus ClearLog();

    // The control link while connected, null otherwise.
    void SetServer(CServer* server) { server_ = server; }
    // The node pair of the selected tree item (built-in, plug-in); either may be null.
    void SetNodes(TavinNode* builtIn, TavinNode* plugin) { nodes_ = { builtIn, plugin }; }

    void ActivatePage(TavinNode* node, TavinPage* page);
    void DeactivatePage(TavinPage* page);
    bool HasModifiedPages() const;
    void ApplyAll();
    void DiscardAll();
    void ReportPageError(TavinPage* page, const char* text, kStatus status);
    // Drops the modified pairs of `node` (the node is being destroyed).
    void ForgetNode(TavinNode* node);

    TavinNode* CurrentNode() const { return currentNode_; }
    TavinPage* CurrentPage() const { return currentPage_; }
    const std::vector<std::pair<TavinNode*, TavinPage*>>& ModifiedPages() const { return modified_; }

private:
    void DriveAll(kStatus (TavinPage::*operation)(), const char* failure);

    CClientEngine* engine_;
    ClientObject* clientObject_;
    Services services_;
    CServer* server_ = nullptr;
    std::pair<TavinNode*, TavinNode*> nodes_ { nullptr, nullptr };
    TavinNode* currentNode_ = nullptr;
    TavinPage* currentPage_ = nullptr;
    std::vector<std::pair<TavinNode*, TavinPage*>> modified_;
    CHostVisualizationManagerImpl visualizationManager_;
};

#endif
