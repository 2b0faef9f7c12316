/*
 * Checks how CSettings writes its values to an XML file and reads them back, and what it does with
 * documents that are incomplete or broken. One test goes through Save and then Load; the others
 * build XML text by hand, put it in a temporary folder and load it into a fresh object. A document
 * that cannot be used makes Load throw, while some absent parts have a defined meaning instead.
 * The last test needs no file and looks up a device in memory.
 */
#include "Settings.h"

#include "CheckStatus.h"
#include "TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace morlet_test;

namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before Load opens it. Opening also truncates, so the cases can reuse one path.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// This is a printf format whose one argument is the Loop text; a literal percent sign added here
// would have to be doubled.
const char* const kHead = "<Morlet><Version>1</Version><Loop>%s</Loop><ManualPlayback>0</ManualPlayback>"
                          "<ResumeRestarts>1</ResumeRestarts><OutputMode>3</OutputMode>"
                          "<StorageDir>data</StorageDir><IsQuorvel>0</IsQuorvel>";

std::string document(const std::string& tail, const char* loop = "1")
{
    // Only the head has to fit in this buffer, and snprintf would cut a longer one short. The tail
    // is appended as a std::string, so its length is free.
    char head[512];
    std::snprintf(head, sizeof(head), kHead, loop);
    return std::string(head) + tail + "</Morlet>";
}

TEST(Settings, SavedDocumentLoadsBackToTheSameValues)
{
    TempDir dir;
    CSettings saved;
    saved.SetLoop(1);
    saved.SetManualPlayback(1);
    saved.SetResumeRestarts(1);
    saved.SetOutputMode(2);
    saved.SetStorageDir("my data");
    saved.SetModes(std::vector<std::string> { "Free", "Video" });
    // The fields are id, type, isServer and model. The third node shows that an unknown type
    // survives the trip through the file.
    saved.SetNodes({ { 1000, kDeviceStation, 1, "Simulator" }, { 1001, kDeviceSensor, 0, "Sim Sensor" },
        { 7, kDeviceUnknown, 0, "Odd" } });
    saved.Save(dir.File("Morlet.xml"));

    // A second object is used so that the values can only come from the file.
    CSettings loaded;
    loaded.Load(dir.File("Morlet.xml"));
    EXPECT_EQ(1u, loaded.GetLoop());
    EXPECT_EQ(1u, loaded.GetManualPlayback());
    EXPECT_EQ(1u, loaded.GetResumeRestarts());
    EXPECT_EQ(2u, loaded.GetOutputMode());
    EXPECT_EQ("my data", loaded.GetStorageDir());
    std::vector<std::string> modes;
    loaded.GetModes(modes);
    EXPECT_EQ((std::vector<std::string> { "Free", "Video" }), modes);
    ASSERT_EQ(3u, loaded.Nodes().size());
    EXPECT_EQ(1u, loaded.Nodes()[0].isServer);
    EXPECT_EQ(kDeviceSensor, loaded.Nodes()[1].type);
    EXPECT_EQ(0u, loaded.Nodes()[1].isServer);
    EXPECT_EQ(kDeviceUnknown, loaded.Nodes()[2].type);
    EXPECT_EQ("Odd", loaded.Nodes()[2].model);
}

TEST(Settings, ReadsDocumentsAsWrittenByHand)
{
    struct Case {
        const char* name;
        std::string text;
        k32u loop;
        size_t modes;
        std::vector<k32u> ids;
        k32u firstIsServer;
    };
    // An empty Nodes element means no devices, but a missing one yields the default station 1000
    // marked as server. Flags differ as well: a Loop of 7 counts as on, while an isServer of 2
    // counts as off, as does an absent isServer.
    const Case cases[] = {
        { "any non-zero loop is on", document("<Nodes/>", "7"), 1, 0, {}, 0 },
        { "no Modes: no modes",
            document("<Nodes><Node><Id>5</Id><Model>m</Model><Type>Sensor</Type></Node></Nodes>"), 1, 0,
            { 5 }, 0 },
        { "no Nodes: the simulator station", document("<Modes><Mode><Name>Free</Name></Mode></Modes>"), 1, 1,
            { 1000 }, 1 },
        { "isServer other than 1 is off",
            document(
                "<Nodes><Node isServer=\"2\"><Id>9</Id><Model>m</Model><Type>Station</Type></Node></Nodes>"),
            1, 0, { 9 }, 0 },
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir.File("Morlet.xml"), c.text);
        CSettings settings;
        settings.Load(dir.File("Morlet.xml"));
        EXPECT_EQ(c.loop, settings.GetLoop());
        std::vector<std::string> modes;
        settings.GetModes(modes);
        EXPECT_EQ(c.modes, modes.size());
        std::vector<k32u> ids;
        settings.GetDeviceIds(ids);
        EXPECT_EQ(c.ids, ids);
        // The case with an empty Nodes element has no first node to index.
        if (!ids.empty()) {
            EXPECT_EQ(c.firstIsServer, settings.Nodes()[0].isServer);
        }
    }
}

TEST(Settings, MissingRequiredElementsFailTheLoad)
{
    // The two texts built by document() have a complete head, so the missing Type or Name is what
    // makes them fail.
    const std::string cases[] = {
        "<Morlet><Loop>1</Loop></Morlet>",
        document("<Nodes><Node><Id>5</Id><Model>m</Model></Node></Nodes>"), // no Type
        document("<Modes><Mode><Title>x</Title></Mode></Modes>"), // no Name
        "not xml at all",
    };
    TempDir dir;
    for (const std::string& text : cases) {
        writeText(dir.File("Morlet.xml"), text);
        CSettings settings;
        EXPECT_THROW(settings.Load(dir.File("Morlet.xml")), corra_exception) << text;
    }
    // A file that does not exist throws the same exception type as a malformed one.
    CSettings settings;
    EXPECT_THROW(settings.Load(dir.File("missing.xml")), corra_exception);
}

TEST(Settings, DeviceInfoOfAnUnknownIdIsEmpty)
{
    CSettings settings;
    settings.SetNodes({ { 1000, kDeviceStation, 1, "Simulator" } });
    // The node starts with non-empty values so that the checks can tell a cleared result from one
    // left untouched.
    SimNode node { 1, 1, 1, "stale" };
    settings.GetDeviceInfo(42, node);
    EXPECT_EQ(0u, node.id);
    EXPECT_EQ(0u, node.type);
    EXPECT_EQ(0u, node.isServer);
    EXPECT_TRUE(node.model.empty());
}

} // namespace
