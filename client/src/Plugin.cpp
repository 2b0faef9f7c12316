/*
 * Loads a shared module with dlopen, binds three functions from it and has it describe one
 * processing application, which is kept until TakePipeApp hands it over. LoadDLL has to succeed
 * before the two Create methods can make anything. The module handle sits in a shared_ptr whose
 * deleter is dlclose, so a taken application can keep the module's code mapped after this object
 * lets go. Teardown therefore destroys a held application first and drops the module reference
 * second.
 */
#include "Plugin.h"

#include "CheckStatus.h"
#include "DebugLog.h"
#include "ProgramFolder.h"
#include "plugin_api/TavinNode.h"
#include "plugin_api/TavinPage.h"

#include <corra/pipe.h>
#include <dlfcn.h>
#include <stdexcept>

CPlugin::~CPlugin()
{
    // A destructor is implicitly noexcept, so an exception leaving it would end the process; a
    // failed unload is logged instead.
    try {
        UnloadDLL();
    } catch (const std::exception& e) {
        DebugMessage("CPlugin::~CPlugin: %s", e.what());
    }
    FreeModule();
}

std::string CPlugin::DefaultPath()
{
    return programFilePath(kFileName);
}

void CPlugin::FreeModule()
{
    // A count above 1 means a taken application shares the module; reset then drops only this
    // reference and dlclose waits for the last one.
    if (module_.use_count() > 1)
        DebugMessage("TavinApp module stays loaded until its processing application is destroyed");
    module_.reset();
    nodeCreate_ = nullptr;
    pageCreate_ = nullptr;
    loaded_ = false;
}

void CPlugin::LoadDLL(const std::string& path)
{
    if (module_)
        UnloadDLL();
    FreeModule();

    // Only an absolute path: never a search of LD_LIBRARY_PATH or the current folder.
    if (path.empty() || path.front() != '/')
        throw std::runtime_error("Could not load TavinApp module");
    // RTLD_NOW makes unresolved functions fail here rather than at their first call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* reason = dlerror();
        DebugMessage("dlopen %s: %s", path.c_str(), reason ? reason : "");
        throw std::runtime_error("Could not load TavinApp module");
    }
    module_ = std::shared_ptr<void>(handle, [](void* loaded) { dlclose(loaded); });
    auto nodeCreate = reinterpret_cast<TavinAppNodeCreateFx>(dlsym(handle, TAVIN_NODE_CREATE_NAME));
    auto pageCreate = reinterpret_cast<TavinAppPageCreateFx>(dlsym(handle, TAVIN_PAGE_CREATE_NAME));
    auto describe = reinterpret_cast<TavinAppDescribePipeAppFx>(dlsym(handle, TAVIN_DESCRIBE_PIPE_APP_NAME));
    if (!nodeCreate || !pageCreate || !describe) {
        // Nothing of the module is used, so it is not kept loaded either.
        FreeModule();
        throw std::runtime_error("Could not load functions from TavinApp");
    }
    nodeCreate_ = nodeCreate;
    pageCreate_ = pageCreate;

    kPipeApp app = kNULL;
    kStatus status = describe(&app);
    if (status <= 0) {
        // A failed description may still have produced an application; it has to go while the
        // module's code is mapped.
        if (app)
            kPipeApp_Destroy(app);
        FreeModule();
        CheckStatus(status, "CPlugin::LoadDLL", __LINE__);
    }
    app_ = app;
    loaded_ = true;
}

void CPlugin::UnloadDLL()
{
    if (!loaded_)
        return;
    if (app_) {
        kPipeApp app = app_;
        // Cleared before the destroy call, so a failure that throws cannot lead to a second
        // destroy.
        app_ = kNULL;
        kStatus status = kPipeApp_Destroy(app);
        if (status <= 0) {
            FreeModule();
            CheckStatus(status, "CPlugin::UnloadDLL", __LINE__);
        }
    }
    FreeModule();
}

PluginPipeApp CPlugin::TakePipeApp()
{
    PluginPipeApp taken;
    if (app_)
        taken.module = module_;
    taken.app = app_;
    // Ownership has moved, so UnloadDLL will not destroy it; loaded_ stays true and nodes and
    // pages can still be made.
    app_ = kNULL;
    return taken;
}

TavinNode* CPlugin::CreateConfigGroup(const NodeInfo* info, TavinNode* parent, TavinHost* host)
{
    if (!loaded_ || !nodeCreate_ || !info)
        return nullptr;
    TavinNode* node = nullptr;
    CheckStatus(nodeCreate_(info->type, &node), "CPlugin::CreateConfigGroup", __LINE__);
    if (!node)
        return nullptr;
    kStatus status = node->Init(info, parent, host);
    if (status <= 0) {
        node->Destroy();
        CheckStatus(status, "CPlugin::CreateConfigGroup", __LINE__);
    }
    return node;
}

TavinPage* CPlugin::CreateConfigPage(int pageId, TavinHost* host)
{
    if (!loaded_ || !pageCreate_)
        throw std::runtime_error("No plug-in loaded");
    TavinPage* page = nullptr;
    CheckStatus(pageCreate_(pageId, &page), "CPlugin::CreateConfigPage", __LINE__);
    // Success without a page counts as an error here, whereas CreateConfigGroup returns null for a
    // missing node.
    if (!page)
        CheckStatus(kERROR, "CPlugin::CreateConfigPage", __LINE__);
    kStatus status = page->Create(host);
    if (status <= 0) {
        page->Destroy();
        CheckStatus(status, "CPlugin::CreateConfigPage", __LINE__);
    }
    return page;
}
