// The system tree as data: what the server's "Settings.xml" and the control link's device
// lists make of it, item by item, with texts, images, states and what each item's nodes
// are told. Pure: no window, no link. The main window puts the items into its tree.
#ifndef TAVIN_CLIENT_SYSTEMTREEMODEL_H
#define TAVIN_CLIENT_SYSTEMTREEMODEL_H

#include <corra/types.h>
#include <corra/xml.h>
#include <string>
#include <vector>

namespace SystemTree {

// Item kinds; the node type of an item's nodes is one more.
enum Kind : int { kSystem = 0, kGroup = 1, kStation = 2, kSensor = 3 };
enum State : int { kPresent = 0, kUnassigned = 1, kMissing = 2 };
enum class Image { System, Group, Sensor, SensorGrey, Station, StationGrey };

// Bounds of what one document may make: deeper groups and further items are left out.
constexpr int kMaxDepth = 32;
constexpr size_t kMaxItems = 4096;
// Names longer than this (in bytes) are not read.
constexpr size_t kMaxNameLength = 511;
// The context menu offers at most this many free serials.
constexpr size_t kMaxFreeSerials = 101;

struct Devices {
    k32u serverSerial = 0;
    bool singleSensor = false;
    std::vector<k32u> stations;
    std::vector<k32u> sensors;
};

struct Item {
    int kind = kSystem;
    // Index of the parent item, -1 for the system item.
    int parent = -1;
    std::string text;
    Image image = Image::System;
    // The server's serial (system) or the device's (stations, sensors).
    k32u serial = 0;
    // Devices and groups: the names of the containing group from "System" down.
    std::vector<std::string> groupPath;
    std::string name;
    int state = kPresent;
    int enabled = 1;
    // The system item: "Settings.xml" could not be used as a group document.
    int notConfigured = 0;
    // The device has an element in the document (the single-sensor item has none).
    bool inDocument = false;
};

struct Tree {
    std::vector<Item> items;
    // One line per part of the document that was left out.
    std::vector<std::string> errors;
};

// Joins the names with "/" ("System/Outer/Inner").
std::string PathText(const std::vector<std::string>& names);

// The tree of `document` (null: "Settings.xml" was not loaded) and the devices.
Tree Build(kXml document, const Devices& devices);

// State, text and image of a device item from its fields.
int DeviceState(int kind, k32u serial, const Devices& devices);
std::string DeviceText(const std::string& name, k32u serial, int state, int enabled);
Image DeviceImage(int kind, int state, int enabled);
// Updates the item's state, text and image.
void UpdateDevice(Item& item, const Devices& devices);

// The reported serials that no item holds, ascending, at most `limit`.
std::vector<k32u> FreeSerials(
    std::vector<k32u> reported, std::vector<k32u> assigned, size_t limit = kMaxFreeSerials);

} // namespace SystemTree

#endif
