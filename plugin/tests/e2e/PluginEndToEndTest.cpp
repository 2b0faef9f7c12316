// The built TavinApp.so against the simulator's main dialog in this process: in the client's
// real loader, host, engine and control link, with the pages driven as the configuration dialog
// drives them (Free results reaching the views, a capture of the simulator's playback), and in
// the client's main window, run from the server's Free tab as the operator does.
#include "CMainFrame.h"
#include "CMorletDlg.h"
#include "CServer.h"
#include "CaptureWriter.h"
#include "ClientEngine.h"
#include "ClientObjImpl.h"
#include "ConfigHostImpl.h"
#include "DataFile.h"
#include "Plugin.h"
#include "SimEngine.h"
#include "TestSupport.h"
#include "VisualizerManager.h"
#include "frame/FrameTestSupport.h"
#include "halvo/HalvoHarness.h"
#include "kInfoLog.h"
#include "views/RecordingView.h"

#include <QAction>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <TavinNode.h>
#include <TavinPage.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using morlet_test::TempDir;

namespace {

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

// The simulator's dialog in a scratch folder with the demo's settings, playing on channel 0.
class SimulatorUnderTest : public ::testing::Test {
protected:
    // Starts the simulator playing `frames` Free frames on channel 0 (0: the demo's data).
    void StartSimulator(int loop, k64u frames)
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

        CMorletDlg::Options options;
        options.programFolder = folder_.Path();
        options.controlPort = 0;
        options.healthPort = 0;
        options.consumerPort = 0;
        morlet_ = std::make_unique<CMorletDlg>(options);
        morlet_->show();
        ASSERT_EQ(kOK,
            CommandServer_WaitReady(ServerManager_CommandServer(morlet_->ControlServer()), 5000000, &port_));
        // What the dialog's Add does once the operator has chosen channel 0 and the file.
        morlet_->AddOrReplaceChannel(0, QString::fromStdString(played));
        ASSERT_EQ(morlet_->findChild<QTreeWidget*>("channelList")->topLevelItemCount(), 1);
    }

    void TearDown() override { morlet_.reset(); }

    TempDir folder_;
    std::unique_ptr<CMorletDlg> morlet_;
    k32u port_ = 0;
};

// The client's parts without its windows.
class PluginEndToEnd : public SimulatorUnderTest {
protected:
    // The client connected, with the plug-in's server node.
    void Connect()
    {
        UseRecordingViews(views_);
        CServer::Options link;
        link.port = port_;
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
        SimulatorUnderTest::TearDown();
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
    StartSimulator(1, 0);
    Connect();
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
    StartSimulator(0, kFrames);
    Connect();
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
    // The rate at which the stamps grow, as the simulator played the frames (one each kInterval_us): the
    // slope of a straight line through every frame's stamp, so that a late frame under a busy machine moves
    // it little, while stamps in the wrong unit (microseconds for ticks of 1/1.024 us) move it by 2.4 %.
    double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
    for (size_t i = 0; i < times.size(); i += 2) {
        const double x = double(i / 2);
        const double y = double(times[i] - times.front());
        sumX += x;
        sumY += y;
        sumXX += x * x;
        sumXY += x * y;
    }
    const double n = double(kFrames);
    const double slope = (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
    const double played = double(capture::UsToTicks(kInterval_us));
    RecordProperty("interval_ratio", std::to_string(slope / played));
    EXPECT_NEAR(slope / played, 1.0, 0.01) << slope << " ticks a frame for " << played;
}

// The operator's way: connect through the main window, pick the server's Free tab, Start, Stop;
// then the Capture tab, Record, Stop.
TEST_F(SimulatorUnderTest, TavinRunsFreeAndRecordsFromTheServersTabs)
{
    StartSimulator(1, 0);
    TempDir tavin;
    CApplication::Options client;
    client.pluginPath = TAVINAPP_MODULE_PATH;
    client.configPath = tavin.File("Tavin.xml");
    client.control.port = port_;
    auto frame = std::make_unique<CMainFrame>(0, client);
    auto chooser = std::make_unique<ScriptedChooser>();
    chooser->connectAnswer = TypeAddress("127.0.0.1");
    frame->SetChooser(std::move(chooser));
    UseRecordingViews(*frame->Visualizers());
    frame->show();
    auto trigger = [&](CMainFrame::Command command) {
        QAction* action = frame->Action(command);
        ASSERT_TRUE(action->isEnabled()) << action->objectName().toStdString();
        action->trigger();
    };

    trigger(CMainFrame::kCmdConnect);
    ASSERT_TRUE(frame->Application()->IsConnected());
    QTabBar* tabs = frame->ConfigManager()->TabBar();
    std::vector<std::string> captions;
    for (int i = 0; i < tabs->count(); ++i)
        captions.push_back(tabs->tabText(i).toStdString());
    EXPECT_EQ(captions,
        (std::vector<std::string> { "Setup", "Calibration Target", "Free", "Calibration", "Capture" }));
    EXPECT_FALSE(frame->Action(CMainFrame::kCmdStart)->isEnabled()); // Setup runs nothing
    tabs->setCurrentIndex(2);
    frame->UpdateCommandStates();
    trigger(CMainFrame::kCmdStart);
    EXPECT_FALSE(tabs->isEnabled()); // locked while running

    CVisualizerManager* views = frame->Visualizers();
    auto view = [&](const char* name) {
        const int index = views->FindVisualizer(name, 0);
        return index < 0 ? nullptr : Recorder(*views, index);
    };
    const bool filled = QTest::qWaitFor(
        [&] {
            return view("S/N1001 Prof.") && view("S/N1001 Prof.")->Current() && view("S/N1002 Prof.")
                && view("S/N1002 Prof.")->Current() && view("Properties")
                && view("Properties")->CurrentText().find("Inputs: 5") != std::string::npos;
        },
        10000);
    trigger(CMainFrame::kCmdStop);
    EXPECT_TRUE(filled);
    ASSERT_TRUE(tabs->isEnabled());

    const fs::path previous = fs::current_path();
    fs::current_path(tavin.Path()); // capture files go to the current folder
    tabs->setCurrentIndex(4);
    frame->UpdateCommandStates();
    EXPECT_FALSE(frame->Action(CMainFrame::kCmdStart)->isEnabled());
    trigger(CMainFrame::kCmdRecord);
    CClientEngine* engine = frame->Application()->Engine();
    const k64u before = engine->ProcessedResults();
    const bool recorded = QTest::qWaitFor([&] { return engine->ProcessedResults() >= before + 20; }, 10000);
    trigger(CMainFrame::kCmdStop);
    fs::current_path(previous);
    EXPECT_TRUE(recorded);
    std::vector<fs::path> captures;
    for (const auto& entry : fs::directory_iterator(tavin.Path())) {
        if (entry.path().filename().string().rfind("Capture_", 0) == 0)
            captures.push_back(entry.path());
    }
    ASSERT_EQ(captures.size(), 1u);
    CDataFile file(captures[0].string());
    size_t messages = 0;
    while (kMsg message = file.NextMessage()) {
        ++messages;
        kData_Dispose(message);
    }
    EXPECT_GE(messages, 20u);
    trigger(CMainFrame::kCmdDisconnect);
    EXPECT_FALSE(frame->Application()->IsConnected());
}

} // namespace
