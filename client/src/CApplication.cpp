/*
 * Holds the client's one application object, which owns the configuration document, the plug-in,
 * the engine, the host object and the links to a server. Connecting takes the control link first,
 * then tries the health and upgrade links, and last loads the plug-in, initialises the engine with
 * it and gives the plug-in to the configuration pages. Disconnecting lets go of these users before
 * the module is unloaded, and saves the engine's settings on the way. While connected, two timers
 * poll the links and turn the latest health result and event into tables for the status views. The
 * view and configuration managers are borrowed and may be null, so they are tested before use.
 */
#include "CApplication.h"

#include "CConfigManager.h"
#include "CheckStatus.h"
#include "ClientEngine.h"
#include "ClientObjImpl.h"
#include "ConfigDoc.h"
#include "ConfigHostImpl.h"
#include "DebugLog.h"
#include "LogMessages.h"
#include "Plugin.h"
#include "StatusViews.h"
#include "VisualizerManager.h"

#include <QTimer>
#include <corra/containers.h>
#include <corra/object.h>
#include <stdexcept>

namespace {

// Null until CreateApplication and again from the start of DestroyApplication.
CApplication* theApplication = nullptr;

kIpAddress Ipv4(k32u address)
{
    kIpAddress ip {};
    ip.version = 4;
    ip.address = address;
    return ip;
}

} // namespace

CApplication* CreateApplication(CApplication::FrameServices frame, CVisualizerManager* views,
    CConfigManager* configs, CApplication::Options options)
{
    // A second call returns the existing object and ignores its arguments.
    if (!theApplication)
        theApplication = new CApplication(std::move(frame), views, configs, std::move(options));
    return theApplication;
}

CApplication* GetApplication()
{
    return theApplication;
}

void DestroyApplication()
{
    // The pointer is cleared before the destructor runs, so GetApplication already returns null
    // during the teardown.
    delete std::exchange(theApplication, nullptr);
}

CApplication::CApplication(
    FrameServices frame, CVisualizerManager* views, CConfigManager* configs, Options options)
    : frame_(std::move(frame))
    , views_(views)
    , configs_(configs)
    , options_(std::move(options))
{
    const char* where = "CApplication::CApplication";
    // Constructed before the host services below, which receive the document's handle.
    CheckStatus(kXml_Construct(systemDocument_.HandlePtr()), where, __LINE__);
    document_ = std::make_unique<CConfigDoc>();
    plugin_ = std::make_unique<CPlugin>();
    engine_ = std::make_unique<CClientEngine>();
    clientObject_ = std::make_unique<CClientObjImpl>(engine_.get());

    CConfigHostImpl::Services services;
    // The services capture `this` and test their targets at each call, so the host object must not
    // outlive the application.
    services.parentWindow = [this]() -> QWidget* { return configs_ ? configs_->PageArea() : nullptr; };
    services.refreshTree = [this] {
        if (frame_.refreshTree)
            frame_.refreshTree();
    };
    services.updateButtons = [this] {
        if (configs_)
            configs_->UpdateButtons();
    };
    services.setTreeItemModified = [this](int modified) {
        if (frame_.setTreeItemModified)
            frame_.setTreeItemModified(modified);
    };
    services.systemDocument = systemDocument_.Get();
    // The host gets plain pointers to the engine and the client object, hence both are made before
    // it and destroyed after it.
    host_ = std::make_unique<CConfigHostImpl>(
        engine_.get(), clientObject_->GetClientObj(), views_, std::move(services));
    if (configs_) {
        // No plug-in is loaded yet, so the pages start with the host alone.
        configs_->SetHost(nullptr, host_.get());
        configs_->UpdateButtons();
    }

    // A configuration that cannot be loaded is reported, and start-up goes on.
    try {
        if (options_.configPath.empty())
            document_->Load();
        else
            document_->LoadFrom(options_.configPath);
    } catch (const std::exception& e) {
        ReportError(e.what(), "Error while loading configuration file (corrupted?)");
    }

    // Both timers are only prepared here. ShowHealthViews starts the health timer and StartEvents
    // the events timer.
    healthTimer_ = std::make_unique<QTimer>();
    healthTimer_->setInterval(kHealthPeriod_ms);
    healthTimer_->callOnTimeout([this] { RefreshHealth(); });
    eventsTimer_ = std::make_unique<QTimer>();
    eventsTimer_->setInterval(kEventsPeriod_ms);
    eventsTimer_->callOnTimeout([this] { RefreshEvents(); });
}

