// The pipe engine: handler plumbing, the output record, ownership and the mode rules.
#include <corra/containers.h>
#include <corra/object.h>
#include <corra/pipe.h>
#include <corra/threads.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// What the handlers saw; reset by each test's fixture.
struct Seen {
    int starts = 0;
    int stops = 0;
    int processes = 0;
    int pauses = 0;
    int resumes = 0;
    void* startContext = nullptr;
    void* processContext = nullptr;
    void* stopContext = nullptr;
    void* owner = nullptr;
    // Starts non-null so that the later check for nullptr passes only if the process handler
    // really ran and stored a null.
    void* reserved = reinterpret_cast<void*>(1);
    kArrayList inputs = nullptr;
    // An input, not an observation: a test sets it to choose the status that processHandler
    // returns.
    kStatus processResult = kOK;
    kStatus sendOutsideResult = kOK;
} g_seen;

// Allocates the context that stopHandler later frees and sends one string, so a successful start
// leaves one item in display slot 0 when a record is given.
kStatus startHandler(void** context, kPipeEngine engine)
{
    g_seen.starts++;
    g_seen.owner = kPipeEngine_Owner(engine);
    kStatus status = kMalloc(16, context);
    g_seen.startContext = *context;
    kString note = nullptr;
    kString_Construct(&note, "started");
    // A positive status means the engine took the string. Otherwise it still belongs to the sender
    // and must be destroyed here, or the heap count in TearDown would not return to its baseline.
    if (kPipeEngine_Send(engine, note) <= 0)
        kObject_Destroy(note);
    return status;
}

kStatus stopHandler(void* context)
{
    g_seen.stops++;
    g_seen.stopContext = context;
    // Frees the block from startHandler, so it must run just once for each start; a second run
    // would free the same address again.
    return kFree(context);
}

kStatus pauseHandler(void*)
{
    g_seen.pauses++;
    return kOK;
}

kStatus resumeHandler(void*)
{
    g_seen.resumes++;
    return kOK;
}

// Sends a labelled and an unlabelled string and a text line, then returns g_seen.processResult.
kStatus processHandler(void* context, kPipeEngine engine, void* reserved, kArrayList inputs)
{
    g_seen.processes++;
    g_seen.processContext = context;
    g_seen.reserved = reserved;
    g_seen.inputs = inputs;
    kString labelled = nullptr;
    kString_Construct(&labelled, "value");
    // Labelled before the send, because after a successful send the object belongs to the engine.
    kData_SetLabel(labelled, "Attributes");
    if (kPipeEngine_Send(engine, labelled) <= 0)
        kObject_Destroy(labelled);
    kString plain = nullptr;
    kString_Construct(&plain, "plain");
    if (kPipeEngine_Send(engine, plain) <= 0)
        kObject_Destroy(plain);
    kPipeEngine_SendText(engine, "line 1");
    kPipeEngine_SendText(engine, "line 2");
    // Returned only after all the sends, so a failing status reaches the engine when there is
    // already output to discard.
    return g_seen.processResult;
}

// Builds a mode that the caller owns until an application takes it. EXPECT is used because the
// ASSERT macros return void and cannot stand in a function that returns a value.
kPipeMode makeMode(const char* name, bool handlers)
{
    kPipeMode mode = nullptr;
    EXPECT_EQ(kOK, kPipeMode_Create(&mode));
    EXPECT_EQ(kOK, kPipeMode_Init(mode, name));
    if (handlers) {
        kPipeMode_SetStartHandler(mode, startHandler);
        kPipeMode_SetStopHandler(mode, stopHandler);
        kPipeMode_SetProcessHandler(mode, processHandler);
        kPipeMode_SetPauseHandler(mode, pauseHandler);
        kPipeMode_SetResumeHandler(mode, resumeHandler);
    }
    return mode;
}

