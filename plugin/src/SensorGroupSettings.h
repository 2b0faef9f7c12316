// The system's configuration document "Settings.xml" (sensor topology, serials, calibration
// target, exposure, video sensor, Free batch count) and the smaller "Calibration.xml".
// Plain functions over records made with kMalloc; every one returns the first failing status.
#ifndef TAVINAPP_SENSORGROUPSETTINGS_H
#define TAVINAPP_SENSORGROUPSETTINGS_H

#include <corra/corra.h>

// Serial number of a sensor that no device is assigned to, and "no video sensor".
constexpr k32u kSENSOR_UNASSIGNED = 0xFFFFFFFFu;
constexpr kSize kMAX_GROUPS = 2;
constexpr kSize kMAX_SENSORS_PER_GROUP = 25;
// The first word of a group name is at most this long (it was scanned into 260 characters).
constexpr kSize kGROUP_WORD_MAX = 259;

struct SensorVertex {
    k32s X;
    k32s Z;
};

struct SensorSettings {
    kString Name;
    k32u SerialNumber;
    k32u Enabled; // 0 or 1
    k32u VertexView; // index into the calibration target's vertices
    k32u Orientation; // 0 or 1
    k32u Clip; // 0 or 1
    k32s XMin;
    k32s XMax;
};

struct SensorGroup {
    kString Name;
    kArrayList sensors; // records of SensorSettings
};

struct SensorGroupSettings {
    k32u Exposure;
    k32u VideoSensor;
    k32u OutputBatchCount;
    kArrayList vertices; // records of SensorVertex
    kArrayList groups; // records of SensorGroup
};

// A zeroed record with `vertexCount` (0, 0) vertices and no groups.
kStatus SensorGroupSettings_New(SensorGroupSettings** settings, kSize vertexCount);
// Destroys every string and list it holds and frees it; null is kOK.
kStatus SensorGroupSettings_Destroy(SensorGroupSettings* settings);
// Appends a group with an empty name and no sensors. The pointer stays valid until the next group is added.
kStatus SensorGroupSettings_AddGroup(SensorGroupSettings* settings, SensorGroup** group);
// Appends a sensor with an empty name, serial kSENSOR_UNASSIGNED and zero elsewhere. The pointer stays
// valid until the next sensor is added to that group.
kStatus SensorGroupSettings_AddSensor(SensorGroup* group, SensorSettings** sensor);

// Field accessors.
k32u SensorGroupSettings_Exposure(const SensorGroupSettings* settings);
kStatus SensorGroupSettings_SetExposure(SensorGroupSettings* settings, k32u exposure);
k32u SensorGroupSettings_VideoSensor(const SensorGroupSettings* settings);
kStatus SensorGroupSettings_SetVideoSensor(SensorGroupSettings* settings, k32u serial);
k32u SensorGroupSettings_OutputBatchCount(const SensorGroupSettings* settings);
kStatus SensorGroupSettings_SetOutputBatchCount(SensorGroupSettings* settings, k32u count);
kSize SensorGroupSettings_VertexCount(const SensorGroupSettings* settings);
// Null when out of range.
SensorVertex* SensorGroupSettings_VertexAt(const SensorGroupSettings* settings, kSize index);
kSize SensorGroupSettings_GroupCount(const SensorGroupSettings* settings);
// Null when out of range.
SensorGroup* SensorGroupSettings_GroupAt(const SensorGroupSettings* settings, kSize index);
// Total number of sensors of all groups.
kSize SensorGroupSettings_SensorTotal(const SensorGroupSettings* settings);

const kChar* SensorGroup_Name(const SensorGroup* group);
kStatus SensorGroup_SetName(SensorGroup* group, const kChar* name);
kSize SensorGroup_SensorCount(const SensorGroup* group);
// Null when out of range.
SensorSettings* SensorGroup_SensorAt(const SensorGroup* group, kSize index);