CApplication::~CApplication()
{
    // Comes first, because disconnecting still uses the engine, the plug-in, the host and the
    // document.
    DisconnectAll();
    // Disconnect saves only after a completed connection; this call also covers a session that had
    // none.
    SaveDocument();
    healthTimer_.reset();
    eventsTimer_.reset();
    // The configuration manager drops its host pointer before the host is destroyed.
    if (configs_)
        configs_->SetHost(nullptr, nullptr);
    document_.reset();
    host_.reset();
    clientObject_.reset();
    // An exception leaving a destructor would end the program, so it is only logged.
    try {
        engine_.reset();
    } catch (const std::exception& e) {
        DebugMessage("CApplication::~CApplication: %s", e.what());
    }
    // Destroyed after the engine, which was given a pointer to it in Init.
    plugin_.reset();
}

// Failure is logged and returned as false, so callers in a teardown can go on without handling an
// exception.
bool CApplication::SaveDocument()
{
    try {
        if (options_.configPath.empty())
            document_->Save();
        else
            document_->SaveTo(options_.configPath);
        return true;
    } catch (const std::exception& e) {
        LogAlertMessage("Could not save configuration file \"%s\"", CConfigDoc::kFileName);
        DebugMessage("Could not save configuration file: %s", e.what());
        return false;
    }
}

// ---- Connect and disconnect ----------------------------------------------------------------

void CApplication::Connect(k32u address)
{
    healthAvailable_ = false;
    std::unique_ptr<CServer> control;
    // The control link is the one part a connection cannot do without, so its failure is reported
    // and passed on to the caller.
    try {
        control = std::make_unique<CServer>(Ipv4(address), options_.control);
    } catch (const std::exception& e) {
        ReportError(e.what(), "Connection failed");
        throw;
    }
    Connect(std::move(control));
}

void CApplication::Connect(std::unique_ptr<CServer> control)
{
    healthAvailable_ = false;
    if (!control)
        throw std::invalid_argument("CApplication::Connect: no control link");
    // Read before the move below leaves `control` empty.
    const kIpAddress ip = control->ServerAddress();
    control_ = std::move(control);
    host_->SetServer(control_.get());

    // The health link is optional. A missing factory, a null link and an exception all end with
    // healthAvailable_ false, and the connection continues.
    try {
        if (!options_.health)
            throw std::runtime_error("No health link in this client");
        health_ = options_.health(ip, control_.get());
        healthAvailable_ = health_ != nullptr;
    } catch (const std::exception& e) {
        health_.reset();
        DebugMessage("Health link: %s", e.what());
    }
    if (!healthAvailable_)
        LogInfoMessage("Management connection not available");

    // A missing upgrade link is reported as an error but does not stop the connection either.
    try {
        if (!options_.upgrade)
            throw std::runtime_error("No upgrade link in this client");
        upgrade_ = options_.upgrade(ip, control_.get());
        if (!upgrade_)
            throw std::runtime_error("No upgrade link");
    } catch (const std::exception& e) {
        upgrade_.reset();
        ReportError(e.what(), "Upgrade connection failed");
    }

    try {
        // On failure PostConnect has already undone its own steps and connected_ is still false,
        // so DisconnectAll mainly drops the links before the exception goes on.
        PostConnect();
    } catch (const std::exception& e) {
        ReportError(e.what(), "Connection initialization failed");
        DisconnectAll();
        throw;
    }
}

// Takes the client from a control link to a working engine; the plug-in must be loaded before the
// engine is initialised with it.
void CApplication::PostConnect()
{
    if (!control_) {
        if (configs_)
            configs_->SetHost(nullptr, host_.get());
        return;
    }
    if (views_)
        views_->SetOnline(true);
    const std::string path = options_.pluginPath.empty() ? CPlugin::DefaultPath() : options_.pluginPath;
    // Nothing but the views' online state has changed at this point, so that is all a failed load
    // has to put back.
    try {
        plugin_->LoadDLL(path);
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not load plugin DLL");
        if (views_)
            views_->SetOnline(false);
        throw;
    }
    try {
        engine_->Init(views_, plugin_.get(), control_.get(), clientObject_->GetClientObj());
        kXml settings = document_->EngineSettings();
        // Null settings give a null root; kXml_Root is called only on a real document.
        engine_->LoadSettings(settings, settings ? kXml_Root(settings) : nullptr);
        if (configs_) {
            configs_->SetHost(plugin_.get(), host_.get());
            configs_->UpdateButtons();
        }
    } catch (...) {
        // What was done is undone, whatever the connected flag says: no half-initialised
        // engine and no module left loaded.
        UndoPostConnect();
        throw;
    }
    // The flags are set only once every step above has succeeded. Disconnect relies on connected_
    // to decide whether there is an engine and a plug-in to take down.
    eventsAllowed_ = true;
    connected_ = true;
    StartHealth();
}

