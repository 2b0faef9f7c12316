// The seven configuration pages as widgets on the offscreen platform, against a host without the
// client: what each shows and writes, what it parks for the modes, and the input it refuses.
#include "Nodes.h"
#include "PageWrapper.h"
#include "RunPages.h"
#include "ServerFiles.h"
#include "SettingsPages.h"
#include "model/SettingsDocuments.h"
#include "support/FakeHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vexal/kDisplay2dMfc.h>

namespace {

// One group with two enabled sensors, serials 1001 and 1002. SetUp stores this as every test's
// starting file, so "1" group and "2" sensors in the setup page come from here.
std::string twoSensors()
{
    return settingsDocument({ { { "Group 0", { { "Sensor 0", 1001, 1 }, { "Sensor 1", 1002, 1 } } } } });
}

// A page made and destroyed through its wrapper, as the client does.
template <class Page, int Id> class PageUnder {
public:
    // Create() makes the widget under the host's parent window, and GetHwnd() hands out the
    // pointer that Control() searches. The out parameter is a plain QWidget*, so it goes through a
    // local first.
    explicit PageUnder(FakeHost& host)
    {
        EXPECT_EQ(wrapper_->Create(&host), kOK);
        QWidget* window = nullptr;
        EXPECT_EQ(wrapper_->GetHwnd(&window), kOK);
        widget_ = window;
    }
    // Destroy() is the only teardown call, as nothing here deletes wrapper_. Copying is ruled out
    // below because two copies would both call it on the same wrapper.
    ~PageUnder() { wrapper_->Destroy(); }
    PageUnder(const PageUnder&) = delete;
    PageUnder& operator=(const PageUnder&) = delete;

    // Calls made with the arrow go through the TavinPage interface, the way the client reaches a
    // page. Widget() gives the concrete page class for what that interface does not offer, such as
    // IsPacing().
    TavinPage* operator->() const { return wrapper_; }
    Page* Widget() const { return wrapper_->GetPage(); }
    // Finds a control by its object name, which is the control's number in decimal, for example
    // "1018". A missing control fails the test with that number but still returns null, so a
    // caller that uses the result at once will crash after the message.
    template <class T> T* Control(int id) const
    {
        T* control = widget_->findChild<T*>(QString::number(id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
    // The node has to be set before Activate(), which fills the page from it. Only the status of
    // Activate() is returned, so a test can also expect a page to refuse its node.
    kStatus Show(TavinNode* node)
    {
        EXPECT_EQ(wrapper_->SetNode(node), kOK);
        return wrapper_->Activate();
    }

private:
    CPageWrapper<Page, Id>* wrapper_ = new CPageWrapper<Page, Id>();
    QWidget* widget_ = nullptr;
};

class Pages : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so edits to the stored file never reach the next
    // one. Filling the map directly does not count as a write in host.Writes().
    void SetUp() override
    {
        host.parent = &area;
        host.files["Settings.xml"] = twoSensors();
    }
    // Runs after the test body has ended, so page objects local to the test are already destroyed
    // by now.
    void TearDown() override
    {
        // A run page left active keeps its configuration parked; the client releases it on
        // disconnect by deactivating the page, which the tests do themselves.
        EXPECT_EQ(host.userData, nullptr);
    }

    CNodeServer* Server()
    {
        NodeInfo info {};
        info.type = kNODE_SERVER;
        info.server = { 1000, 0 };
        EXPECT_EQ(server.Init(&info, nullptr, &host), kOK);
        return &server;
    }
    // Reinitialises the one sensor node of the fixture, so a second call changes the node that
    // earlier callers hold. The parent passed is &server, whether or not Server() was called
    // before.
    CNodeSensor* Sensor(k32u serial)
    {
        NodeInfo info {};
        info.type = kNODE_SENSOR;
        info.device = { serial, "System/Group 0", "Sensor 0", 1 };
        EXPECT_EQ(sensor.Init(&info, &server, &host), kOK);
        return &sensor;
    }
    CNodeGroup* Group(const char* name)
    {
        NodeInfo info {};
        info.type = kNODE_GROUP;
        info.group = { "System", name };
        EXPECT_EQ(group.Init(&info, &server, &host), kOK);
        return &group;
    }
    // Parses the file afresh on each call, so it shows what the host holds now and not what a page
    // has in memory.
    SettingsPtr Stored()
    {
        SettingsPtr settings;
        EXPECT_EQ(ReadSettingsFile(&host, settings), kOK);
        return settings;
    }

    // Members are destroyed in reverse order, so area, the parent of the page widgets, outlives
    // the host and the nodes.
    QWidget area;
    FakeHost host;
    CNodeServer server;
    CNodeGroup group;
    CNodeSensor sensor;
};

using SetupPage = PageUnder<CPageSetup, kPAGE_SETUP>;
using TargetPage = PageUnder<CPageTarget, kPAGE_TARGET>;
using SensorPage = PageUnder<CPageSensor, kPAGE_SENSOR>;
using CalibrationPage = PageUnder<CPageCalibration, kPAGE_CALIBRATION>;
using CapturePage = PageUnder<CPageCapture, kPAGE_CAPTURE>;
using FreePage = PageUnder<CPageFree, kPAGE_FREE>;
using VideoPage = PageUnder<CPageVideo, kPAGE_VIDEO>;

// Setup

TEST_F(Pages, SetupWritesTheDefaultFirstOnAServerWithoutSettings)
{
    host.files.clear();
    SetupPage page(host);
    // The fake host starts in "Dummy", so another mode is set first; otherwise the check for
    // "Dummy" below would pass even if the page never set it.
    host.pipeMode = "Free";
    ASSERT_EQ(page.Show(&server), kOK);
    EXPECT_EQ(host.infos, std::vector<std::string> { "Default Settings.xml created." });
    EXPECT_EQ(host.pipeMode, "Dummy");
    // runEnable starts at -1, so 0 proves that the page switched running off.
    EXPECT_EQ(host.runEnable, 0);
    EXPECT_EQ(page.Control<QComboBox>(1017)->currentText(), "2");
    EXPECT_EQ(page.Control<QLineEdit>(1018)->text(), "2");
    EXPECT_EQ(page.Control<QComboBox>(1019)->currentText(), "Mode 0: (120Hz)");
    EXPECT_TRUE(host.modifiedMarks.empty()); // filling its own controls is no edit
    EXPECT_EQ(page.Control<QLabel>(1016)->text(),
        "This tab defines the topology of the system and configures general settings.");
}

TEST_F(Pages, SetupApplyReplacesTheTopologyAndForgetsTheSerials)
{
    SetupPage page(host);
    ASSERT_EQ(page.Show(Server()), kOK);
    EXPECT_EQ(page.Control<QComboBox>(1017)->currentText(), "1");
    // Index 1 is the entry "2": the list starts at one group.
    page.Control<QComboBox>(1017)->setCurrentIndex(1);
    // Backspace removes the loaded "2" before "3" is typed, so the field holds "3" and not "23".
    // Real key events pass through the field's input checks, which setText() does not.
    QTest::keyClick(page.Control<QLineEdit>(1018), Qt::Key_Backspace);
    QTest::keyClicks(page.Control<QLineEdit>(1018), "3");
    page.Control<QComboBox>(1019)->setCurrentIndex(2);
    EXPECT_EQ(host.modifiedMarks.back(), 1);

    ASSERT_EQ(page->Apply(), kOK);
    EXPECT_EQ(host.refreshes, 1);
    SettingsPtr stored = Stored();
    // The exposure is stored as the position in the list, so choosing index 2 gives 2.
    EXPECT_EQ(SensorGroupSettings_Exposure(stored.get()), 2u);
    ASSERT_EQ(SensorGroupSettings_GroupCount(stored.get()), 2u);
    for (kSize g = 0; g < 2; ++g) {
        const SensorGroup* group = SensorGroupSettings_GroupAt(stored.get(), g);
        ASSERT_EQ(SensorGroup_SensorCount(group), 3u);
        for (kSize s = 0; s < 3; ++s) {
            // The old file had serials 1001 and 1002. None of the new 2 x 3 sensors takes one
            // over, and all of them come out disabled.
            EXPECT_EQ(SensorSettings_SerialNumber(SensorGroup_SensorAt(group, s)), kSENSOR_UNASSIGNED);
            EXPECT_EQ(SensorSettings_Enabled(SensorGroup_SensorAt(group, s)), 0u);
        }
    }
    EXPECT_EQ(page.Control<QLineEdit>(1018)->text(), "3"); // reloaded
}

TEST_F(Pages, SetupRefusesSensorCountsItCannotWrite)
{
    SetupPage page(host);
    ASSERT_EQ(page.Show(Server()), kOK);
    const std::string before = host.files["Settings.xml"];
    // 4294967298 is 2^32 + 2, so a conversion that dropped the high bits would read it as a valid
    // 2. 99999999999 does not fit 32 bits either, while 26 and -1 fit but lie outside the accepted
    // range.
    for (const char* count : { "26", "-1", "99999999999", "4294967298" }) {
        SCOPED_TRACE(count);
        // setText() bypasses a line edit's validator, so these values reach Apply(), which has to
        // refuse them itself.
        page.Control<QLineEdit>(1018)->setText(count);
        EXPECT_EQ(page->Apply(), kERROR);
        EXPECT_EQ(host.files["Settings.xml"], before);
    }
    // Comparing contents would miss a rewrite with the same bytes; the write counter does not.
    EXPECT_EQ(host.Writes("Settings.xml"), 0);
    // What the operator types is held to 32-bit numbers.
    QLineEdit* edit = page.Control<QLineEdit>(1018);
    edit->clear();
    QTest::keyClicks(edit, "99999999999");
    // Eleven nines are typed and nine remain: 999999999 fits a signed 32-bit number, while a tenth
    // digit would make 9999999999, above 2147483647.
    EXPECT_EQ(edit->text(), "999999999");
}

TEST_F(Pages, SetupLeftWithoutAChoiceAppliesNothing)
{
    SetupPage page(host);
    ASSERT_EQ(page.Show(Server()), kOK);
    // 5 would be an acceptable sensor count, so the refusal below comes from the emptied group
    // list and not from this field.
    page.Control<QLineEdit>(1018)->setText("5");
    ASSERT_EQ(page->Deactivate(), kOK);
    EXPECT_EQ(page.Control<QComboBox>(1017)->count(), 0);
    EXPECT_EQ(page->Apply(), kERROR);
    EXPECT_EQ(host.Writes("Settings.xml"), 0);
}

TEST_F(Pages, AnInvalidDocumentChangesNoControl)
{
    // Both pages are filled from the good document first, so that there are old values to keep.
    SetupPage setup(host);
    ASSERT_EQ(setup.Show(Server()), kOK);
    TargetPage target(host);
    ASSERT_EQ(target.Show(&server), kOK);
    ASSERT_EQ(target.Control<QListWidget>(1026)->count(), 4);

    // Three groups: parsed, but refused by validation, and so refused whole.
    host.files["Settings.xml"] = settingsDocument(
        { { { "Group 0", unassignedSensors(7) }, { "Group 1", {} }, { "Group 2", {} } }, 1, 2 });
    // Success is a positive status and failures are zero or below, so this accepts any failure
    // without fixing which one. The bad document differs in everything checked here: 3 groups
    // against 1, 7 sensors against 2, and 2 vertices against 4. A partial load would therefore
    // show.
    EXPECT_LE(setup->Discard(), 0);
    EXPECT_EQ(setup.Control<QLineEdit>(1018)->text(), "2");
    EXPECT_EQ(setup.Control<QComboBox>(1017)->currentText(), "1");
    EXPECT_LE(target->Discard(), 0);
    EXPECT_EQ(target.Control<QListWidget>(1026)->count(), 4);
}

// Calibration Target

TEST_F(Pages, TargetEditsAVertexInPlace)
{
    TargetPage page(host);
    ASSERT_EQ(page.Show(Server()), kOK);
    QListWidget* list = page.Control<QListWidget>(1026);
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->currentRow(), 0);
    // The numbers are right-aligned in columns, so 150 takes up one of the spaces that stood
    // before 20.
    EXPECT_EQ(list->item(2)->text(), "2:         20         -2");
    list->setCurrentRow(2);
    EXPECT_EQ(page.Control<QLineEdit>(1022)->text(), "20");
    // Choosing a row copies its numbers into the edit fields, and that must not count as an edit
    // by the operator.
    EXPECT_TRUE(host.modifiedMarks.empty());

    page.Control<QLineEdit>(1022)->setText("150");
    EXPECT_EQ(list->item(2)->text(), "2:        150         -2");
    EXPECT_EQ(list->currentRow(), 2);
    // Exactly one mark: rewriting the row's text and keeping it selected must not come back as a
    // second edit.
    EXPECT_EQ(host.modifiedMarks, std::vector<int> { 1 });

    ASSERT_EQ(page->Discard(), kOK);
    EXPECT_EQ(list->item(2)->text(), "2:         20         -2");
    // The row is chosen again because the test does not count on the selection surviving
    // Discard().
    list->setCurrentRow(2);
    page.Control<QLineEdit>(1022)->setText("150");
    ASSERT_EQ(page->Apply(), kOK);
    // The settings returned by Stored() live until the end of the full expression, which is long
    // enough to read through the vertex pointer.
    EXPECT_EQ(SensorGroupSettings_VertexAt(Stored().get(), 2)->X, 150);
    EXPECT_EQ(SensorGroupSettings_VertexAt(Stored().get(), 2)->Z, -2);
}

TEST_F(Pages, TargetKeepsPositionsAsVertexIndicesBeyondTenVertices)
{
    // The last number is the vertex count. Twelve is enough to tell numeric order from text order,
    // where "10:" would sort before "2:".
    host.files["Settings.xml"] = settingsDocument({ { { "Group 0", unassignedSensors(1) } }, 1, 12 });
    TargetPage page(host);
    ASSERT_EQ(page.Show(Server()), kOK);
    QListWidget* list = page.Control<QListWidget>(1026);
    ASSERT_EQ(list->count(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(list->item(i)->text().startsWith(QString::number(i) + ":")) << i;
    // Two rows are edited in turn before a single Apply(), so the first edit has to survive the
    // change of selection.
    list->setCurrentRow(10);
    page.Control<QLineEdit>(1023)->setText("-777");
    list->setCurrentRow(2);
    page.Control<QLineEdit>(1022)->setText("222");
    ASSERT_EQ(page->Apply(), kOK);
    SettingsPtr stored = Stored();
    EXPECT_EQ(SensorGroupSettings_VertexAt(stored.get(), 10)->Z, -777);
    // The coordinates not edited keep their values: X of vertex 10 stays 100 and Z of vertex 2
    // stays -2.
    EXPECT_EQ(SensorGroupSettings_VertexAt(stored.get(), 10)->X, 100);
    EXPECT_EQ(SensorGroupSettings_VertexAt(stored.get(), 2)->X, 222);
    EXPECT_EQ(SensorGroupSettings_VertexAt(stored.get(), 2)->Z, -2);
}

TEST_F(Pages, TargetWithoutASelectionOrAListChangesNothing)
{
    TargetPage page(host);
    ASSERT_EQ(page.Show(Server()), kOK);
    // Row -1 means no current row, so the text set next has no vertex to go to and no mark is
    // made.
    page.Control<QListWidget>(1026)->setCurrentRow(-1);
    page.Control<QLineEdit>(1022)->setText("55");
    EXPECT_TRUE(host.modifiedMarks.empty());
    ASSERT_EQ(page->Deactivate(), kOK);
    EXPECT_EQ(page->Apply(), kERROR); // the list no longer holds the vertices
    EXPECT_EQ(host.Writes("Settings.xml"), 0);
}

// Sensor

TEST_F(Pages, SensorWithoutASerialIsDisabledAndWritesNothing)
{
    SensorPage page(host);
    ASSERT_EQ(page.Show(Sensor(kSENSOR_UNASSIGNED)), kOK);
    // Asking for QWidget lets one loop cover controls of different classes.
    for (int id : { 1020, 1032, 1033, 1034, 1035 })
        EXPECT_FALSE(page.Control<QWidget>(id)->isEnabled()) << id;
    EXPECT_EQ(page->Apply(), kERROR);
    EXPECT_EQ(host.Writes("Settings.xml"), 0);
}

TEST_F(Pages, SensorEditsItsPropertiesByVertexPosition)
{
    // The fourth value of the sensor is its vertex, 11, the last of the twelve. In text order
    // "Vertex 11" would not be at index 11, so the checks below pin position and number together.
    host.files["Settings.xml"]
        = settingsDocument({ { { "Group 0", { { "Sensor 0", 1001, 1, 11 } } } }, 1, 12 });
    SensorPage page(host);
    ASSERT_EQ(page.Show(Sensor(1001)), kOK);
    QComboBox* vertex = page.Control<QComboBox>(1020);
    ASSERT_EQ(vertex->count(), 12);
    EXPECT_EQ(vertex->currentIndex(), 11);
    EXPECT_EQ(vertex->currentText(), "Vertex 11");
    EXPECT_EQ(page.Control<QLineEdit>(1034)->text(), "-5");
    EXPECT_TRUE(page.Control<QWidget>(1035)->isEnabled());
    EXPECT_TRUE(host.modifiedMarks.empty());

    vertex->setCurrentIndex(10);
    // Only one of the check boxes is clicked. Clip becoming 1 while Orientation stays 0 shows that
    // the two are not mixed up.
    page.Control<QCheckBox>(1033)->click();
    // The largest signed 32-bit number has to survive the way through text, file and parser
    // unchanged.
    page.Control<QLineEdit>(1035)->setText("2147483647");
    ASSERT_EQ(page->Apply(), kOK);
    // Kept in a local because the sensor pointer taken next points into the document it owns.
    const SettingsPtr settings = Stored();
    const SensorSettings* stored = SensorGroup_SensorAt(SensorGroupSettings_GroupAt(settings.get(), 0), 0);
    EXPECT_EQ(SensorSettings_VertexView(stored), 10u);
    EXPECT_EQ(SensorSettings_Clip(stored), 1u);
    EXPECT_EQ(SensorSettings_Orientation(stored), 0u);
    EXPECT_EQ(SensorSettings_XMax(stored), 2147483647);

    // Leaving with unapplied edits clears the page's mark and the vertex list.
    vertex->setCurrentIndex(3);
    ASSERT_EQ(page->Deactivate(), kOK);
    EXPECT_EQ(host.modifiedMarks.back(), 0);
    // With the vertex list emptied there is no position to store, so Apply() refuses instead of
    // writing a wrong vertex.
    EXPECT_EQ(page->Apply(), kERROR);
}

// Run pages

TEST_F(Pages, FreeShowsTheActiveSensorsOfItsGroupAndPacesTheMode)
{
    // Group 1 holds a disabled, an unassigned and one active sensor.
    host.files["Settings.xml"] = settingsDocument({ {
        { "Group 0", { { "Sensor 0", 1001, 1 } } },
        { "Group 1",
            { { "Sensor 0", 1003, 0 }, { "Sensor 1", kSENSOR_UNASSIGNED, 1 }, { "Sensor 2", 1005, 1 } } },
    } });
    // The fake manager stores the displays without owning them, so the test collects them here and
    // destroys them itself at the end.
    std::vector<kDisplay2dMfc*> displays;
    // Only the 2D display gets a real object. The text view gets null, which the page has to
    // accept.
    host.visualizers.MakeView = [&](kVisualizerType type, const std::string&) -> kVisualizer* {
        if (type != kVISUALIZER_DISPLAY_2D)
            return nullptr;
        kDisplay2dMfc* display = nullptr;
        EXPECT_EQ(kDisplay2dMfc::Construct(&display, 0, 0, nullptr, &area, 0), kOK);
        displays.push_back(display);
        return display;
    };
    FreePage page(host);
    ASSERT_EQ(page.Show(Group("Group 1")), kOK);
    EXPECT_EQ(host.pipeMode, "Free");
    EXPECT_EQ(host.runEnable, 1);
    // Serial 1001 belongs to the other group, 1003 is disabled and the unassigned sensor has no
    // serial, so only 1005 gets a profile view. The properties view comes after it.
    EXPECT_EQ(host.visualizers.Names(), (std::vector<std::string> { "S/N1005 Prof.", "Properties" }));
    EXPECT_EQ(host.visualizers.added[0].first, kVISUALIZER_DISPLAY_2D);
    EXPECT_EQ(host.visualizers.added[1].first, kVISUALIZER_TEXT_VIEW);
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0]->TitlesEnabled(), 1);
    EXPECT_EQ(displays[0]->AxesEnabled(), 1);
    EXPECT_EQ(displays[0]->LegendEnabled(), 1);

    // The page hands its configuration to the modes through the client object's user data, and the
    // test reads it from the same place.
    auto* parked = static_cast<RunConfig*>(host.userData);
    ASSERT_NE(parked, nullptr);
    EXPECT_EQ(parked->mode, kRUN_CONFIG_GROUP);
    EXPECT_TRUE(page.Widget()->IsPacing());
    RunConfig_TakeNext(parked);
    // qWaitFor() runs the event loop while it waits, so the page gets the chance to set the flag
    // again. The 2000 ms are an upper limit, not a fixed delay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return parked->takeNext.load() == 1; }, 2000));

    // Shown again (say for another node): the parked configuration is replaced, not leaked,
    // and the views are not added twice.
    ASSERT_EQ(page.Show(&group), kOK);
    // From here on the old pointer in parked must not be read, because the page has put another
    // configuration in its place.
    EXPECT_EQ(host.visualizers.added.size(), 2u);
    EXPECT_NE(host.userData, nullptr);

    // Leaving the page has to undo everything it started: the pacing, the parked configuration and
    // running.
    ASSERT_EQ(page->Deactivate(), kOK);
    EXPECT_FALSE(page.Widget()->IsPacing());
    EXPECT_EQ(host.userData, nullptr);
    EXPECT_EQ(host.runEnable, 0);
    for (kDisplay2dMfc* display : displays)
        display->Destroy();
}

TEST_F(Pages, CaptureEnablesRecordingOnly)
{
    CapturePage page(host);
    ASSERT_EQ(page.Show(Server()), kOK);
    EXPECT_EQ(host.pipeMode, "Capture");
    EXPECT_EQ(host.recordEnable, 1);
    // Running is set to 0 explicitly, as the host starts at -1. Recording and running are separate
    // switches, and this page turns on only the first.
    EXPECT_EQ(host.runEnable, 0);
    EXPECT_NE(host.userData, nullptr);
    EXPECT_EQ(page->OnStart(), kOK);
    // The server is started in "Free" although the pipe mode is "Capture"; the two modes are set
    // independently.
    EXPECT_EQ(host.serverMode, "Free");
    // Each pair is a channel and its enable flag, so starting makes exactly one call, which
    // enables channel 0. Stopping adds { 0, 0 }.
    EXPECT_EQ(host.channels, (std::vector<std::pair<int, int>> { { 0, 1 } }));
    EXPECT_EQ(page->OnStop(), kOK);
    EXPECT_EQ(host.channels.back(), std::make_pair(0, 0));
    ASSERT_EQ(page->Deactivate(), kOK);
    EXPECT_EQ(host.recordEnable, 0);
    EXPECT_EQ(host.runEnable, 0);
    EXPECT_EQ(host.userData, nullptr);
}

TEST_F(Pages, VideoFollowsTheSensorWithASerial)
{
    VideoPage page(host);
    // Values the page would otherwise change are set first, so that finding them again shows it
    // left the host alone.
    host.pipeMode = "Free";
    host.runEnable = 1;
    ASSERT_EQ(page.Show(Sensor(kSENSOR_UNASSIGNED)), kOK);
    EXPECT_EQ(host.pipeMode, "Free");
    EXPECT_EQ(host.runEnable, 1);
    EXPECT_EQ(host.Writes("Settings.xml"), 0);

    // Showing the page is enough to write the settings; there is no Apply() here. Serial 1000 is
    // not among the file's 1001 and 1002 and is stored all the same.
    ASSERT_EQ(page.Show(Sensor(1000)), kOK);
    EXPECT_EQ(SensorGroupSettings_VideoSensor(Stored().get()), 1000u);
    EXPECT_NE(host.files["Settings.xml"].find("<VideoMode>"), std::string::npos);
    EXPECT_EQ(host.pipeMode, "Video");
    EXPECT_EQ(host.runEnable, 1);
    ASSERT_EQ(page->Deactivate(), kOK);
    EXPECT_EQ(host.runEnable, 0);
}

TEST_F(Pages, CalibrationDeleteClearsTheStationsCalibration)
{
    CalibrationPage page(host);
    ASSERT_EQ(page.Show(Server()), kOK);
    EXPECT_EQ(host.pipeMode, "Calibration");
    EXPECT_EQ(host.runEnable, 1);
    // The button only marks the page as modified; the calibration file is written by Apply().
    page.Control<QPushButton>(1031)->click();
    EXPECT_EQ(host.modifiedMarks, std::vector<int> { 1 });
    ASSERT_EQ(page->Apply(), kOK);
    EXPECT_EQ(host.infos.back(), "System calibration cleared.");
    const std::string written = host.files["Calibration.xml"];
    // The search text has no closing bracket, so the element may carry attributes. The document
    // keeps its root but holds no sensor entries.
    EXPECT_NE(written.find("<SystemCalibration"), std::string::npos) << written;
    EXPECT_EQ(written.find("<Sensor"), std::string::npos) << written;
    ASSERT_EQ(page->Deactivate(), kOK);
}

TEST_F(Pages, AStartTheServerRefusesLeavesTheDataChannelAlone)
{
    CalibrationPage page(host);
    ASSERT_EQ(page.Show(Server()), kOK);
    // The mode is set before the channel is enabled, so a refused mode has to end the start there.
    // The channel would still accept calls at this point, so an empty list proves none was made.
    host.serverModeFailure = kERROR;
    EXPECT_EQ(page->OnStart(), kERROR);
    EXPECT_EQ(host.errors, std::vector<std::string> { "Could not set mode." });
    EXPECT_TRUE(host.channels.empty());
    host.serverModeFailure = kOK;
    // Now the mode succeeds and the channel fails. The page reports kERROR and not the host's
    // kERROR_OS.
    host.channelFailure = kERROR_OS;
    EXPECT_EQ(page->OnStart(), kERROR);
    EXPECT_EQ(page->OnStop(), kERROR);
    EXPECT_EQ(host.errors.back(), "Could not disable channel 0.");
    // The errors gather in call order: 0 is the mode, 1 the enabling and 2, the last, the
    // disabling.
    EXPECT_EQ(host.errors[1], "Could not enable channel 0.");
    ASSERT_EQ(page->Deactivate(), kOK);
}

TEST_F(Pages, ARunPageWithoutItsConfigurationParksNothing)
{
    // This text cannot be parsed as settings, so activation fails before anything is handed to the
    // modes or paced.
    host.files["Settings.xml"] = "not a document";
    FreePage page(host);
    EXPECT_LE(page.Show(Group("Group 0")), 0);
    EXPECT_EQ(host.userData, nullptr);
    EXPECT_FALSE(page.Widget()->IsPacing());
}

// Wrapper

TEST_F(Pages, TheCaptionIsCutWithinAnyCapacityAndAlwaysTerminated)
{
    TargetPage page(host);
    struct Case {
        int capacity;
        const char* expected;
    };
    // The capacity includes the terminator: 5 leaves room for the four letters "Cali", and 1 only
    // for the empty string.
    for (const Case& c : { Case { 64, "Calibration Target" }, Case { 5, "Cali" }, Case { 1, "" } }) {
        char name[64];
        // Filling the buffer with 'x' makes a missing terminator show up as extra characters in
        // the comparison.
        std::memset(name, 'x', sizeof(name));
        EXPECT_EQ(page->GetName(name, c.capacity), kOK) << c.capacity;
        EXPECT_STREQ(name, c.expected);
    }
    char untouched = 'x';
    // Without room even for a terminator, the call has to fail and leave the buffer as it was.
    EXPECT_EQ(page->GetName(&untouched, 0), kERROR_PARAMETER);
    EXPECT_EQ(untouched, 'x');
}

TEST_F(Pages, EachWrapperMakesItsOwnWidgetOnce)
{
    auto* wrapper = new CPageWrapper<CPageFree, kPAGE_FREE>();
    QWidget* window = nullptr;
    // Before Create() there is no widget, so both calls report an error instead of using one.
    EXPECT_EQ(wrapper->GetHwnd(&window), kERROR);
    EXPECT_EQ(wrapper->Activate(), kERROR);
    ASSERT_EQ(wrapper->Create(&host), kOK);
    ASSERT_EQ(wrapper->GetHwnd(&window), kOK);
    EXPECT_EQ(window->parentWidget(), &area);
    // A second Create() is refused while the first widget exists, so the pointer already handed
    // out stays the page's only one.
    EXPECT_EQ(wrapper->Create(&host), kERROR_OS);
    // QPointer turns null when its widget is deleted, so it can be checked after Destroy(), where
    // the plain pointer could not.
    const QPointer<QWidget> first(window);
    EXPECT_EQ(wrapper->Destroy(), kOK);
    EXPECT_TRUE(first.isNull()); // gone at once, not later from the event loop

    auto* again = new CPageWrapper<CPageFree, kPAGE_FREE>();
    ASSERT_EQ(again->Create(&host), kOK);
    QWidget* second = nullptr;
    ASSERT_EQ(again->GetHwnd(&second), kOK);
    // The new page has not been activated, so its label must not show the description text that
    // activation puts there.
    EXPECT_FALSE(second->findChild<QLabel*>("1025")->text().startsWith("This tab")); // fresh placeholder
    EXPECT_EQ(again->Destroy(), kOK);
}

// Every page at its template's size, saved as a picture when TAVIN_SCREENSHOT_DIR names a folder.
TEST_F(Pages, EveryPageShowsItsTemplate)
{
    host.files["Settings.xml"] = settingsDocument({ { { "Group 0", { { "Sensor 0", 1001, 1, 2 } } } } });
    std::vector<std::unique_ptr<QWidget>> hosts;
    const char* folder = std::getenv("TAVIN_SCREENSHOT_DIR");
    // The ASSERT macros return from this lambda only, so a page that fails is reported and the
    // remaining ones are still tried.
    auto shoot = [&](TavinPage* page, TavinNode* node, const char* file) {
        ASSERT_EQ(page->SetNode(node), kOK);
        ASSERT_EQ(page->Activate(), kOK) << file;
        QWidget* window = nullptr;
        ASSERT_EQ(page->GetHwnd(&window), kOK);
        // The widget is shown first and then drawn into a pixmap. The size checks run even when no
        // folder is set and nothing is saved.
        window->show();
        const QPixmap picture = window->grab();
        EXPECT_GT(picture.width(), 300) << file;
        EXPECT_GT(picture.height(), 250) << file;
        if (folder) {
            EXPECT_TRUE(picture.save(QString::fromUtf8(folder) + "/" + file)) << file;
        }
        // Each page is left before the next is shown, so a run page gives back its parked
        // configuration before another one parks its own.
        EXPECT_EQ(page->Deactivate(), kOK);
    };
    Server();
    Sensor(1001);
    SetupPage setup(host);
    shoot(setup.operator->(), &server, "page-1018-setup.png");
    TargetPage target(host);
    shoot(target.operator->(), &server, "page-1014-target.png");
    SensorPage sensorPage(host);
    shoot(sensorPage.operator->(), &sensor, "page-1027-sensor.png");
    CalibrationPage calibration(host);
    shoot(calibration.operator->(), &server, "page-1028-calibration.png");
    CapturePage capture(host);
    shoot(capture.operator->(), &server, "page-1029-capture.png");
    FreePage free(host);
    // MakeView is not set in this test, so the views this page adds have no visualizer behind
    // them. The page is given the server here instead of a group.
    shoot(free.operator->(), &server, "page-1015-free.png");
    VideoPage video(host);
    shoot(video.operator->(), &sensor, "page-1016-video.png");
}

} // namespace
