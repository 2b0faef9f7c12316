/*
 * Moves the client's settings between an XML file and the fields of CConfigDoc. Loading checks the
 * version first and then reads the elements in a fixed order, throwing at the first one missing or
 * unreadable. Saving builds a whole new document from the fields and writes it in one step. The
 * engine's settings travel as a copied subtree, so their content is not interpreted here.
 */
#include "ConfigDoc.h"

#include "CheckStatus.h"
#include "ProgramFolder.h"

#include <corra/io.h>
#include <corra/values.h>
#include <stdexcept>

namespace {
constexpr kSize kTextCapacity = 512;
}

CConfigDoc::CConfigDoc()
{
    CheckStatus(kXml_Construct(engineSettings_.HandlePtr()), "CConfigDoc::CConfigDoc", __LINE__);
}

std::string CConfigDoc::GetConfigFileName()
{
    return programFilePath(kFileName);
}

void CConfigDoc::GetSubnet(kIpAddress* address, kIpAddress* mask) const
{
    // Either pointer may be null when the caller wants only the other half.
    if (address)
        *address = subnetAddress_;
    if (mask)
        *mask = subnetMask_;
}

void CConfigDoc::SetSubnet(kIpAddress address, kIpAddress mask)
{
    subnetAddress_ = address;
    subnetMask_ = mask;
}

void CConfigDoc::Load()
{
    std::string path;
    // Only the path lookup is inside the try, so a fault in the file itself leaves LoadFrom as it
    // was thrown and callers can tell the two apart.
    try {
        path = GetConfigFileName();
    } catch (const corra_exception&) {
        throw std::runtime_error("Could not get configuration file name");
    }
    LoadFrom(path);
}

void CConfigDoc::Save()
{
    std::string path;
    try {
        path = GetConfigFileName();
    } catch (const corra_exception&) {
        throw std::runtime_error("Could not get configuration file name");
    }
    SaveTo(path);
}

void CConfigDoc::ResetEngineSettings()
{
    const char* where = "CConfigDoc::ResetEngineSettings";
    // The old root has to go first, because the new "ClientEngine" element is added without a
    // parent and so becomes the root.
    CheckStatus(kXml_Clear(engineSettings_), where, __LINE__);
    kXmlItem root = nullptr;
    CheckStatus(kXml_AddItem(engineSettings_, nullptr, "ClientEngine", &root), where, __LINE__);
}

void CConfigDoc::LoadFrom(const std::string& path)
{
    // A missing file is not an error. Only the mode and the engine settings are reset; address,
    // subnet and plug-in name keep what they held.
    if (!kFile_Exists(path.c_str())) {
        connectionMode_ = 0;
        ResetEngineSettings();
        return;
    }
    // A file that does not load is not examined here: reading it fails on "Version".
    kXml xml = kNULL;
    kXml_Load(&xml, path.c_str());
    // Owns the document from here on, so it is released even when ReadSettings throws.
    ObjectHolder holder(xml);
    ReadSettings(xml);
}

void CConfigDoc::ReadSettings(kXml xml)
{
    k32u version = 0;
    // A null document and one without a root both end up as kERROR_PARAMETER in the check below,
    // so one throw covers both.
    kXmlItem root = xml ? kXml_Root(xml) : nullptr;
    CheckStatus(root ? kXml_Child32u(xml, root, "Version", &version) : kERROR_PARAMETER,
        "CConfigDoc::ReadSettings", __LINE__);
    // Any other version, such as 1 or 3, returns without an error and without touching a field.
    if (version == kVersion)
        ReadSettingsV2(xml, root);
}

