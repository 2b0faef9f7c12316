// The plug-in module "TavinApp.so" while the client is connected: loaded by absolute
// path from the program's folder, its three exports bound, its processing application
// kept until the processing engine takes it, its nodes and pages made on request.
#ifndef TAVIN_CLIENT_PLUGIN_H
#define TAVIN_CLIENT_PLUGIN_H

#include "plugin_api/TavinExports.h"

#include <corra/types.h>
#include <memory>
#include <string>

struct NodeInfo;
class TavinHost;
class TavinNode;
class TavinPage;

// The processing application taken from the module, with a reference to the module: its
// handlers are the module's code, so the module stays loaded until the last reference goes,
// even when the loader was unloaded meanwhile.
struct PluginPipeApp {
    kPipeApp app = kNULL;
    std::shared_ptr<void> module;
};

class CPlugin {
public:
    // The module's fixed file name; Tavin.xml's "Plugin" value is never used to load.
    static constexpr const char* kFileName = "TavinApp.so";

    CPlugin() = default;
    ~CPlugin();

    CPlugin(const CPlugin&) = delete;
    CPlugin& operator=(const CPlugin&) = delete;

    // "<program folder>/TavinApp.so"; throws corra_exception when the folder is unknown.
    static std::string DefaultPath();

    // Loads the module at `path` (absolute), binds its exports and describes its
    // application. A module still held is unloaded first. Throws std::runtime_error
    // "Could not load TavinApp module" or "Could not load functions from TavinApp" (the
    // module is then unloaded again), or corra_exception when the description fails.
    void LoadDLL(const std::string& path);
    // Destroys an application that was never taken, then lets go of the module: it is
    // unloaded unless an application taken from it is still alive (then with that).
    void UnloadDLL();
    bool IsLoaded() const { return loaded_; }

    // The held application with a reference to its module; the caller owns it from then on.
    PluginPipeApp TakePipeApp();
    kPipeApp GetPipeApp() const { return app_; }

    // The plug-in's node of info->type, initialised; null when it has none.
    TavinNode* CreateConfigGroup(const NodeInfo* info, TavinNode* parent, TavinHost* host);
    // The plug-in's page `pageId`, created; throws for an unknown id.
    TavinPage* CreateConfigPage(int pageId, TavinHost* host);

private:
    void FreeModule();

    // dlclose'd when the last reference (here or in a taken application) goes.
    std::shared_ptr<void> module_;
    bool loaded_ = false;
    kPipeApp app_ = kNULL;
    TavinAppNodeCreateFx nodeCreate_ = nullptr;
    TavinAppPageCreateFx pageCreate_ = nullptr;
};

#endif
