/*
 * Flattens an XML description of nested groups, sensors and stations into a list of items that
 * refer to their parents by index. Build puts the system item at index 0, then either walks the
 * document through Builder or adds one sensor of its own when a single sensor is reported. Each
 * device is compared with the reported serial numbers to derive its state, text and image, and
 * UpdateDevice can repeat that when the reports change. Problems in the document are collected as
 * messages in the tree instead of being thrown.
 */
#include "SystemTreeModel.h"

#include "plugin_api/NodeInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace SystemTree {

namespace {

bool Named(kXml document, kXmlItem element, const char* a, const char* b = nullptr)
{
    // An element without a name matches nothing, and strcmp is never given a null name.
    const char* name = kXml_ItemName(document, element);
    return name && (std::strcmp(name, a) == 0 || (b && std::strcmp(name, b) == 0));
}

// The child text "Name", read whole: false when missing or longer than the bound.
bool ReadName(kXml document, kXmlItem element, std::string* name)
{
    char text[kMaxNameLength + 1];
    if (kXml_ChildText(document, element, "Name", text, sizeof(text)) <= 0)
        return false;
    *name = text;
    return true;
}

// Walks depth first, so a parent stands before its children in the list. It holds references to
// the devices and the tree, which must outlive it; Build uses it as a temporary.
class Builder {
public:
    Builder(kXml document, const Devices& devices, Tree& tree)
        : document_(document)
        , devices_(devices)
        , tree_(tree)
    {
    }

    // Calls AddGroup, which calls back here for the group's own members. Elements with other names
    // are passed over without a message.
    void AddMembers(int parent, kXmlItem element, const std::vector<std::string>& path, int depth)
    {
        kXmlItem members = kXml_Child(document_, element, "Members");
        if (!members)
            return;
        // Testing the flag at each level lets the whole recursion unwind once a bound is hit.
        for (kXmlItem child = kXml_FirstChild(document_, members); child && !stopped_;
             child = kXml_NextSibling(document_, child)) {
            if (Named(document_, child, "Group", "SensorGroup"))
                AddGroup(parent, child, path, depth);
            else if (Named(document_, child, "Sensor"))
                AddDevice(parent, child, path, kSensor);
            else if (Named(document_, child, "Station"))
                AddDevice(parent, child, path, kStation);
        }
    }

private:
    bool Room()
    {
        // The system item is already in the list and counts towards the bound. Only entries that
        // passed their own checks get this far, so skipped ones use up no room.
        if (tree_.items.size() < kMaxItems)
            return true;
        tree_.errors.push_back(
            "The system holds more than " + std::to_string(kMaxItems) + " items; the rest are not shown");
        // Ends the walk, which also keeps this message from being added again for each further
        // item.
        stopped_ = true;
        return false;
    }

    void AddGroup(int parent, kXmlItem element, const std::vector<std::string>& path, int depth)
    {
        // Groups directly below the system have depth 0, so kMaxDepth levels are accepted. The
        // bound also limits how deep the recursion can go on the stack.
        if (depth >= kMaxDepth) {
            tree_.errors.push_back("Groups nested deeper than " + std::to_string(kMaxDepth)
                + " levels are not shown (" + PathText(path) + ")");
            stopped_ = true;
            return;
        }
        Item item;
        item.kind = kGroup;
        item.parent = parent;
        item.groupPath = path;
        item.image = Image::Group;
        if (!ReadName(document_, element, &item.name)) {
            tree_.errors.push_back("A group without a usable name is skipped (" + PathText(path) + ")");
            return;
        }
        if (!Room())
            return;
        item.text = item.name;
        tree_.items.push_back(item);
        // The item's path names its ancestors only; its children get the path with its own name
        // added. A sensor in group "A" thus has the path System, A, while the group itself has
        // just System.
        std::vector<std::string> own = path;
        own.push_back(item.name);
        // The group was pushed last, so its index is size - 1, taken before the members are added.
        // An index stays valid when the vector grows, where a pointer to the item would not.
        AddMembers(static_cast<int>(tree_.items.size() - 1), element, own, depth + 1);
    }

    void AddDevice(int parent, kXmlItem element, const std::vector<std::string>& path, int kind)
    {
        Item item;
        item.kind = kind;
        item.parent = parent;
        item.groupPath = path;
        item.inDocument = true;
        k32u enabled = 0;
        const char* what = kind == kSensor ? "A sensor" : "A station";
        if (!ReadName(document_, element, &item.name)
            || kXml_Child32u(document_, element, "SerialNumber", &item.serial) <= 0
            || kXml_Child32u(document_, element, "Enabled", &enabled) <= 0) {
            tree_.errors.push_back(std::string(what)
                + " without a usable Name, SerialNumber or Enabled is skipped (" + PathText(path) + ")");
            return;
        }
        if (!Room())
            return;
        // Only the value 1 means enabled; other numbers are read as disabled.
        item.enabled = enabled == 1 ? 1 : 0;
        // Needs the kind, name, serial number and enabled flag, so it comes after all of them are
        // set.
        UpdateDevice(item, devices_);
        tree_.items.push_back(item);
    }

