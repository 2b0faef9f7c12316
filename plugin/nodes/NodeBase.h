// The plug-in's configuration node behind one tree item: which pages the client shows for the item,
// and the run configuration of runs started from it.
#ifndef TAVINAPP_NODEBASE_H
#define TAVINAPP_NODEBASE_H

#include "RunConfig.h"

#include <TavinNode.h>
#include <vector>

class CNodeBase : public TavinNode {
public:
    // `nodeType` is the kind of node information that Init accepts.
    explicit CNodeBase(int nodeType)
        : kind_(nodeType)
    {
    }
    CNodeBase(const CNodeBase&) = delete;
    CNodeBase& operator=(const CNodeBase&) = delete;

    // Keeps host, parent and type; a server node that is not configured shows its setup pages only.
    // Information of another kind of node is refused (kERROR_PARAMETER).
    kStatus Init(const NodeInfo* info, TavinNode* parent, TavinHost* host) override;
    // On entry *count is the room in `pageIds`; at most that many ids are written, in tab order.
    kStatus GetPages(int* pageIds, int* count) override;
    kStatus Destroy() override;
    virtual ~CNodeBase() = default;
    // A new run configuration of the sensors this node stands for, from the server's
    // "Settings.xml"; the caller destroys it.
    virtual kStatus GetRunConfig(RunConfig** config) = 0;

    TavinNode* GetParent() const { return parent_; }
    TavinHost* GetHost() const { return host_; }
    int GetType() const { return type_; }
    int IsSetupOnly() const { return setupOnly_; }

protected:
    // Appends the page to the normal or the setup list and registers its page factory.
    void AddPage(int pageId, int toSetupList);
    // Reads "Settings.xml" and makes the configuration for `mode`; `selectorOf` picks the selector
    // from the settings (false: kERROR).
    template <class Select> kStatus MakeRunConfig(RunConfig** config, int mode, Select selectorOf);

    const int kind_;
    TavinHost* host_ = nullptr;
    TavinNode* parent_ = nullptr;
    int type_ = -1;
    int setupOnly_ = 0;
    std::vector<int> pages_;
    std::vector<int> setupPages_;
};

#endif
