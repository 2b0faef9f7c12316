// The system tree of the simulator's storage "Settings.xml", and tree edits that change
// that file.
#include "E2eSupport.h"

#include <QMenu>
#include <QTreeWidget>

using namespace e2e;

namespace {

// Each entry gives one label in the tree. 1001 is a node of kMorletXml and 1000 its server; 1009
// is no node there and shows as missing; 4294967295, the largest 32-bit number, marks an
// unassigned device.
const char* const kTwoGroups = R"(<SensorGroup><Name>System</Name><Members>
<Group><Name>Group 0</Name><Members>
<Sensor><Name>Sensor 0</Name><SerialNumber>1001</SerialNumber><Enabled>1</Enabled></Sensor>
<Sensor><Name>Sensor 1</Name><SerialNumber>1009</SerialNumber><Enabled>1</Enabled></Sensor>
</Members></Group>
<Group><Name>Group 1</Name><Members>
<Station><Name>Head</Name><SerialNumber>1000</SerialNumber><Enabled>1</Enabled></Station>
<Sensor><Name>Sensor 2</Name><SerialNumber>4294967295</SerialNumber><Enabled>0</Enabled></Sensor>
</Members></Group></Members></SensorGroup>)";

class SystemTreeE2eTest : public ClientMorletTest {
protected:
    void SetUp() override
    {
        ClientMorletTest::SetUp();
        // Replaces the file the base fixture wrote. The temporary stream closes at the end of the
        // statement, so the text is on disk before Connect() makes the client read it.
        std::ofstream(sim_.File("storage/Settings.xml")) << kTwoGroups;
        Connect();
    }

    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        // The iterator goes depth first, each parent before its children, so the texts come in the
        // order of the rows from top to bottom.
        for (QTreeWidgetItemIterator it(frame_->Tree()); *it; ++it)
            texts.push_back((*it)->text(0).toStdString());
        return texts;
    }

    // Matches by prefix, because the rest of the label changes with each edit; gives the first
    // match or null.
    QTreeWidgetItem* Item(const char* prefix)
    {
        for (QTreeWidgetItemIterator it(frame_->Tree()); *it; ++it) {
            if ((*it)->text(0).startsWith(QString::fromUtf8(prefix)))
                return *it;
        }
        return nullptr;
    }

    std::string Stored()
    {
        std::ifstream file(sim_.File("storage/Settings.xml"));
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
};

TEST_F(SystemTreeE2eTest, TheTreeShowsTheStoredSettingsAndEditsChangeThem)
{
    EXPECT_EQ(Texts(),
        (std::vector<std::string> { "System (Server 1000)", "Group 0", "Sensor 0 (S/N 1001)",
            "Sensor 1 (S/N 1009) - Missing", "Group 1", "Head (S/N 1000)", "Sensor 2 (Unassigned)" }));

    ASSERT_NE(frame_->BuildContextMenu(Item("Sensor 2")), nullptr);
    // 1000 and 1001 are taken in kTwoGroups, which leaves 1002 as the only free node.
    EXPECT_EQ(frame_->FreeSerials(), (std::vector<k32u> { 1002 }));
    // The edit handlers take no item: they act on the one the context menu was last built for. The
    // 0 is an index into FreeSerials(), here 1002.
    frame_->OnSetSerial(0);
    EXPECT_EQ(Item("Sensor 2")->text(0).toStdString(), "Sensor 2 (S/N 1002)");
    EXPECT_NE(Stored().find("<SerialNumber>1002</SerialNumber>"), std::string::npos);

    frame_->BuildContextMenu(Item("Sensor 0"));
    frame_->OnSetSerialNone();
    EXPECT_EQ(Item("Sensor 0")->text(0).toStdString(), "Sensor 0 (Unassigned)");
    // Sensor 2 gave up this number when it got 1002, so finding it now proves that Sensor 0 was
    // the one changed.
    EXPECT_NE(Stored().find("<SerialNumber>4294967295</SerialNumber>"), std::string::npos);

    frame_->BuildContextMenu(Item("Head"));
    frame_->OnSetDeviceEnable();
    EXPECT_EQ(Item("Head")->text(0).toStdString(), "Head (S/N 1000) - Disabled");

    // Another client changed the file: a refresh shows it.
    std::ofstream(sim_.File("storage/Settings.xml")) << kSettingsXml;
    frame_->RequestTreeRefresh();
    // The tree goes from seven rows to three once the new file has been read.
    ASSERT_TRUE(WaitUntil([&] { return Texts().size() == 3; }));
    EXPECT_EQ(
        Texts(), (std::vector<std::string> { "System (Server 1000)", "Group 0", "Sensor 0 (S/N 1001)" }));
}

} // namespace
