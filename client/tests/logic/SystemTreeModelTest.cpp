// The system tree built from small "Settings.xml" documents and device lists.
#include "SystemTreeModel.h"

#include <corra/object.h>
#include <gtest/gtest.h>

using namespace SystemTree;

namespace {

// Owns the parsed XML for one test. It has to outlive the Build call that reads it and must not be
// copied, as both copies would destroy the same handle.
struct Document {
    explicit Document(const std::string& text)
    {
        // Success is a positive return value here. Text that does not parse leaves a null
        // document, which Build treats as not loaded.
        if (kXml_FromText(&xml, text.c_str()) <= 0)
            xml = kNULL;
    }
    ~Document() { kObject_Destroy(xml); }
    kXml xml = kNULL;
};

// The station has the same serial as the server, 1000, and the sensors follow it.
Devices SimDevices()
{
    Devices devices;
    devices.serverSerial = 1000;
    devices.stations = { 1000 };
    devices.sensors = { 1001, 1002, 1003 };
    return devices;
}

// Makes one complete sensor member. The name goes in as it is, without escaping, so it must not
// contain characters such as < or &.
std::string Sensor(const std::string& name, k32u serial, int enabled)
{
    return "<Sensor><Name>" + name + "</Name><SerialNumber>" + std::to_string(serial)
        + "</SerialNumber><Enabled>" + std::to_string(enabled) + "</Enabled></Sensor>";
}

std::vector<std::string> Texts(const Tree& tree)
{
    std::vector<std::string> texts;
    for (const Item& item : tree.items)
        texts.push_back(item.text);
    return texts;
}

TEST(SystemTreeModel, NestedGroupsStationsAndSensors)
{
    // Mixes both group tags, Group and SensorGroup, which are read alike, with a member of an
    // unknown tag and sensors in each state: present, disabled, missing and unassigned.
    Document document("<SensorGroup><Name>System</Name><Members>"
                      "<Group><Name>Outer</Name><Members><SensorGroup><Name>Inner</Name><Members>"
        + Sensor("Deep", 1001, 1)
        + "</Members></SensorGroup></Members></Group>"
          "<Station><Name>Head</Name><SerialNumber>1000</SerialNumber><Enabled>1</Enabled></Station>"
          "<Camera><Name>Unknown</Name></Camera>"
        + Sensor("Off", 1002, 0) + Sensor("Gone", 77, 1) + Sensor("Free", 4294967295u, 0)
        + "</Members></SensorGroup>");
    // The items come as one flat list in document order, each group ahead of its members. The
    // parent is an index into that list, so Deep at 3 leads through 2 and 1 to the system at 0.
    const Tree tree = Build(document.xml, SimDevices());
    EXPECT_TRUE(tree.errors.empty());
    EXPECT_EQ(Texts(tree),
        (std::vector<std::string> { "System (Server 1000)", "Outer", "Inner", "Deep (S/N 1001)",
            "Head (S/N 1000)", "Off (S/N 1002) - Disabled", "Gone (S/N 77) - Missing", "Free (Unassigned)" }))
        << "the unknown member is skipped without a word";
    EXPECT_EQ(tree.items[0].notConfigured, 0);
    EXPECT_EQ(tree.items[1].parent, 0);
    EXPECT_EQ(tree.items[2].parent, 1);
    EXPECT_EQ(tree.items[3].parent, 2);
    // A sensor's path includes the group it stands in, whereas a group's own path stops at its
    // parent.
    EXPECT_EQ(PathText(tree.items[3].groupPath), "System/Outer/Inner");
    EXPECT_EQ(PathText(tree.items[2].groupPath), "System/Outer") << "a group's nodes get its parent's path";
    EXPECT_EQ(PathText(tree.items[4].groupPath), "System");
    EXPECT_EQ(tree.items[4].kind, kStation);

    struct Expect {
        int state;
        Image image;
        int enabled;
    };
    // Stands for items 3 to 7: Deep, Head, Off, Gone and Free. Missing and disabled are separate:
    // Gone keeps its enabled flag of 1 although no device has serial 77, and both show the grey
    // image. Free has the largest 32-bit serial, which marks a sensor without a device.
    const Expect expected[] = { { kPresent, Image::Sensor, 1 }, { kPresent, Image::Station, 1 },
        { kPresent, Image::SensorGrey, 0 }, { kMissing, Image::SensorGrey, 1 },
        { kUnassigned, Image::SensorGrey, 0 } };
    for (size_t i = 0; i < 5; ++i) {
        const Item& item = tree.items[3 + i];
        EXPECT_EQ(item.state, expected[i].state) << item.text;
        EXPECT_EQ(item.image, expected[i].image) << item.text;
        EXPECT_EQ(item.enabled, expected[i].enabled) << item.text;
        EXPECT_TRUE(item.inDocument);
    }
}

TEST(SystemTreeModel, WithoutAGroupDocumentOnlyASingleSensorServerShowsItsOneSensor)
{
    struct Case {
        const char* what;
        const char* document;
        bool singleSensor;
        std::vector<k32u> sensors;
        std::vector<std::string> texts;
        int notConfigured;
    };
    // Two things are decided separately. The sensor shows only if the server is of the
    // single-sensor kind and has exactly one. notConfigured is 0 only for such a server with a
    // loaded document, so the last case shows its sensor and is still marked.
    const Case cases[] = {
        { "not loaded", nullptr, false, { 1001 }, { "System (Server 1000)" }, 1 },
        { "another root", "<Other/>", false, { 1001 }, { "System (Server 1000)" }, 1 },
        { "single sensor, one", "<Other/>", true, { 1001 }, { "System (Server 1000)", "Sensor (S/N 1001)" },
            0 },
        { "single sensor, none", "<Other/>", true, {}, { "System (Server 1000)" }, 0 },
        { "single sensor, two", "<Other/>", true, { 1001, 1002 }, { "System (Server 1000)" }, 0 },
        { "single sensor, not loaded", nullptr, true, { 1001 },
            { "System (Server 1000)", "Sensor (S/N 1001)" }, 1 },
    };
    for (const Case& c : cases) {
        Devices devices = SimDevices();
        devices.singleSensor = c.singleSensor;
        devices.sensors = c.sensors;
        std::unique_ptr<Document> document;
        if (c.document)
            document = std::make_unique<Document>(c.document);
        const Tree tree = Build(document ? document->xml : kNULL, devices);
        EXPECT_EQ(Texts(tree), c.texts) << c.what;
        EXPECT_EQ(tree.items[0].notConfigured, c.notConfigured) << c.what;
        // Only the cases that show the sensor have a second item. It comes from the device list,
        // so inDocument is false, but it is still placed under the system.
        if (tree.items.size() == 2) {
            EXPECT_FALSE(tree.items[1].inDocument) << c.what;
            EXPECT_EQ(PathText(tree.items[1].groupPath), "System") << c.what;
        }
    }
}

TEST(SystemTreeModel, BadMembersAreSkippedWithOneLineEach)
{
    const std::string longName(kMaxNameLength + 1, 'x');
    // Five members are bad: no name, no serial, no enabled flag, a name one character too long,
    // and a group without a name. The outer group has no name either, which is no error: it is
    // still called System.
    Document document("<SensorGroup><Members><Group><Name>G</Name><Members>"
                      "<Sensor><SerialNumber>1001</SerialNumber><Enabled>1</Enabled></Sensor>"
                      "<Sensor><Name>No serial</Name><Enabled>1</Enabled></Sensor>"
                      "<Station><Name>No flag</Name><SerialNumber>1000</SerialNumber></Station>"
                      "<Sensor><Name>"
        + longName + "</Name><SerialNumber>1001</SerialNumber><Enabled>1</Enabled></Sensor>"
        + Sensor(std::string(kMaxNameLength, 'y'), 1002, 1) + "<Group><Members/></Group>"
        + "</Members></Group></Members></SensorGroup>");
    const Tree tree = Build(document.xml, SimDevices());
    ASSERT_EQ(tree.items.size(), 3u) << "system, G and the sensor whose name just fits";
    EXPECT_EQ(tree.items[2].name.size(), kMaxNameLength);
    ASSERT_EQ(tree.errors.size(), 5u);
    // Each line gives the path of the group that held the bad member, so that it can be found in
    // the document.
    for (const std::string& error : tree.errors)
        EXPECT_NE(error.find("(System/G)"), std::string::npos) << error;
}

TEST(SystemTreeModel, DepthAndItemBoundsStopTheBuildWithOneLine)
{
    // Opens one group inside another, five levels beyond the bound, and then closes them all, so
    // the XML is well formed and only the depth is at fault.
    std::string deep;
    for (int i = 0; i < kMaxDepth + 5; ++i)
        deep += "<Members><Group><Name>L" + std::to_string(i) + "</Name>";
    for (int i = 0; i < kMaxDepth + 5; ++i)
        deep += "</Group></Members>";
    Document nested("<SensorGroup>" + deep + "</SensorGroup>");
    Tree tree = Build(nested.xml, SimDevices());
    // The system item plus kMaxDepth groups. The build stops at the first level too deep, so the
    // five extra levels give one line and not five.
    EXPECT_EQ(tree.items.size(), size_t(kMaxDepth) + 1);
    EXPECT_EQ(tree.errors.size(), 1u);

    std::string many = "<SensorGroup><Members>";
    // All of these share serial 1001, which is allowed: the same device may appear in several
    // items. The system item counts towards the bound too, so kMaxItems - 1 sensors fit.
    for (size_t i = 0; i < kMaxItems + 10; ++i)
        many += Sensor("S" + std::to_string(i), 1001, 1);
    Document wide(many + "</Members></SensorGroup>");
    tree = Build(wide.xml, SimDevices());
    EXPECT_EQ(tree.items.size(), kMaxItems);
    EXPECT_EQ(tree.errors.size(), 1u);
}

TEST(SystemTreeModel, FreeSerialsAreTheSortedDifferenceCutAt101)
{
    // 1001 is reported twice but listed once, and 1002 is in use. The unassigned mark among the
    // used serials matches no device and changes nothing.
    EXPECT_EQ(
        FreeSerials({ 1003, 1001, 1002, 1001 }, { 1002, 4294967295u }), (std::vector<k32u> { 1001, 1003 }));
    std::vector<k32u> reported;
    // Fills the list downwards, from 2101 to 2000.
    for (k32u serial = 2000; serial < 2102; ++serial)
        reported.push_back(4101 - serial);
    const std::vector<k32u> free = FreeSerials(reported, {});
    ASSERT_EQ(free.size(), 101u) << "102 free serials give 101 entries";
    // Shows that sorting comes before the cut: keeping the first 101 as reported would lose 2000,
    // and the list would begin with 2001.
    EXPECT_EQ(free.front(), 2000u);
    EXPECT_TRUE(std::is_sorted(free.begin(), free.end()));
}

} // namespace
