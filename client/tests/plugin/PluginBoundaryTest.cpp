/*
 * Runs the client's plug-in loader, engine and config host against a test module that is really
 * loaded, and checks what crosses the boundary between them. The fixture loads the module, builds
 * the host on top of engine, table and views, and takes them down so that no module code is needed
 * after the module has gone. Nodes and pages are asked of the loader, call back through the host,
 * and end by their own Destroy. The module's count of live objects, and whether it is still
 * mapped, show who holds what. A second fixture adds a control link to a scripted server for the
 * host's file and mode calls.
 */
#include "ClientEngine.h"
#include "ClientObjImpl.h"
#include "ConfigHostImpl.h"
#include "Plugin.h"
#include "VisualizerManager.h"
#include "WireProtocol.h"
#include "engine/EngineTestSupport.h"
#include "kInfoLog.h"
#include "link/LinkTestSupport.h"
#include "plugin_api/TavinNode.h"
#include "plugin_api/TavinPage.h"
#include "views/RecordingView.h"

#include <QTreeWidget>
#include <QWidget>
#include <corra/xml.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The test module's count of its live nodes and pages.
int LiveObjects()
{
    // RTLD_NOLOAD gives a handle only if the module is already mapped, so asking does not load it.
    // The handle is still a reference of its own: without the dlclose below, the module would stay
    // mapped and the unload checks would fail.
    void* module = dlopen(TAVIN_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!module)
        return -1;
    auto count = reinterpret_cast<int (*)()>(dlsym(module, "TestPlugin_LiveObjects"));
    const int live = count ? count() : -1;
    dlclose(module);
    return live;
}

bool TestModuleIsMapped()
{
    // LiveObjects gives -1 for a module that is not mapped, so even a count of 0 means that it is.
    return LiveObjects() >= 0;
}

// Turns the loader's exception into its text so that a test can compare it, with "loaded" for
// success. After a failure the loader must also report that it holds nothing.
std::string LoadError(const std::string& path)
{
    CPlugin plugin;
    try {
        plugin.LoadDLL(path);
    } catch (const std::exception& e) {
        EXPECT_FALSE(plugin.IsLoaded());
        return e.what();
    }
    return "loaded";
}

TEST(PluginLoader, RefusesModulesThatAreMissingOrIncomplete)
{
    EXPECT_EQ(LoadError("/nonexistent/TavinApp.so"), "Could not load TavinApp module");
    EXPECT_EQ(LoadError("TavinApp.so"), "Could not load TavinApp module"); // never searched for
    // This module can be opened but lacks a function the loader needs, hence a different message
    // from that for a missing file.
    EXPECT_EQ(LoadError(TAVIN_TEST_PLUGIN_NODESCRIBE_PATH), "Could not load functions from TavinApp");
    EXPECT_EQ(dlopen(TAVIN_TEST_PLUGIN_NODESCRIBE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr); // unloaded again
    EXPECT_EQ(LoadError(TAVIN_TEST_PLUGIN_PATH), "loaded");
}

TEST(PluginLoader, TheDefaultModuleLivesInTheProgramsFolder)
{
    const std::string path = CPlugin::DefaultPath();
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "TavinApp.so");
}

