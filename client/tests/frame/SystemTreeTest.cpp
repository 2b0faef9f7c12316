// The system tree and the configuration tab against a scripted control port that serves
// "Settings.xml", with the test plug-in's nodes and pages.
#include "CConfigManager.h"
#include "CMainFrame.h"
#include "ClientEngine.h"
#include "ConfigHostImpl.h"
#include "FrameTestSupport.h"
#include "Utils.h"
#include "core/CoreTestSupport.h"
#include "link/LinkTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace core_test;

namespace {

// The settings the server starts with: a group of three sensors and a station beside it. Serials
// 1001, 1002 and 1000 belong to devices the server reports, while 77 belongs to none, which makes
// "Spare" a missing sensor. The slash in "Line/1" shows that names aren't split into paths.
const char* const kSettings
    = "<SensorGroup><Name>System</Name><Members>"
      "<Group><Name>Line/1</Name><Members>"
      "<Sensor><Name>Left</Name><SerialNumber>1001</SerialNumber><Enabled>1</Enabled></Sensor>"
      "<Sensor><Name>Right</Name><SerialNumber>1002</SerialNumber><Enabled>1</Enabled></Sensor>"
      "<Sensor><Name>Spare</Name><SerialNumber>77</SerialNumber><Enabled>1</Enabled></Sensor>"
      "</Members></Group>"
      "<Station><Name>Head</Name><SerialNumber>1000</SerialNumber><Enabled>1</Enabled></Station>"
      "</Members></SensorGroup>";

// Fixture that connects a main window to a fake server holding one settings file in memory. Reads
// return settings_ and writes replace it, so an edit made through the tree can be followed to the
// server and back. Tests select items by the start of their text, then check the tree, the shown
// page and its node, the plug-in's call counts and the stored file. Each test starts connected,
// with the original settings.
class SystemTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kInfoLog::EnableItemFading(false);
        server_.SetDevices({ { 1000, 3, "Simulator", 1 }, { 1001, 1, "Sensor", 0 }, { 1002, 1, "Sensor", 0 },
            { 1003, 1, "Sensor", 0 }, { 1004, 1, "Sensor", 0 } });
        for (std::uint64_t id : { kCmdStart, kCmdStop, kCmdEnableData, kCmdDisableData })
            server_.On(id, [](const fake::Request& request) { return fake::Reply(request.id, 1); });
        // The handler runs outside the UI thread, so the lock keeps a read from meeting a write or
        // a test's own look at the text. The reply carries the length first, then the bytes.
        server_.On(kCmdReadFile, [this](const fake::Request& request) {
            std::lock_guard<std::mutex> lock(mutex_);
            fake::Bytes fields;
            fake::Put64(fields, settings_.size());
            fields.insert(fields.end(), settings_.begin(), settings_.end());
            return fake::Reply(request.id, 1, fields);
        });
        server_.On(kCmdWriteFile, [this](const fake::Request& request) {
            std::lock_guard<std::mutex> lock(mutex_);
            // A refused write leaves settings_ as it was, so a test can compare it with the
            // original.
            if (refuseWrites_)
                return fake::Reply(request.id, 0);
            // The file's content starts at byte 72 of the payload; only that part is stored and
            // served by the next read.
            settings_.assign(request.payload.begin() + 72, request.payload.end());
            return fake::Reply(request.id, 1);
        });
        CApplication::Options options;
        options.pluginPath = TAVIN_TEST_PLUGIN_PATH;
        options.configPath = dir_.File("Tavin.xml");
        options.control = LinkOptions(server_);
        frame_ = std::make_unique<CMainFrame>(0, options);
        auto chooser = std::make_unique<ScriptedChooser>();
        chooser->connectAnswer = TypeAddress("127.0.0.1");
        frame_->SetChooser(std::move(chooser));
        // Counting starts before the connection, so the page made while connecting is included in
        // the PageCreate counts of the tests.
        PluginCalls("", true);
        frame_->Action(CMainFrame::kCmdConnect)->trigger();
        // A fatal failure in SetUp keeps the test body from running without a connection.
        ASSERT_TRUE(frame_->Application()->IsConnected());
    }
    // The frame goes while the whole fixture is alive, so requests sent during its teardown still
    // find the mutex and the text that the handlers use.
    void TearDown() override { frame_.reset(); }

    // Returns the first item, from the top down, whose text starts with `text`: "Left" finds "Left
    // (S/N 1001)" whatever state follows. A rebuild can replace items, so look them up again after
    // one. Without a match it records a failure and returns null.
    QTreeWidgetItem* Item(const char* text)
    {
        for (QTreeWidgetItemIterator it(frame_->Tree()); *it; ++it) {
            if ((*it)->text(0).startsWith(QString::fromUtf8(text)))
                return *it;
        }
        ADD_FAILURE() << "no item " << text;
        return nullptr;
    }

    void Select(const char* text) { frame_->Tree()->setCurrentItem(Item(text)); }

    // Returns a copy made under the lock, since the server's handlers may use the text at the same
    // time.
    std::string Stored()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return settings_;
    }

    TempDir dir_;
    fake::FakeServer server_;
    std::mutex mutex_;
    // Guarded by mutex_, as the handlers and the tests share it.
    std::string settings_ = kSettings;
    bool refuseWrites_ = false;
    std::unique_ptr<CMainFrame> frame_;
};

