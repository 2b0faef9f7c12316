/*
 * Drives the client's engine without a simulator: a sender on the loopback plays the server's data
 * side, and a fake control link records the commands it is given. Results go from the sender
 * through a channel into the engine's queue, from there to the plug-in's mode on the processing
 * thread, and reach the recording views when HandOver() is called. Work on other threads is
 * followed by polling the engine's counters, and a test waits for a counter before it checks the
 * rest. The last tests go through the ClientObject functions, which share the same engine.
 */
#include "ClientObjImpl.h"
#include "EngineTestSupport.h"
#include "Plugin.h"
#include "VisualizerManager.h"
#include "views/RecordingView.h"

#include <corra/pipe.h>
#include <corra/threads.h>
#include <gtest/gtest.h>

namespace {

// Passing a time of 0 reads the total and leaves the rate window open; the rate test relies on
// this, as it polls here before it measures.
k64u TotalBytes(CClientEngine& engine)
{
    k64u rate = 0;
    k64u total = 0;
    engine.GetRateFor(0, &rate, &total);
    return total;
}

// The engine with the test plug-in's application, recording views and a fake control link.
// Members go in reverse: the table before the engine, the engine before the module.
class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set up before Init(), which already creates the views of the first mode; the module has
        // to be loaded by then as well, since Init() takes the application from it.
        UseRecordingViews(views);
        plugin.LoadDLL(TAVIN_TEST_PLUGIN_PATH);
        engine.Init(&views, &plugin, &link, table.GetClientObj());
    }

    void TearDown() override
    {
        // Reset() destroys the plug-in's application, whose code lies in the module, so the unload
        // comes last. The channels go first, so nothing more arrives during the teardown.
        engine.ClearChannels();
        engine.Reset();
        plugin.UnloadDLL();
    }

    // Opens channel 0 and connects a sender to it.
    std::unique_ptr<Sender> OpenChannel()
    {
        engine.AddChannel(0);
        auto sender = std::make_unique<Sender>(engine.ChannelPort(0));
        // An EXPECT because the ASSERT macros need a function that returns void.
        EXPECT_TRUE(sender->Connected());
        return sender;
    }

    // View 0 is "Output", the view of the mode chosen at the start.
    std::string OutputText() const { return Recorder(views, 0)->CurrentText(); }

    // Declared before the engine, which removes its views as it is destroyed.
    CVisualizerManager views;
    CPlugin plugin;
    FakeLink link;
    CClientEngine engine;
    CClientObjImpl table { &engine };
};

TEST_F(Engine, TheModesViewsAppearWhenTheApplicationIsTakenOver)
{
    // The engine has taken the application over in SetUp(), so the plug-in object no longer holds
    // one.
    EXPECT_TRUE(plugin.GetPipeApp() == kNULL);
    ASSERT_EQ(views.Count(), 1);
    EXPECT_EQ(views.NameAt(0), "Output");
    const char* name = nullptr;
    kVersion version = 0;
    // Gives 1 while an application is held and 0 after the Reset() below.
    ASSERT_EQ(engine.GetPipeAppInfo(&name, &version), 1);
    EXPECT_STREQ(name, "TestApp");
    EXPECT_EQ(kVersion_Minor(version), 2u);

    engine.Reset();
    EXPECT_EQ(views.Count(), 0);
    EXPECT_EQ(engine.GetPipeAppInfo(&name, &version), 0);
}

TEST_F(Engine, ResultsTravelFromALoopbackSenderToTheirView)
{
    auto sender = OpenChannel();
    // Adding the channel announces it to the server at once, before any start, with the port on
    // which the engine listens.
    EXPECT_EQ(link.calls, (std::vector<std::string> { "EnableData 0" }));
    EXPECT_EQ(link.lastPort, engine.ChannelPort(0));
    engine.Start();
    size_t sent = 0;
    for (k64s id = 1; id <= 3; ++id) {
        const auto bytes = ResultBytes(id, 1000);
        sent += bytes.size();
        ASSERT_TRUE(sender->Send(bytes));
    }
    ASSERT_TRUE(WaitUntil([&] { return engine.ProcessedResults() == 3; }));
    // The engine counts what comes over the wire, so the total equals the sizes of the encoded
    // messages.
    EXPECT_EQ(TotalBytes(engine), sent);
    // Processed results wait in the manager until they are handed over; without this call the view
    // would have nothing current.
    views.HandOver();
    kObject shown = Recorder(views, 0)->Current();
    ASSERT_TRUE(shown && kObject_Is(shown, kTYPE_RESULT));
    // Three results were sent and the view holds the last, id 3 with attribute 30.
    EXPECT_EQ(kResult_Id(shown), 3);
    EXPECT_EQ(kResult_Attr(shown, 0), 30);
    EXPECT_EQ(engine.QueueDrops(), 0u);
}