const kChar* SensorSettings_Name(const SensorSettings* sensor);
kStatus SensorSettings_SetName(SensorSettings* sensor, const kChar* name);
k32u SensorSettings_SerialNumber(const SensorSettings* sensor);
kStatus SensorSettings_SetSerialNumber(SensorSettings* sensor, k32u serial);
k32u SensorSettings_Enabled(const SensorSettings* sensor);
// Stored as 1 when nonzero.
kStatus SensorSettings_SetEnabled(SensorSettings* sensor, k32u enabled);
k32u SensorSettings_VertexView(const SensorSettings* sensor);
kStatus SensorSettings_SetVertexView(SensorSettings* sensor, k32u vertex);
k32u SensorSettings_Orientation(const SensorSettings* sensor);
// Stored as 1 when nonzero.
kStatus SensorSettings_SetOrientation(SensorSettings* sensor, k32u orientation);
k32u SensorSettings_Clip(const SensorSettings* sensor);
// Stored as 1 when nonzero.
kStatus SensorSettings_SetClip(SensorSettings* sensor, k32u clip);
k32s SensorSettings_XMin(const SensorSettings* sensor);
kStatus SensorSettings_SetXMin(SensorSettings* sensor, k32s xMin);
k32s SensorSettings_XMax(const SensorSettings* sensor);
kStatus SensorSettings_SetXMax(SensorSettings* sensor, k32s xMax);

// The number of a group name "<word> <unsigned number>" ("Group 1" gives 1); -1 when the name has no
// number after its first word, or when that word is longer than kGROUP_WORD_MAX characters.
k64s GroupNumberOfText(const kChar* name);
k64s GroupNumber(const SensorGroup* group);

// A new document with the root "SensorGroup" and the settings under it.
kStatus SensorGroupSettings_ToXml(const SensorGroupSettings* settings, kXml* xml);
// Writes the settings' elements under `root`, in the document's fixed order.
kStatus SensorGroupSettings_WriteItems(const SensorGroupSettings* settings, kXml xml, kXmlItem root);
// The document's text in a new kMalloc block of exactly `length` characters (no terminator);
// the caller frees it with kFree.
kStatus SensorGroupSettings_ToText(const SensorGroupSettings* settings, kChar** text, kSize* length);
// Parses and validates a document's text; on success `settings` is a new record the caller destroys.
// A missing element or unparsable value gives the platform's status, a broken rule kERROR.
kStatus SensorGroupSettings_FromText(SensorGroupSettings** settings, const kChar* text, kSize length);
// Appends the document's vertices and groups under `root` to `settings` and sets its scalars.
kStatus SensorGroupSettings_ReadItems(SensorGroupSettings* settings, kXml xml, kXmlItem root);
// ReadItems, then the validation rules (SensorGroupSettings_CheckRules).
kStatus SensorGroupSettings_Validate(SensorGroupSettings* settings, kXml xml, kXmlItem root);
// kOK when the settings keep every rule of a valid document, else kERROR: batch count 1, one or two
// groups with numbered names and at most 25 sensors each, unique sensor names within a group, unique
// group numbers, unique assigned serials, and vertex views inside the calibration target.
kStatus SensorGroupSettings_CheckRules(const SensorGroupSettings* settings);
// Default topology: `groupCount` groups "Group %u" of `sensorsPerGroup` unassigned sensors "Sensor %u",
// the 300 x 300 target, exposure 0, batch count 1, no video sensor. kERROR for more than 25 sensors
// per group or more than two groups.
kStatus SensorGroupSettings_CreateDefault(
    SensorGroupSettings** settings, kSize groupCount, kSize sensorsPerGroup);

// "Calibration.xml": per sensor a device id and lines of (X, Z, T).
struct SystemCalibrationLine {
    k64f X;
    k64f Z;
    k64f T;
};

struct SystemCalibrationSensor {
    k32u deviceId;
    kArrayList lines; // records of SystemCalibrationLine
};

struct SystemCalibration {
    kString name; // never filled
    kArrayList sensors; // records of SystemCalibrationSensor
};

// An empty calibration (no sensors).
kStatus SystemCalibration_Create(SystemCalibration** calibration);
kStatus SystemCalibration_Destroy(SystemCalibration* calibration);
// Appends a sensor with `deviceId` and no lines. The pointer stays valid until the next sensor is added.
kStatus SystemCalibration_AddSensor(
    SystemCalibration* calibration, k32u deviceId, SystemCalibrationSensor** sensor);
kStatus SystemCalibration_AddLine(SystemCalibrationSensor* sensor, k64f x, k64f z, k64f t);
// A new document with the root "SystemCalibration".
kStatus SystemCalibration_ToXml(const SystemCalibration* calibration, kXml* xml);
// The document's text as a kMalloc block without terminator, as SensorGroupSettings_ToText.
kStatus SystemCalibration_ToText(const SystemCalibration* calibration, kChar** text, kSize* length);

#endif
