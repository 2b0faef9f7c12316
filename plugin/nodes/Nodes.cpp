/*
 * Builds the server, group and sensor nodes and turns each into a run configuration. Constructors
 * list the pages in tab order, and Init lets the base check the kind before it reads that kind's
 * part of the node information. GetRunConfig then hands MakeRunConfig a mode and a lambda that
 * picks the selector. The server's Init also sees to it that a readable settings document exists,
 * since the run configurations of all three kinds start from it.
 */
#include "Nodes.h"

#include "ServerFiles.h"

#include <TavinHost.h>
#include <cstring>

namespace {

// The topology written when the server has no usable "Settings.xml".
constexpr kSize kDEFAULT_GROUPS = 2;
constexpr kSize kDEFAULT_SENSORS_PER_GROUP = 2;

std::string copyText(const char* text)
{
    // Constructing a std::string from null is undefined, so null becomes the empty text.
    return text ? std::string(text) : std::string();
}

} // namespace

// Defined in this source file, so a GetRunConfig written in another one could not instantiate it.
template <class Select> kStatus CNodeBase::MakeRunConfig(RunConfig** config, int mode, Select selectorOf)
{
    if (!config)
        return kERROR_PARAMETER;
    *config = nullptr;
    SettingsPtr settings;
    kStatus status = ReadSettingsFile(host_, settings);
    if (status <= 0)
        return status;
    k32u selector = 0;
    if (!selectorOf(settings.get(), &selector))
        return kERROR;
    return RunConfig_Create(config, settings.get(), mode, selector);
}

CNodeServer::CNodeServer()
    : CNodeBase(kNODE_SERVER)
{
    AddPage(kPAGE_SETUP, 0);
    // The set-up page goes into both lists: a server that is not configured shows it alone, any
    // other shows it first of five tabs.
    AddPage(kPAGE_SETUP, 1);
    AddPage(kPAGE_TARGET, 0);
    AddPage(kPAGE_FREE, 0);
    AddPage(kPAGE_CALIBRATION, 0);
    AddPage(kPAGE_CAPTURE, 0);
}

kStatus CNodeServer::Init(const NodeInfo* info, TavinNode* parent, TavinHost* host)
{
    kStatus status = CNodeBase::Init(info, parent, host);
    if (status <= 0)
        return status;
    // The base has refused every other kind by now, so the server part is the one to read.
    serial_ = info->server.serial;
    notConfigured_ = info->server.notConfigured;
    return EnsureSettings(host);
}

kStatus CNodeServer::GetRunConfig(RunConfig** config)
{
    return MakeRunConfig(config, kRUN_CONFIG_ALL, [this](const SensorGroupSettings*, k32u* selector) {
        *selector = serial_;
        return true;
    });
}

kStatus CNodeServer::EnsureSettings(TavinHost* host)
{
    if (!host)
        return kERROR_PARAMETER;
    SettingsPtr current;
    bool delivered = false;
    const kStatus read = ReadSettingsFile(host, current, &delivered);
    if (read > 0)
        return kOK;
    // Only a document the server does not have, or one it has that is unusable, is replaced. Any
    // other failure to read it is the link's, and the server's configuration stays as it is.
    if (!delivered && read != kERROR_NOT_FOUND)
        return read;

    SensorGroupSettings* made = nullptr;
    kStatus status = SensorGroupSettings_CreateDefault(&made, kDEFAULT_GROUPS, kDEFAULT_SENSORS_PER_GROUP);
    // Takes ownership before the status is looked at, so a document is freed whether creating or
    // writing it fails or succeeds.
    SettingsPtr defaults(made);
    if (status > 0)
        status = WriteSettingsFile(host, defaults.get());
    // The tree is refreshed only once the new document is on the server; the returned status stays
    // that of the write.
    if (status > 0) {
        host->LogInfo("Default Settings.xml created.");
        host->RefreshTree();
    }
    return status;
}

CNodeGroup::CNodeGroup()
    : CNodeBase(kNODE_GROUP)
{
    AddPage(kPAGE_FREE, 0);
}

kStatus CNodeGroup::Init(const NodeInfo* info, TavinNode* parent, TavinHost* host)
{
    kStatus status = CNodeBase::Init(info, parent, host);
    if (status <= 0)
        return status;
    parentPath_ = copyText(info->group.parentPath);
    name_ = copyText(info->group.name);
    return kOK;
}

kStatus CNodeGroup::GetRunConfig(RunConfig** config)
{
    return MakeRunConfig(
        config, kRUN_CONFIG_GROUP, [this](const SensorGroupSettings* settings, k32u* selector) {
            // The selector is the group's position in the document just read: with groups A and B,
            // a node named B gives 1. A name no longer in the document ends in kERROR.
            for (kSize i = 0; i < SensorGroupSettings_GroupCount(settings); ++i) {
                if (name_ == SensorGroup_Name(SensorGroupSettings_GroupAt(settings, i))) {
                    *selector = static_cast<k32u>(i);
                    return true;
                }
            }
            return false;
        });
}

CNodeSensor::CNodeSensor()
    : CNodeBase(kNODE_SENSOR)
{
    AddPage(kPAGE_SENSOR, 0);
    AddPage(kPAGE_VIDEO, 0);
    AddPage(kPAGE_FREE, 0);
}

kStatus CNodeSensor::Init(const NodeInfo* info, TavinNode* parent, TavinHost* host)
{
    kStatus status = CNodeBase::Init(info, parent, host);
    if (status <= 0)
        return status;
    serial_ = info->device.serial;
    parentPath_ = copyText(info->device.parentPath);
    name_ = copyText(info->device.name);
    enabled_ = info->device.enabled;
    return kOK;
}

kStatus CNodeSensor::GetRunConfig(RunConfig** config)
{
    return MakeRunConfig(config, kRUN_CONFIG_SENSOR, [this](const SensorGroupSettings*, k32u* selector) {
        *selector = serial_;
        return true;
    });
}
