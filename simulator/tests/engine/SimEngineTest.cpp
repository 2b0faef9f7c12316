#include "SimEngine.h"

#include "CaptureWriter.h"
#include "TestSupport.h"

#include <corra/containers.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

using namespace morlet_test;

namespace {

const char* const kMorletXml = R"(<Morlet><Version>1</Version><Loop>0</Loop><ManualPlayback>0</ManualPlayback>
<ResumeRestarts>0</ResumeRestarts><OutputMode>0</OutputMode><StorageDir>%s</StorageDir><IsQuorvel>%d</IsQuorvel>
<Modes><Mode><Name>Free</Name></Mode><Mode><Name>Video</Name></Mode></Modes>
<Nodes><Node isServer="1"><Id>1000</Id><Type>Station</Type><Model>Simulator</Model></Node>
<Node><Id>1001</Id><Type>Sensor</Type><Model>Sim Sensor</Model></Node></Nodes></Morlet>)";

void writeMorletXml(const TempDir& dir, const char* storage = "storage", int consumer = 0)
{
    char text[2048];
    std::snprintf(text, sizeof(text), kMorletXml, storage, consumer);
    std::ofstream(dir.File("Morlet.xml")) << text;
}

CSimEngine::Options inFolder(const TempDir& dir)
{
    CSimEngine::Options options;
    options.programFolder = dir.Path();
    options.consumerPort = 0;
    return options;
}

// A loopback listener with a small receive buffer that never accepts or reads: connects
// complete in its backlog and sends stall once the buffers are full. -1 on failure.
int stalledListener(k32u& port)
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int small = 4096;
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    socklen_t length = sizeof(address);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

kMsg message(k64u frame)
{
    kMsg msg = kNULL;
    kStamp stamp {};
    stamp.frame = frame;
    kMsg_Construct(&msg, &stamp, capture::MakeResult(1, frame, 8));
    return msg;
}

TEST(SimEngine, FreshStartWithoutSettingsUsesTheDefaults)
{
    TempDir dir;
    CSimEngine engine(inFolder(dir));
    char mode[16] = {};
    ASSERT_EQ(kOK, engine.GetMode(mode, sizeof(mode)));
    EXPECT_STREQ("Free", mode);
    EXPECT_FALSE(engine.GetLoop());
    EXPECT_EQ(CSimEngine::kUiRun, engine.GetUiRequest());
    std::vector<k32u> ids;
    engine.GetDeviceIds(ids);
    EXPECT_TRUE(ids.empty());
    // The storage folder is never the program folder.
    std::string storage;
    ASSERT_EQ(kOK, engine.GetStorageDirectory(storage));
    EXPECT_EQ(dir.File("storage"), storage);
    EXPECT_TRUE(std::filesystem::is_directory(storage));
    EXPECT_EQ(1000u, engine.SerialNumber());
    EXPECT_EQ("Simulator", engine.Model());
}

TEST(SimEngine, SettingsAreSavedWhenTheEngineEnds)
{
    TempDir dir;
    {
        CSimEngine engine(inFolder(dir));
        engine.SetLoop(true);
    }
    CSimEngine again(inFolder(dir));
    EXPECT_TRUE(again.GetLoop());
}

// A "Morlet.xml" that does not load (here one node lacks its Type) is never saved over: it is
// kept beside under a name of its own, the defaults run, and what the operator wrote survives
// the exit byte for byte. A second bad file does not replace the first one kept.
TEST(SimEngine, SettingsThatDoNotLoadAreKeptNotOverwritten)
{
    TempDir dir;
    const std::string written
        = R"(<Morlet><Version>1</Version><Loop>1</Loop><ManualPlayback>0</ManualPlayback>
<ResumeRestarts>0</ResumeRestarts><OutputMode>0</OutputMode><StorageDir>custom-store</StorageDir><IsQuorvel>0</IsQuorvel>
<Modes><Mode><Name>Free</Name></Mode><Mode><Name>Video</Name></Mode><Mode><Name>Calibration</Name></Mode></Modes>
<Nodes><Node isServer="1"><Id>1000</Id><Type>Station</Type><Model>Simulator</Model></Node>
<Node><Id>1001</Id><Model>No type</Model></Node></Nodes></Morlet>)";
    std::ofstream(dir.File("Morlet.xml")) << written;
    {
        CSimEngine engine(inFolder(dir));
        EXPECT_FALSE(engine.GetLoop());
        engine.SetResumeRestarts(true);
    }
    auto readAll = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(written, readAll(dir.File("Morlet.xml.rejected")));
    // What was saved at exit is a whole settings file again, with the change made in the run.
    {
        CSimEngine again(inFolder(dir));
        EXPECT_TRUE(again.GetResumeRestarts());
    }

    std::ofstream(dir.File("Morlet.xml")) << "<Morlet><Loop>1</Loop>";
    {
        CSimEngine engine(inFolder(dir));
    }
    EXPECT_EQ(written, readAll(dir.File("Morlet.xml.rejected")));
    EXPECT_EQ("<Morlet><Loop>1</Loop>", readAll(dir.File("Morlet.xml.rejected.2")));
}

