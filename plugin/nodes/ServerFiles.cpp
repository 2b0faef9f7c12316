/*
 * Moves the settings and calibration documents between their objects and the host's file services.
 * Reading takes a buffer from the host, parses it and gives the buffer back; writing makes a text,
 * sends it and has the host free it. A failed free makes the whole operation fail.
 */
#include "ServerFiles.h"

#include <TavinHost.h>
#include <climits>

namespace {

kStatus firstFailure(kStatus result, kStatus cleanUp)
{
    return cleanUp <= 0 ? cleanUp : result;
}

// Sends a kMalloc text block and frees it through the host; a failed free takes precedence.
kStatus writeText(TavinHost* host, const char* name, kStatus made, kChar* text, kSize length)
{
    kStatus status = made;
    if (status > 0)
        status = length > static_cast<kSize>(INT_MAX)
            ? kERROR
            : host->WriteServerFile(name, text, static_cast<int>(length));
    // Reached after a failed conversion or an overlong text too, so a block that was made is freed
    // in those cases as well.
    return text ? firstFailure(status, host->FreeBuffer(text)) : status;
}

} // namespace

kStatus ReadSettingsFile(TavinHost* host, SettingsPtr& settings, bool* delivered)
{
    settings.reset();
    if (delivered)
        *delivered = false;
    if (!host)
        return kERROR_PARAMETER;
    void* data = nullptr;
    int size = 0;
    kStatus status = host->ReadServerFile(kSETTINGS_FILE_NAME, &data, &size);
    if (status <= 0)
        return status;
    // Set before parsing, so a negative size or a rejected document still counts as delivered;
    // EnsureSettings relies on this to replace an unusable document.
    if (delivered)
        *delivered = true;
    SensorGroupSettings* parsed = nullptr;
    status = size < 0
        ? kERROR
        : SensorGroupSettings_FromText(&parsed, static_cast<const kChar*>(data), static_cast<kSize>(size));
    if (data)
        status = firstFailure(status, host->FreeBuffer(data));
    // Parsing may have succeeded and only the free failed; the document is then destroyed and
    // `settings` stays empty.
    if (status > 0)
        settings.reset(parsed);
    else
        SensorGroupSettings_Destroy(parsed);
    return status;
}

kStatus WriteSettingsFile(TavinHost* host, const SensorGroupSettings* settings)
{
    if (!host || !settings)
        return kERROR_PARAMETER;
    kChar* text = nullptr;
    kSize length = 0;
    const kStatus made = SensorGroupSettings_ToText(settings, &text, &length);
    return writeText(host, kSETTINGS_FILE_NAME, made, text, length);
}

kStatus WriteCalibrationFile(TavinHost* host, const SystemCalibration* calibration)
{
    if (!host || !calibration)
        return kERROR_PARAMETER;
    kChar* text = nullptr;
    kSize length = 0;
    const kStatus made = SystemCalibration_ToText(calibration, &text, &length);
    return writeText(host, kCALIBRATION_FILE_NAME, made, text, length);
}
