/*
 * Switches the host into a measurement mode when a page is shown and undoes that when it is left.
 * The state shared by the steps is the client object's user data: ParkRunConfig stores the node's
 * run configuration there, the Free page reads it back from there for its views and frame
 * requests, and ReleaseRunConfig takes it out and destroys it. Steps report a status above zero on
 * success, and a sequence stops at its first failure. Activate parks the configuration before it
 * selects the pipe mode, and run or record is enabled after both.
 */
#include "RunPages.h"

#include "FreeMode.h"
#include "Nodes.h"
#include "ServerFiles.h"

#include <ClientObject.h>
#include <QPushButton>
#include <QTimer>
#include <TavinHost.h>
#include <TavinVisualizerManager.h>
#include <vexal/kDisplay2dMfc.h>

// Common

CRunPage::CRunPage(
    int templateId, int descriptionId, int descriptionHeight_dlu, const char* serverMode, QWidget* parent)
    : CPageBase(templateId, descriptionId, descriptionHeight_dlu, parent)
    , serverMode_(serverMode)
{
}

// On a status above zero the caller can use *client without a null check: the pointer is cleared
// first, and a call that succeeds but leaves it null is turned into kERROR.
kStatus CRunPage::ClientObj(ClientObject** client)
{
    if (!host_)
        return kERROR_PARAMETER;
    *client = nullptr;
    const kStatus status = host_->GetClientObj(client);
    return status > 0 && !*client ? kERROR : status;
}

kStatus CRunPage::ReleaseRunConfig()
{
    ClientObject* client = nullptr;
    kStatus status = ClientObj(&client);
    if (status <= 0)
        return status;
    if (auto* parked = static_cast<RunConfig*>(ClientObject_GetUserData(client))) {
        // The user data is cleared before the configuration is destroyed, so the client object is
        // not left pointing at freed memory. If clearing fails, the configuration stays parked and
        // alive.
        status = ClientObject_SetUserData(client, nullptr);
        if (status <= 0)
            return status;
        return RunConfig_Destroy(parked);
    }
    // Nothing parked counts as success, so a release may be repeated, and ParkRunConfig can start
    // with one on the first Activate.
    return kOK;
}

kStatus CRunPage::ParkRunConfig()
{
    // A configuration left parked by an earlier Activate (one without its Deactivate) goes first.
    kStatus status = ReleaseRunConfig();
    if (status <= 0)
        return status;
    // The cast also gives null for a null node_, so a page without a node fails here, after the
    // old configuration has already been released.
    auto* node = dynamic_cast<CNodeBase*>(node_);
    if (!node)
        return kERROR_PARAMETER;
    RunConfig* config = nullptr;
    if ((status = node->GetRunConfig(&config)) <= 0)
        return status;
    ClientObject* client = nullptr;
    if ((status = ClientObj(&client)) > 0)
        status = ClientObject_SetUserData(client, config);
    // The configuration belongs to this method until the client object has accepted it. A failure
    // to get the client or to set the user data must therefore destroy it here, or it would leak.
    if (status <= 0)
        RunConfig_Destroy(config);
    return status;
}

kStatus CRunPage::OnStart()
{
    if (!host_)
        return kERROR_PARAMETER;
    // The mode is set before the channel is opened; if opening the channel fails, the server mode
    // stays as set here.
    if (host_->SetServerMode(serverMode_) <= 0) {
        host_->LogError("Could not set mode.");
        return kERROR;
    }
    if (host_->EnableDataChannel(0, 1) <= 0) {
        host_->LogError("Could not enable channel 0.");
        return kERROR;
    }
    return kOK;
}

kStatus CRunPage::OnStop()
{
    if (!host_)
        return kERROR_PARAMETER;
    if (host_->EnableDataChannel(0, 0) <= 0) {
        host_->LogError("Could not disable channel 0.");
        return kERROR;
    }
    return kOK;
}

// Calibration

