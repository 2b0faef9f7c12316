// The module's entry: the factory exports of the built TavinApp.so, its registry's life from load
// to unload, and the registry's rules on the in-process copy.
#include "Nodes.h"
#include "PluginRegistry.h"

#include <TavinNode.h>
#include <TavinPage.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// The module loaded by path, with its two factory exports.
class LoadedModule {
public:
    LoadedModule()
    {
        handle_ = dlopen(TAVINAPP_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle_, nullptr) << dlerror();
        if (!handle_)
            return;
        nodeCreate = reinterpret_cast<kStatus (*)(int, TavinNode**)>(dlsym(handle_, "TavinAppNodeCreate"));
        pageCreate = reinterpret_cast<kStatus (*)(int, TavinPage**)>(dlsym(handle_, "TavinAppPageCreate"));
    }
    ~LoadedModule()
    {
        if (handle_)
            dlclose(handle_);
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    void* Handle() const { return handle_; }
    kStatus (*nodeCreate)(int, TavinNode**) = nullptr;
    kStatus (*pageCreate)(int, TavinPage**) = nullptr;

private:
    void* handle_ = nullptr;
};

TEST(PluginModule, ExportsExactlyTheThreeEntryPoints)
{
    LoadedModule module;
    ASSERT_NE(module.nodeCreate, nullptr);
    ASSERT_NE(module.pageCreate, nullptr);
    EXPECT_NE(dlsym(module.Handle(), "TavinAppDescribePipeApp"), nullptr);
    for (const char* hidden :
        { "GetPluginRegistry", "CreatePluginRegistry", "ReadSettingsFile", "ParseDecimal" })
        EXPECT_EQ(dlsym(module.Handle(), hidden), nullptr) << hidden;
}

TEST(PluginModule, NodesComeFromTheStartPagesOnceANodeListsThem)
{
    LoadedModule module;
    ASSERT_NE(module.nodeCreate, nullptr);
    TavinNode* node = reinterpret_cast<TavinNode*>(1);
    for (int type : { int(kNODE_SYSTEM), int(kNODE_STATION), 7 }) {
        EXPECT_EQ(module.nodeCreate(type, &node), kOK) << type;
        EXPECT_EQ(node, nullptr) << type;
    }
    TavinPage* page = reinterpret_cast<TavinPage*>(1);
    EXPECT_EQ(module.pageCreate(kPAGE_SETUP, &page), kERROR);
    EXPECT_EQ(page, nullptr);

    TavinNode* server = nullptr;
    ASSERT_EQ(module.nodeCreate(kNODE_SERVER, &server), kOK);
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(module.pageCreate(kPAGE_SETUP, &page), kOK);
    ASSERT_NE(page, nullptr);
    char name[64];
    EXPECT_EQ(page->GetName(name, sizeof(name)), kOK); // known before the widget exists
    EXPECT_STREQ(name, "Setup");
    EXPECT_EQ(page->Destroy(), kOK); // never created: only the wrapper goes
    // A page only a sensor lists is still unknown.
    EXPECT_EQ(module.pageCreate(kPAGE_SENSOR, &page), kERROR);
    EXPECT_EQ(server->Destroy(), kOK);
}

TEST(PluginModule, AReloadStartsWithAFreshRegistry)
{
    {
        LoadedModule module;
        TavinNode* sensor = nullptr;
        ASSERT_EQ(module.nodeCreate(kNODE_SENSOR, &sensor), kOK);
        ASSERT_NE(sensor, nullptr);
        sensor->Destroy();
        TavinPage* page = nullptr;
        ASSERT_EQ(module.pageCreate(kPAGE_SENSOR, &page), kOK);
        page->Destroy();
    }
    // Really unloaded (no unique symbols keep it), so its registry went with it.
    EXPECT_EQ(dlopen(TAVINAPP_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
    LoadedModule again;
    TavinPage* page = nullptr;
    EXPECT_EQ(again.pageCreate(kPAGE_SENSOR, &page), kERROR);
    EXPECT_EQ(page, nullptr);
}

TEST(PluginRegistry, RegistersEachPageOnceAndDropsEverythingOnDestroy)
{
    CreatePluginRegistry();
    PluginRegistry* registry = GetPluginRegistry();
    ASSERT_NE(registry, nullptr);
    CreatePluginRegistry(); // a second call keeps the first
    EXPECT_EQ(GetPluginRegistry(), registry);
    for (int type : { kNODE_SERVER, kNODE_GROUP, kNODE_SENSOR })
        EXPECT_TRUE(registry->RegisterNodeFactory(type));
    EXPECT_FALSE(registry->RegisterNodeFactory(kNODE_SERVER));
    EXPECT_FALSE(registry->RegisterNodeFactory(kNODE_STATION));
    EXPECT_EQ(registry->NodeFactoryCount(), 3u);

    std::vector<TavinNode*> nodes;
    for (int i = 0; i < 5; ++i) {
        for (int type : { kNODE_SERVER, kNODE_GROUP, kNODE_SENSOR })
            nodes.push_back(registry->CreateNode(type));
    }
    EXPECT_EQ(registry->PageFactoryCount(), 7u);
    EXPECT_FALSE(registry->RegisterPageFactory(kPAGE_FREE));
    EXPECT_FALSE(registry->RegisterPageFactory(1022)); // a template of no page
    EXPECT_EQ(registry->CreatePage(1022), nullptr);
    for (TavinNode* node : nodes)
        node->Destroy();

    DestroyPluginRegistry();
    EXPECT_EQ(GetPluginRegistry(), nullptr);
    // Nodes made without a registry list their pages all the same.
    CNodeSensor orphan;
    int ids[8];
    int count = 8;
    EXPECT_EQ(orphan.GetPages(ids, &count), kOK);
    EXPECT_EQ(count, 3);
}

} // namespace
