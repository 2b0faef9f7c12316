// The plug-in's nodes against a host without the client: page lists, node information, the run
// configurations they build and the server's default "Settings.xml".
#include "Nodes.h"

#include "ServerFiles.h"
#include "model/SettingsDocuments.h"
#include "support/FakeHost.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// The count works both ways: it goes in as the room and comes back as the number of ids written.
// The buffer keeps its full size whatever room is claimed, so small and negative rooms can be
// tried without risk to it. A negative count coming back would turn into a huge size in resize.
std::vector<int> pagesOf(CNodeBase& node, int room = kTAVIN_MAX_PAGES)
{
    std::vector<int> ids(size_t(kTAVIN_MAX_PAGES), -1);
    int count = room;
    EXPECT_EQ(node.GetPages(ids.data(), &count), kOK);
    ids.resize(size_t(count));
    return ids;
}

NodeInfo serverInfo(int notConfigured)
{
    NodeInfo info {};
    info.type = kNODE_SERVER;
    info.server = { 1000, notConfigured };
    return info;
}

NodeInfo groupInfo(const char* name)
{
    NodeInfo info {};
    info.type = kNODE_GROUP;
    info.group = { "System", name };
    return info;
}

// Only the serial varies. The path says "Group 0" even for 1003, which twoGroups puts in "Group
// 1", so these tests tell sensors apart by serial.
NodeInfo sensorInfo(k32u serial)
{
    NodeInfo info {};
    info.type = kNODE_SENSOR;
    info.device = { serial, "System/Group 0", "Sensor 0", 1 };
    return info;
}

// Two groups: "Group 0" with 1001 (enabled) and 1002 (disabled), "Group 1" with 1003 and an
// unassigned sensor.
std::string twoGroups()
{
    return settingsDocument({ {
        { "Group 0", { { "Sensor 0", 1001, 1 }, { "Sensor 1", 1002, 0 } } },
        { "Group 1", { { "Sensor 0", 1003, 1 }, { "Sensor 1" } } },
    } });
}

// GetRunConfig hands out a raw pointer that the caller must destroy; the deleter lets a unique_ptr
// do it.
struct RunConfigDeleter {
    void operator()(RunConfig* config) const { RunConfig_Destroy(config); }
};
using RunConfigPtr = std::unique_ptr<RunConfig, RunConfigDeleter>;

// RunConfig_Count includes inactive entries, so they are filtered out here; the order of the
// configuration is kept.
std::vector<k32u> activeSerials(const RunConfig* config)
{
    std::vector<k32u> serials;
    for (kSize i = 0; i < RunConfig_Count(config); ++i) {
        if (RunConfig_IsActive(config, i))
            serials.push_back(RunConfig_Serial(config, i));
    }
    return serials;
}

TEST(PluginNodes, ListTheirPagesInTabOrderWithinTheRoomGiven)
{
    FakeHost host;
    host.files["Settings.xml"] = twoGroups();
    CNodeServer configured, unconfigured;
    NodeInfo info = serverInfo(0);
    ASSERT_EQ(configured.Init(&info, nullptr, &host), kOK);
    info = serverInfo(1);
    ASSERT_EQ(unconfigured.Init(&info, nullptr, &host), kOK);
    // Neither of these nodes is initialised: their page lists do not depend on node information,
    // while the server's depends on its notConfigured flag.
    CNodeGroup group;
    CNodeSensor sensor;

    EXPECT_EQ(pagesOf(configured), (std::vector<int> { 1018, 1014, 1015, 1028, 1029 }));
    EXPECT_EQ(pagesOf(unconfigured), (std::vector<int> { 1018 }));
    EXPECT_EQ(pagesOf(group), (std::vector<int> { 1015 }));
    EXPECT_EQ(pagesOf(sensor), (std::vector<int> { 1027, 1016, 1015 }));
    // The caller's room bounds what is written.
    EXPECT_EQ(pagesOf(configured, 2), (std::vector<int> { 1018, 1014 }));
    EXPECT_TRUE(pagesOf(configured, 0).empty());
    EXPECT_TRUE(pagesOf(configured, -3).empty());
    int count = 4;
    EXPECT_EQ(configured.GetPages(nullptr, &count), kERROR_PARAMETER);
}