CPageCalibration::CPageCalibration(QWidget* parent)
    : CRunPage(kPAGE_CALIBRATION, 1029, 40, "Calibration", parent)
{
    SetName(kCaption);
    AddGroupBox("Calibration File", 7, 100, 204, 44);
    QPushButton* remove = AddButton(1031, "Delete", 16, 118, 72, 14);
    // The button only marks the page as modified. The calibration is cleared later, when the host
    // calls Apply.
    connect(remove, &QPushButton::clicked, this, [this] {
        if (host_)
            host_->SetPageModified(1);
    });
}

kStatus CPageCalibration::Activate()
{
    if (!host_)
        return kERROR_PARAMETER;
    SetDescription(
        "This tab will run the system in Calibration Mode.\n\nSystem calibration will store coefficients "
        "on the station\nIn Free mode these coefficients are used to transform\nranges into world "
        "coordinates.");
    kStatus status = ParkRunConfig();
    if (status > 0)
        status = host_->SetPipeMode("Calibration");
    if (status > 0)
        status = host_->SetRunEnable(1);
    return status;
}

kStatus CPageCalibration::Deactivate()
{
    // Without a host the release already fails in ClientObj, so host_ is not dereferenced in the
    // next line.
    const kStatus status = ReleaseRunConfig();
    return status > 0 ? host_->SetRunEnable(0) : status;
}

kStatus CPageCalibration::Apply()
{
    if (!host_)
        return kERROR_PARAMETER;
    SystemCalibration* calibration = nullptr;
    kStatus status = SystemCalibration_Create(&calibration);
    if (status > 0)
        status = WriteCalibrationFile(host_, calibration);
    if (status > 0)
        host_->LogInfo("System calibration cleared.");
    // The object is destroyed whether or not the write succeeded, and a failure to destroy it
    // replaces the status of the write.
    const kStatus destroyed = SystemCalibration_Destroy(calibration);
    return destroyed <= 0 ? destroyed : status;
}

// Capture

CPageCapture::CPageCapture(QWidget* parent)
    : CRunPage(kPAGE_CAPTURE, 1030, 25, "Free", parent)
{
    SetName(kCaption);
}

kStatus CPageCapture::Activate()
{
    if (!host_)
        return kERROR_PARAMETER;
    SetDescription("This tab will capture Free Mode data.");
    ClientObject* client = nullptr;
    kStatus status = ParkRunConfig();
    if (status > 0)
        status = host_->SetPipeMode("Capture");
    // ParkRunConfig keeps its client pointer to itself, so it is fetched again here for the record
    // command.
    if (status > 0)
        status = ClientObj(&client);
    if (status > 0)
        status = ClientObject_SetRecordEnable(client, 1);
    // Capture enables record and switches run off, where the Calibration, Free and Video pages
    // enable run.
    if (status > 0)
        status = host_->SetRunEnable(0);
    return status;
}

kStatus CPageCapture::Deactivate()
{
    ClientObject* client = nullptr;
    kStatus status = ReleaseRunConfig();
    if (status > 0)
        status = host_->SetRunEnable(0);
    if (status > 0)
        status = ClientObj(&client);
    if (status > 0)
        status = ClientObject_SetRecordEnable(client, 0);
    return status;
}

// Free

CPageFree::CPageFree(QWidget* parent)
    : CRunPage(kPAGE_FREE, 1025, 25, "Free", parent)
    , pacing_(new QTimer(this))
{
    SetName(kCaption);
    // The timer is a child of the page, so Qt deletes it together with the page. A period of 20 ms
    // gives about 50 frame requests a second.
    pacing_->setInterval(kPacingPeriod_ms);
    connect(pacing_, &QTimer::timeout, this, [this] { RequestNextFrame(); });
}

kStatus CPageFree::Activate()
{
    if (!host_)
        return kERROR_PARAMETER;
    SetDescription(
        "This tab will run the system in Free Mode.\n\nFree mode transmits ranges on a time based interval.");
    kStatus status = ParkRunConfig();
    if (status > 0)
        status = host_->SetPipeMode("Free");
    if (status <= 0)
        return status;
    // AddViews reads the parked configuration, so it must come after ParkRunConfig. Its failures
    // are not reported, and the mode runs even if no view could be made.
    AddViews();
    if ((status = host_->SetRunEnable(1)) <= 0)
        return status;
    // Started last, so that a failed step above does not start frame requests.
    pacing_->start();
    return kOK;
}