// Failure is logged, not thrown: a connection or a resumed session stays usable without health
// data.
void CApplication::StartHealth()
{
    if (!health_)
        return;
    try {
        health_->Start();
    } catch (const std::exception& e) {
        LogErrorMessage("Could not start health channel.");
        DebugMessage("Could not start health channel: %s", e.what());
    }
}

void CApplication::UndoPostConnect()
{
    // The pages let go of the plug-in before its module is unloaded below.
    if (configs_)
        configs_->SetHost(nullptr, host_.get());
    // Each step has its own try block, so a failing engine reset does not keep the plug-in loaded.
    try {
        engine_->Reset();
    } catch (const std::exception& e) {
        DebugMessage("CApplication::UndoPostConnect: %s", e.what());
    }
    try {
        plugin_->UnloadDLL();
    } catch (const std::exception& e) {
        DebugMessage("CApplication::UndoPostConnect: %s", e.what());
    }
    if (views_)
        views_->SetOnline(false);
}

// Takes the session down but leaves the link objects in place; DisconnectAll drops those. Most
// steps catch their own errors so that the later ones still run.
void CApplication::Disconnect()
{
    // The host forgets the nodes before the configuration manager is cleared.
    host_->SetNodes(nullptr, nullptr);
    if (health_) {
        try {
            health_->Stop();
        } catch (const std::exception& e) {
            ReportError(e.what(), "Could not stop health channel.");
        }
        // The views go and the health timer stops even when the link could not be stopped.
        HideHealthViews();
    }
    if (connected_) {
        HideEventsView();
        // A running engine is stopped before its channels are cleared and its state is reset.
        if (engine_->GetState() != CClientEngine::kStateStopped) {
            LogAlertMessage("Server is running, stopping");
            if (configs_)
                configs_->SetRunning(0);
            try {
                engine_->Stop();
            } catch (const std::exception& e) {
                ReportError(e.what(), "Could not stop server.");
            }
        }
        try {
            engine_->ClearChannels();
        } catch (const std::exception& e) {
            ReportError(e.what(), "Could not clear data channels.");
        }
        if (configs_)
            configs_->Clear();
        // Settings are taken from the engine before Reset and reach the disk in SaveDocument
        // below.
        kXml settings = document_->EngineSettings();
        engine_->SaveSettings(settings, settings ? kXml_Root(settings) : nullptr);
        try {
            engine_->Reset();
        } catch (const std::exception& e) {
            ReportError(e.what(), "Could not reset the processing engine.");
        }
        if (views_) {
            views_->SetOnline(false);
            views_->RemoveVisualizers(-1);
        }
        // Unloaded only after the pages, the engine and the views have been cleared.
        try {
            plugin_->UnloadDLL();
        } catch (const std::exception& e) {
            ReportError(e.what(), "Could not unload plugin DLL");
        }
        SaveDocument();
        StopEvents();
        connected_ = false;
    } else if (configs_) {
        // Without a completed connection only the pages need clearing.
        configs_->Clear();
    }
    if (configs_)
        configs_->UpdateButtons();
    eventsViewShown_ = false;
}

void CApplication::DisconnectAll()
{
    try {
        Disconnect();
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not disconnect");
    }
    // The links go whatever happened above.
    if (control_) {
        // The host drops its pointer before the control link is destroyed.
        host_->SetServer(nullptr);
        control_.reset();
    }
    health_.reset();
    upgrade_.reset();
    healthAvailable_ = false;
}

// ---- Settings.xml --------------------------------------------------------------------------