TEST_F(SystemTreeTest, TheTreeShowsGroupsStationsAndSensorsWithTheirStates)
{
    std::vector<QString> texts;
    for (QTreeWidgetItemIterator it(frame_->Tree()); *it; ++it)
        texts.push_back((*it)->text(0));
    EXPECT_EQ(texts,
        (std::vector<QString> { "System (Server 1000)", "Line/1", "Left (S/N 1001)", "Right (S/N 1002)",
            "Spare (S/N 77) - Missing", "Head (S/N 1000)" }));
}

TEST_F(SystemTreeTest, SelectionTellsTheCoreObjectKindAndDevice)
{
    struct Case {
        const char* item;
        int kind;
        k32u device;
    };
    // The device is the serial only if such a device is present: "Spare" is a sensor, kind 3, but
    // its 77 isn't connected, so 0 is expected. A group has no device, and the root stands for the
    // server, 1000.
    for (Case c : { Case { "Left", 3, 1001 }, Case { "Spare", 3, 0 }, Case { "Head", 2, 1000 },
             Case { "Line/1", 1, 0 }, Case { "System", 0, 1000 } }) {
        Select(c.item);
        EXPECT_EQ(frame_->Application()->SelectedKind(), c.kind) << c.item;
        EXPECT_EQ(frame_->Application()->SelectedDevice(), c.device) << c.item;
    }
}

TEST_F(SystemTreeTest, SensorsSharingAPageShareOneObjectRetargetedThroughTheHost)
{
    CConfigManager* configs = frame_->ConfigManager();
    Select("Left");
    ASSERT_EQ(configs->TabBar()->count(), 1);
    EXPECT_EQ(configs->TabBar()->tabText(0), QStringLiteral("Sensor Page"));
    TavinPage* page = configs->ShownPage();
    // The second entry of the pair is the node. It must change with the selection while the page
    // object stays the same.
    TavinNode* leftNode = configs->ShownPair()[1];
    Select("Right");
    EXPECT_EQ(configs->ShownPage(), page);
    EXPECT_NE(configs->ShownPair()[1], leftNode);
    EXPECT_EQ(frame_->Application()->Host()->CurrentNode(), configs->ShownPair()[1]);
    EXPECT_EQ(PluginCalls("PageCreate"), 2) << "the server's page and the one sensor page";
    // Left, Right and Spare each hold a reference, the missing sensor included, so the page must
    // live until all three nodes are gone.
    EXPECT_EQ(configs->References(1, 1015), 3) << "one per sensor node";

    Select("Head");
    EXPECT_EQ(configs->TabBar()->count(), 0) << "a station's nodes list no pages";
    EXPECT_EQ(configs->ShownPage(), nullptr);
}

TEST_F(SystemTreeTest, RebuildsAndDisconnectsDestroyEachSharedPageOnce)
{
    Select("Left");
    frame_->RequestTreeRefresh();
    // The refresh is only queued. "Left" was selected before, so the root being current shows that
    // the rebuild has taken place.
    ASSERT_TRUE(WaitUntil([&] {
        return frame_->ConfigManager()->ShownPage() != nullptr
            && frame_->Tree()->currentItem() == frame_->Tree()->topLevelItem(0);
    }));
    Select("Right");
    // Called directly, this rebuilds at once, so no waiting is needed before the next selection.
    frame_->OnRefreshTree();
    Select("Left");
    // Two pages are alive after two rebuilds: the server's and the shared sensor page. A page left
    // behind would raise the difference, and one destroyed twice would lower it.
    EXPECT_EQ(PluginCalls("PageCreate") - PluginCalls("PageDestroy"), 2);
    frame_->Action(CMainFrame::kCmdDisconnect)->trigger();
    EXPECT_EQ(PluginCalls("PageCreate"), -1) << "unloaded";
}

