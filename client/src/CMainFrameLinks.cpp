// The main window's commands on the health and upgrade links and the station addresses.
#include "CMainFrame.h"
#include "ClientEngine.h"

void CMainFrame::OnServerUpgrade()
{
    // Without an upgrade link (a server that offers none) the command does nothing.
    if (!app_->UpgradeLink())
        return;
}

void CMainFrame::OnSaveDebugData()
{
    if (!app_->HealthLink())
        return;
}

void CMainFrame::OnAddressSettings() { }
