/*
 * Turns the settings into an XML tree and back, with Load and Save using the same element names so
 * that what one writes the other can read. Load empties both lists, then fills the fields one
 * after another, and a failed status ends it with an exception at that point. Modes and Nodes are
 * the two elements that may be absent. The helpers above them fetch a child's text and translate
 * device types to words and back.
 */
#include "Settings.h"

#include "CheckStatus.h"
#include <corra/ObjectHolder.h>

#include <corra/object.h>
#include <corra/xml.h>
#include <cstring>

namespace {

constexpr size_t kTextCapacity = 512;

// The caller passes its own name and line, so a failed read is reported against the element being
// loaded and not against this helper.
std::string childText(kXml xml, kXmlItem parent, const char* name, const char* where, unsigned line)
{
    char text[kTextCapacity] = {};
    CheckStatus(kXml_ChildText(xml, parent, name, text, sizeof(text)), where, line);
    return text;
}

const char* typeName(k32u type)
{
    switch (type) {
    case kDeviceSensor:
        return "Sensor";
    case kDeviceStation:
        return "Station";
    case kDeviceMaster:
        return "Master";
    default:
        return "Unknown";
    }
}

// The inverse of typeName for the three known types. Other text gives kDeviceUnknown, so a type
// saved as "Unknown" comes back as 0.
k32u typeFromName(const std::string& name)
{
    if (name == "Station")
        return kDeviceStation;
    if (name == "Sensor")
        return kDeviceSensor;
    if (name == "Master")
        return kDeviceMaster;
    return kDeviceUnknown;
}

} // namespace

void CSettings::Load(const std::string& path)
{
    static const char* const where = "CSettings::Load";
    // Both lists are appended to below, so loading twice into one object would double them without
    // this.
    nodes_.clear();
    modes_.clear();

    ObjectHolder doc;
    CheckStatus(kXml_Load(doc.HandlePtr(), path.c_str()), where, __LINE__);
    kXmlItem root = kXml_Root(doc);
    if (!root)
        CheckStatus(kERROR_PARAMETER, where, __LINE__);

    k32u u = 0;
    k32s s = 0;
    CheckStatus(kXml_Child32u(doc, root, "Loop", &u), where, __LINE__);
    // Flags are reduced to 0 or 1 here as in the setters: a stored 5 becomes 1.
    loop_ = u ? 1 : 0;
    CheckStatus(kXml_Child32u(doc, root, "ManualPlayback", &u), where, __LINE__);
    manualPlayback_ = u ? 1 : 0;
    CheckStatus(kXml_Child32s(doc, root, "OutputMode", &s), where, __LINE__);
    // Read as signed and converted, the reverse of the cast in Save, so a value above the signed
    // range survives the round trip.
    outputMode_ = k32u(s);
    CheckStatus(kXml_Child32s(doc, root, "ResumeRestarts", &s), where, __LINE__);
    resumeRestarts_ = s ? 1 : 0;
    storageDir_ = childText(doc, root, "StorageDir", where, __LINE__);
    CheckStatus(kXml_Child32u(doc, root, "IsQuorvel", &u), where, __LINE__);
    isQuorvel_ = u ? 1 : 0;

    // Without this element the mode list stays empty and the load still succeeds.
    if (kXmlItem modes = kXml_Child(doc, root, "Modes")) {
        for (kXmlItem mode = kXml_FirstChild(doc, modes); mode; mode = kXml_NextSibling(doc, mode))
            modes_.push_back(childText(doc, mode, "Name", where, __LINE__));
    }

    kXmlItem nodes = kXml_Child(doc, root, "Nodes");
    // Only a missing element brings in the default device. An element that is present but empty
    // gives an empty list, which is also what Save writes when there are no nodes.
    if (!nodes) {
        nodes_.push_back(SimNode { 1000, kDeviceStation, 1, "Simulator" });
        return;
    }
    for (kXmlItem item = kXml_FirstChild(doc, nodes); item; item = kXml_NextSibling(doc, item)) {
        SimNode node;
        k32u isServer = 0;
        // The attribute may be missing, so its status is tested and not thrown: absent, unreadable
        // or other than 1 all mean 0. Save writes it for servers alone.
        node.isServer = kSUCCESS(kXml_Attr32u(doc, item, "isServer", &isServer)) && isServer == 1 ? 1 : 0;
        CheckStatus(kXml_Child32u(doc, item, "Id", &node.id), where, __LINE__);
        node.model = childText(doc, item, "Model", where, __LINE__);
        node.type = typeFromName(childText(doc, item, "Type", where, __LINE__));
        nodes_.push_back(node);
    }
}

