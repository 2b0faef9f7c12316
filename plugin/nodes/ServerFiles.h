// The server's "Settings.xml" and "Calibration.xml" as the nodes and pages read and write them:
// through the host's file services, as text without a terminator.
#ifndef TAVINAPP_SERVERFILES_H
#define TAVINAPP_SERVERFILES_H

#include "SensorGroupSettings.h"

#include <memory>

class TavinHost;

constexpr const char* kSETTINGS_FILE_NAME = "Settings.xml";
constexpr const char* kCALIBRATION_FILE_NAME = "Calibration.xml";

struct SensorGroupSettingsDeleter {
    void operator()(SensorGroupSettings* settings) const { SensorGroupSettings_Destroy(settings); }
};
using SettingsPtr = std::unique_ptr<SensorGroupSettings, SensorGroupSettingsDeleter>;

// Reads and validates "Settings.xml". The host's failure is passed on as it is (kERROR_NOT_FOUND
// when the server has no such file), a document that fails parsing or validation gives the
// parser's status. Nothing is returned on failure. `delivered`, when given, tells whether the
// host handed the file over, so that a failure is the document's own.
kStatus ReadSettingsFile(TavinHost* host, SettingsPtr& settings, bool* delivered = nullptr);
// Writes the settings as "Settings.xml".
kStatus WriteSettingsFile(TavinHost* host, const SensorGroupSettings* settings);
// Writes the calibration as "Calibration.xml".
kStatus WriteCalibrationFile(TavinHost* host, const SystemCalibration* calibration);

#endif
