// The simulator's persistent settings, kept as "Morlet.xml" in the program folder: playback
// options, the storage folder, the consumer-port switch, the modes the server accepts and the
// devices it reports.
#ifndef MORLET_SETTINGS_H
#define MORLET_SETTINGS_H

#include <corra/types.h>
#include <string>
#include <vector>

// 1 sensor, 2 master, 3 station; 0 unknown.
enum DeviceType : k32u { kDeviceUnknown = 0, kDeviceSensor = 1, kDeviceMaster = 2, kDeviceStation = 3 };

struct SimNode {
    k32u id = 0;
    k32u type = kDeviceUnknown;
    k32u isServer = 0;
    std::string model;
};

class CSettings {
public:
    // Throws corra_exception when a required element is missing or malformed; what was read
    // before it stays.
    void Load(const std::string& path);
    // Throws corra_exception when the document cannot be built or written.
    void Save(const std::string& path) const;

    std::string GetStorageDir() const { return storageDir_; }
    void SetStorageDir(const std::string& dir) { storageDir_ = dir; }
    k32u GetLoop() const { return loop_; }
    void SetLoop(k32u loop) { loop_ = loop ? 1 : 0; }
    k32u GetManualPlayback() const { return manualPlayback_; }
    void SetManualPlayback(k32u manual) { manualPlayback_ = manual ? 1 : 0; }
    k32u GetResumeRestarts() const { return resumeRestarts_; }
    void SetResumeRestarts(k32u restarts) { resumeRestarts_ = restarts ? 1 : 0; }
    k32u GetOutputMode() const { return outputMode_; }
    void SetOutputMode(k32u mode) { outputMode_ = mode; }
    k32u GetIsQuorvel() const { return isQuorvel_; }
    void SetIsQuorvel(k32u on) { isQuorvel_ = on ? 1 : 0; }

    void GetModes(std::vector<std::string>& modes) const { modes = modes_; }
    void SetModes(const std::vector<std::string>& modes) { modes_ = modes; }
    // `count` names from an array of 16-character fields.
    void SetModes(const char (*names)[16], size_t count);
    // Clears the list and appends every node's id in node order.
    void GetDeviceIds(std::vector<k32u>& ids) const;
    // The first node with the id; an empty record when none has it.
    void GetDeviceInfo(k32u id, SimNode& node) const;
    const std::vector<SimNode>& Nodes() const { return nodes_; }
    void SetNodes(const std::vector<SimNode>& nodes) { nodes_ = nodes; }

private:
    std::string storageDir_;
    std::vector<std::string> modes_;
    std::vector<SimNode> nodes_;
    k32u loop_ = 1;
    k32u manualPlayback_ = 0;
    k32u resumeRestarts_ = 0;
    k32u outputMode_ = 0;
    k32u isQuorvel_ = 0;
};

#endif