void CConfigDoc::ReadSettingsV2(kXml xml, kXmlItem root)
{
    const char* where = "CConfigDoc::ReadSettingsV2";
    // One buffer serves all the text elements, so each value must be copied or parsed before the
    // next read overwrites it.
    char text[kTextCapacity];
    CheckStatus(kXml_ChildText(xml, root, "Plugin", text, sizeof(text)), where, __LINE__);
    pluginFileName_ = text;
    kXmlItem connection = kXml_Child(xml, root, "Connection");
    // kXml_Child returns an element, not a status, so a missing one is turned into an error that
    // CheckStatus can throw.
    CheckStatus(connection ? kOK : kERROR_PARAMETER, where, __LINE__);
    k32s mode = 0;
    CheckStatus(kXml_Child32s(xml, connection, "Mode", &mode), where, __LINE__);
    connectionMode_ = mode;
    CheckStatus(kXml_ChildText(xml, connection, "Address", text, sizeof(text)), where, __LINE__);
    address_ = text;
    kXmlItem subnet = kXml_Child(xml, connection, "Subnet");
    CheckStatus(subnet ? kOK : kERROR_PARAMETER, where, __LINE__);
    // Both values are parsed into locals first, so a bad mask cannot leave a new address paired
    // with the old mask.
    kIpAddress address {};
    kIpAddress mask {};
    CheckStatus(kXml_ChildText(xml, subnet, "Address", text, sizeof(text)), where, __LINE__);
    CheckStatus(kIpAddress_FromText(text, &address), where, __LINE__);
    CheckStatus(kXml_ChildText(xml, subnet, "Mask", text, sizeof(text)), where, __LINE__);
    CheckStatus(kIpAddress_FromText(text, &mask), where, __LINE__);
    subnetAddress_ = address;
    subnetMask_ = mask;

    kXmlItem engine = kXml_Child(xml, root, "ClientEngine");
    CheckStatus(engine ? kOK : kERROR_PARAMETER, where, __LINE__);
    // Cleared only once the new element is known to exist, so a file without it leaves the
    // previous engine settings in place.
    CheckStatus(kXml_Clear(engineSettings_), where, __LINE__);
    kXmlItem copied = nullptr;
    CheckStatus(kXml_Copy(engineSettings_, nullptr, xml, engine, &copied), where, __LINE__);
}

void CConfigDoc::SaveTo(const std::string& path)
{
    ObjectHolder xml;
    CheckStatus(kXml_Construct(xml.HandlePtr()), "CConfigDoc::Save", __LINE__);
    // The document is completed in memory before kXml_Save is called, so a failure while building
    // it leaves the existing file as it was.
    WriteSettings(xml);
    CheckStatus(kXml_Save(xml, path.c_str()), "CConfigDoc::Save", __LINE__);
}

void CConfigDoc::WriteSettings(kXml xml)
{
    const char* where = "CConfigDoc::WriteSettings";
    kXmlItem root = nullptr;
    CheckStatus(kXml_AddItem(xml, nullptr, "Tavin", &root), where, __LINE__);
    // The same constant ReadSettings compares with, so a saved file takes the ReadSettingsV2 path
    // when loaded.
    CheckStatus(kXml_SetChild32u(xml, root, "Version", kVersion), where, __LINE__);
    CheckStatus(kXml_SetChildText(xml, root, "Plugin", pluginFileName_.c_str()), where, __LINE__);
    kXmlItem connection = nullptr;
    CheckStatus(kXml_AddItem(xml, root, "Connection", &connection), where, __LINE__);
    CheckStatus(kXml_SetChild32s(xml, connection, "Mode", connectionMode_), where, __LINE__);
    CheckStatus(kXml_SetChildText(xml, connection, "Address", address_.c_str()), where, __LINE__);
    kXmlItem subnet = nullptr;
    CheckStatus(kXml_AddItem(xml, connection, "Subnet", &subnet), where, __LINE__);
    char text[32];
    CheckStatus(kIpAddress_ToText(subnetAddress_, text, sizeof(text)), where, __LINE__);
    CheckStatus(kXml_SetChildText(xml, subnet, "Address", text), where, __LINE__);
    CheckStatus(kIpAddress_ToText(subnetMask_, text, sizeof(text)), where, __LINE__);
    CheckStatus(kXml_SetChildText(xml, subnet, "Mask", text), where, __LINE__);

    kXmlItem engine = kXml_Root(engineSettings_);
    kXmlItem copied = nullptr;
    // Without a root, as when nothing has filled the engine settings yet, an empty element is
    // written instead, because ReadSettingsV2 rejects a file that lacks it.
    if (engine)
        CheckStatus(kXml_Copy(xml, root, engineSettings_, engine, &copied), where, __LINE__);
    else
        CheckStatus(kXml_AddItem(xml, root, "ClientEngine", &copied), where, __LINE__);
}