int CApplication::LoadConfig()
{
    if (!control_)
        return 0;
    const char* where = "CApplication::LoadConfig";
    try {
        std::string text;
        control_->ReadSettingsFile(text);
        // The text is parsed into a separate document first, so text that does not parse leaves
        // the system document as it was.
        kXml parsed = kNULL;
        CheckStatus(kXml_FromText(&parsed, text.c_str()), where, __LINE__);
        ObjectHolder holder(parsed);
        kXml document = systemDocument_.Get();
        // The document is emptied and refilled, not replaced, because the host was given its
        // handle in the constructor.
        CheckStatus(kXml_Clear(document), where, __LINE__);
        kXmlItem copied = nullptr;
        CheckStatus(kXml_Copy(document, nullptr, parsed, kXml_Root(parsed), &copied), where, __LINE__);
        return 1;
    } catch (const std::exception& e) {
        DebugMessage("CApplication::LoadConfig: %s", e.what());
        return 0;
    }
}

void CApplication::UpdateConfig(int write)
{
    // A zero `write` makes the call do nothing.
    if (!control_ || !systemDocument_.IsValid() || !write)
        return;
    // The document becomes text before the link is touched. Unlike in LoadConfig, exceptions go to
    // the caller.
    const char* where = "CApplication::UpdateConfig";
    ObjectHolder text;
    CheckStatus(kString_Construct(reinterpret_cast<kString*>(text.HandlePtr()), ""), where, __LINE__);
    CheckStatus(kXml_ToString(systemDocument_.Get(), text.Get()), where, __LINE__);
    control_->WriteSettingsFile(kString_Chars(text.Get()));
}

// ---- Events and health ---------------------------------------------------------------------

bool CApplication::EventsAvailable() const
{
    // All three are needed: a connection or a start request that allowed events, a control link,
    // and a server that is not a single sensor.
    return eventsAllowed_ && control_ && !control_->IsSingleSensor();
}

void CApplication::SelectDevice(int kind, k32u device)
{
    // Stored first, because the view and refresh calls below read both. Kind 0 shows the events
    // view; another kind hides it.
    selectedKind_ = kind;
    selectedDevice_ = device;
    if (EventsAvailable()) {
        if (kind == 0)
            ShowEventsView();
        else
            HideEventsView();
    }
    if (healthAvailable_) {
        ShowHealthViews();
        // Fills the views at once instead of waiting for the next timer tick.
        RefreshHealth();
    }
}

void CApplication::StartEvents()
{
    if (eventsStarted_)
        return;
    // With this set, the check below can fail only for lack of a link or because of a single
    // sensor.
    eventsAllowed_ = true;
    if (!EventsAvailable()) {
        LogErrorMessage("Cannot detect sensor subnet. Events not started");
        return;
    }
    // The timer runs before the channel opens and is stopped again if opening fails;
    // eventsStarted_ is set only on success.
    eventsTimer_->start();
    try {
        control_->StartEvent();
        eventsStarted_ = true;
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not start event channel.");
        eventsTimer_->stop();
    }
}

void CApplication::StopEvents()
{
    if (!eventsStarted_)
        return;
    try {
        if (control_)
            control_->StopEvent();
    } catch (const std::exception& e) {
        // The server may be gone: the local end is closed all the same, so a disconnect
        // still completes.
        ReportError(e.what(), "Could not stop event channel.");
        // Only a call on the link can have thrown above, so control_ is not null here.
        control_->CloseEventChannel();
    }
    eventsTimer_->stop();
    eventsStarted_ = false;
    ShowEventsNotConnected();
}

int CApplication::PrepareUpgrade()
{
    // Must be noted before StopEvents, which clears eventsStarted_.
    eventsBeforeUpgrade_ = eventsStarted_;
    StopEvents();
    if (health_) {
        try {
            // The link is stopped but kept, so that ResumeAfterUpgrade can start it again.
            health_->Stop();
        } catch (const std::exception& e) {
            ReportError(e.what(), "Could not stop health channel.");
        }
    }
    return 1;
}

void CApplication::ResumeAfterUpgrade()
{
    // The note is used up even when the client is no longer connected, so it cannot restart events
    // in a later session.
    const bool events = eventsBeforeUpgrade_;
    eventsBeforeUpgrade_ = false;
    if (!connected_)
        return;
    StartHealth();
    if (events)
        StartEvents();
}

// Takes over `object`: callers must not dispose of it afterwards. Without a view manager it is
// disposed of here.
void CApplication::SetViewData(kObject object)
{
    if (!object)
        return;
    if (views_)
        views_->SetVisualizerData(object, 0, StatusViews::kStatusGroup);
    else
        kData_Dispose(object);
}

void CApplication::ShowEventsNotConnected()
{
    try {
        SetViewData(
            StatusViews::MakePropertyTable(StatusViews::kEventsView, StatusViews::NotConnectedRows()));
    } catch (const std::exception& e) {
        DebugMessage("CApplication: %s", e.what());
    }
}

