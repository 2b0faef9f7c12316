// The client's own settings, kept in "Tavin.xml" in the program's folder: the server
// address last typed, the connection mode, a subnet, the plug-in's file name (stored
// only; the loader uses its fixed name) and the processing engine's "ClientEngine"
// element, kept whole.
#ifndef TAVIN_CLIENT_CONFIGDOC_H
#define TAVIN_CLIENT_CONFIGDOC_H

#include <corra/ObjectHolder.h>

#include <corra/types.h>
#include <corra/xml.h>
#include <string>

class CConfigDoc {
public:
    static constexpr const char* kFileName = "Tavin.xml";
    static constexpr k32u kVersion = 2;

    // Throws corra_exception when the engine-settings document cannot be made.
    CConfigDoc();

    // "<program folder>/Tavin.xml"; throws corra_exception.
    static std::string GetConfigFileName();

    // Loads the file when it exists (fields of a version other than 2 keep their values);
    // without a file the engine settings become an empty "ClientEngine" element. Throws
    // corra_exception when the file is malformed (fields read before the fault keep their
    // new values), or std::runtime_error "Could not get configuration file name".
    void Load();
    void Save();
    // The same with an explicit file.
    void LoadFrom(const std::string& path);
    void SaveTo(const std::string& path);

    const std::string& GetAddress() const { return address_; }
    void SetAddress(const std::string& address) { address_ = address; }
    k32s GetConnectionMode() const { return connectionMode_; }
    void SetConnectionMode(k32s mode) { connectionMode_ = mode; }
    const std::string& GetPluginFileName() const { return pluginFileName_; }
    void GetSubnet(kIpAddress* address, kIpAddress* mask) const;
    void SetSubnet(kIpAddress address, kIpAddress mask);
    // The "ClientEngine" document (owned here).
    kXml EngineSettings() const { return engineSettings_.Get(); }

private:
    void ReadSettings(kXml xml);
    void ReadSettingsV2(kXml xml, kXmlItem root);
    void WriteSettings(kXml xml);
    void ResetEngineSettings();

    k32s connectionMode_ = 0;
    std::string address_;
    kIpAddress subnetAddress_ {};
    kIpAddress subnetMask_ {};
    std::string pluginFileName_ = "TavinApp.so";
    ObjectHolder engineSettings_;
};

#endif