TEST_F(SystemTreeTest, ApplyAndDiscardReachTheModifiedPageAndClearTheMarker)
{
    Select("Line/1");
    QTreeWidgetItem* group = Item("Line/1");
    // Showing the group's page is enough to mark it as modified, which adds the star and the bold
    // font.
    EXPECT_EQ(group->text(0), QStringLiteral("Line/1*"));
    EXPECT_TRUE(group->font(0).bold());
    auto* apply = frame_->ConfigManager()->findChild<QPushButton*>(QStringLiteral("1024"));
    auto* discard = frame_->ConfigManager()->findChild<QPushButton*>(QStringLiteral("1025"));
    ASSERT_TRUE(apply && discard);
    EXPECT_TRUE(apply->isEnabled());

    // Set on the configuration tab directly, so the lock is tested without a running engine.
    frame_->ConfigManager()->SetRunning(1);
    EXPECT_FALSE(apply->isEnabled()) << "running locks the buttons";
    EXPECT_FALSE(frame_->ConfigManager()->TabBar()->isEnabled());
    frame_->ConfigManager()->SetRunning(0);

    apply->click();
    EXPECT_EQ(PluginCalls("Apply"), 1);
    EXPECT_EQ(group->text(0), QStringLiteral("Line/1"));
    EXPECT_FALSE(group->font(0).bold());
    EXPECT_FALSE(apply->isEnabled());

    // Leaving the group and coming back shows its page again and marks it as modified once more.
    // Discard needs that, because a disabled button ignores click().
    Select("System");
    Select("Line/1");
    discard->click();
    EXPECT_EQ(PluginCalls("Discard"), 1);
    EXPECT_EQ(group->text(0), QStringLiteral("Line/1"));
}

TEST_F(SystemTreeTest, TheContextMenuOffersFreeSerialsAndEditsWriteSettingsXml)
{
    std::unique_ptr<QMenu> none = frame_->BuildContextMenu(Item("Line/1"));
    EXPECT_EQ(none, nullptr) << "groups get no menu";
    std::unique_ptr<QMenu> menu = frame_->BuildContextMenu(Item("Spare"));
    ASSERT_NE(menu, nullptr);
    // Five devices are present: 1000 is the server, 1001 and 1002 belong to Left and Right, so
    // 1003 and 1004 are left.
    EXPECT_EQ(frame_->FreeSerials(), (std::vector<k32u> { 1003, 1004 }));
    auto* entry = menu->findChild<QMenu*>(QStringLiteral("setSerial"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->actions().back()->text(), QStringLiteral("S/N 1004"));

    // The argument is an index into the free serials, not a serial: 0 picks 1003 for the item
    // whose menu was built last.
    frame_->OnSetSerial(0);
    EXPECT_EQ(Item("Spare")->text(0), QStringLiteral("Spare (S/N 1003)"));
    EXPECT_NE(Stored().find("<SerialNumber>1003</SerialNumber>"), std::string::npos) << Stored();

    // The menu is dropped at once. The call is needed because it chooses the item that the next
    // command changes.
    frame_->BuildContextMenu(Item("Spare"));
    frame_->OnSetSerialNone();
    EXPECT_EQ(Item("Spare")->text(0), QStringLiteral("Spare (Unassigned)"));
    // An unassigned sensor is stored with the largest 32-bit value, 4294967295, and not with an
    // empty or missing element.
    EXPECT_NE(Stored().find("<SerialNumber>4294967295</SerialNumber>"), std::string::npos) << Stored();

    frame_->BuildContextMenu(Item("Left"));
    // The command switches the state over: Left was enabled, so it becomes disabled.
    frame_->OnSetDeviceEnable();
    EXPECT_EQ(Item("Left")->text(0), QStringLiteral("Left (S/N 1001) - Disabled"));
    EXPECT_EQ(frame_->ConfigManager()->TabBar()->count(), 1) << "the nodes are made again and shown";
}

TEST_F(SystemTreeTest, ARefusedWriteKeepsTheItemAndTheDocument)
{
    refuseWrites_ = true;
    frame_->BuildContextMenu(Item("Left"));
    frame_->OnSetDeviceEnable();
    EXPECT_EQ(Item("Left")->text(0), QStringLiteral("Left (S/N 1001)"));
    EXPECT_TRUE(Logged("Could not change device state"));
    // The document in memory is checked as well as the tree, since an edit made before the refused
    // write would have to be taken back there.
    kXml document = frame_->Application()->SystemDocument();
    kXmlItem left = nullptr;
    ASSERT_EQ(kOK, Utils::FindDeviceItem(document, { "System", "Line/1" }, "Sensor", "Left", &left));
    // Starting from 0 means that the 1 expected below can come only from the document.
    k32u enabled = 0;
    ASSERT_EQ(kOK, kXml_Child32u(document, left, "Enabled", &enabled));
    EXPECT_EQ(enabled, 1u);
    EXPECT_EQ(frame_->ConfigManager()->TabBar()->count(), 1) << "the nodes are made again in any case";
    EXPECT_EQ(Stored(), kSettings);
}

} // namespace
