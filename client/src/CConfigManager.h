// The configuration tab dialog beside the system tree: the pages of the shown tree
// item's node pair (built-in node [0], plug-in node [1]) as tabs over one page area,
// with "Apply" and "Discard". Pages are made on first use, one per page id and
// provider, and serve every node that lists their id. Each live node counts one
// reference to each id it lists, from its pair's making to its release; a page goes
// only when no node lists it any more, after the tabs and the host have let go of it.
// The tabs are locked while the system runs, and the shown page hears of start and
// stop. UI thread only.
#ifndef TAVIN_CLIENT_CCONFIGMANAGER_H
#define TAVIN_CLIENT_CCONFIGMANAGER_H

#include <QWidget>
#include <array>
#include <corra/types.h>
#include <map>
#include <vector>

class CConfigHostImpl;
class CPlugin;
class QPushButton;
class QTabBar;
class TavinNode;
class TavinPage;
struct NodeInfo;

using NodePair = std::array<TavinNode*, 2>;

class CConfigManager : public QWidget {
    Q_OBJECT
public:
    // The dialog's fixed size (its template): the main window lays out around it.
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 345;

    explicit CConfigManager(QWidget* parent = nullptr);
    ~CConfigManager() override;

    // The plug-in (null while none is loaded) and the host.
    void SetHost(CPlugin* plugin, CConfigHostImpl* host);
    // Both nodes for a tree item: the built-in factory's and the plug-in's (when loaded),
    // with their page references counted. A failure of the plug-in's factory throws;
    // nothing is left made then.
    void CreateNodePair(const NodeInfo* info, const NodePair& parent, NodePair* out);
    // Shows the pages of `pair` as tabs and the first of them. Throws when a node's pages
    // or a page's name cannot be read, or a page cannot be made; the tabs added before stay.
    void SetNodePair(NodePair pair);
    // A tree item's nodes are going: when they are shown, the tabs are cleared and the host
    // forgets them first; the host drops their modified pages; their references go, and a
    // page no node lists any more is destroyed.
    void ReleasePageReferences(NodePair pair);
    // Counts a reference per listed id for each node not counted yet.
    void AddPageReferences(const NodePair& pair);
    void ClearTabs();
    void DestroyAllPages();
    // ClearTabs, then DestroyAllPages.
    void Clear();
    void SelectTab(int index);
    void SetRunning(int running);
    int IsRunning() const { return running_; }
    // OnStart / OnStop of the shown page; kOK when none is shown.
    kStatus StartCurrentPage();
    kStatus StopCurrentPage();
    void UpdateButtons();

    // The parent of every page.
    QWidget* PageArea() const { return area_; }
    QTabBar* TabBar() const { return tabs_; }
    int TabCount() const;
    TavinPage* ShownPage() const { return shownPage_; }
    NodePair ShownPair() const { return shownPair_; }
    // Pages made by provider `provider` (0 built-in, 1 plug-in).
    int CachedPages(int provider) const;
    // The references to page `pageId` of `provider`.
    int References(int provider, int pageId) const;

private:
    struct TabRecord {
        TavinNode* node = nullptr;
        TavinPage* page = nullptr;
    };

    void AddConfigGroupToTab(TavinNode* node, int provider);
    void AddConfigPageToTab(TavinNode* node, TavinPage* page);
    void OnApply();
    void OnDiscard();
    void PlacePage(QWidget* window);
    // Deactivates and hides the shown page; none is shown after.
    void HideShownPage();

    struct PageEntry {
        TavinPage* page = nullptr; // made when first shown
        int references = 0;
    };

    std::array<std::map<int, PageEntry>, 2> caches_;
    // The ids each live node was counted with.
    std::array<std::map<TavinNode*, std::vector<int>>, 2> counted_;
    NodePair shownPair_ { nullptr, nullptr };
    TavinPage* shownPage_ = nullptr;
    CConfigHostImpl* host_ = nullptr;
    CPlugin* plugin_ = nullptr;
    int running_ = 0;
    // One record per tab, in tab order.
    std::vector<TabRecord> records_;
    bool selecting_ = false;

    QTabBar* tabs_ = nullptr;
    QWidget* area_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* discard_ = nullptr;
    QPushButton* applyAll_ = nullptr;
};

#endif
