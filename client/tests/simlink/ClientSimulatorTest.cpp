// The client's control link against the real simulator engine and control server, over loopback.
#include "CServer.h"
#include "ServerManager.h"
#include "SimEngine.h"
#include "TestSupport.h"

#include <corra/containers.h>
#include <fstream>
#include <gtest/gtest.h>

using namespace morlet_test;

namespace {

// The tests depend on these values: the server node's id 1000 comes back as the serial number,
// 1001 and 1002 are the two sensors, and a mode outside the three names is refused.
const char* const kMorletXml = R"(<Morlet><Version>1</Version><Loop>0</Loop><ManualPlayback>0</ManualPlayback>
<ResumeRestarts>0</ResumeRestarts><OutputMode>0</OutputMode><StorageDir>storage</StorageDir><IsQuorvel>0</IsQuorvel>
<Modes><Mode><Name>Free</Name></Mode><Mode><Name>Video</Name></Mode><Mode><Name>Calibration</Name></Mode></Modes>
<Nodes><Node isServer="1"><Id>1000</Id><Type>Station</Type><Model>Simulator</Model></Node>
<Node><Id>1001</Id><Type>Sensor</Type><Model>Sim Sensor</Model></Node>
<Node><Id>1002</Id><Type>Sensor</Type><Model>Sim Sensor</Model></Node></Nodes></Morlet>)";

class ClientSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stream closes at the end of the statement, so the file is complete before the engine
        // is given its folder.
        std::ofstream(dir_.File("Morlet.xml")) << kMorletXml;
        CSimEngine::Options options;
        options.programFolder = dir_.Path();
        engine_ = std::make_unique<CSimEngine>(options);
        ASSERT_EQ(kOK, ServerManager_Construct(&manager_, engine_.get(), nullptr, 0));
        k32u port = 0;
        // Waits until the command server is up and reports its port; the client below cannot
        // connect without it.
        ASSERT_EQ(kOK, CommandServer_WaitReady(ServerManager_CommandServer(manager_), 5000000, &port));
        CServer::Options link;
        link.port = port;
        // Constructing the client also connects it: the tests use the link without a separate
        // connect call. The address is the loopback one.
        server_ = std::make_unique<CServer>(kIpAddress_Ipv4(0x7F000001), link);
    }
    void TearDown() override
    {
        // Taken down in reverse order: the client first, then the manager, which was given a plain
        // pointer to the engine, and the engine last. If a test has already reset the client, this
        // does nothing.
        server_.reset();
        ServerManager_Destroy(manager_);
        engine_.reset();
    }

    TempDir dir_;
    std::unique_ptr<CSimEngine> engine_;
    ServerManager manager_ = nullptr;
    std::unique_ptr<CServer> server_;
};

TEST_F(ClientSimulatorTest, ConnectLearnsTheDevicesAndTheSerialNumber)
{
    ASSERT_EQ(1u, server_->Stations().size());
    EXPECT_EQ(1000u, server_->Stations()[0].id);
    ASSERT_EQ(2u, server_->Sensors().size());
    EXPECT_EQ(1001u, server_->Sensors()[0].id);
    EXPECT_EQ("Sim Sensor", server_->Sensors()[1].model);
    EXPECT_EQ(1000u, server_->ServerSerial());
    EXPECT_FALSE(server_->IsSingleSensor());
    k64u major = 0, minor = 0;
    server_->GetVersion(&major, &minor);
    EXPECT_EQ(2u, major);
}

TEST_F(ClientSimulatorTest, ModesParametersAndFiles)
{
    server_->SetMode("Video");
    EXPECT_EQ("Video", server_->GetMode());
    EXPECT_THROW(server_->SetMode("Unknown"), server_exception);
    // An empty mode name stands for the current mode, so the value is read back under "Video", set
    // above.
    server_->SetParameter("", "Gain", 12);
    EXPECT_EQ(12u, server_->GetParameter("Video", "Gain"));

    server_->WriteSettingsFile("<SensorGroup/>");
    std::string text;
    server_->ReadSettingsFile(text);
    EXPECT_EQ("<SensorGroup/>", text);
    std::vector<std::uint8_t> bytes;
    EXPECT_THROW(server_->ReadFile("missing.xml", bytes), server_exception);
    // A refused request throws but must not cost the connection.
    EXPECT_TRUE(server_->IsConnected());
}

TEST_F(ClientSimulatorTest, PlaybackReachesTheDataChannelInOrderAtTheRecordedPace)
{
    engine_->AddChannel(0, TestData("paced.kdat")); // 20 results, 10 ms apart
    Receiver receiver;
    server_->EnableData(0, kIpAddress_Ipv4(0x7F000001), receiver.Port());
    // Taken before Start, so delays in starting can only lengthen the measured times and never
    // break the lower bounds below.
    auto started = std::chrono::steady_clock::now();
    server_->Start();
    EXPECT_THROW(server_->Start(), server_exception);
    ASSERT_TRUE(receiver.WaitCount(5));
    server_->Pause();
    EXPECT_THROW(server_->Pause(), server_exception);
    // Results already on their way when the pause came arrive; then nothing more.
    size_t paused = receiver.Count();
    // Allows up to three rounds of 100 ms for late results and ends at the first round that brings
    // none.
    for (int settle = 0; settle < 3 && receiver.WaitCount(paused + 1, 100ms); ++settle)
        paused = receiver.Count();
    // Fewer than all 20 shows that the pause took effect in the middle of the playback.
    EXPECT_LT(paused, 20u);
    EXPECT_FALSE(receiver.WaitCount(paused + 1, 150ms));
    server_->Resume();
    ASSERT_TRUE(receiver.WaitCount(20));
    server_->Stop();
    EXPECT_TRUE(WaitFor([&] { return receiver.Disconnections() == 1; }));

    auto items = receiver.Items();
    ASSERT_EQ(20u, items.size());
    // Attribute 0 holds the result's position in the recording, so a lost, repeated or reordered
    // result shows here.
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(k64s(i), kResult_Attr(items[i].object, 0)) << i;
    // Paced, not flooded: no result arrives before its recorded time (10 ms apart) has come.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_GE(items[i].when - started, std::chrono::milliseconds(10 * i)) << i;
}

TEST_F(ClientSimulatorTest, EventChannelCarriesTheLatestEvent)
{
    server_->StartEvent();
    kResult event = kNULL;
    // No event may be there yet, in which case null is returned and the call is repeated. The
    // caller owns a returned event and has to dispose of it.
    ASSERT_TRUE(WaitFor([&] {
        if (event)
            kData_Dispose(event);
        event = server_->GetEventResult();
        return event != kNULL;
    }));
    EXPECT_EQ(1u, kResult_ItemCount(event));
    kData_Dispose(event);
    server_->StopEvent();
    EXPECT_FALSE(server_->EventsStarted());
}

TEST_F(ClientSimulatorTest, ClientThatDisconnectsStopsTheSystem)
{
    server_->Start();
    ASSERT_EQ(CSimEngine::kServerRunning, engine_->GetServerState());
    // The client goes away without calling Stop. The engine learns of it from the closed
    // connection, in its own time, hence the wait.
    server_.reset();
    EXPECT_TRUE(WaitFor([&] { return engine_->GetServerState() == CSimEngine::kServerStopped; }));
}

} // namespace