// An application with "Dummy" (no handlers) at 0 and "Work" (all handlers) at 1, in an engine
// that holds the client's binary lock.
class PipeEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handlers are plain functions that report through this global, so counts from an
        // earlier test would otherwise leak into this one.
        g_seen = Seen {};
        // Taken before the first object is created, so everything the fixture builds is covered by
        // the comparison in TearDown.
        baseline_ = kHeap_AllocateCount();
        ASSERT_EQ(kOK, kPipeApp_Create(&app_));
        ASSERT_EQ(kOK, kPipeApp_Init(app_, "Halvo"));
        ASSERT_EQ(kOK, kPipeApp_SetVersion(app_, 5, 7));
        // The order of these two calls fixes the indexes the tests pass to SetMode. The modes are
        // not destroyed by the fixture; they go with the application.
        ASSERT_EQ(kOK, kPipeApp_AddMode(app_, makeMode("Dummy", false)));
        ASSERT_EQ(kOK, kPipeApp_AddMode(app_, makeMode("Work", true)));
        ASSERT_EQ(kOK, kSemaphoreLock_Construct(&lock_));
        ASSERT_EQ(kOK, kPipeEngine_Create(&engine_));
        ASSERT_EQ(kOK, kPipeEngine_Init(engine_, &owner_, lock_));
        ASSERT_EQ(kOK, kPipeEngine_SetPipeApp(engine_, app_));
        // The record has no initializer, so it is cleared before anything reads or disposes it.
        kPipeOutput_Clear(&out_);
        ASSERT_EQ(kOK, kArrayList_Construct(&inputs_, kTYPE_RESULT, 1));
    }
    void TearDown() override
    {
        // Tests may have disposed the record already, so disposing it twice must be harmless.
        // Outputs and inputs have to go before the heap count is compared.
        kPipeOutput_Dispose(&out_);
        kData_Dispose(inputs_);
        // The client holds its lock around the engine's destruction: the engine must not take it.
        kSemaphoreLock_Enter(lock_);
        // One test has already destroyed the engine through the handle's address; this call must
        // still give kOK then.
        EXPECT_EQ(kOK, kObject_Destroy(engine_));
        kSemaphoreLock_Exit(lock_);
        // Destroyed last and after it was left, since the engine was set up with this lock.
        kObject_Destroy(lock_);
        EXPECT_EQ(baseline_, kHeap_AllocateCount()) << "the engine destroys its application and all outputs";
    }

    // Runs one process call with the client's lock held, as the tests do for Process but not for
    // Start, Stop, Pause or Resume. The status is kept so the lock is left before returning.
    kStatus processLocked()
    {
        kSemaphoreLock_Enter(lock_);
        const kStatus status = kPipeEngine_Process(engine_, inputs_, &out_);
        kSemaphoreLock_Exit(lock_);
        return status;
    }

    k64u baseline_ = 0;
    // Only its address matters: the start handler must read back the same pointer.
    int owner_ = 0;
    kPipeApp app_ = nullptr;
    kSemaphoreLock lock_ = nullptr;
    kPipeEngine engine_ = nullptr;
    kArrayList inputs_ = nullptr;
    kPipeOutput out_;
};

TEST_F(PipeEngineTest, DescribesTheApplication)
{
    EXPECT_EQ(app_, kPipeEngine_PipeApp(engine_));
    EXPECT_STREQ("Halvo", kPipeApp_Name(app_));
    // Major 5 goes in the top byte and minor 7 in the next: 0x05000000 | 0x00070000 = 0x05070000.
    EXPECT_EQ((5u << 24) | (7u << 16), kPipeApp_Version(app_));
    ASSERT_EQ(2u, kPipeApp_ModeCount(app_));
    EXPECT_STREQ("Work", kPipeMode_Name(kPipeApp_ModeAt(app_, 1)));
    EXPECT_EQ(nullptr, kPipeApp_ModeAt(app_, 2));
    EXPECT_EQ(0, kPipeEngine_ModeIndex(engine_)) << "the first mode is current once the app is set";
}

TEST_F(PipeEngineTest, HandlersGetTheContextTheOwnerAndTheInputs)
{
    ASSERT_EQ(kOK, kPipeEngine_SetMode(engine_, 1));
    ASSERT_EQ(kOK, kPipeEngine_Start(engine_, &out_));
    EXPECT_EQ(&owner_, g_seen.owner);
    ASSERT_NE(nullptr, g_seen.startContext);
    ASSERT_NE(nullptr, out_.display[0]) << "a start handler's sends are output too";
    EXPECT_EQ(1u, kArrayList_Count(out_.display[0]));
    // Empties the record between calls; it is passed to the engine again without a new clear.
    kPipeOutput_Dispose(&out_);

    EXPECT_GT(processLocked(), 0);
    EXPECT_EQ(g_seen.startContext, g_seen.processContext);
    EXPECT_EQ(nullptr, g_seen.reserved);
    EXPECT_EQ(inputs_, g_seen.inputs);
    kPipeOutput_Dispose(&out_);

    EXPECT_EQ(kOK, kPipeEngine_Pause(engine_, &out_));
    EXPECT_EQ(kOK, kPipeEngine_Resume(engine_, &out_));
    EXPECT_EQ(1, g_seen.pauses);
    EXPECT_EQ(1, g_seen.resumes);

    EXPECT_EQ(kOK, kPipeEngine_Stop(engine_, &out_));
    EXPECT_EQ(g_seen.startContext, g_seen.stopContext);
    EXPECT_EQ(kOK, kPipeEngine_Stop(engine_, &out_)) << "stop when not started";
    // Still 1 after two stops: the second one succeeds without calling the handler, whose context
    // is already freed.
    EXPECT_EQ(1, g_seen.stops);
    EXPECT_LE(processLocked(), 0) << "nothing runs once stopped";
    EXPECT_EQ(1, g_seen.processes);
}

