// The built TavinApp.so in the client's real loader, host, engine and control link, against the
// simulator's engine and control server in this process (its dialog cannot join the client's
// windows in one program: both have a CAboutDlg): pages driven as the configuration dialog drives
// them, Free results reaching the views, and a capture of the simulator's playback.
#include "CServer.h"
#include "CaptureWriter.h"
#include "ClientEngine.h"
#include "ClientObjImpl.h"
#include "ConfigHostImpl.h"
#include "DataFile.h"
#include "Plugin.h"
#include "ServerManager.h"
#include "SimEngine.h"
#include "TestSupport.h"
#include "VisualizerManager.h"
#include "halvo/HalvoHarness.h"
#include "kInfoLog.h"
#include "views/RecordingView.h"

#include <QApplication>
#include <QTest>
#include <TavinNode.h>
#include <TavinPage.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using morlet_test::TempDir;

namespace {

// The client's views and the plug-in's pages are widgets: one application for the whole run, on
// the offscreen platform unless another is asked for.
class WidgetApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "plugin_e2e";
    char* argv_[2] = { name_, nullptr };
    std::unique_ptr<QApplication> app_;
};

const auto* const widgetApplication = ::testing::AddGlobalTestEnvironment(new WidgetApplication);

std::string morletXml(int loop)
{
    return "<Morlet><Version>1</Version><Loop>" + std::to_string(loop)
        + "</Loop><ManualPlayback>0</ManualPlayback>"
          "<ResumeRestarts>0</ResumeRestarts><OutputMode>0</OutputMode><StorageDir>storage</StorageDir>"
          "<IsQuorvel>0</IsQuorvel><Modes><Mode><Name>Free</Name></Mode><Mode><Name>Video</Name></Mode>"
          "<Mode><Name>Calibration</Name></Mode></Modes><Nodes>"
          "<Node isServer=\"1\"><Id>1000</Id><Type>Station</Type><Model>Simulator</Model></Node>"
          "<Node><Id>1001</Id><Type>Sensor</Type><Model>Sim Sensor</Model></Node>"
          "<Node><Id>1002</Id><Type>Sensor</Type><Model>Sim Sensor</Model></Node></Nodes></Morlet>";
}

// One group with the sensors 1001 and 1002, as the demo's storage holds it.
const char* const kSettingsXml = R"(<?xml version="1.0"?>
<SensorGroup><Exposure>0</Exposure><VideoMode><Sensor>4294967295</Sensor></VideoMode>
<FreeMode><OutputBatchCount>1</OutputBatchCount></FreeMode>
<CalibrationTarget><Vertex><X>0</X><Z>0</Z></Vertex><Vertex><X>0</X><Z>300</Z></Vertex>
<Vertex><X>300</X><Z>300</Z></Vertex><Vertex><X>300</X><Z>0</Z></Vertex></CalibrationTarget>
<Members><Group><Name>Group 0</Name><Members>
<Sensor><Name>Sensor 0</Name><SerialNumber>1001</SerialNumber><Enabled>1</Enabled><VertexView>0</VertexView>
<Orientation>0</Orientation><Clip>0</Clip><XMin>0</XMin><XMax>0</XMax></Sensor>
<Sensor><Name>Sensor 1</Name><SerialNumber>1002</SerialNumber><Enabled>1</Enabled><VertexView>0</VertexView>
<Orientation>0</Orientation><Clip>0</Clip><XMin>0</XMin><XMax>0</XMax></Sensor>
</Members></Group></Members></SensorGroup>
)";

constexpr k64u kInterval_us = 10000;

// Free results of the sensors 1001 and 1002, one frame every 10 ms.
void writeFreeFile(const std::string& path, k64u frames)
{
    capture::Writer writer(path);
    for (k64u frame = 1; frame <= frames; ++frame) {
        const k64u time = capture::UsToTicks((frame - 1) * kInterval_us);
        for (k64s device : { 1001, 1002 })
            writer.WriteMessage(time,
                MakeFreeResult(device, frame, { { { 100, 200 }, { -32768, 5 }, { 300, 400 } } }), frame);
    }
}

class PluginEndToEnd : public ::testing::Test {
protected:
    // Starts the simulator playing `frames` Free frames on channel 0 (0: the demo's data), and the
    // client connected to it with the server node of the plug-in.
    void Start(int loop, k64u frames)
    {
        fs::create_directories(folder_.File("storage"));
        std::ofstream(folder_.File("Morlet.xml")) << morletXml(loop);
        std::ofstream(folder_.File("storage/Settings.xml")) << kSettingsXml;
        std::ofstream(folder_.File("storage/Id.xml"))
            << "<Id><SerialNumber>1000</SerialNumber><Model>Simulator</Model></Id>";
        // No frame count: the demo's own recorded data.
        if (frames)
            writeFreeFile(folder_.File("free.kdat"), frames);
        else
            capture::WriteDemo(folder_.File("demo"));
        const std::string played
            = frames ? folder_.File("free.kdat") : folder_.File("demo/free_2sensors.kdat");

        CSimEngine::Options options;
        options.programFolder = folder_.Path();
        simulator_ = std::make_unique<CSimEngine>(options);
        ASSERT_EQ(kOK, ServerManager_Construct(&control_, simulator_.get(), nullptr, 0));
        k32u port = 0;
        ASSERT_EQ(kOK, CommandServer_WaitReady(ServerManager_CommandServer(control_), 5000000, &port));
        simulator_->AddChannel(0, played);

        UseRecordingViews(views_);
        CServer::Options link;
        link.port = port;
        server_ = std::make_unique<CServer>(kIpAddress_Ipv4(0x7F000001), link);
        plugin_.LoadDLL(TAVINAPP_MODULE_PATH);
        services_.parentWindow = [this] { return &pageArea_; };
        host_ = std::make_unique<CConfigHostImpl>(&engine_, table_.GetClientObj(), &views_, services_);
        host_->SetServer(server_.get());
        engine_.Init(&views_, &plugin_, server_.get(), table_.GetClientObj());

        NodeInfo info {};
        info.type = kNODE_SERVER;
        info.server = { server_->ServerSerial(), 0 };
        node_ = plugin_.CreateConfigGroup(&info, nullptr, host_.get());
        ASSERT_NE(node_, nullptr);
        host_->SetNodes(nullptr, node_);
    }