void CApplication::ShowEventsView()
{
    if (eventsViewShown_ || !views_)
        return;
    // The view is added before its first table is sent to it. It starts as not connected and is
    // refreshed below if events are running.
    views_->AddVisualizer(StatusViews::kEventsView, kVISUALIZER_PROPERTY_TABLE, StatusViews::kStatusGroup);
    ShowEventsNotConnected();
    eventsViewShown_ = true;
    // A new view shows the latest event at once: a server may send one only when something
    // changes.
    eventShown_ = 0;
    if (eventsStarted_)
        RefreshEvents();
}

void CApplication::HideEventsView()
{
    if (!eventsViewShown_)
        return;
    if (views_)
        views_->RemoveVisualizer(StatusViews::kEventsView, StatusViews::kStatusGroup);
    eventsViewShown_ = false;
}

void CApplication::ShowHealthViews()
{
    if (views_) {
        const int group = StatusViews::kStatusGroup;
        // A negative index means the view is absent, so repeated selections do not add it twice.
        if (views_->FindVisualizer(StatusViews::kHealthView, group) < 0)
            views_->AddVisualizer(StatusViews::kHealthView, kVISUALIZER_PROPERTY_TABLE, group);
        // The master's view exists only beside a kind 0 selection: going from kind 0 to kind 1
        // removes it, and going back adds it.
        if (control_ && control_->MasterId() != 0) {
            const bool shown = views_->FindVisualizer(StatusViews::kMasterHealthView, group) >= 0;
            if (selectedKind_ == 0 && !shown)
                views_->AddVisualizer(StatusViews::kMasterHealthView, kVISUALIZER_PROPERTY_TABLE, group);
            else if (selectedKind_ != 0 && shown)
                views_->RemoveVisualizer(StatusViews::kMasterHealthView, group);
        }
    }
    // Starting an active QTimer would restart its interval, so quick selections could keep putting
    // off the next refresh.
    if (!healthTimer_->isActive())
        healthTimer_->start();
}

void CApplication::HideHealthViews()
{
    healthTimer_->stop();
    if (views_) {
        views_->RemoveVisualizer(StatusViews::kHealthView, StatusViews::kStatusGroup);
        views_->RemoveVisualizer(StatusViews::kMasterHealthView, StatusViews::kStatusGroup);
    }
}

void CApplication::RefreshHealth()
{
    try {
        // Without a device or a link the health view gets a table made from no result.
        if (!selectedDevice_ || !health_) {
            SetViewData(StatusViews::MakeHealthTable(StatusViews::kHealthView, kNULL));
            return;
        }
        // Each result is a copy taken under the link's lock; the tables are built after.
        if (selectedKind_ == 0 && control_ && control_->MasterId() != 0)
            ShowHealthOf(control_->MasterId(), StatusViews::kMasterHealthView);
        ShowHealthOf(selectedDevice_, StatusViews::kHealthView);
    } catch (const std::exception& e) {
        DebugMessage("CApplication::RefreshHealth: %s", e.what());
    }
}

void CApplication::ShowHealthOf(k32u device, const char* view)
{
    kObject result = health_->CloneLatestResult(device);
    // With no result yet, the view keeps the table it has.
    if (!result)
        return;
    kObject table = StatusViews::MakeHealthTable(view, result);
    // The clone belongs to this method and is no longer needed once the table is built.
    kData_Dispose(result);
    SetViewData(table);
}

void CApplication::RefreshEvents()
{
    // A hidden view leaves the latest event with the link, for when the view is shown again.
    if (!control_ || !eventsViewShown_)
        return;
    try {
        // The table is rebuilt only from an event newer than the one it shows, and only the
        // event's first rows are read, in place: a large event is never copied.
        StatusViews::Rows rows;
        bool valid = false;
        // A false return leaves the shown table alone. ShowEventsView sets eventShown_ to 0 so
        // that the latest event counts as new for a fresh view.
        if (!control_->ReadLatestEvent(
                &eventShown_, [&](kResult event) { valid = StatusViews::ReadEventRows(event, &rows); }))
            return;
        // Rows that could not be read do not replace the table on show.
        if (valid)
            SetViewData(StatusViews::MakePropertyTable(StatusViews::kEventsView, rows));
    } catch (const std::exception& e) {
        DebugMessage("CApplication::RefreshEvents: %s", e.what());
    }
}
