// The configuration tab with nodes that misreport their pages.
#include "CConfigManager.h"
#include "CheckStatus.h"
#include "ConfigHostImpl.h"
#include "plugin_api/TavinNode.h"

#include <gtest/gtest.h>

namespace {

// Claims `claim` pages whatever room it is given.
class MisreportingNode : public TavinNode {
public:
    explicit MisreportingNode(int claim)
        : claim_(claim)
    {
    }
    kStatus GetPages(int* ids, int* count) override
    {
        // Writes no more than the caller's room; only the count returned is wrong, so the caller
        // has to check it before reading the ids.
        for (int i = 0; i < *count; ++i)
            ids[i] = 136;
        *count = claim_;
        return kOK;
    }
    // The nodes live on the stack of the test, so there is nothing to free.
    kStatus Destroy() override { return kOK; }

private:
    int claim_;
};

TEST(ConfigManager, ANodeClaimingMorePagesThanItsRoomOrANegativeCountAddsNoTabs)
{
    CConfigHostImpl host(nullptr, nullptr, nullptr, {});
    CConfigManager configs;
    configs.SetHost(nullptr, &host);
    // One more than the largest count allowed, and a negative one.
    for (int claim : { kTAVIN_MAX_PAGES + 1, -1 }) {
        MisreportingNode node(claim);
        configs.AddPageReferences({ &node, nullptr });
        EXPECT_EQ(configs.References(0, 136), 0) << claim;
        // AddPageReferences passes over the bad count quietly, whereas SetNodePair throws; neither
        // may leave a tab or a cached page behind.
        EXPECT_THROW(configs.SetNodePair({ &node, nullptr }), corra_exception) << claim;
        EXPECT_EQ(configs.TabCount(), 0) << claim;
        EXPECT_EQ(configs.CachedPages(0), 0) << claim;
        configs.ReleasePageReferences({ &node, nullptr });
    }
}

} // namespace
