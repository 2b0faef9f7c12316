/*
 * Starts the client, takes it down again and shows the about box. Start-up and exit run through
 * virtual steps, which a subclass can replace one by one. initialized_ links the two halves: it is
 * set before the first step, so ExitInstance also clears up after a start that failed at the main
 * window.
 */
#include "CTavinApp.h"

#include "CApplication.h"
#include "CMainFrame.h"
#include "CManagementServer.h"
#include "CUpgradeServer.h"
#include "ClientEngine.h"
#include "DebugLog.h"

#include <corra/object.h>
#include <corra/values.h>
#include <new>

namespace {

// The name and version of the processing application the engine runs, if any.
std::optional<CAboutDlg::PipeAppInfo> ProcessingApplication(const CMainFrame* frame)
{
    CApplication* app = frame ? frame->Application() : nullptr;
    CClientEngine* engine = app ? app->Engine() : nullptr;
    const char* name = nullptr;
    kVersion version = 0;
    // A result of 0 or less means there is no application to name, and the about box then gets no
    // entry.
    if (!engine || engine->GetPipeAppInfo(&name, &version) <= 0)
        return std::nullopt;
    char text[64] = {};
    kVersion_ToString(version, text, sizeof(text));
    return CAboutDlg::PipeAppInfo { name ? name : "", text };
}

} // namespace

CTavinApp::CTavinApp() = default;

// Covers an owner that never called ExitInstance. Virtual calls made from a destructor reach this
// class's own steps, not a subclass's, so a subclass that replaces steps must have ExitInstance
// called earlier.
CTavinApp::~CTavinApp()
{
    try {
        ExitInstance();
    } catch (...) {
    }
}

bool CTavinApp::InitInstance(const QStringList& arguments)
{
    initialized_ = true;
    InitializePlatform();
    OpenLog();
    ParseCommandLine(arguments);
    mainWindow_ = CreateMainFrame(cmdInfo_.Advanced());
    if (!mainWindow_)
        return false;
    connect(mainWindow_.get(), &CMainFrame::aboutRequested, this, &CTavinApp::OnAppAbout);
    mainWindow_->show();
    return true;
}

int CTavinApp::ExitInstance()
{
    if (!initialized_)
        return 0;
    // Cleared before the steps, so a second call, or the one from the destructor, returns at once.
    initialized_ = false;
    DestroyMainFrame();
    TerminatePlatform();
    CloseLog();
    return 0;
}

void CTavinApp::InitializePlatform()
{
    // Its result is not examined: the calls that follow report their own failures.
    Corra_Initialize();
}

void CTavinApp::OpenLog()
{
    OpenDebugLog();
}

void CTavinApp::ParseCommandLine(const QStringList& arguments)
{
    cmdInfo_.ParseCommandLine(arguments);
}

// A failure is reported and turned into null, which InitInstance passes on as false.
std::unique_ptr<CMainFrame> CTavinApp::CreateMainFrame(int advanced)
{
    try {
        CApplication::Options options;
        options.health = CManagementServer::Factory();
        options.upgrade = CUpgradeServer::Factory();
        return std::make_unique<CMainFrame>(advanced, std::move(options));
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not create the main window");
        return nullptr;
    }
}

void CTavinApp::DestroyMainFrame()
{
    mainWindow_.reset();
}

void CTavinApp::TerminatePlatform()
{
    Corra_Terminate();
}

void CTavinApp::CloseLog()
{
    CloseDebugLog();
}

void CTavinApp::OnAppAbout()
{
    std::optional<CAboutDlg::PipeAppInfo> info;
    try {
        info = ProcessingApplication(mainWindow_.get());
    } catch (const std::exception& e) {
        // The box still opens after a failure, only without the plug-in's details.
        ReportError(e.what(), "Could not read the plug-in information");
    }
    CAboutDlg dialog(info, mainWindow_.get());
    dialog.exec();
}