TEST_F(Engine, TheQueueHoldsAHundredResultsWhileTheProcessingThreadIsBlocked)
{
    auto sender = OpenChannel();
    engine.Start();
    const auto bytes = ResultBytes(1);
    // The processing thread takes the first result and then waits for the lock.
    ASSERT_GT(kSemaphoreLock_Enter(engine.Lock()), 0);
    ASSERT_TRUE(sender->Send(bytes));
    // All bytes received and an empty queue mean that the first result is in the hands of the
    // blocked thread. Sent any earlier, the burst could find that result still queued and the
    // counts below would shift by one.
    ASSERT_TRUE(WaitUntil([&] { return TotalBytes(engine) == bytes.size() && engine.QueuedResults() == 0; }));

    std::vector<std::uint8_t> burst;
    for (int i = 0; i < 101; ++i)
        burst.insert(burst.end(), bytes.begin(), bytes.end());
    ASSERT_TRUE(sender->Send(burst));
    // Waits for queued plus dropped, so it ends once each of the 101 results is accounted for: 100
    // fill the queue and one is dropped.
    ASSERT_TRUE(WaitUntil([&] { return engine.QueuedResults() + engine.QueueDrops() == 101; }));
    EXPECT_EQ(engine.QueuedResults(), 100u);
    EXPECT_EQ(engine.QueueDrops(), 1u);

    kSemaphoreLock_Exit(engine.Lock());
    // The one the thread was holding and the 100 queued make 101.
    ASSERT_TRUE(WaitUntil([&] { return engine.ProcessedResults() == 101; }));
}

TEST_F(Engine, ResultsArrivingWhilePausedAreDropped)
{
    auto sender = OpenChannel();
    engine.Start();
    engine.Pause();
    ASSERT_TRUE(sender->Send(ResultBytes(1)));
    // The drop has to be seen before the resume, or the first result could still be on its way and
    // be processed afterwards.
    ASSERT_TRUE(WaitUntil([&] { return engine.StateDrops() == 1; }));
    EXPECT_EQ(engine.ProcessedResults(), 0u);

    engine.Resume();
    ASSERT_TRUE(sender->Send(ResultBytes(2)));
    ASSERT_TRUE(WaitUntil([&] { return engine.ProcessedResults() == 1; }));
    EXPECT_EQ(link.calls, (std::vector<std::string> { "EnableData 0", "Start", "Pause", "Resume" }));
    EXPECT_EQ(engine.GetState(), CClientEngine::kStateRunning);
}

TEST_F(Engine, ResultsSentWhileTheServerStartsAreKept)
{
    auto sender = OpenChannel();
    // The server connects and sends before it answers the start command.
    link.onStart = [&] {
        // This runs inside engine.Start(), before that call returns, so the engine must accept
        // results before the server has confirmed the start.
        ASSERT_TRUE(sender->Send(ResultBytes(1)));
        // Counting drops too ends the wait in either case, so a lost result shows up in the exact
        // checks below and not as a time-out.
        ASSERT_TRUE(WaitUntil([&] { return engine.ProcessedResults() + engine.StateDrops() == 1; }));
    };
    engine.Start();
    EXPECT_EQ(engine.ProcessedResults(), 1u);
    EXPECT_EQ(engine.StateDrops(), 0u);
}

TEST_F(Engine, AFailedStartCommandLeavesTheSystemStoppedAndStopsTheMode)
{
    link.failStart = true;
    EXPECT_THROW(engine.Start(), std::runtime_error);
    EXPECT_EQ(engine.GetState(), CClientEngine::kStateStopped);
    views.HandOver();
    // The mode is started before the command goes out, so a failed command has to stop it again;
    // the text in the view is the proof.
    EXPECT_EQ(OutputText(), "stopped"); // what the mode's stop handler sends
    link.failStart = false;
    engine.Start(); // the mode was stopped, so it starts again
    EXPECT_EQ(engine.GetState(), CClientEngine::kStateRunning);
}

TEST_F(Engine, AFailedResumeCommandLeavesTheSystemPaused)
{
    engine.Start();
    engine.Pause();
    link.failResume = true;
    EXPECT_THROW(engine.Resume(), std::runtime_error);
    // The state changes back to running only when the command succeeds, so the resume can be tried
    // again.
    EXPECT_EQ(engine.GetState(), CClientEngine::kStatePaused);
}

