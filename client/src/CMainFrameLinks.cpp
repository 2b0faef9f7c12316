// The main window's commands on the health and upgrade links and the station addresses.
#include "CIoWaitDlg.h"
#include "CMainFrame.h"
#include "CManagementServer.h"
#include "CStationAddressDlg.h"
#include "CUpgradeDlg.h"
#include "CUpgradeServer.h"
#include "ClientEngine.h"
#include "DebugDataArchive.h"
#include "DebugLog.h"

namespace {

const char* const kDebugDataFilter = "Debug data file (*.dat);;All Files (*)";
const char* const kUpgradeFilter = "Upgrade package file (*.dat);;All Files (*)";

} // namespace

void CMainFrame::OnServerUpgrade()
{
    // Without an upgrade link (a server that offers none) the command does nothing.
    auto* link = dynamic_cast<CUpgradeServer*>(app_->UpgradeLink());
    if (!link)
        return;
    try {
        CDialogChooser::FileRequest request;
        request.defaultSuffix = QStringLiteral(".dat");
        request.filter = QString::fromUtf8(kUpgradeFilter);
        const QString path = chooser_->ChooseFile(this, request);
        if (path.isEmpty())
            return;
        CUpgradeDlg dialog(this, path, link);
        dialog.SetChooser(chooser_.get());
        app_->PrepareUpgrade();
        dialog.SetNotifyMessages([this] { OnUpgradeFinished(); }, [this] { OnUpgradeReconnected(); });
        chooser_->Exec(&dialog);
        // An upgrade the server never took leaves the system as it was: what was stopped for
        // it runs again. Once the server took the package the upgrade's end disconnects, or
        // the server's state is unknown (its progress could not be read) and the user decides.
        if (!dialog.ServerTookPackage())
            app_->ResumeAfterUpgrade();
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not upgrade the system");
    }
}

void CMainFrame::OnSaveDebugData()
{
    if (!dynamic_cast<CManagementServer*>(app_->HealthLink()))
        return;
    try {
        CDialogChooser::FileRequest request;
        request.save = true;
        request.defaultSuffix = QStringLiteral(".dat");
        request.filter = QString::fromUtf8(kDebugDataFilter);
        RunJob(request, &CMainFrame::AsyncDownloadDebug);
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not download debug data.");
    }
}

void CMainFrame::AsyncDownloadDebug(void* argument)
{
    auto* record = static_cast<JobRecord*>(argument);
    if (!record->health || !SaveDebugData(*record->health, record->path))
        ReportError("the debug data file was not written", "Could not download debug data.");
    record->dialog->Finish();
    delete record;
}

void CMainFrame::OnAddressSettings()
{
    CStationAddressDlg dialog(this);
    chooser_->Exec(&dialog);
}
