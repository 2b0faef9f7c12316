/*
 * Holds what a tree item's node was initialised with and answers which pages it shows. Derived
 * constructors fill two page lists through AddPage, and Init's not-configured flag decides which
 * of them GetPages reports.
 */
#include "NodeBase.h"

#include "PluginRegistry.h"

#include <algorithm>

kStatus CNodeBase::Init(const NodeInfo* info, TavinNode* parent, TavinHost* host)
{
    if (!info || info->type != kind_)
        return kERROR_PARAMETER;
    host_ = host;
    parent_ = parent;
    type_ = info->type;
    setupOnly_ = (info->type == kNODE_SERVER && info->server.notConfigured) ? 1 : 0;
    return kOK;
}

kStatus CNodeBase::GetPages(int* pageIds, int* count)
{
    if (!pageIds || !count)
        return kERROR_PARAMETER;
    const std::vector<int>& list = setupOnly_ ? setupPages_ : pages_;
    // With room for 2 and a list of 5, the first 2 ids are written and *count becomes 2.
    const size_t room = *count > 0 ? static_cast<size_t>(*count) : 0;
    const size_t n = std::min(room, list.size());
    std::copy_n(list.begin(), n, pageIds);
    *count = static_cast<int>(n);
    return kOK;
}

kStatus CNodeBase::Destroy()
{
    delete this;
    return kOK;
}

void CNodeBase::AddPage(int pageId, int toSetupList)
{
    (toSetupList ? setupPages_ : pages_).push_back(pageId);
    // Each new node registers its pages again; the registry keeps the factory it has.
    if (PluginRegistry* registry = GetPluginRegistry())
        registry->RegisterPageFactory(pageId);
}