TEST_F(Engine, AMalformedResultIsDroppedAndTheChannelKeepsWorking)
{
    auto sender = OpenChannel();
    engine.Start();
    ASSERT_TRUE(sender->Send(TextBytes("not a result")));
    ASSERT_TRUE(sender->Send(ResultBytes(7)));
    // Both messages use one connection and arrive in order, so once result 7 is processed the bad
    // one has already been counted.
    ASSERT_TRUE(WaitUntil([&] { return engine.ProcessedResults() == 1; }));
    EXPECT_EQ(engine.MalformedResults(), 1u);
}

TEST_F(Engine, ADataChannelAcceptsOnlyTheServersAddress)
{
    engine.AddChannel(0);
    engine.Start();
    // A second loopback address, so the peer is on the same machine but is not the server.
    Sender stranger(engine.ChannelPort(0), 0x7F000002);
    if (stranger.Connected()) { // the kernel accepts; the channel closes it at once
        stranger.Send(ResultBytes(1));
        EXPECT_TRUE(stranger.ClosedByPeer());
    }
    Sender server(engine.ChannelPort(0));
    ASSERT_TRUE(server.Send(ResultBytes(2)));
    // Exactly one result: the server's arrives, the stranger's does not.
    ASSERT_TRUE(WaitUntil([&] { return engine.ProcessedResults() == 1; }));
    EXPECT_EQ(engine.MalformedResults(), 0u);
}

TEST_F(Engine, AddingAChannelTwiceLeavesOneListener)
{
    engine.AddChannel(3);
    const k32u first = engine.ChannelPort(3);
    engine.AddChannel(3);
    EXPECT_EQ(engine.ChannelCount(), 1u);
    // The second call closes the channel and opens it anew, which the server sees as a disable
    // between two enables.
    EXPECT_EQ(link.calls, (std::vector<std::string> { "EnableData 3", "DisableData 3", "EnableData 3" }));
    Sender old(first);
    // The system may give the new listener the old port again; only then may a connection to it
    // succeed.
    EXPECT_TRUE(!old.Connected() || first == engine.ChannelPort(3));
    Sender current(engine.ChannelPort(3));
    EXPECT_TRUE(current.Connected());
}

TEST_F(Engine, ARefusedAnnouncementKeepsTheChannelListening)
{
    link.failEnable = true;
    engine.AddChannel(1);
    // The announcement failed at the server, but the listener stays open and takes a connection.
    ASSERT_EQ(engine.ChannelCount(), 1u);
    Sender sender(engine.ChannelPort(1));
    EXPECT_TRUE(sender.Connected());
}