// Works on a document in memory until the last call, so a failure while building it leaves the
// file on disk as it was.
void CSettings::Save(const std::string& path) const
{
    static const char* const where = "CSettings::Save";
    ObjectHolder doc;
    CheckStatus(kXml_Construct(doc.HandlePtr()), where, __LINE__);
    kXmlItem root = kNULL;
    CheckStatus(kXml_AddItem(doc, kNULL, "Morlet", &root), where, __LINE__);
    CheckStatus(kXml_SetChild32u(doc, root, "Version", 1), where, __LINE__);
    CheckStatus(kXml_SetChild32u(doc, root, "Loop", loop_), where, __LINE__);
    CheckStatus(kXml_SetChild32u(doc, root, "ManualPlayback", manualPlayback_), where, __LINE__);
    CheckStatus(kXml_SetChild32u(doc, root, "ResumeRestarts", resumeRestarts_), where, __LINE__);
    CheckStatus(kXml_SetChild32s(doc, root, "OutputMode", k32s(outputMode_)), where, __LINE__);
    CheckStatus(kXml_SetChildText(doc, root, "StorageDir", storageDir_.c_str()), where, __LINE__);
    CheckStatus(kXml_SetChild32s(doc, root, "IsQuorvel", k32s(isQuorvel_)), where, __LINE__);

    kXmlItem modes = kNULL;
    CheckStatus(kXml_AddItem(doc, root, "Modes", &modes), where, __LINE__);
    for (const std::string& name : modes_) {
        kXmlItem mode = kNULL;
        CheckStatus(kXml_AddItem(doc, modes, "Mode", &mode), where, __LINE__);
        CheckStatus(kXml_SetChildText(doc, mode, "Name", name.c_str()), where, __LINE__);
    }
    kXmlItem nodes = kNULL;
    CheckStatus(kXml_AddItem(doc, root, "Nodes", &nodes), where, __LINE__);
    for (const SimNode& node : nodes_) {
        kXmlItem item = kNULL;
        CheckStatus(kXml_AddItem(doc, nodes, "Node", &item), where, __LINE__);
        if (node.isServer)
            CheckStatus(kXml_SetAttr32u(doc, item, "isServer", 1), where, __LINE__);
        CheckStatus(kXml_SetChild32u(doc, item, "Id", node.id), where, __LINE__);
        CheckStatus(kXml_SetChildText(doc, item, "Type", typeName(node.type)), where, __LINE__);
        CheckStatus(kXml_SetChildText(doc, item, "Model", node.model.c_str()), where, __LINE__);
    }
    CheckStatus(kXml_Save(doc, path.c_str()), where, __LINE__);
}

void CSettings::SetModes(const char (*names)[16], size_t count)
{
    modes_.clear();
    // A name that fills all 16 characters has no terminator, so the length is bounded: "Free"
    // gives 4 characters, a full field gives 16.
    for (size_t i = 0; i < count; ++i)
        modes_.emplace_back(names[i], strnlen(names[i], 16));
}

void CSettings::GetDeviceIds(std::vector<k32u>& ids) const
{
    ids.clear();
    for (const SimNode& node : nodes_)
        ids.push_back(node.id);
}

void CSettings::GetDeviceInfo(k32u id, SimNode& node) const
{
    // Cleared first, so a caller's old record cannot pass for a match; id 0 and an empty model
    // come back when the search finds nothing.
    node = SimNode {};
    for (const SimNode& candidate : nodes_) {
        if (candidate.id == id) {
            node = candidate;
            return;
        }
    }
}