TEST_F(PipeEngineTest, EverySendLandsInSlotZeroAndTextInTheTextSlot)
{
    ASSERT_EQ(kOK, kPipeEngine_SetMode(engine_, 1));
    ASSERT_EQ(kOK, kPipeEngine_Start(engine_, nullptr)); // a null record: start's sends are dropped
    ASSERT_GT(processLocked(), 0);
    ASSERT_NE(nullptr, out_.display[0]);
    // Two, not three: only the labelled and plain strings of the process call are here.
    ASSERT_EQ(2u, kArrayList_Count(out_.display[0]));
    EXPECT_EQ(kTYPE_OBJECT, kArrayList_ItemType(out_.display[0]));
    // At gives the address of the element, so it is dereferenced once to reach the object, which
    // the list goes on owning.
    kObject first = *static_cast<kObject*>(kArrayList_At(out_.display[0], 0));
    kObject second = *static_cast<kObject*>(kArrayList_At(out_.display[0], 1));
    EXPECT_STREQ("Attributes", kData_Label(first));
    EXPECT_STREQ("value", kString_Chars(first));
    EXPECT_STREQ("plain", kString_Chars(second));
    for (int slot = 1; slot < kPIPE_DISPLAY_COUNT; ++slot)
        EXPECT_EQ(nullptr, out_.display[slot]) << slot;
    ASSERT_NE(nullptr, out_.text);
    // The engine puts a newline between the two texts and none after the last.
    EXPECT_STREQ("line 1\nline 2", kString_Chars(out_.text));
    EXPECT_EQ(kOK, kPipeEngine_Stop(engine_, nullptr));
}

TEST_F(PipeEngineTest, FailingHandlerLosesWhatItSentInThatCallOnly)
{
    ASSERT_EQ(kOK, kPipeEngine_SetMode(engine_, 1));
    ASSERT_EQ(kOK, kPipeEngine_Start(engine_, &out_));
    // The record is deliberately not disposed before the next call, so it holds one start item
    // when the handler adds two more and fails; the count must fall back to 1.
    ASSERT_EQ(1u, kArrayList_Count(out_.display[0])) << "kept from the start call";
    g_seen.processResult = kERROR_MEMORY;
    EXPECT_EQ(kERROR_MEMORY, processLocked());
    EXPECT_EQ(1u, kArrayList_Count(out_.display[0]));
    EXPECT_EQ(nullptr, out_.text);
    EXPECT_EQ(kOK, kPipeEngine_Stop(engine_, &out_));
}

TEST_F(PipeEngineTest, ModeWithoutHandlersStartsAndProcessesNothing)
{
    EXPECT_EQ(kOK, kPipeEngine_Start(engine_, &out_));
    EXPECT_LE(processLocked(), 0);
    EXPECT_EQ(nullptr, out_.display[0]);
    // Unlike Process, these succeed when the mode has no handler for them.
    EXPECT_EQ(kOK, kPipeEngine_Pause(engine_, &out_));
    EXPECT_EQ(kOK, kPipeEngine_Stop(engine_, &out_));
}

TEST_F(PipeEngineTest, SendOutsideAHandlerFailsAndTheSenderKeepsTheObject)
{
    kString text = nullptr;
    ASSERT_EQ(kOK, kString_Construct(&text, "stray"));
    EXPECT_LE(kPipeEngine_Send(engine_, text), 0);
    EXPECT_LE(kPipeEngine_SendText(engine_, "stray"), 0);

    // Nor from another thread while a handler runs.
    ASSERT_EQ(kOK, kPipeEngine_SetMode(engine_, 1));
    ASSERT_EQ(kOK, kPipeEngine_Start(engine_, &out_));
    // Starts as success, so the check below holds only if the thread stored a failure.
    kStatus fromOtherThread = kOK;
    std::thread([&] { fromOtherThread = kPipeEngine_Send(engine_, text); }).join();
    EXPECT_LE(fromOtherThread, 0);
    EXPECT_EQ(kOK, kPipeEngine_Stop(engine_, &out_));
    // Every send was refused, so the string is still the test's to destroy.
    EXPECT_EQ(kOK, kObject_Destroy(text));
}