// When the file that did not load cannot be moved aside, nothing is saved over it.
TEST(SimEngine, SettingsThatCannotBeMovedAsideAreLeftAlone)
{
    TempDir dir;
    const std::string path = dir.File("Morlet.xml");
    std::ofstream(path) << "<Morlet><Loop>1</Loop>";
    // Every name it could be kept under is taken.
    std::ofstream(path + ".rejected") << "kept before";
    for (int n = 2; n <= CSimEngine::kMaxKeptSettings; ++n)
        std::ofstream(path + ".rejected." + std::to_string(n)) << "kept before";
    {
        CSimEngine engine(inFolder(dir));
        engine.SetLoop(true);
    }
    std::ifstream in(path);
    EXPECT_EQ("<Morlet><Loop>1</Loop>",
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// Opening a data file reads it whole, which takes long for a large one: meanwhile the engine
// answers everything else. A FIFO stands for such a file: its open waits for a writer.
TEST(SimEngine, AddingADataFileDoesNotHoldTheEngine)
{
    TempDir dir;
    writeMorletXml(dir);
    CSimEngine engine(inFolder(dir));
    const std::string fifo = dir.File("slow.kdat");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    std::atomic<pid_t> dialogThread { 0 };
    std::thread dialog([&] {
        dialogThread = pid_t(::syscall(SYS_gettid));
        try {
            engine.AddChannel(4, fifo);
        } catch (const std::exception&) {
        }
    });
    // Until the dialog's thread sits in the file's open.
    auto inOpen = [&] {
        if (!dialogThread)
            return false;
        std::ifstream syscallFile("/proc/self/task/" + std::to_string(dialogThread) + "/syscall");
        long number = -1;
        return bool(syscallFile >> number) && (number == SYS_openat || number == SYS_open);
    };
    bool opening = WaitFor(inOpen);
    auto mode = std::async(std::launch::async, [&] {
        char text[16] = {};
        engine.GetMode(text, sizeof(text));
        k64u size = 0, position = 0;
        engine.GetChannelProgress(4, size, position);
        return std::string(text);
    });
    const bool answered = mode.wait_for(3s) == std::future_status::ready;
    // The writer lets the open go on; the file it gives is empty.
    int writer = ::open(fifo.c_str(), O_WRONLY);
    if (writer >= 0)
        ::close(writer);
    dialog.join();
    EXPECT_TRUE(opening);
    EXPECT_TRUE(answered) << "GetMode waited for the file to be opened";
    EXPECT_EQ("Free", mode.get());
    std::vector<k64u> channels;
    engine.GetChannels(channels);
    EXPECT_EQ(std::vector<k64u> { 4 }, channels);
}

TEST(SimEngine, StorageFolderIsResolvedFromTheProgramFolder)
{
    TempDir dir;
    std::string program = dir.File("sim/bin");
    std::filesystem::create_directories(program);
    std::filesystem::create_directory_symlink(program, dir.File("link"));
    const std::pair<std::string, std::string> cases[] = {
        // Other names of the program folder itself.
        { program + "/.", program + "/storage" },
        { dir.File("sim//bin"), program + "/storage" },
        { dir.File("sim/bin/../bin/"), program + "/storage" },
        { dir.File("link"), program + "/storage" },
        { "../../link", program + "/storage" },
        { "..\\data", dir.File("sim/data") },
        { "../data", dir.File("sim/data") },
        { "./store/./x", program + "/store/x" },
        { "/absolute/store", "/absolute/store" },
        { ".", program + "/storage" },
        { "", program + "/storage" },
        { "a/..", program + "/storage" },
        { "../bin", program + "/storage" },
    };
    CSimEngine::Options options;
    options.programFolder = program;
    CSimEngine engine(options);
    for (const auto& [setting, expected] : cases) {
        engine.SetStorageDirectory(setting);
        std::string resolved;
        if (expected.rfind("/absolute", 0) == 0) {
            // Not created here; the setting is taken as it stands.
            EXPECT_EQ(setting, engine.GetStorageDir());
            continue;
        }
        ASSERT_EQ(kOK, engine.GetStorageDirectory(resolved)) << setting;
        EXPECT_EQ(expected, resolved) << setting;
    }
}

TEST(SimEngine, IdentityComesFromIdXmlInTheStorageFolder)
{
    TempDir dir;
    writeMorletXml(dir);
    std::filesystem::create_directories(dir.File("storage"));
    std::ofstream(dir.File("storage/Id.xml"))
        << "<Id><SerialNumber>4321</SerialNumber><Model>Bench</Model></Id>";
    CSimEngine engine(inFolder(dir));
    EXPECT_EQ(4321u, engine.SerialNumber());
    EXPECT_EQ("Bench", engine.Model());
}

TEST(SimEngine, ModesAndParameters)
{
    TempDir dir;
    writeMorletXml(dir);
    CSimEngine engine(inFolder(dir));
    EXPECT_EQ(kERROR_PARAMETER, engine.SetMode("free"));
    EXPECT_EQ(kOK, engine.SetMode("Video"));
    EXPECT_EQ(kOK, engine.SetMode("Free"));

    EXPECT_EQ(kOK, engine.SetParameter("", "Gain", 5));
    k64s value = 0;
    EXPECT_EQ(kOK, engine.GetParameter("Free", "Gain", value));
    EXPECT_EQ(5, value);
    EXPECT_EQ(kOK, engine.SetParameter("Free", "Gain", 6));
    EXPECT_EQ(kOK, engine.GetParameter("", "Gain", value));
    EXPECT_EQ(6, value);
    // The mode need not be configured.
    EXPECT_EQ(kOK, engine.SetParameter("Other", "Gain", 1));
    EXPECT_EQ(kERROR_NOT_FOUND, engine.GetParameter("Video", "Gain", value));

    char small[4] = {};
    EXPECT_EQ(kERROR_MEMORY, engine.GetMode(small, sizeof(small)));
}

// A control client cannot grow the parameter or channel tables without end: once full, a new
// entry is refused with kERROR_BUSY, while every entry already there can still be read and changed,
// and an entry removed makes room again.
TEST(SimEngine, ParameterAndChannelTablesAreBoundedAndKeepWorkingWhenFull)
{
    TempDir dir;
    writeMorletXml(dir);
    CSimEngine engine(inFolder(dir));
    for (size_t i = 0; i < CSimEngine::kMaxParameters; ++i)
        ASSERT_EQ(kOK, engine.SetParameter("Free", "P" + std::to_string(i), k64s(i))) << i;
    EXPECT_EQ(kERROR_BUSY, engine.SetParameter("Free", "New", 1));
    EXPECT_EQ(kERROR_BUSY, engine.SetParameter("Video", "P0", 1));
    k64s value = 0;
    EXPECT_EQ(kERROR_NOT_FOUND, engine.GetParameter("Free", "New", value));
    const std::string last = "P" + std::to_string(CSimEngine::kMaxParameters - 1);
    EXPECT_EQ(kOK, engine.GetParameter("", last, value));
    EXPECT_EQ(k64s(CSimEngine::kMaxParameters - 1), value);
    EXPECT_EQ(kOK, engine.SetParameter("", "P0", -7));
    EXPECT_EQ(kOK, engine.GetParameter("Free", "P0", value));
    EXPECT_EQ(-7, value);

    for (k64u channel = 0; channel < CSimEngine::kMaxChannels; ++channel)
        ASSERT_EQ(kOK, engine.SetChannelAddress(channel * 3, 0x7F000001, k32u(1000 + channel))) << channel;
    EXPECT_EQ(kERROR_BUSY, engine.SetChannelAddress(1, 0x7F000001, 1));
    EXPECT_EQ(kOK, engine.SetChannelAddress(3, 0x7F000001, 2));
    EXPECT_EQ(kOK, engine.RemoveChannel(3));
    EXPECT_EQ(kOK, engine.SetChannelAddress(1, 0x7F000001, 1));
    EXPECT_EQ(kERROR_BUSY, engine.SetChannelAddress(3, 0x7F000001, 2));
}

TEST(SimEngine, ServerStateMachine)
{
    TempDir dir;
    CSimEngine engine(inFolder(dir));
    std::vector<k32u> posted;
    engine.SetNotify([&posted](k32u state) { posted.push_back(state); });
    struct Step {
        kStatus (CSimEngine::*operation)();
        kStatus expected;
        k32u state;
    };
    const Step steps[] = {
        { &CSimEngine::StopServer, kERROR_STATE, CSimEngine::kServerStopped },
        { &CSimEngine::PauseServer, kERROR_STATE, CSimEngine::kServerStopped },
        { &CSimEngine::ResumeServer, kERROR_STATE, CSimEngine::kServerStopped },
        { &CSimEngine::StartServer, kOK, CSimEngine::kServerRunning },
        { &CSimEngine::StartServer, kERROR_STATE, CSimEngine::kServerRunning },
        { &CSimEngine::ResumeServer, kERROR_STATE, CSimEngine::kServerRunning },
        { &CSimEngine::PauseServer, kOK, CSimEngine::kServerPaused },
        { &CSimEngine::PauseServer, kERROR_STATE, CSimEngine::kServerPaused },
        { &CSimEngine::ResumeServer, kOK, CSimEngine::kServerRunning },
        { &CSimEngine::StopServer, kOK, CSimEngine::kServerStopped },
        { &CSimEngine::StartServer, kOK, CSimEngine::kServerRunning },
        { &CSimEngine::PauseServer, kOK, CSimEngine::kServerPaused },
        { &CSimEngine::StopServer, kOK, CSimEngine::kServerStopped },
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(steps[i].expected, (engine.*steps[i].operation)()) << i;
        EXPECT_EQ(steps[i].state, engine.GetServerState()) << i;
    }
    EXPECT_EQ((std::vector<k32u> { 0, 1, 2, 1, 0, 1, 2, 0 }), posted);
}

TEST(SimEngine, ChannelsChangeOnlyWhileStopped)
{
    TempDir dir;
    CSimEngine engine(inFolder(dir));
    EXPECT_EQ(kOK, engine.SetChannelAddress(3, 0x7F000001, 1));
    EXPECT_EQ(kOK, engine.RemoveChannel(3));
    EXPECT_EQ(kOK, engine.RemoveChannel(99));
    ASSERT_EQ(kOK, engine.StartServer());
    EXPECT_EQ(kERROR_STATE, engine.SetChannelAddress(4, 0x7F000001, 1));
    EXPECT_EQ(kERROR_STATE, engine.RemoveChannel(4));
}

TEST(SimEngine, ForgettingClientSettingsLeavesWhatAFirstStartHas)
{
    TempDir dir;
    writeMorletXml(dir);
    CSimEngine engine(inFolder(dir));
    k32u closedPort = 0;
    {
        Receiver gone;
        closedPort = gone.Port();
    }
    ASSERT_EQ(kOK, engine.SetMode("Video"));
    ASSERT_EQ(kOK, engine.SetParameter("", "Gain", 5));
    ASSERT_EQ(kOK, engine.StartServer());
    EXPECT_EQ(kERROR_STATE, engine.ForgetClientSettings());
    ASSERT_EQ(kOK, engine.StopServer());
    ASSERT_EQ(kOK, engine.SetChannelAddress(7, 0x7F000001, closedPort));

    EXPECT_EQ(kOK, engine.ForgetClientSettings());
    char mode[16] = {};
    ASSERT_EQ(kOK, engine.GetMode(mode, sizeof(mode)));
    EXPECT_STREQ("Free", mode);
    k64s value = 0;
    EXPECT_EQ(kERROR_NOT_FOUND, engine.GetParameter("Video", "Gain", value));
    EXPECT_EQ(kOK, engine.StartServer()) << "the unreachable channel is forgotten";
}

TEST(SimEngine, UiRequestDecidesWhatStartAndResumeDoToPlayback)
{
    TempDir dir;
    CSimEngine engine(inFolder(dir));
    engine.AddChannel(0, TestData("paced.kdat"));
    engine.Pause();
    ASSERT_EQ(kOK, engine.StartServer());
    EXPECT_EQ(CSimEngine::kServerRunning, engine.GetServerState());
    EXPECT_EQ(CPlaybackScheduler::kPaused, engine.Scheduler().GetState());

    ASSERT_EQ(kOK, engine.PauseServer());
    engine.Stop();
    ASSERT_EQ(kOK, engine.ResumeServer());
    EXPECT_EQ(CSimEngine::kServerRunning, engine.GetServerState());
    EXPECT_EQ(CPlaybackScheduler::kStopped, engine.Scheduler().GetState());
}

TEST(SimEngine, ManualPlaybackAtConstructionStillRequestsRun)
{
    TempDir dir;
    {
        CSimEngine engine(inFolder(dir));
        engine.SetManualPlayback(true);
    }
    CSimEngine engine(inFolder(dir));
    EXPECT_TRUE(engine.GetManualPlayback());
    EXPECT_EQ(CSimEngine::kUiRun, engine.GetUiRequest());
}

TEST(SimEngine, DataChannelsConnectAtStartAndCloseAtStop)
{
    TempDir dir;
    CSimEngine engine(inFolder(dir));
    Receiver receiver;
    ASSERT_EQ(kOK, engine.SetChannelAddress(0, 0x7F000001, receiver.Port()));
    EXPECT_EQ(0, receiver.Connections());
    ASSERT_EQ(kOK, engine.StartServer());
    ASSERT_TRUE(WaitFor([&] { return receiver.Connections() == 1; }));
    engine.Send(message(1), 0);
    ASSERT_TRUE(receiver.WaitCount(1));
    ASSERT_EQ(kOK, engine.StopServer());
    EXPECT_TRUE(WaitFor([&] { return receiver.Disconnections() == 1; }));
}

TEST(SimEngine, StartFailsWholeWhenAChannelCannotBeReached)
{
    TempDir dir;
    CSimEngine engine(inFolder(dir));
    Receiver first;
    k32u closedPort = 0;
    {
        Receiver gone;
        closedPort = gone.Port();
    }
    ASSERT_EQ(kOK, engine.SetChannelAddress(1, 0x7F000001, first.Port()));
    ASSERT_EQ(kOK, engine.SetChannelAddress(2, 0x7F000001, closedPort));
    EXPECT_FALSE(kSUCCESS(engine.StartServer()));
    EXPECT_EQ(CSimEngine::kServerStopped, engine.GetServerState());
    // The first channel was connected and is closed again.
    EXPECT_TRUE(WaitFor([&] { return first.Disconnections() == first.Connections(); }));
}

TEST(SimEngine, ConsumerGetsACopyAndMessagesOfUnknownChannelsAlone)
{
    TempDir dir;
    writeMorletXml(dir, "storage", 1);
    CSimEngine engine(inFolder(dir));
    ASSERT_NE(0u, engine.ConsumerPort());
    Receiver channel3;
    ASSERT_EQ(kOK, engine.SetChannelAddress(3, 0x7F000001, channel3.Port()));
    ASSERT_EQ(kOK, engine.StartServer());

    kTcp consumer = kNULL;
    kSerializer reader = kNULL;
    ASSERT_EQ(kOK, kTcp_Construct(&consumer));
    ASSERT_EQ(kOK, kTcp_Client(consumer, nullptr, 1, engine.ConsumerPort(), "127.0.0.1"));
    ASSERT_EQ(kOK, kSerializer_Construct(&reader, consumer));
    ASSERT_TRUE(WaitFor([&] { return engine.HasConsumer(); }));
    engine.Send(message(3), 3);
    engine.Send(message(7), 7);
    kObject first = kNULL;
    kObject second = kNULL;
    ASSERT_EQ(kOK, kSerializer_Read(reader, &first));
    ASSERT_EQ(kOK, kSerializer_Read(reader, &second));
    EXPECT_EQ(3, kResult_Attr(first, 0));
    EXPECT_EQ(7, kResult_Attr(second, 0));
    kData_Dispose(first);
    kData_Dispose(second);
    ASSERT_TRUE(channel3.WaitCount(1));
    EXPECT_FALSE(channel3.WaitCount(2, 200ms));
    kObject_Destroy(reader);
    kObject_Destroy(consumer);
}

// The bytes one object takes in the serialised stream.
k64u encodedSize(kObject data)
{
    kMemory memory = kNULL;
    kSerializer serializer = kNULL;
    kMemory_Construct(&memory, nullptr, 0);
    kSerializer_Construct(&serializer, memory);
    kSerializer_Write(serializer, data);
    kObject_Destroy(serializer);
    k64u size = kMemory_Length(memory);
    kObject_Destroy(memory);
    kData_Dispose(data);
    return size;
}

// The dialog steps and then removes the channel while the scheduler's send to a slow receiver
// is under way. The stepped message goes with its channel: once the receiver reads again it gets
// the message that was under way, whole, and nothing else (and nothing from freed memory, which
// the sanitizer would report).
TEST(SimEngine, StepThenRemoveDuringASendToASlowReceiverSendsNothingMore)
{
    TempDir dir;
    writeMorletXml(dir);
    const std::string file = dir.File("large.kdat");
    constexpr size_t kBytes = 8u << 20; // more than the sockets' buffers hold
    capture::WriteStream(file, 3, 10000000, kBytes);
    const k64u one = encodedSize(capture::MakeResult(1, 0, kBytes));
    CSimEngine engine(inFolder(dir));
    SlowReceiver receiver;
    receiver.SetReading(false);
    ASSERT_EQ(kOK, engine.SetChannelAddress(0, 0x7F000001, receiver.Port()));
    engine.AddChannel(0, file);
    ASSERT_EQ(kOK, engine.StartServer());
    // The first message is being sent and cannot finish: its first bytes wait unread.
    ASSERT_TRUE(WaitFor([&] { return receiver.Queued() > 0; }));
    engine.Pause();
    engine.Step();
    engine.RemovePlayer(0);
    receiver.SetReading(true);
    ASSERT_TRUE(WaitFor([&] { return receiver.Received() >= one; }, 10000ms));
    EXPECT_FALSE(WaitFor([&] { return receiver.Received() > one; }, 500ms));
    EXPECT_EQ(one, receiver.Received());
    EXPECT_EQ(kOK, engine.StopServer());
}

// A peer that stops reading must not hold playback: sends give up after the send time-out
// and the channel is written off.
TEST(SimEngine, PeerThatStopsReadingDoesNotBlockSending)
{
    TempDir dir;
    CSimEngine engine(inFolder(dir));
    k32u port = 0;
    int listener = stalledListener(port);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(kOK, engine.SetChannelAddress(0, 0x7F000001, port));
    ASSERT_EQ(kOK, engine.StartServer());

    std::atomic<bool> done { false };
    std::thread sender([&] {
        for (k64u i = 0; i < 40; ++i) {
            kMsg msg = kNULL;
            kMsg_Construct(&msg, nullptr, capture::MakeResult(1, i, 1 << 20));
            engine.Send(msg, 0);
        }
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }, 30000ms));
    sender.join();
    EXPECT_EQ(kOK, engine.StopServer());
    ::close(listener);
}

// Channels whose peers stopped reading hold only the scheduler's own thread: the dialog's
// refresh and a Stop from the control connection are answered at once, not after the send
// time-out of every stalled channel in turn.
TEST(SimEngine, StalledChannelsNeverHoldTheDialogOrAStop)
{
    TempDir dir;
    writeMorletXml(dir);
    std::string file = dir.File("big.kdat");
    capture::WriteStream(file, 16, 0, 1 << 20);
    CSimEngine engine(inFolder(dir));
    std::vector<int> listeners;
    for (k64u channel = 0; channel < 4; ++channel) {
        k32u port = 0;
        int listener = stalledListener(port);
        ASSERT_GE(listener, 0);
        listeners.push_back(listener);
        ASSERT_EQ(kOK, engine.SetChannelAddress(channel, 0x7F000001, port));
        engine.AddChannel(channel, file);
    }
    ASSERT_EQ(kOK, engine.StartServer());
    std::this_thread::sleep_for(300ms); // the scheduler is inside a send that cannot finish

    using Clock = std::chrono::steady_clock;
    for (int refresh = 0; refresh < 3; ++refresh) {
        auto begin = Clock::now();
        k64u size = 0, position = 0;
        engine.GetChannelProgress(2, size, position);
        EXPECT_LT(Clock::now() - begin, 500ms) << "refresh " << refresh;
        std::this_thread::sleep_for(100ms);
    }
    auto begin = Clock::now();
    EXPECT_EQ(kOK, engine.StopServer());
    EXPECT_LT(Clock::now() - begin, 500ms);
    for (int listener : listeners)
        ::close(listener);
}

} // namespace