TEST(PluginLoader, AnApplicationNeverTakenIsDestroyedOnUnload)
{
    CPlugin plugin;
    plugin.LoadDLL(TAVIN_TEST_PLUGIN_PATH);
    // No engine has taken the application yet, so it still belongs to the loader.
    ASSERT_TRUE(plugin.GetPipeApp() != kNULL);
    plugin.LoadDLL(TAVIN_TEST_PLUGIN_PATH); // the first module and application go first
    ASSERT_TRUE(plugin.IsLoaded());
    plugin.UnloadDLL();
    EXPECT_FALSE(plugin.IsLoaded());
    EXPECT_TRUE(plugin.GetPipeApp() == kNULL);
    // No handle means that the last reference is gone: after two loads, one UnloadDLL is enough,
    // because the second load had already released the first.
    EXPECT_EQ(dlopen(TAVIN_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// A node that claims more pages than it was given room for.
class BoastingNode : public TavinNode {
public:
    // Reports one page more than the array can hold and writes no ids. A caller that believed the
    // count would read past the end of its array.
    kStatus GetPages(int* ids, int* count) override
    {
        *count = kTAVIN_MAX_PAGES + 1;
        return kOK;
    }
    // Does nothing, as the tests keep this node on the stack.
    kStatus Destroy() override { return kOK; }
};

// A page whose caption cannot be read.
class NamelessPage : public TavinPage {
public:
    kStatus Activate() override { return kERROR; }
    kStatus GetHwnd(QWidget** window) override { return kERROR; }
    // Fails without touching the buffer, so the host cannot use what is in it and needs a text of
    // its own.
    kStatus GetName(char*, int) override { return kERROR; }
    kStatus Destroy() override { return kOK; }
};

TEST(NodePages, ACountBeyondTheRoomGivenIsRefused)
{
    BoastingNode node;
    int ids[kTAVIN_MAX_PAGES];
    int count = -1;
    EXPECT_EQ(TavinNode_ReadPages(&node, ids, &count), kERROR_PARAMETER);
    // The count is also set to 0, so a caller that ignores the status still finds no ids to read.
    EXPECT_EQ(count, 0);
}

// The client's side of the boundary around the test plug-in: views, engine, table, host.
class Boundary : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseRecordingViews(views);
        plugin.LoadDLL(TAVIN_TEST_PLUGIN_PATH);
        // The callbacks capture the fixture and have to be in place before the host is built from
        // these services.
        services.parentWindow = [this] { return &pageArea; };
        services.updateButtons = [this] { ++buttonUpdates; };
        services.setTreeItemModified = [this](int modified) { treeMarks.push_back(modified); };
        services.systemDocument = systemDocument;
        host = std::make_unique<CConfigHostImpl>(&engine, table.GetClientObj(), &views, services);
    }

    // The order matters. The host goes first, as it was given the engine, the views and the
    // document. The engine then has to let go of the module's application before the loader
    // unloads it, and the document is destroyed once the host can no longer use it.
    void TearDown() override
    {
        host.reset();
        engine.ClearChannels();
        engine.Reset();
        plugin.UnloadDLL();
        kObject_Destroy(systemDocument);
    }

    static kXml EmptyDocument()
    {
        kXml xml = kNULL;
        kXml_Construct(&xml);
        return xml;
    }

    std::vector<std::string> LogTexts()
    {
        // The condition is never true, so this waits out its whole time while events are handled.
        // Column 2 of the log list, read below, holds the message text.
        WaitUntil([] { return false; }, 20); // lets the queued rows arrive
        std::vector<std::string> texts;
        for (int i = 0; i < log.List()->topLevelItemCount(); ++i)
            texts.push_back(log.List()->topLevelItem(i)->text(2).toStdString());
        return texts;
    }

    kInfoLog log;
    QWidget pageArea;
    CVisualizerManager views;
    CPlugin plugin;
    FakeLink link;
    CClientEngine engine;
    // Declared after the engine it points to, so it is destroyed before it.
    CClientObjImpl table { &engine };
    kXml systemDocument = EmptyDocument();
    CConfigHostImpl::Services services;
    std::unique_ptr<CConfigHostImpl> host;
    int buttonUpdates = 0;
    std::vector<int> treeMarks;
};

TEST_F(Boundary, ThePluginsNodesAndPagesAreMadeAndDestroyed)
{
    const int before = LiveObjects();
    NodeInfo system {};
    // A type the plug-in has no node for gives null without an exception, unlike the unknown page
    // id further down, which throws.
    system.type = kNODE_SYSTEM;
    EXPECT_EQ(plugin.CreateConfigGroup(&system, nullptr, host.get()), nullptr)
        << "a type it makes no node for";

    NodeInfo server {};
    server.type = kNODE_SERVER;
    server.server = { 1000, 0 };
    TavinNode* node = plugin.CreateConfigGroup(&server, nullptr, host.get());
    ASSERT_NE(node, nullptr);
    int ids[kTAVIN_MAX_PAGES];
    int count = 0;
    ASSERT_EQ(TavinNode_ReadPages(node, ids, &count), kOK);
    ASSERT_EQ(count, 1);
    // The page id comes from the node's own list, which is the path from a node to its pages.
    TavinPage* page = plugin.CreateConfigPage(ids[0], host.get());
    ASSERT_NE(page, nullptr);
    QWidget* widget = nullptr;
    ASSERT_EQ(page->GetHwnd(&widget), kOK);
    // The page's widget sits in pageArea, so the module did ask the host for the parent window.
    EXPECT_EQ(widget->parentWidget(), &pageArea);
    // One node and one page.
    EXPECT_EQ(LiveObjects(), before + 2);
    EXPECT_THROW(plugin.CreateConfigPage(999, host.get()), std::exception);

    // Five bytes are exactly "Test" and its terminator.
    char name[5];
    EXPECT_EQ(page->GetName(name, sizeof(name)), kOK);
    EXPECT_STREQ(name, "Test");

    EXPECT_EQ(page->Destroy(), kOK);
    EXPECT_EQ(node->Destroy(), kOK);
    EXPECT_EQ(LiveObjects(), before);
}

TEST_F(Boundary, APageStartsTheSystemsDataThroughTheHost)
{
    engine.Init(&views, &plugin, &link, table.GetClientObj());
    EXPECT_TRUE(plugin.GetPipeApp() == kNULL); // the engine has it now
    TavinPage* page = plugin.CreateConfigPage(1014, host.get());
    // The page does not know the engine; it enables running and one data channel by calling the
    // host, and the effect is read from the engine.
    ASSERT_EQ(page->OnStart(), kOK);
    EXPECT_EQ(engine.GetRunEnable(), 1);
    EXPECT_EQ(engine.ChannelCount(), 1u);
    // The same host call with 0 as its second value takes the channel away again.
    EXPECT_EQ(host->EnableDataChannel(0, 0), kOK);
    EXPECT_EQ(engine.ChannelCount(), 0u);
    page->Destroy();
}

// The engine's application runs the module's code (a started mode's stop handler on
// Reset), so the module stays mapped until the engine lets go of it, whatever the loader
// was asked meanwhile.
TEST_F(Boundary, TheModuleOutlivesTheLoaderWhileTheEngineHoldsItsApplication)
{
    // Each case takes the module from the loader in its own way. After a reload the loader holds
    // the module for itself again, so there it stays mapped even once the engine has been reset.
    const struct {
        const char* name;
        void (*takeAway)(CPlugin&);
        bool mappedAfterReset;
    } cases[] = {
        { "unloaded", [](CPlugin& loader) { loader.UnloadDLL(); }, false },
        { "loaded again", [](CPlugin& loader) { loader.LoadDLL(TAVIN_TEST_PLUGIN_PATH); }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case ends with the module unloaded, so the second has to load it again before
        // Init can take an application from it.
        if (!plugin.IsLoaded())
            plugin.LoadDLL(TAVIN_TEST_PLUGIN_PATH);
        engine.Init(&views, &plugin, &link, table.GetClientObj());
        // A mode has to be started, or Reset would have no stop handler of the module to run.
        engine.Start();
        c.takeAway(plugin);
        // In the first case the loader has let go by now, so only the engine's hold can keep the
        // module mapped.
        EXPECT_TRUE(TestModuleIsMapped());
        engine.Reset();
        EXPECT_EQ(TestModuleIsMapped(), c.mappedAfterReset);
        plugin.UnloadDLL();
        EXPECT_FALSE(TestModuleIsMapped());
    }
}

TEST_F(Boundary, ThePluginReachesTheModesViewsThroughTheHost)
{
    engine.Init(&views, &plugin, &link, table.GetClientObj());
    TavinVisualizerManager* manager = nullptr;
    ASSERT_EQ(host->GetVisualizerManager(&manager), kOK);
    // Added through the interface that the plug-in sees, yet kept in the client's own manager:
    // after RemoveAll, views.Count() is 0.
    EXPECT_EQ(manager->Add(kVISUALIZER_CHART, "Profile"), kOK);
    kVisualizer* visualizer = nullptr;
    ASSERT_EQ(manager->Get("Profile", &visualizer), kOK);
    EXPECT_EQ(visualizer->Type(), kVISUALIZER_CHART);
    EXPECT_EQ(manager->Get("Missing", &visualizer), kERROR);
    // An unknown mode is refused and the current one stays, as the name read next shows.
    EXPECT_EQ(host->SetPipeMode("Nope"), kERROR_NOT_FOUND);
    char mode[16];
    EXPECT_EQ(host->GetPipeMode(mode, sizeof(mode)), kOK);
    EXPECT_STREQ(mode, "Dummy");
    EXPECT_EQ(manager->RemoveAll(), kOK);
    EXPECT_EQ(views.Count(), 0);
}

TEST_F(Boundary, ModifiedPagesAreKeptOncePerPairAndClearedByApply)
{
    TavinPage* page = plugin.CreateConfigPage(1014, host.get());
    BoastingNode node;
    // A modified page is kept as a pair of node and page, so both have to be set before
    // SetPageModified has anything to record.
    host->SetNodes(nullptr, &node);
    host->ActivatePage(&node, page);
    host->SetPageModified(1);
    // The second call finds the pair already listed and adds nothing, though the buttons are still
    // updated.
    host->SetPageModified(1);
    EXPECT_EQ(host->ModifiedPages().size(), 1u);
    EXPECT_TRUE(host->HasModifiedPages());

    host->DeactivatePage(page);
    host->SetPageModified(0); // a pair not in the list: nothing but the buttons and marker
    EXPECT_EQ(host->ModifiedPages().size(), 1u);
    // One update for each of the three SetPageModified calls, including the last, which removed
    // nothing. Activating and deactivating a page add none.
    EXPECT_EQ(buttonUpdates, 3);

    host->ApplyAll();
    EXPECT_TRUE(host->ModifiedPages().empty());
    EXPECT_EQ(treeMarks.back(), 0);
    page->Destroy();
}

TEST_F(Boundary, APageWithoutANameIsReportedAsUnknown)
{
    NamelessPage page;
    // Activate fails, and the host then asks for the name to put in its message. That fails too,
    // so the fixed text stands in its place. A null node is accepted here.
    host->ActivatePage(nullptr, &page);
    const auto texts = LogTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "Page [[Unknown Name]]: Failed to activate");
}

TEST_F(Boundary, HostCallsWithoutAServerFailQuietly)
{
    // Starts as a pointer that is neither null nor usable, so the null found later shows that the
    // host clears it on failure.
    void* data = reinterpret_cast<void*>(1);
    int size = 0;
    // Parameters are checked before the server: a missing output pointer gives kERROR_PARAMETER
    // although there is no server either. The negative size below is treated in the same way.
    EXPECT_EQ(host->ReadServerFile("Settings.xml", nullptr, &size), kERROR_PARAMETER);
    EXPECT_EQ(host->ReadServerFile("Settings.xml", &data, &size), kERROR);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(host->WriteServerFile("a", "x", -1), kERROR_PARAMETER);
    EXPECT_EQ(host->FreeBuffer(nullptr), kERROR_PARAMETER);
    char mode[16];
    EXPECT_EQ(host->GetServerMode(mode, sizeof(mode)), kERROR);
}

// The host against a control link to the scripted server.
class HostWithServer : public Boundary {
protected:
    void SetUp() override
    {
        // The base fixture comes first, as it makes the host that is handed the server below.
        Boundary::SetUp();
        fakeServer.SetDevices({ { 1000, 2, "Master", 1 } });
        server = Connect(fakeServer);
        host->SetServer(server.get());
    }
    void TearDown() override
    {
        // The host has only a plain pointer to the server, so it is cleared before the server is
        // destroyed. The base fixture then takes down the host itself.
        host->SetServer(nullptr);
        server.reset();
        Boundary::TearDown();
    }

    fake::FakeServer fakeServer;
    std::unique_ptr<CServer> server;
};

TEST_F(HostWithServer, ServerFilesAreHandedOverInHostMemory)
{
    fakeServer.On(kCmdReadFile, [](const fake::Request& request) {
        // Reads the name up to its terminator, which the request therefore has to carry.
        const std::string name(reinterpret_cast<const char*>(request.payload.data()));
        if (name == "Missing.xml")
            return fake::Reply(kCmdReadFile, -999);
        // The content follows its length, sent as a 64-bit number: here 5 and then five letters.
        return fake::Reply(kCmdReadFile, 1, Cat({ U64(5), { 'h', 'e', 'l', 'l', 'o' } }));
    });
    void* data = nullptr;
    int size = 0;
    ASSERT_EQ(host->ReadServerFile("Calibration.xml", &data, &size), kOK);
    ASSERT_EQ(size, 5);
    // The length is given because the buffer holds the file's bytes, with no terminator promised.
    EXPECT_EQ(std::string(static_cast<char*>(data), 5), "hello");
    // The buffer belongs to the host's memory and goes back through the host; freeing it in
    // another way could meet a different allocator.
    EXPECT_EQ(host->FreeBuffer(data), kOK);

    // The status -999 becomes kERROR_NOT_FOUND, while 0 further down becomes a plain kERROR.
    // `data` still holds the freed pointer at this point, so the null checked next must come from
    // this call.
    EXPECT_EQ(host->ReadServerFile("Missing.xml", &data, &size), kERROR_NOT_FOUND);
    EXPECT_EQ(data, nullptr);
    fakeServer.On(kCmdReadFile, [](const fake::Request&) { return fake::Reply(kCmdReadFile, 0); });
    EXPECT_EQ(host->ReadServerFile("Settings.xml", &data, &size), kERROR);
}

TEST_F(HostWithServer, AnOversizedFileIsRefused)
{
    // Announces 3 GiB: more than an int can say and more than the link's bound.
    fakeServer.On(kCmdReadFile, [](const fake::Request&) {
        // 3 GiB is 3221225472, above the largest int, 2147483647. The ull suffix is needed, as 3
        // << 30 would already overflow an int in the test itself.
        return fake::RawReply(32 + (3ull << 30), kCmdReadFile, 1, U64(3ull << 30));
    });
    void* data = reinterpret_cast<void*>(1);
    int size = 0;
    EXPECT_EQ(host->ReadServerFile("Huge.bin", &data, &size), kERROR);
    EXPECT_EQ(data, nullptr);
}

TEST_F(HostWithServer, WritingTheSettingsUpdatesTheClientsCopyFirst)
{
    fakeServer.On(kCmdWriteFile, [](const fake::Request&) { return fake::Reply(kCmdWriteFile, 1); });
    const std::string text = "<SensorGroup><Name>Line</Name></SensorGroup>";
    // The name is matched without regard to case: both this spelling and the lower-case one below
    // count as the settings file and go through the client's copy.
    ASSERT_EQ(host->WriteServerFile("SETTINGS.XML", text.data(), static_cast<int>(text.size())), kOK);
    ASSERT_TRUE(kXml_Root(systemDocument) != nullptr);
    EXPECT_STREQ(kXml_ItemName(systemDocument, kXml_Root(systemDocument)), "SensorGroup");
    EXPECT_EQ(fakeServer.Count(kCmdWriteFile), 1u);

    // The element is not closed, so the text does not parse. The parse comes before the sending,
    // so the server keeps its old file and the count stays at 1.
    const std::string broken = "<SensorGroup>";
    EXPECT_EQ(host->WriteServerFile("settings.xml", broken.data(), static_cast<int>(broken.size())), kERROR);
    EXPECT_EQ(fakeServer.Count(kCmdWriteFile), 1u); // nothing sent
}

TEST_F(HostWithServer, TheServerModeIsCopiedOnlyWithRoomForItsEnd)
{
    // Fifteen letters and the terminator fill the 16 bytes exactly.
    fakeServer.On(kCmdGetMode,
        [](const fake::Request&) { return fake::Reply(kCmdGetMode, 1, Text("ABCDEFGHIJKLMNO", 16)); });
    char mode[16];
    // One byte short is an error and not a shortened text, so a caller does not receive part of a
    // mode name as if it were whole.
    EXPECT_EQ(host->GetServerMode(mode, 15), kERROR_MEMORY);
    EXPECT_EQ(host->GetServerMode(mode, 16), kOK);
    EXPECT_STREQ(mode, "ABCDEFGHIJKLMNO");
}

} // namespace
