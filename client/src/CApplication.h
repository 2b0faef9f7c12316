// The client's core object: owns the settings document, the plug-in loader, the
// processing engine, the client-object table and the host for the whole run, and the
// links to a server while connected. It runs the connect and disconnect sequences,
// keeps the client's copy of the server's "Settings.xml" and drives the status views
// "Events", "Health" and "Master Health" by timers. UI thread only.
//
// Disconnecting always completes: every step's failure is reported and the sequence
// goes on, and the links are always deleted. A settings file that cannot be written is
// an alert and never blocks a connection.
#ifndef TAVIN_CLIENT_CAPPLICATION_H
#define TAVIN_CLIENT_CAPPLICATION_H

#include "CServer.h"
#include "ServerLinks.h"

#include <corra/ObjectHolder.h>
#include <corra/types.h>
#include <corra/xml.h>
#include <functional>
#include <memory>
#include <string>

class CClientEngine;
class CClientObjImpl;
class CConfigDoc;
class CConfigHostImpl;
class CConfigManager;
class CPlugin;
class CVisualizerManager;
class QTimer;

class CApplication {
public:
    static constexpr int kHealthPeriod_ms = 1000;
    static constexpr int kEventsPeriod_ms = 500;

    struct Options {
        // The plug-in module; empty: CPlugin::DefaultPath().
        std::string pluginPath;
        // "Tavin.xml"; empty: CConfigDoc::GetConfigFileName().
        std::string configPath;
        // Port and time-outs of the control link.
        CServer::Options control;
        // The optional links; unset: no such link (the connection goes on without it).
        HealthLinkFactory health;
        UpgradeLinkFactory upgrade;
    };

    // What the core object asks of the main window; either may be left empty.
    struct FrameServices {
        // Posts a rebuild of the system tree.
        std::function<void()> refreshTree;
        // Sets the modified marker of the shown tree item.
        std::function<void(int modified)> setTreeItemModified;
    };

    // Builds document, plug-in loader, engine, client-object table and host, in this
    // order, and loads "Tavin.xml" (a corrupt file is reported). Throws when the engine
    // cannot be made.
    CApplication(FrameServices frame, CVisualizerManager* views, CConfigManager* configs, Options options);
    ~CApplication();

    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // Connects to the server at `address` (IPv4, host byte order). The control link is
    // required, the health and upgrade links are optional. Throws when the control link
    // or the post-connect fails; nothing of the attempt is left then.
    void Connect(k32u address);
    // The same with a control link made elsewhere (the main window makes it off the UI thread,
    // and reports a failure to make it as this does).
    void Connect(std::unique_ptr<CServer> control);
    // Stops what runs, unloads the plug-in and saves "Tavin.xml"; the links stay.
    void Disconnect();
    // Disconnect, then the three links are deleted. Never throws.
    void DisconnectAll();
    bool IsConnected() const { return control_ != nullptr; }

    // Reads the server's "Settings.xml" into the system document; 0 when it cannot be
    // read or parsed (the document keeps what it held), 1 otherwise.
    int LoadConfig();
    // With `write`, sends the system document to the server as "Settings.xml"; throws.
    void UpdateConfig(int write);
    kXml SystemDocument() const { return systemDocument_.Get(); }

    // Saves "Tavin.xml"; a failure is logged as an alert and gives false.
    bool SaveDocument();

    CConfigDoc* Document() const { return document_.get(); }
    CPlugin* Plugin() const { return plugin_.get(); }
    CClientEngine* Engine() const { return engine_.get(); }
    CConfigHostImpl* Host() const { return host_.get(); }
    CServer* ControlLink() const { return control_.get(); }
    IHealthLink* HealthLink() const { return health_.get(); }
    IUpgradeLink* UpgradeLink() const { return upgrade_.get(); }
    int Advanced() const { return advanced_; }
    void SetAdvanced(int advanced) { advanced_ = advanced; }

    bool EventsStarted() const { return eventsStarted_; }
    // Events were allowed, a control link exists and the server is not a single sensor.
    bool EventsAvailable() const;
    bool IsHealthAvailable() const { return healthAvailable_; }
    bool IsEventsViewShown() const { return eventsViewShown_; }
    int SelectedKind() const { return selectedKind_; }
    k32u SelectedDevice() const { return selectedDevice_; }

    // The tree's selection: kind 0 system or nothing, 1 group, 2 station, 3 sensor; the
    // device whose health is shown (0: none).
    void SelectDevice(int kind, k32u device);
    // The Events command.
    void StartEvents();
    // Stops the event channel; a refusal is reported, the local end closed all the same.
    void StopEvents();
    // Before an upgrade: events and health channel stopped. Returns 1.
    int PrepareUpgrade();
    // After an upgrade the server never took (no package, a failed upload): the system is
    // as it was, so the health channel, and the events when they ran, start again.
    void ResumeAfterUpgrade();

    // The timers' work, callable directly.
    void RefreshHealth();
    void RefreshEvents();
    // The timer whose ticks call RefreshEvents, for those who wait for a tick.
    const QTimer* EventsTimer() const { return eventsTimer_.get(); }

private:
    void PostConnect();
    void UndoPostConnect();
    // Opens the health channel; a failure is logged and the client goes on without it.
    void StartHealth();
    void ShowEventsView();
    void HideEventsView();
    void ShowHealthViews();
    void HideHealthViews();
    void SetViewData(kObject object);
    void ShowHealthOf(k32u device, const char* view);
    void ShowEventsNotConnected();

    FrameServices frame_;
    CVisualizerManager* views_;
    CConfigManager* configs_;
    Options options_;

    std::unique_ptr<CConfigDoc> document_;
    std::unique_ptr<CPlugin> plugin_;
    // Shows its views in views_: the main window destroys this object before them.
    std::unique_ptr<CClientEngine> engine_;
    std::unique_ptr<CClientObjImpl> clientObject_;
    std::unique_ptr<CConfigHostImpl> host_;
    std::unique_ptr<CServer> control_;
    std::unique_ptr<IHealthLink> health_;
    std::unique_ptr<IUpgradeLink> upgrade_;
    ObjectHolder systemDocument_;

    int selectedKind_ = 0;
    k32u selectedDevice_ = 0;
    bool connected_ = false;
    int advanced_ = 0;
    bool healthAvailable_ = false;
    bool eventsAllowed_ = false;
    bool eventsStarted_ = false;
    bool eventsBeforeUpgrade_ = false;
    bool eventsViewShown_ = false;
    // The number of the event the "Events" view shows (CServer::ReadLatestEvent); 0: none.
    k64u eventShown_ = 0;
    std::unique_ptr<QTimer> healthTimer_;
    std::unique_ptr<QTimer> eventsTimer_;
};

// The process-wide core object.
CApplication* CreateApplication(CApplication::FrameServices frame, CVisualizerManager* views,
    CConfigManager* configs, CApplication::Options options);
CApplication* GetApplication();
void DestroyApplication();

#endif
