// The three kinds of plug-in node: the server (the tree's root), a group and a sensor.
#ifndef TAVINAPP_NODES_H
#define TAVINAPP_NODES_H

#include "NodeBase.h"

#include <string>

// Page ids of the plug-in.
enum PluginPageId : int {
    kPAGE_TARGET = 1014,
    kPAGE_FREE = 1015,
    kPAGE_VIDEO = 1016,
    kPAGE_SETUP = 1018,
    kPAGE_SENSOR = 1027,
    kPAGE_CALIBRATION = 1028,
    kPAGE_CAPTURE = 1029,
};

class CNodeServer : public CNodeBase {
public:
    CNodeServer();
    // Also makes sure the server holds a usable "Settings.xml"; fails when it cannot.
    kStatus Init(const NodeInfo* info, TavinNode* parent, TavinHost* host) override;
    // All sensors.
    kStatus GetRunConfig(RunConfig** config) override;

    // Writes the default document (2 groups of 2 sensors) when the server has no "Settings.xml"
    // or one that fails validation; a failure to read it (other than "not found") is returned and
    // nothing is written, so a passing transport fault never replaces the server's configuration.
    static kStatus EnsureSettings(TavinHost* host);

    k32u GetSerial() const { return serial_; }

private:
    k32u serial_ = 0;
    int notConfigured_ = 0;
};

class CNodeGroup : public CNodeBase {
public:
    CNodeGroup();
    kStatus Init(const NodeInfo* info, TavinNode* parent, TavinHost* host) override;
    // The sensors of the first group named as this node; kERROR when no group has the name.
    kStatus GetRunConfig(RunConfig** config) override;

    const std::string& GetName() const { return name_; }

private:
    std::string parentPath_;
    std::string name_;
};

class CNodeSensor : public CNodeBase {
public:
    CNodeSensor();
    kStatus Init(const NodeInfo* info, TavinNode* parent, TavinHost* host) override;
    // This sensor alone, chosen by serial.
    kStatus GetRunConfig(RunConfig** config) override;

    k32u GetSerial() const { return serial_; }
    int IsEnabled() const { return enabled_; }

private:
    k32u serial_ = kSENSOR_UNASSIGNED;
    std::string parentPath_;
    std::string name_;
    int enabled_ = 0;
};

#endif