    kXml document_;
    const Devices& devices_;
    Tree& tree_;
    bool stopped_ = false;
};

} // namespace

// Joins the names with slashes: System and A give "System/A".
std::string PathText(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty())
            text += '/';
        text += name;
    }
    return text;
}

Tree Build(kXml document, const Devices& devices)
{
    Tree tree;
    Item system;
    system.kind = kSystem;
    system.serial = devices.serverSerial;
    char text[64];
    std::snprintf(text, sizeof(text), "System (Server %u)", devices.serverSerial);
    system.text = text;
    system.image = Image::System;

    const bool loaded = document != kNULL;
    bool hasGroups = false;
    if (loaded) {
        kXmlItem root = kXml_Root(document);
        hasGroups = root && Named(document, root, "SensorGroup", "Group");
    }
    // Without a document the system is not configured. With one, it counts as configured when the
    // root is a group or a single sensor is in use.
    system.notConfigured = !loaded ? 1 : (hasGroups || devices.singleSensor) ? 0 : 1;
    // Has to be pushed before anything else, because the items below use 0 as their parent index.
    tree.items.push_back(system);

    if (hasGroups) {
        Builder(document, devices, tree).AddMembers(0, kXml_Root(document), { "System" }, 0);
    } else if (devices.singleSensor && devices.sensors.size() == 1) {
        // Reached when there is no group root, even without a document, and only if exactly one
        // sensor is reported. The item takes its serial number from that report and is enabled
        // outright, as there is no entry to read from.
        Item sensor;
        sensor.kind = kSensor;
        sensor.parent = 0;
        sensor.groupPath = { "System" };
        sensor.name = "Sensor";
        sensor.serial = devices.sensors[0];
        sensor.enabled = 1;
        UpdateDevice(sensor, devices);
        tree.items.push_back(sensor);
    }
    return tree;
}

int DeviceState(int kind, k32u serial, const Devices& devices)
{
    // Tested before the lookup, so an unassigned device is never reported as missing.
    if (serial == kNODE_SERIAL_UNASSIGNED)
        return kUnassigned;
    const std::vector<k32u>& list = kind == kSensor ? devices.sensors : devices.stations;
    return std::find(list.begin(), list.end(), serial) == list.end() ? kMissing : kPresent;
}

std::string DeviceText(const std::string& name, k32u serial, int state, int enabled)
{
    if (state == kUnassigned)
        return name + " (Unassigned)";
    // Missing takes precedence over disabled: a disabled device "Top" with serial number 1234 that
    // is not reported reads "Top (S/N 1234) - Missing".
    std::string text = name + " (S/N " + std::to_string(serial) + ")";
    if (state == kMissing)
        text += " - Missing";
    else if (!enabled)
        text += " - Disabled";
    return text;
}

Image DeviceImage(int kind, int state, int enabled)
{
    // Unassigned, missing and disabled devices share the grey image; only the text tells them
    // apart.
    const bool grey = state != kPresent || !enabled;
    if (kind == kSensor)
        return grey ? Image::SensorGrey : Image::Sensor;
    return grey ? Image::StationGrey : Image::Station;
}

void UpdateDevice(Item& item, const Devices& devices)
{
    // The state comes first because the text and the image are both derived from it.
    item.state = DeviceState(item.kind, item.serial, devices);
    item.text = DeviceText(item.name, item.serial, item.state, item.enabled);
    item.image = DeviceImage(item.kind, item.state, item.enabled);
}

std::vector<k32u> FreeSerials(std::vector<k32u> reported, std::vector<k32u> assigned, size_t limit)
{
    // set_difference needs both ranges sorted. It would also keep repeats, so duplicates are
    // removed first: reported 7, 5, 7 with 5 assigned gives a single 7.
    std::sort(reported.begin(), reported.end());
    reported.erase(std::unique(reported.begin(), reported.end()), reported.end());
    std::sort(assigned.begin(), assigned.end());
    std::vector<k32u> free;
    std::set_difference(
        reported.begin(), reported.end(), assigned.begin(), assigned.end(), std::back_inserter(free));
    // The list is in ascending order, so the cut keeps the lowest serial numbers.
    if (free.size() > limit)
        free.resize(limit);
    return free;
}

} // namespace SystemTree