    void TearDown() override
    {
        if (page_) {
            host_->DeactivatePage(page_);
            page_->Destroy();
        }
        if (node_)
            node_->Destroy();
        if (host_)
            host_->SetServer(nullptr);
        engine_.ClearChannels();
        engine_.Reset();
        plugin_.UnloadDLL();
        server_.reset();
        if (control_)
            ServerManager_Destroy(control_);
        simulator_.reset();
    }

    // Shows the server node's page `id`, starts the system from it as the main window does.
    void ShowAndStart(int id, bool record)
    {
        int ids[kTAVIN_MAX_PAGES];
        int count = 0;
        ASSERT_EQ(TavinNode_ReadPages(node_, ids, &count), kOK);
        ASSERT_NE(std::find(ids, ids + count, id), ids + count);
        page_ = plugin_.CreateConfigPage(id, host_.get());
        host_->ActivatePage(node_, page_);
        ASSERT_EQ(page_->OnStart(), kOK);
        engine_.SetRecording(record ? 1 : 0);
        engine_.Start();
    }

    void Stop()
    {
        engine_.Stop();
        EXPECT_EQ(page_->OnStop(), kOK);
    }

    RecordingVisualizer* View(const char* name)
    {
        const int index = views_.FindVisualizer(name, 0);
        return index < 0 ? nullptr : Recorder(views_, index);
    }

    TempDir folder_;
    std::unique_ptr<CSimEngine> simulator_;
    ServerManager control_ = nullptr;
    kInfoLog log_;
    QWidget pageArea_;
    CVisualizerManager views_;
    CPlugin plugin_;
    std::unique_ptr<CServer> server_;
    CClientEngine engine_;
    CClientObjImpl table_ { &engine_ };
    CConfigHostImpl::Services services_;
    std::unique_ptr<CConfigHostImpl> host_;
    TavinNode* node_ = nullptr;
    TavinPage* page_ = nullptr;
};

TEST_F(PluginEndToEnd, FreeFillsEverySensorsProfileAndTheProperties)
{
    Start(1, 0);
    ShowAndStart(1015, false);
    char mode[16] = {};
    ASSERT_EQ(engine_.GetPipeMode(mode, sizeof(mode)), kOK);
    EXPECT_STREQ(mode, "Free");
    EXPECT_EQ(server_->GetMode(), "Free");
    ASSERT_NE(View("S/N1001 Prof."), nullptr);
    ASSERT_NE(View("S/N1002 Prof."), nullptr);
    ASSERT_NE(View("Properties"), nullptr);

    const bool filled = QTest::qWaitFor(
        [&] {
            return View("S/N1001 Prof.")->Current() && View("S/N1002 Prof.")->Current()
                && View("Properties")->CurrentText().find("Device Id: 1002") != std::string::npos;
        },
        10000);
    Stop();
    ASSERT_TRUE(filled);
    EXPECT_TRUE(kObject_Is(View("S/N1001 Prof.")->Current(), kTYPE_PLOT));
    const std::string properties = View("Properties")->CurrentText();
    EXPECT_NE(properties.find("Device Id: 1001\n"), std::string::npos) << properties;
    EXPECT_NE(properties.find("  Inputs: 5\n"), std::string::npos) << properties;
    EXPECT_EQ(properties.find("Inputs: 25"), std::string::npos) << properties; // not the temperature
    EXPECT_EQ(engine_.MalformedResults(), 0u);
}

TEST_F(PluginEndToEnd, ACaptureKeepsTheRecordedIntervals)
{
    const fs::path previous = fs::current_path();
    fs::create_directories(folder_.File("client"));
    fs::current_path(folder_.File("client")); // capture files go to the current folder
    constexpr k64u kFrames = 250; // 2.5 s
    Start(0, kFrames);
    ShowAndStart(1029, true);
    EXPECT_EQ(ClientObject_GetRecordEnable(table_.GetClientObj()), 1);
    EXPECT_EQ(engine_.GetRunEnable(), 0);
    const bool all = QTest::qWaitFor([&] { return engine_.ProcessedResults() >= 2 * kFrames; }, 15000);
    Stop();
    fs::current_path(previous);
    ASSERT_TRUE(all) << engine_.ProcessedResults();

    std::vector<fs::path> captures;
    for (const auto& entry : fs::directory_iterator(folder_.File("client")))
        captures.push_back(entry.path());
    ASSERT_EQ(captures.size(), 1u);
    CDataFile file(captures[0].string());
    std::vector<k64u> times;
    while (kMsg message = file.NextMessage()) {
        times.push_back(kMsg_Stamp(message)->time);
        EXPECT_TRUE(IsResultOfId(kMsg_Data(message), kRESULT_ID_FREE));
        kData_Dispose(message);
    }
    ASSERT_EQ(times.size(), 2 * kFrames);
    // The first and the last frame's results, as the simulator played them from their stamps.
    const double recorded = double(times.back() - times.front());
    const double played = double(capture::UsToTicks((kFrames - 1) * kInterval_us));
    RecordProperty("interval_ratio", std::to_string(recorded / played));
    EXPECT_NEAR(recorded / played, 1.0, 0.02) << recorded << " ticks for " << played;
}

} // namespace