TEST(PluginNodes, KeepCopiesOfTheNodeInformation)
{
    FakeHost host;
    host.files["Settings.xml"] = twoGroups();
    std::string name = "Group 1";
    NodeInfo info = groupInfo(name.c_str());
    CNodeGroup group;
    ASSERT_EQ(group.Init(&info, nullptr, &host), kOK);
    // This changes the string that info was built from, so a node that had kept only the pointer
    // would no longer answer "Group 1".
    name = "overwritten";
    EXPECT_EQ(group.GetName(), "Group 1");

    CNodeSensor sensor;
    NodeInfo device = sensorInfo(1003);
    ASSERT_EQ(sensor.Init(&device, &group, &host), kOK);
    EXPECT_EQ(sensor.GetSerial(), 1003u);
    EXPECT_EQ(sensor.IsEnabled(), 1);
    EXPECT_EQ(sensor.GetParent(), &group);
    // Information of another kind is refused rather than read through the wrong fields.
    EXPECT_EQ(sensor.Init(&info, nullptr, &host), kERROR_PARAMETER);
    EXPECT_EQ(group.Init(nullptr, nullptr, &host), kERROR_PARAMETER);
}

TEST(PluginNodes, BuildTheRunConfigurationOfWhatTheyStandFor)
{
    FakeHost host;
    host.files["Settings.xml"] = twoGroups();
    // Reused for every call below. Each result goes to a RunConfigPtr at once, so the next call
    // can overwrite the pointer without a leak.
    RunConfig* made = nullptr;

    CNodeServer server;
    NodeInfo info = serverInfo(0);
    ASSERT_EQ(server.Init(&info, nullptr, &host), kOK);
    ASSERT_EQ(server.GetRunConfig(&made), kOK);
    RunConfigPtr all(made);
    EXPECT_EQ(all->mode, kRUN_CONFIG_ALL);
    EXPECT_EQ(RunConfig_Count(all.get()), 4u);
    // Of the four entries, 1002 is disabled and one has no sensor assigned, which leaves two
    // active.
    EXPECT_EQ(activeSerials(all.get()), (std::vector<k32u> { 1001, 1003 }));

    CNodeGroup group;
    info = groupInfo("Group 1");
    ASSERT_EQ(group.Init(&info, &server, &host), kOK);
    ASSERT_EQ(group.GetRunConfig(&made), kOK);
    RunConfigPtr second(made);
    // The selector is the group's zero-based position in the document, so "Group 1" as the second
    // group gives 1.
    EXPECT_EQ(second->selector, 1u);
    EXPECT_EQ(activeSerials(second.get()), (std::vector<k32u> { 1003 }));

    CNodeSensor unassigned;
    info = sensorInfo(0xFFFFFFFFu);
    ASSERT_EQ(unassigned.Init(&info, &group, &host), kOK);
    // A sensor without a real serial still gets a configuration; it just has nothing active in it.
    ASSERT_EQ(unassigned.GetRunConfig(&made), kOK);
    RunConfigPtr none(made);
    EXPECT_TRUE(activeSerials(none.get()).empty());

    // The first of two groups of the same name (valid only while both are empty); a group renamed
    // since the tree was built.
    host.files["Settings.xml"] = settingsDocument({ { { "Group 1", {} }, { "Group 1", {} } } });
    // The node was initialised with the earlier document. GetRunConfig reads the file again, so it
    // sees the new one and finds the name at position 0.
    ASSERT_EQ(group.GetRunConfig(&made), kOK);
    RunConfigPtr first(made);
    EXPECT_EQ(first->selector, 0u);
    host.files["Settings.xml"] = twoGroups();
    info = groupInfo("Line 7");
    // Init accepts a name that the document lacks; the lookup happens, and fails, only in
    // GetRunConfig.
    ASSERT_EQ(group.Init(&info, &server, &host), kOK);
    EXPECT_EQ(group.GetRunConfig(&made), kERROR);
    // Until this call the pointer still held the configuration that first owns. A failure has to
    // clear it, or a caller could destroy that object a second time.
    EXPECT_EQ(made, nullptr);

    // Reading or validating failures come back as they are.
    host.files.erase("Settings.xml");
    EXPECT_EQ(unassigned.GetRunConfig(&made), kERROR_NOT_FOUND);
    host.files["Settings.xml"] = "<SensorGroup>";
    // Success is a positive status, so this accepts whichever failure code the broken XML
    // produces.
    EXPECT_LE(unassigned.GetRunConfig(&made), 0);
    EXPECT_EQ(made, nullptr);
}

