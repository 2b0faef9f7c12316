// The health link and the debug-data file against the simulator's dialog in the same
// process: its health server on a free port, the client's main window connected to it.
#include "CManagementServer.h"
#include "CTabCtrlEx.h"
#include "E2eSupport.h"
#include "HealthServerManager.h"
#include "health/ZipReader.h"

#include <corra/containers.h>

namespace {

using namespace e2e;

// Adds a health link to the base fixture through its AdjustClient() hook; the tests then read the
// health tables from the client's views.
class HealthMorletTest : public ClientMorletTest {
protected:
    void AdjustClient(CApplication::Options& client) override
    {
        k32u port = 0;
        // The base fixture asked for health port 0, so the number the server really got has to be
        // fetched before the client's options can name it.
        ASSERT_EQ(kOK,
            CommandServer_WaitReady(
                HealthServerManager_CommandServer(morlet_->HealthServer()), 10000000, &port));
        CManagementServer::Options options;
        options.port = port;
        client.health = CManagementServer::Factory(options);
    }

    // The rows of the table of the health view `view` (title row left out), as name and
    // value; empty without data.
    std::vector<std::pair<std::string, std::string>> HealthRows(const char* view = "Health")
    {
        std::vector<std::pair<std::string, std::string>> rows;
        CVisualizerManager* views = frame_->Visualizers();
        const int index = views->FindVisualizer(view, 1);
        void* data = nullptr;
        // The index is tested first, so a missing view is never passed to GetVisualizer(). An
        // empty result means "not yet" to the tests that poll.
        if (index < 0 || views->GetVisualizer(index)->CurrentData(&data) <= 0 || !data)
            return rows;
        kArray2 table = static_cast<kArray2>(data);
        // Starts at 1 to skip the title row; a table with no rows at all ends the loop at once.
        for (kSize row = 1; row < kArray2_Length(table, 0); ++row) {
            auto text = [&](kSize column) {
                return std::string(static_cast<kText64*>(kArray2_At(table, row, column))->text);
            };
            // Of each row only column 0, the name, and column 3, the value, are kept.
            rows.emplace_back(text(0), text(3));
        }
        // The texts were copied into strings above, so the table can be disposed before the rows
        // are returned.
        kData_Dispose(static_cast<kObject>(data));
        return rows;
    }
    std::string SystemState()
    {
        for (const auto& [name, value] : HealthRows())
            if (name == "System State")
                return value;
        return "<none>";
    }
};

// The simulator's own node reported as the master.
class MasterHealthMorletTest : public HealthMorletTest {
protected:
    // The base SetUp() calls this while writing "Morlet.xml", so the changed node is in place
    // before the simulator reads its settings.
    std::string MorletXml() const override
    {
        std::string xml = kMorletXml;
        const std::string station = "<Id>1000</Id><Type>Station</Type>";
        // If the searched text were missing from kMorletXml, find() would give npos and replace()
        // would throw std::out_of_range, so a change to that constant shows up here at once.
        xml.replace(xml.find(station), station.size(), "<Id>1000</Id><Type>Master</Type>");
        return xml;
    }
};

} // namespace

TEST_F(HealthMorletTest, HealthFollowsTheSystemState)
{
    Connect();
    ASSERT_NE(frame_->Application()->HealthLink(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return SystemState() == "Ready"; }));
    // 21 rows without the title row, which HealthRows() leaves out.
    EXPECT_EQ(HealthRows().size(), 21u);

    Trigger(CMainFrame::kCmdStart);
    EXPECT_TRUE(WaitUntil([&] { return SystemState() == "Running"; }));
    Trigger(CMainFrame::kCmdStandby);
    EXPECT_TRUE(WaitUntil([&] { return SystemState() == "Paused"; }));
    Trigger(CMainFrame::kCmdStop);
    // A stopped system reports "Ready" again, the same text as before the start.
    EXPECT_TRUE(WaitUntil([&] { return SystemState() == "Ready"; }));
}

TEST_F(HealthMorletTest, SaveDebugDataReplacesTheFileWithBothDownloads)
{
    Connect();
    const std::string target = tavin_.File("debug.dat");
    // The target already exists, so the save has to replace a file and not merely create one.
    std::ofstream(target) << "an older file";
    chooser_->files.push_back(QString::fromStdString(target));
    Trigger(CMainFrame::kCmdSaveDebugData);
    // Read without waiting: the command returns only when both downloads are in the archive.
    const auto entries = ReadZipArchive(target);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "healthlog.bin");
    // Both entries hold the same bytes, so the names and their order are what tells the two
    // downloads apart.
    EXPECT_EQ(entries[0].bytes, "DummyInfo");
    EXPECT_EQ(entries[1].name, "dumps.bin");
    EXPECT_EQ(entries[1].bytes, "DummyInfo");
    EXPECT_FALSE(Logged("Could not download debug data."));
}

// A server that is the master: the system item shows its health in "Master Health" and, as the
// selected device, in "Health".
TEST_F(MasterHealthMorletTest, TheMastersHealthFillsBothHealthViews)
{
    Connect();
    CApplication* app = frame_->Application();
    ASSERT_NE(app->HealthLink(), nullptr);
    // These checks pin the precondition of the test: node 1000 is the master and the system item
    // is selected, so one device feeds both views.
    ASSERT_EQ(app->ControlLink()->MasterId(), 1000u);
    ASSERT_EQ(app->SelectedKind(), 0);
    ASSERT_TRUE(WaitUntil([&] { return HealthRows("Master Health").size() == 21u; }))
        << HealthRows("Master Health").size() << " rows";
    EXPECT_EQ(HealthRows("Health").size(), 21u);
    // A picture is saved only when the variable names a folder; unset or empty, the test ends here
    // with the same result.
    if (const char* folder = std::getenv("TAVIN_SCREENSHOTS"); folder && *folder) {
        CTabCtrlEx* tabs = frame_->Visualizers()->TabBar();
        for (int tab = 0; tab < tabs->count(); ++tab)
            if (tabs->tabText(tab) == QStringLiteral("Master Health"))
                tabs->setCurrentIndex(tab);
        // Leaves the window 300 ms to show the chosen tab before it is grabbed.
        WaitUntil([] { return false; }, std::chrono::milliseconds(300));
        frame_->grab().save(QString::fromLocal8Bit(folder) + "/master_health.png");
    }
}