TEST_F(Engine, TheRateCoversOneWindowAndTheNextCallStartsAnother)
{
    auto sender = OpenChannel();
    engine.Start();
    size_t sent = 0;
    for (int i = 0; i < 4; ++i) {
        const auto bytes = ResultBytes(i, 250'000);
        sent += bytes.size();
        ASSERT_TRUE(sender->Send(bytes));
    }
    ASSERT_TRUE(WaitUntil([&] { return TotalBytes(engine) == sent; }));
    k64u rate = 0;
    k64u total = 0;
    engine.GetRateFor(400'000, &rate, &total); // an open window is not closed
    // Bytes are scaled to one second: 1,000,000 bytes in 400,000 µs would give 2,500,000 per
    // second.
    EXPECT_EQ(rate, sent * 1'000'000ull / 400'000);
    engine.GetRateFor(1'000'000, &rate, &total);
    EXPECT_EQ(rate, sent);
    EXPECT_EQ(total, sent);
    // The full second before closed the window, so the new one has no bytes, while the total goes
    // on from the start.
    engine.GetRateFor(1'000'000, &rate, &total);
    EXPECT_EQ(rate, 0u);
    EXPECT_EQ(total, sent);
}

TEST_F(Engine, ModesAreChosenByTheirExactName)
{
    ClientObject* object = table.GetClientObj();
    // Differs from the real name "Dummy" only in its first letter's case. A refused name leaves
    // the mode and its view as they were.
    EXPECT_EQ(ClientObject_SetPipeMode(object, "dummy"), kERROR_NOT_FOUND);
    EXPECT_EQ(ClientObject_SetPipeMode(object, "Nope"), kERROR_NOT_FOUND);
    ASSERT_EQ(views.Count(), 1);
    EXPECT_EQ(views.NameAt(0), "Output");

    EXPECT_EQ(ClientObject_SetPipeMode(object, "Pair"), kOK);
    ASSERT_EQ(views.Count(), 2);
    EXPECT_EQ(views.NameAt(1), "B");
    char name[16];
    EXPECT_EQ(ClientObject_GetPipeMode(object, name, sizeof(name)), kOK);
    EXPECT_STREQ(name, "Pair");
    // The parameters belong to the mode: "Pair" has none, while the first mode has one.
    EXPECT_EQ(ClientObject_ParameterCount(object), 0);
}

// One buffer size and the status a name query has to give for it.
struct CapacityCase {
    unsigned capacity;
    kStatus expected;
};

TEST_F(Engine, NamesAreCopiedOnlyWithRoomForTheirEnd)
{
    ClientObject* object = table.GetClientObj();
    // Five letters and the terminating null need 6 bytes, so 5 is one too few.
    const CapacityCase modeCases[] = { { 5, kERROR_MEMORY }, { 6, kOK } }; // "Dummy"
    for (const CapacityCase& c : modeCases) {
        char buffer[32] = "untouched";
        EXPECT_EQ(ClientObject_GetPipeMode(object, buffer, c.capacity), c.expected) << c.capacity;
        if (c.expected == kOK) {
            EXPECT_STREQ(buffer, "Dummy");
        }
    }
    // Nine letters and the terminating null need 10 bytes.
    const CapacityCase parameterCases[] = { { 9, kERROR_MEMORY }, { 10, kOK } }; // "Threshold"
    for (const CapacityCase& c : parameterCases) {
        char buffer[32];
        EXPECT_EQ(ClientObject_ParameterName(object, 0, buffer, c.capacity), c.expected) << c.capacity;
        if (c.expected == kOK) {
            EXPECT_STREQ(buffer, "Threshold");
        }
    }
    char buffer[32];
    // The mode has a single parameter, so index 1 is the first one out of range.
    EXPECT_EQ(ClientObject_ParameterName(object, 1, buffer, sizeof(buffer)), kERROR_PARAMETER);
}

TEST_F(Engine, ParametersAreReadAndReplacedInRange)
{
    ClientObject* object = table.GetClientObj();
    ASSERT_EQ(ClientObject_ParameterCount(object), 1);
    kObject value = ClientObject_ParameterValue(object, 0);
    ASSERT_TRUE(value && kObject_Is(value, kTYPE_STRING));
    EXPECT_STREQ(kString_Chars(value), "5");
    EXPECT_TRUE(ClientObject_ParameterValue(object, 1) == kNULL);

    kString replacement = kNULL;
    kString_Construct(&replacement, "7");
    // A refused call has to leave the replacement usable, as the next call passes the same object.
    EXPECT_EQ(ClientObject_SetParameterValue(object, 1, replacement), kERROR_PARAMETER);
    EXPECT_EQ(ClientObject_SetParameterValue(object, 0, replacement), kOK);
    // Fetched again, because the earlier pointer belongs to the value that was replaced.
    EXPECT_STREQ(kString_Chars(ClientObject_ParameterValue(object, 0)), "7");
}

TEST_F(Engine, TheTableCarriesFlagsUserDataAndReservedEntries)
{
    ClientObject* object = table.GetClientObj();
    EXPECT_EQ(ClientObject_SetRecordEnable(object, 1), kOK);
    // The flag set through the table is read from the engine as well, which shows that both use
    // one state.
    EXPECT_EQ(engine.GetRecordEnable(), 1);
    EXPECT_EQ(ClientObject_GetRecordEnable(object), 1);
    engine.SetRecording(1);
    EXPECT_EQ(ClientObject_IsRecording(object), 1);
    int data = 0;
    // Null until something is stored; afterwards the same pointer comes back, and what it points
    // to remains the caller's.
    EXPECT_EQ(ClientObject_GetUserData(object), nullptr);
    EXPECT_EQ(ClientObject_SetUserData(object, &data), kOK);
    EXPECT_EQ(ClientObject_GetUserData(object), &data);
    for (auto reserved :
        { ClientObject_Reserved1, ClientObject_Reserved2, ClientObject_Reserved3, ClientObject_Reserved4 })
        EXPECT_EQ(reserved(object), kERROR_NOTIMPL);
    // Takes two more arguments than the other four, so it cannot share their loop.
    EXPECT_EQ(ClientObject_Reserved5(object, 1, 2), kERROR_NOTIMPL);
}

} // namespace