TEST_F(PipeEngineTest, ModeCannotChangeWhileStarted)
{
    // With two modes the valid indexes are 0 and 1, so 2 and -1 lie just outside each end.
    EXPECT_EQ(kERROR_PARAMETER, kPipeEngine_SetMode(engine_, 2));
    EXPECT_EQ(kERROR_PARAMETER, kPipeEngine_SetMode(engine_, -1));
    ASSERT_EQ(kOK, kPipeEngine_SetMode(engine_, 1));
    ASSERT_EQ(kOK, kPipeEngine_Start(engine_, &out_));
    EXPECT_EQ(kERROR_BUSY, kPipeEngine_SetMode(engine_, 0));
    EXPECT_EQ(kERROR_BUSY, kPipeEngine_Start(engine_, &out_)) << "a second start would lose the context";
    // The refused calls left the current mode as it was.
    EXPECT_EQ(1, kPipeEngine_ModeIndex(engine_));
    EXPECT_EQ(kOK, kPipeEngine_Stop(engine_, &out_));
    EXPECT_EQ(kOK, kPipeEngine_SetMode(engine_, 0));
    EXPECT_EQ(0, kPipeEngine_ModeIndex(engine_));
}

TEST_F(PipeEngineTest, DestroyingAStartedEngineStopsTheMode)
{
    ASSERT_EQ(kOK, kPipeEngine_SetMode(engine_, 1));
    ASSERT_EQ(kOK, kPipeEngine_Start(engine_, &out_));
    // The stop handler runs inside this destruction, with the client's lock held.
    kSemaphoreLock_Enter(lock_);
    EXPECT_EQ(kOK, kDestroy(&engine_));
    kSemaphoreLock_Exit(lock_);
    EXPECT_EQ(1, g_seen.stops);
    EXPECT_EQ(g_seen.startContext, g_seen.stopContext); // freed by the handler: TearDown's count shows it
}

TEST(PipeModeTest, DisplaysAndParametersKeepTheirOrder)
{
    const k64u baseline = kHeap_AllocateCount();
    kPipeMode mode = makeMode("Video", false);
    ASSERT_EQ(kOK, kPipeMode_AddDisplay(mode, "Image 0", 5));
    ASSERT_EQ(kOK, kPipeMode_AddDisplay(mode, "A name longer than fifteen", 4));
    ASSERT_EQ(2u, kPipeMode_DisplayCount(mode));
    EXPECT_STREQ("Image 0", kPipeMode_DisplayAt(mode, 0)->name);
    EXPECT_EQ(5, kPipeMode_DisplayAt(mode, 0)->type);
    // The 26-character name is cut to its first 15 characters.
    EXPECT_STREQ("A name longer t", kPipeMode_DisplayAt(mode, 1)->name);
    EXPECT_EQ(nullptr, kPipeMode_DisplayAt(mode, 2));

    EXPECT_EQ(0u, kPipeMode_ParameterCount(mode));
    // The list of values exists even before the first parameter is added.
    ASSERT_NE(nullptr, kPipeMode_ParameterValues(mode));
    kString value = nullptr;
    kString_Construct(&value, "10");
    ASSERT_EQ(kOK, kPipeMode_AddParameter(mode, "Exposure", value));
    EXPECT_EQ(1u, kPipeMode_ParameterCount(mode));
    EXPECT_STREQ("Exposure", kPipeMode_ParameterName(mode, 0));
    EXPECT_EQ(nullptr, kPipeMode_ParameterName(mode, 1));
    // The list holds the very object passed in, not a copy, so the test must not destroy it.
    EXPECT_EQ(value, *static_cast<kObject*>(kArrayList_At(kPipeMode_ParameterValues(mode), 0)));
    EXPECT_EQ(kOK, kObject_Destroy(mode));
    EXPECT_EQ(baseline, kHeap_AllocateCount()) << "the mode owns its parameter values";
}

} // namespace