// Which documents the server node replaces with the default when it is initialised.
TEST(PluginNodes, TheServerNodeWritesTheDefaultOnlyForAMissingOrInvalidDocument)
{
    // Well-formed XML, yet it counts as invalid because of its third group.
    const std::string threeGroups = settingsDocument({ {
        { "Group 0", unassignedSensors(1) },
        { "Group 1", unassignedSensors(1) },
        { "Group 2", unassignedSensors(1) },
    } });
    struct Case {
        const char* what;
        const char* document; // null: the server has no "Settings.xml"
        kStatus readFailure;
        bool replaced;
    };
    // The cases keep only c_str() pointers, so this string and threeGroups must outlive the table.
    const std::string valid = twoGroups();
    const Case cases[] = {
        { "missing", nullptr, kOK, true },
        { "three groups", threeGroups.c_str(), kOK, true },
        { "not XML", "<SensorGroup><Exposure>", kOK, true },
        { "valid", valid.c_str(), kOK, false },
        { "transport failure", valid.c_str(), kERROR, false },
        { "time-out", nullptr, kERROR_TIMEOUT, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each case starts the write, refresh and message records from nothing.
        FakeHost host;
        if (c.document)
            host.files["Settings.xml"] = c.document;
        host.readFailure = c.readFailure;
        CNodeServer server;
        NodeInfo info = serverInfo(0);
        const kStatus status = server.Init(&info, nullptr, &host);
        // A readFailure of kOK means the host reads normally. Any other value must come back
        // unchanged with nothing written, even for the time-out without a document: a failed read
        // does not prove that the file is missing, and writing then could overwrite good settings.
        EXPECT_EQ(status, c.readFailure > 0 ? kOK : c.readFailure);
        EXPECT_EQ(host.Writes("Settings.xml"), c.replaced ? 1 : 0);
        EXPECT_EQ(host.refreshes, c.replaced ? 1 : 0);
        EXPECT_EQ(host.infos,
            c.replaced ? std::vector<std::string> { "Default Settings.xml created." }
                       : std::vector<std::string> {});
        if (!c.replaced)
            continue;
        SettingsPtr written;
        // Reading the default back through the plug-in's own reader shows that it accepts what the
        // node wrote.
        ASSERT_EQ(ReadSettingsFile(&host, written), kOK);
        ASSERT_EQ(SensorGroupSettings_GroupCount(written.get()), 2u);
        for (kSize g = 0; g < 2; ++g) {
            const SensorGroup* group = SensorGroupSettings_GroupAt(written.get(), g);
            EXPECT_EQ(std::string(SensorGroup_Name(group)), "Group " + std::to_string(g));
            EXPECT_EQ(SensorGroup_SensorCount(group), 2u);
        }
    }
}

TEST(PluginNodes, AServerRefusingTheDefaultFailsTheServerNode)
{
    FakeHost host;
    // The host has no document, so Init tries to write the default and meets this failure. The
    // refresh and the message belong after a successful write, so neither may appear.
    host.writeFailure = kERROR;
    CNodeServer server;
    NodeInfo info = serverInfo(0);
    EXPECT_EQ(server.Init(&info, nullptr, &host), kERROR);
    EXPECT_EQ(host.refreshes, 0);
    EXPECT_TRUE(host.infos.empty());
}

} // namespace
