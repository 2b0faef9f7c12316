// One configuration node behind a tree item, implemented by the client's built-in
// factory and by the plug-in. No virtual destructor: a node is released through
// Destroy, so the module that made it deletes it.
#ifndef TAVIN_PLUGIN_API_TAVINNODE_H
#define TAVIN_PLUGIN_API_TAVINNODE_H

#include "NodeInfo.h"

class TavinHost;

// A node lists at most this many page ids.
constexpr int kTAVIN_MAX_PAGES = 32;

class TavinNode {
public:
    // Called once right after creation; `parent` is the node of the same provider behind
    // the parent tree item (null at the root).
    virtual kStatus Init(const NodeInfo* info, TavinNode* parent, TavinHost* host) { return kOK; }
    // Writes the page ids in tab order. On entry *count is the room in `pageIds`; a node
    // writes at most that many and sets *count to the number written.
    virtual kStatus GetPages(int* pageIds, int* count) = 0;
    // Deletes the node.
    virtual kStatus Destroy() = 0;

protected:
    ~TavinNode() = default;
};

// Asks `node` for its pages into `pageIds` (room for kTAVIN_MAX_PAGES) and checks the
// count it gives back, so a node cannot make the caller read past its buffer.
inline kStatus TavinNode_ReadPages(TavinNode* node, int* pageIds, int* count)
{
    if (!node || !pageIds || !count)
        return kERROR_PARAMETER;
    int n = kTAVIN_MAX_PAGES;
    kStatus status = node->GetPages(pageIds, &n);
    if (status <= 0) {
        *count = 0;
        return status;
    }
    if (n < 0 || n > kTAVIN_MAX_PAGES) {
        *count = 0;
        return kERROR_PARAMETER;
    }
    *count = n;
    return kOK;
}

#endif
