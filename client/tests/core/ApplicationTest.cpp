// The core object against a scripted control port, the test plug-in and fake health and
// upgrade links: each failure point of a connection leaves what it should, and a
// disconnect completes whatever fails on the way.
#include "CApplication.h"
#include "CConfigManager.h"
#include "ClientEngine.h"
#include "ConfigDoc.h"
#include "ConfigHostImpl.h"
#include "CoreTestSupport.h"
#include "Plugin.h"
#include "ResultLimits.h"
#include "StatusViews.h"
#include "VisualizerManager.h"
#include "link/LinkTestSupport.h"
#include "views/RecordingView.h"

#include <QTimer>
#include <atomic>
#include <corra/ObjectHolder.h>
#include <corra/containers.h>
#include <corra/io.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace core_test;

namespace {

// Holds the core object and everything it is connected to. The core object is made on first use
// and destroyed in TearDown, while the views, the fake server and the link states it works with
// still exist.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kInfoLog::EnableItemFading(false);
        UseRecordingViews(views_);
        server_.SetDevices(
            { { 1000, 3, "Simulator", 1 }, { 1001, 1, "Sim Sensor", 0 }, { 7, 2, "Master", 0 } });
        // These six commands are answered with 1 by default; a test that needs another answer
        // calls On again for the id.
        for (std::uint64_t id :
            { kCmdStart, kCmdStop, kCmdEnableData, kCmdStartEvent, kCmdStopEvent, kCmdDisableData })
            server_.On(id, [](const fake::Request& request) { return fake::Reply(request.id, 1); });
        options_.pluginPath = TAVIN_TEST_PLUGIN_PATH;
        options_.configPath = dir_.File("Tavin.xml");
        options_.control = LinkOptions(server_);
        // Two seconds, so that a command the server leaves unanswered does not hold up a test for
        // long.
        options_.control.commandTimeout_us = 2'000'000;
        options_.health = FakeHealthFactory(health_);
        options_.upgrade = FakeUpgradeFactory(upgrade_);
    }
    void TearDown() override { app_.reset(); }

    // Builds the core object from options_ as they stand at the first call. A test that changes
    // options_ afterwards has to reset app_ first. The call after a reset makes a new object,
    // which is how a test plays a second run of the program.
    CApplication& App()
    {
        if (!app_)
            app_ = std::make_unique<CApplication>(
                CApplication::FrameServices {}, &views_, &configs_, options_);
        return *app_;
    }

    // Turns a std::exception from Connect into false, so a test can go on to check what the failed
    // attempt left behind; the reason is looked up in the log lines.
    bool Connect()
    {
        try {
            App().Connect(kLoopback);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    TempDir dir_;
    kInfoLog log_;
    // Outlives the core object, whose engine removes its views as it is destroyed.
    CVisualizerManager views_;
    CConfigManager configs_;
    fake::FakeServer server_;
    // The factories and the links share this state with the fixture, so its counters can still be
    // read after the core object has deleted the links.
    std::shared_ptr<FakeLinkState> health_ = std::make_shared<FakeLinkState>();
    std::shared_ptr<FakeLinkState> upgrade_ = std::make_shared<FakeLinkState>();
    CApplication::Options options_;
    std::unique_ptr<CApplication> app_;
};

TEST_F(ApplicationTest, ConnectMakesAllThreeLinksLoadsThePlugInAndStartsHealth)
{
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(App().IsConnected());
    EXPECT_TRUE(App().IsHealthAvailable());
    EXPECT_NE(App().HealthLink(), nullptr);
    EXPECT_NE(App().UpgradeLink(), nullptr);
    EXPECT_TRUE(App().Plugin()->IsLoaded());
    EXPECT_TRUE(App().Engine()->IsInitialized());
    EXPECT_TRUE(views_.IsOnline());
    EXPECT_EQ(health_->starts, 1);
    EXPECT_TRUE(App().EventsAvailable());

    App().DisconnectAll();
    EXPECT_FALSE(App().IsConnected());
    // The fake links count live up when they are made and down when they are destroyed, so 0 means
    // that the disconnect deleted the link and did not just stop it.
    EXPECT_EQ(health_->live, 0);
    EXPECT_EQ(upgrade_->live, 0);
    EXPECT_FALSE(App().Plugin()->IsLoaded());
    // Asks the dynamic loader whether the module is still mapped, which IsLoaded alone would not
    // prove: a handle left open elsewhere would keep it in memory.
    EXPECT_FALSE(PluginMapped());
    EXPECT_FALSE(views_.IsOnline());
    EXPECT_EQ(views_.Count(), 0);
}

TEST_F(ApplicationTest, MissingOptionalLinksOnlyReduceWhatIsOffered)
{
    // Both fake factories now throw. Connect has to turn that into log lines and carry on, since
    // only the control link is required.
    health_->failCreate = true;
    upgrade_->failCreate = true;
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(App().IsConnected());
    EXPECT_FALSE(App().IsHealthAvailable());
    EXPECT_EQ(App().UpgradeLink(), nullptr);
    EXPECT_TRUE(Logged("Management connection not available"));
    EXPECT_TRUE(Logged("Upgrade connection failed"));
    EXPECT_TRUE(App().Plugin()->IsLoaded());
}

TEST_F(ApplicationTest, HealthChannelThatWillNotStartIsReportedAndTheConnectionStays)
{
    health_->failStart = true;
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(Logged("Could not start health channel."));
    EXPECT_TRUE(App().IsConnected());
    // Unlike a factory that throws, a failed start leaves the link object in place.
    EXPECT_NE(App().HealthLink(), nullptr);
}

TEST_F(ApplicationTest, NoControlLinkMeansNothingElseIsMade)
{
    options_.control.port = 1; // nothing listens there
    // Half a second limits the wait should the attempt hang instead of being refused at once.
    options_.control.connectTimeout_us = 500'000;
    EXPECT_FALSE(Connect());
    EXPECT_TRUE(Logged("Connection failed"));
    EXPECT_FALSE(App().IsConnected());
    // The made counter never goes down, so 0 shows that no link was built at all, not merely that
    // none is left. The control link therefore has to come first.
    EXPECT_EQ(health_->made, 0);
    EXPECT_EQ(upgrade_->made, 0);
    EXPECT_FALSE(App().Plugin()->IsLoaded());
}

TEST_F(ApplicationTest, AFailedPostConnectUndoesEverything)
{
    struct Case {
        const char* plugin;
        const char* what;
    };
    // The first path cannot be loaded at all. The second module exists but lacks what the core
    // object needs, so a handle opened on it has to be closed again.
    for (Case c : { Case { "/nonexistent/TavinApp.so", "missing module" },
             Case { TAVIN_TEST_PLUGIN_NODESCRIBE_PATH, "module without its exports" } }) {
        options_.pluginPath = c.plugin;
        // Without the reset, App() would keep the object built with the previous plug-in path.
        app_.reset();
        // The log window lives as long as the fixture and keeps the lines of the earlier round, so
        // each round compares with the counts it started from: 0 to 1, then 1 to 2.
        const int loads = LogCount("Could not load plugin DLL");
        const int inits = LogCount("Connection initialization failed");
        EXPECT_FALSE(Connect()) << c.what;
        EXPECT_EQ(LogCount("Could not load plugin DLL"), loads + 1) << c.what;
        EXPECT_EQ(LogCount("Connection initialization failed"), inits + 1) << c.what;
        EXPECT_FALSE(App().IsConnected()) << c.what;
        EXPECT_EQ(health_->live, 0) << c.what;
        EXPECT_EQ(upgrade_->live, 0) << c.what;
        EXPECT_FALSE(App().Plugin()->IsLoaded()) << c.what;
        EXPECT_FALSE(App().Engine()->IsInitialized()) << c.what;
        EXPECT_FALSE(views_.IsOnline()) << c.what;
        // With RTLD_NOLOAD, dlopen gives a handle only for a module that is already mapped, so
        // null means the failed attempt left nothing in memory.
        EXPECT_EQ(dlopen(c.plugin, RTLD_NOW | RTLD_NOLOAD), nullptr) << c.what;
    }
    // And the next attempt with the right module connects.
    options_.pluginPath = TAVIN_TEST_PLUGIN_PATH;
    app_.reset();
    EXPECT_TRUE(Connect());
}

TEST_F(ApplicationTest, DisconnectCompletesWhenEveryStepFails)
{
    ASSERT_TRUE(Connect());
    // Events, a channel and a running engine are set up first, so that the disconnect has
    // something to stop at each step.
    App().SelectDevice(0, 1000);
    App().StartEvents();
    ASSERT_TRUE(App().EventsStarted());
    App().Engine()->AddChannel(0);
    App().Engine()->SetRunEnable(1);
    App().Engine()->Start();
    ASSERT_EQ(App().Engine()->GetState(), CClientEngine::kStateRunning);

    // From now on the server refuses or drops everything.
    health_->failStop = true;
    for (std::uint64_t id : { kCmdStop, kCmdStopEvent, kCmdDisableData })
        server_.On(id, [](const fake::Request&) { return fake::Bytes(); });
    server_.Disconnect();

    App().DisconnectAll();
    // These lines show that the steps were tried and failed; the expectations after them show that
    // the later steps ran all the same.
    EXPECT_TRUE(Logged("Could not stop health channel."));
    EXPECT_TRUE(Logged("Server is running, stopping"));
    EXPECT_TRUE(Logged("Could not stop event channel."));
    EXPECT_FALSE(App().IsConnected()) << "the links are deleted whatever failed";
    EXPECT_EQ(health_->live, 0);
    EXPECT_EQ(upgrade_->live, 0);
    EXPECT_FALSE(App().EventsStarted());
    EXPECT_EQ(App().Engine()->GetState(), CClientEngine::kStateStopped);
    EXPECT_EQ(App().Engine()->ChannelCount(), 0u);
    EXPECT_FALSE(App().Plugin()->IsLoaded());
    EXPECT_EQ(views_.Count(), 0);

    // A new connection works again.
    server_.On(kCmdStop, [](const fake::Request& request) { return fake::Reply(request.id, 1); });
    // Of the failures set up above, only the kCmdStop answer has been restored. The health link
    // still refuses to stop, so a new connection must not depend on that.
    EXPECT_TRUE(Connect());
}

TEST_F(ApplicationTest, ASettingsFileThatCannotBeWrittenIsAnAlertAndNeverBlocksConnecting)
{
    // A folder that is a file: nothing can be written below it, even as root.
    std::ofstream(dir_.File("blocked")) << "a file";
    options_.configPath = dir_.File("blocked") + "/Tavin.xml";
    ASSERT_TRUE(Connect());
    EXPECT_FALSE(App().SaveDocument());
    EXPECT_TRUE(Logged("Could not save configuration file \"Tavin.xml\""));
    App().DisconnectAll();
    EXPECT_FALSE(App().IsConnected());
    // An exception leaving the destructor would end the whole test program, so destroying the
    // object must cope with the unwritable path too.
    EXPECT_NO_THROW(app_.reset());
}

TEST_F(ApplicationTest, SettingsAreKeptInTavinXmlAcrossRuns)
{
    App().Document()->SetAddress("sensor-host");
    ASSERT_TRUE(App().SaveDocument());
    // The next App() call builds a second object with the same configPath, so the address it
    // returns has to come from the file.
    app_.reset();
    EXPECT_EQ(App().Document()->GetAddress(), "sensor-host");
}

TEST_F(ApplicationTest, SelectionShowsAndHidesTheStatusViews)
{
    ASSERT_TRUE(Connect());
    App().SelectDevice(0, 1000);
    // FindVisualizer gives an index, negative when there is no such view, so 0 counts as found.
    EXPECT_GE(views_.FindVisualizer("Events", 1), 0);
    EXPECT_GE(views_.FindVisualizer("Health", 1), 0);
    EXPECT_GE(views_.FindVisualizer("Master Health", 1), 0) << "the server has a master";

    App().SelectDevice(1, 0);
    EXPECT_LT(views_.FindVisualizer("Events", 1), 0);
    EXPECT_LT(views_.FindVisualizer("Master Health", 1), 0);
    EXPECT_GE(views_.FindVisualizer("Health", 1), 0);

    App().SelectDevice(0, 1000);
    EXPECT_GE(views_.FindVisualizer("Events", 1), 0);
    EXPECT_GE(views_.FindVisualizer("Master Health", 1), 0);
}

// One serialised event result of `rows` rows {3003, 0, first + row}, as a server's event
// channel sends it.
fake::Bytes EventBytes(kSize rows, k64s first = 500)
{
    kArray2 events = kNULL;
    EXPECT_GT(kArray2_Construct(&events, kTYPE_64S, rows, 3), 0);
    for (kSize row = 0; row < rows; ++row) {
        // The three values of a row lie side by side, so the address of column 0 reaches them all.
        auto* values = static_cast<k64s*>(kArray2_At(events, row, 0));
        values[0] = 3003;
        values[1] = 0;
        values[2] = first + static_cast<k64s>(row);
    }
    kResult result = kNULL;
    EXPECT_GT(kResult_Construct(&result, 1001, 1, 1), 0);
    EXPECT_GT(kResult_SetItem(result, 0, events), 0);
    fake::Bytes bytes = SerializedBytes(result);
    // The array went into the result with kResult_SetItem, so just the result is disposed here.
    kData_Dispose(result);
    return bytes;
}

// The largest event the channel takes gives a table of a bounded number of rows, built once:
// refreshes with no new event neither copy the event again nor rebuild the table.
TEST_F(ApplicationTest, ALargeEventGivesABoundedTableBuiltOnlyWhenItArrives)
{
    // The event channel is connected from the server's side: the start command says where the
    // client listens, start keeps that address and port, and the test then connects there as the
    // server would.
    fake::ConnectBackTarget start;
    start.Answer(server_, kCmdStartEvent);
    ASSERT_TRUE(Connect());
    App().SelectDevice(0, 1000);
    App().StartEvents();
    ASSERT_TRUE(App().EventsStarted());
    RecordingVisualizer* events = Recorder(views_, views_.FindVisualizer("Events", 1));
    ASSERT_NE(events, nullptr);
    // Runs what is already queued, so that tables from before the event are counted in the
    // baseline.
    QCoreApplication::processEvents();
    const int before = events->accepted;

    const int fd = fake::ConnectFrom(kLoopback, start.address, start.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(fake::SendAll(fd, EventBytes(limits::kMaxEventRows)));
    // The channel's connection alone gives a table of the titles and its status; wait for the
    // one that holds the event's rows, however the event's bytes and the refreshes interleave.
    const auto shownNames = [&]() -> kArrayList {
        kArrayList table = events->Current();
        // Accepts just a table that came after the baseline and has its two columns, names and
        // values; the names are the first column.
        if (events->accepted <= before || !table || kArrayList_Count(table) != 2)
            return kNULL;
        return *static_cast<kArrayList*>(kArrayList_At(table, 0));
    };
    ASSERT_TRUE(WaitUntil([&] {
        App().RefreshEvents();
        kArrayList names = shownNames();
        // The title and "Connection Status" take the first two names, so a third one means that
        // event rows have arrived.
        return names && kArrayList_Count(names) > 2;
    })) << "no table of the event's rows";
    kArrayList names = shownNames();
    // The column titles, "Connection Status", then the events read.
    EXPECT_EQ(kArrayList_Count(names), limits::kMaxEventRows + 2);
    EXPECT_STREQ(kString_Chars(*static_cast<kString*>(kArrayList_At(names, 2))), "Encoder Value");

    const int offers = events->offers;
    for (int i = 0; i < 5; ++i)
        App().RefreshEvents();
    // Queued work runs before the counts are compared, so a table offered late would be noticed as
    // well.
    QCoreApplication::processEvents();
    EXPECT_EQ(events->offers, offers) << "a refresh with nothing new rebuilt the table";
    ::close(fd);
}

// The value of row `name` in the table the "Events" view holds; empty without one.
std::string EventsRow(CVisualizerManager& views, const char* name)
{
    const int index = views.FindVisualizer("Events", 1);
    RecordingVisualizer* events = index < 0 ? nullptr : Recorder(views, index);
    kArrayList table = events ? events->Current() : kNULL;
    if (!table || kArrayList_Count(table) != 2)
        return {};
    kArrayList names = *static_cast<kArrayList*>(kArrayList_At(table, 0));
    kArrayList values = *static_cast<kArrayList*>(kArrayList_At(table, 1));
    // Names and values are parallel lists, and the loop ends with the shorter one, so a name
    // without a value is never looked up.
    for (kSize i = 0; i < kArrayList_Count(names) && i < kArrayList_Count(values); ++i)
        if (std::string(kString_Chars(*static_cast<kString*>(kArrayList_At(names, i)))) == name)
            return kString_Chars(*static_cast<kString*>(kArrayList_At(values, i)));
    return {};
}

// A server that sends an event only when something changes: the last one it sent shows each
// time the view is shown again (selecting a sensor hides it, the system item shows it), also
// when it arrived while the view was hidden. Only the timers refresh the view here.
TEST_F(ApplicationTest, TheEventsViewShowsTheLastEventEachTimeItIsShown)
{
    fake::ConnectBackTarget start;
    start.Answer(server_, kCmdStartEvent);
    ASSERT_TRUE(Connect());
    App().SelectDevice(0, 1000);
    App().StartEvents();
    ASSERT_TRUE(App().EventsStarted());
    const int fd = fake::ConnectFrom(kLoopback, start.address, start.port);
    ASSERT_GE(fd, 0);
    // WaitUntil runs the Qt event loop, and that is what lets the refresh timers fire; nothing in
    // this test calls RefreshEvents itself.
    auto shows = [&](const char* value) {
        return WaitUntil([&] {
            return EventsRow(views_, "Connection Status") == "Connected"
                && EventsRow(views_, "Encoder Value") == value;
        });
    };
    // Asks the control link and not the view, so it can tell that an event has arrived while the
    // view is hidden. The value is column 2 of row 0, for example 500 for EventBytes(1, 500). Each
    // poll gets its own copy and disposes it after the comparison.
    auto held = [&](k64s value) {
        return WaitUntil([&] {
            kResult copy = App().ControlLink()->GetEventResult();
            const bool arrived
                = copy && *static_cast<k64s*>(kArray2_At(kResult_Item(copy, 0), 0, 2)) == value;
            kData_Dispose(copy);
            return arrived;
        });
    };

    ASSERT_TRUE(fake::SendAll(fd, EventBytes(1, 500)));
    ASSERT_TRUE(shows("500"));
    App().SelectDevice(3, 1001);
    EXPECT_FALSE(App().IsEventsViewShown());
    App().SelectDevice(0, 1000);
    ASSERT_TRUE(App().IsEventsViewShown());
    EXPECT_TRUE(shows("500")) << "shown again, the view says " << EventsRow(views_, "Connection Status");

    // The one event of a change that came while a sensor was selected, and a tick of the events
    // timer after it while the view was hidden.
    App().SelectDevice(3, 1001);
    // The value differs from the 500 shown before, so a view that came back with the old event
    // would not pass.
    ASSERT_TRUE(fake::SendAll(fd, EventBytes(1, 600)));
    ASSERT_TRUE(held(600));
    int ticks = 0;
    // Declared after ticks and therefore destroyed before it, which also removes the connection
    // below. The timer outlives this test body and could otherwise call a lambda whose counter is
    // gone.
    QObject context;
    // Connected after the timer's own refresh, so it counts ticks whose refresh has run.
    QObject::connect(App().EventsTimer(), &QTimer::timeout, &context, [&ticks] { ++ticks; });
    ASSERT_TRUE(WaitUntil([&] { return ticks > 0; }))
        << "no tick of the events timer while the view was hidden";
    App().SelectDevice(0, 1000);
    EXPECT_TRUE(shows("600")) << "shown again, the view says " << EventsRow(views_, "Connection Status");
    ::close(fd);
}

TEST_F(ApplicationTest, EventsNeedASubnetOfSensors)
{
    // Replaces the fixture's list with a single device, which leaves no subnet to take events
    // from.
    server_.SetDevices({ { 1001, 1, "Single", 1 } });
    ASSERT_TRUE(Connect());
    EXPECT_FALSE(App().EventsAvailable());
    App().StartEvents();
    EXPECT_TRUE(Logged("Cannot detect sensor subnet. Events not started"));
    EXPECT_FALSE(App().EventsStarted());
    // The refusal is made on the client's side: the command never reaches the server.
    EXPECT_EQ(server_.Count(kCmdStartEvent), 0u);
}

TEST_F(ApplicationTest, SystemDocumentIsReadAndWrittenAsSettingsXml)
{
    // Stands for the file on the server. The handlers refer to it and do not copy it, so a later
    // assignment changes what the next LoadConfig reads.
    std::string stored = "<SensorGroup><Members/></SensorGroup>";
    server_.On(kCmdReadFile, [&](const fake::Request& request) {
        fake::Bytes fields;
        // The reply carries the length as a 64-bit number, followed by the text itself.
        fake::Put64(fields, stored.size());
        fields.insert(fields.end(), stored.begin(), stored.end());
        return fake::Reply(request.id, 1, fields);
    });
    server_.On(kCmdWriteFile, [&](const fake::Request& request) {
        // The bytes before position 72 are not part of the stored text.
        stored.assign(request.payload.begin() + 72, request.payload.end());
        return fake::Reply(request.id, 1);
    });
    EXPECT_EQ(App().LoadConfig(), 0) << "not connected";
    ASSERT_TRUE(Connect());
    ASSERT_EQ(App().LoadConfig(), 1);
    kXml document = App().SystemDocument();
    ASSERT_STREQ(kXml_ItemName(document, kXml_Root(document)), "SensorGroup");
    // The change is made in the application's own document and reaches the server's copy through
    // UpdateConfig.
    ASSERT_EQ(kOK, kXml_SetChildText(document, kXml_Root(document), "Name", "Line"));
    App().UpdateConfig(1);
    EXPECT_NE(stored.find("<Name>Line</Name>"), std::string::npos) << stored;

    stored = "not xml <";
    EXPECT_EQ(App().LoadConfig(), 0);
    // The handle was fetched before the failed load and is used again here, so text that cannot be
    // parsed must leave the old document in place.
    EXPECT_STREQ(kXml_ItemName(document, kXml_Root(document)), "SensorGroup")
        << "the copy keeps what it held";
}

} // namespace