void CPageFree::AddViews()
{
    ClientObject* client = nullptr;
    TavinVisualizerManager* manager = nullptr;
    host_->GetVisualizerManager(&manager);
    if (!manager || ClientObj(&client) <= 0)
        return;
    // Borrowed from the client object; it must not be destroyed here.
    const auto* config = static_cast<const RunConfig*>(ClientObject_GetUserData(client));
    kVisualizer* visualizer = nullptr;
    for (kSize i = 0; i < RunConfig_Count(config); ++i) {
        if (!RunConfig_IsActive(config, i))
            continue;
        kChar name[256];
        FreeProfileName(RunConfig_Serial(config, i), name, sizeof(name));
        // The views stay until the mode changes, so a page shown again finds them there.
        if (manager->Get(name, &visualizer) <= 0) {
            // The result of Add is not looked at. The second Get decides whether the view exists,
            // and a sensor whose view cannot be made is skipped without stopping the others.
            manager->Add(kVISUALIZER_DISPLAY_2D, name);
            if (manager->Get(name, &visualizer) <= 0)
                continue;
        }
        if (kDisplay2dMfc* display = kDisplay2dMfc::FromVisualizer(visualizer)) {
            display->EnableTitles(1);
            display->EnableAxes(1);
            display->EnableLegend(1);
        }
    }
    if (manager->Get("Properties", &visualizer) <= 0)
        manager->Add(kVISUALIZER_TEXT_VIEW, "Properties");
}

void CPageFree::RequestNextFrame()
{
    ClientObject* client = nullptr;
    if (ClientObj(&client) <= 0)
        return;
    // A tick that finds no client or no parked configuration does nothing, and the timer keeps
    // running.
    if (auto* config = static_cast<RunConfig*>(ClientObject_GetUserData(client)))
        RunConfig_RequestNext(config);
}

bool CPageFree::IsPacing() const
{
    return pacing_->isActive();
}

kStatus CPageFree::Deactivate()
{
    // Pacing ends before the configuration is released, so no later tick asks for a frame once the
    // page is left.
    pacing_->stop();
    const kStatus status = ReleaseRunConfig();
    return status > 0 ? host_->SetRunEnable(0) : status;
}

// Video

CPageVideo::CPageVideo(QWidget* parent)
    : CRunPage(kPAGE_VIDEO, 1024, 25, "Video", parent)
{
    SetName(kCaption);
}

kStatus CPageVideo::Activate()
{
    if (!host_)
        return kERROR_PARAMETER;
    SetDescription(
        "This tab will run the Sensor in Video Mode.\n\nVideo mode transmits video images allowing to "
        "diagnose problems with the system.");
    // The Video mode borrows no run configuration.
    kStatus status = ReleaseRunConfig();
    if (status <= 0)
        return status;
    const auto* sensor = dynamic_cast<const CNodeSensor*>(node_);
    const k32u serial = sensor ? sensor->GetSerial() : kSENSOR_UNASSIGNED;
    // A node that is no sensor, or a sensor without a serial, still activates successfully, but
    // pipe mode, run command and settings stay untouched.
    if (serial == kSENSOR_UNASSIGNED)
        return kOK;
    // The video source is written to the settings before run is enabled, so a run cannot be
    // started from here with the previous sensor still selected.
    if ((status = SetVideoSensor(serial)) <= 0)
        return status;
    if ((status = host_->SetPipeMode("Video")) <= 0)
        return status;
    return host_->SetRunEnable(1);
}

kStatus CPageVideo::Deactivate()
{
    // No configuration has to be released, because Activate parks none.
    return host_ ? host_->SetRunEnable(0) : kERROR_PARAMETER;
}

kStatus CPageVideo::SetVideoSensor(k32u serial)
{
    // Reads, changes and rewrites the whole document, so its other settings are kept; nothing is
    // written if reading or selecting the sensor fails.
    SettingsPtr settings;
    kStatus status = ReadSettingsFile(host_, settings);
    if (status > 0)
        status = SensorGroupSettings_SetVideoSensor(settings.get(), serial);
    if (status > 0)
        status = WriteSettingsFile(host_, settings.get());
    return status;
}
