// The four pages that prepare a run in a measurement mode: Calibration and Capture (server node),
// Free (server, group and sensor nodes) and Video (sensor node). Activating one selects the mode
// and enables the run (or record) command; the Calibration, Capture and Free pages also park the
// run configuration of their node in the client object, where the mode's start handler borrows
// it, and release it when left. Starting sets the server's mode and opens data channel 0.
#ifndef TAVINAPP_RUNPAGES_H
#define TAVINAPP_RUNPAGES_H

#include "PageBase.h"

class QTimer;
struct ClientObject;

class CRunPage : public CPageBase {
public:
    kStatus OnStart() override;
    kStatus OnStop() override;

protected:
    CRunPage(int templateId, int descriptionId, int descriptionHeight_dlu, const char* serverMode,
        QWidget* parent);

    // Destroys a run configuration still parked in the client object and clears the user data.
    kStatus ReleaseRunConfig();
    // Releases what is parked, then parks a new run configuration of the node.
    kStatus ParkRunConfig();
    kStatus ClientObj(ClientObject** client);

private:
    const char* serverMode_;
};

class CPageCalibration : public CRunPage {
public:
    static constexpr const char* kCaption = "Calibration";
    explicit CPageCalibration(QWidget* parent);
    kStatus Activate() override;
    kStatus Deactivate() override;
    // Writes an empty "Calibration.xml", which clears the station's calibration.
    kStatus Apply() override;
};

class CPageCapture : public CRunPage {
public:
    static constexpr const char* kCaption = "Capture";
    explicit CPageCapture(QWidget* parent);
    kStatus Activate() override;
    kStatus Deactivate() override;
};

class CPageFree : public CRunPage {
public:
    static constexpr const char* kCaption = "Free";
    static constexpr int kPacingPeriod_ms = 20;
    explicit CPageFree(QWidget* parent);
    kStatus Activate() override;
    kStatus Deactivate() override;
    bool IsPacing() const;

private:
    // One 2-D view per active sensor and the "Properties" text view.
    void AddViews();
    // Asks the Free mode for the next frame.
    void RequestNextFrame();

    QTimer* pacing_;
};

class CPageVideo : public CRunPage {
public:
    static constexpr const char* kCaption = "Video";
    explicit CPageVideo(QWidget* parent);
    kStatus Activate() override;
    kStatus Deactivate() override;
    // Makes the sensor the server's video source ("Settings.xml", VideoMode).
    kStatus SetVideoSensor(k32u serial);
};

#endif
