// The client's main window against the simulator's main dialog in the same process:
// a scratch simulator folder ("Morlet.xml", "storage/Settings.xml"), the dialog's servers on
// free ports, a recorded file on channel 0, and the client connected through its dialog.
#ifndef TAVIN_TESTS_E2ESUPPORT_H
#define TAVIN_TESTS_E2ESUPPORT_H

#include "CMainFrame.h"
#include "CMorletDlg.h"
#include "CaptureWriter.h"
#include "CommandServer.h"
#include "SimEngine.h"
#include "VisualizerManager.h"
#include "core/CoreTestSupport.h"
#include "frame/FrameTestSupport.h"

#include <QAction>
#include <corra/containers.h>
#include <corra/object.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace e2e {

using namespace core_test;

// Tests depend on these nodes: 1000 is the server named in the tree's top item, 1001 is the serial
// number kSettingsXml assigns, and 1002 stays free for the tree test to assign.
// HealthMorletTest.cpp also replaces the text of node 1000's id and type, so that part has to keep
// its exact spelling.
constexpr const char* kMorletXml
    = R"(<Morlet><Version>1</Version><Loop>0</Loop><ManualPlayback>0</ManualPlayback>
<ResumeRestarts>0</ResumeRestarts><OutputMode>0</OutputMode><StorageDir>storage</StorageDir><IsQuorvel>0</IsQuorvel>
<Modes><Mode><Name>Free</Name></Mode><Mode><Name>Video</Name></Mode><Mode><Name>Calibration</Name></Mode></Modes>
<Nodes><Node isServer="1"><Id>1000</Id><Type>Station</Type><Model>Simulator</Model></Node>
<Node><Id>1001</Id><Type>Sensor</Type><Model>Sim Sensor</Model></Node>
<Node><Id>1002</Id><Type>Sensor</Type><Model>Sim Sensor</Model></Node></Nodes></Morlet>)";

constexpr const char* kSettingsXml
    = R"(<SensorGroup><Name>System</Name><Members><Group><Name>Group 0</Name><Members>
<Sensor><Name>Sensor 0</Name><SerialNumber>1001</SerialNumber><Enabled>1</Enabled></Sensor>
</Members></Group></Members></SensorGroup>)";

// Messages in the recorded file of channel 0 and their spacing.
constexpr k64u kMessages = 50;
// 50 messages 20,000 µs apart make a run of about one second, long enough to pause in the middle.
constexpr k64u kInterval_us = 20000;

class ClientMorletTest : public ::testing::Test {
protected:
    // The order matters: the settings and the recording exist before the dialog is made, and the
    // dialog's command server is ready before the client learns its port. A derived fixture calls
    // this first and then changes what it needs.
    void SetUp() override
    {
        kInfoLog::EnableItemFading(false);
        std::ofstream(sim_.File("Morlet.xml")) << MorletXml();
        std::filesystem::create_directories(sim_.File("storage"));
        std::ofstream(sim_.File("storage/Settings.xml")) << kSettingsXml;
        stream_ = sim_.File("stream.kdat");
        capture::WriteStream(stream_, kMessages, kInterval_us, 512);

        CMorletDlg::Options options;
        options.programFolder = sim_.Path();
        // Port 0 lets the system pick a free port, so tests do not collide with each other or with
        // a running simulator; the port really taken is read back below.
        options.controlPort = 0;
        options.healthPort = 0;
        options.consumerPort = 0;
        morlet_ = std::make_unique<CMorletDlg>(options);
        morlet_->Engine()->AddChannel(0, stream_);
        k32u port = 0;
        ASSERT_EQ(kOK,
            CommandServer_WaitReady(ServerManager_CommandServer(morlet_->ControlServer()), 10000000, &port));

        CApplication::Options client;
        client.pluginPath = TAVIN_TEST_PLUGIN_PATH;
        client.configPath = tavin_.File("Tavin.xml");
        client.control.port = port;
        // Called while morlet_ already exists and the client does not, so an override can ask the
        // simulator for its ports.
        AdjustClient(client);
        frame_ = MakeScriptedFrame(0, client, &chooser_);
        frame_->show();
        PluginCalls("", true);
    }
    void TearDown() override
    {
        // The client goes first, so that it closes its links while the simulator is still there to
        // answer.
        frame_.reset();
        morlet_.reset();
    }

    // Lets a test add to the client's options before the main window is made.
    virtual void AdjustClient(CApplication::Options&) { }
    // The simulator's settings.
    virtual std::string MorletXml() const { return kMorletXml; }

    // A failed assertion in this helper or in Trigger() ends only the helper; the calling test
    // carries on.
    void Connect()
    {
        chooser_->connectAnswer = TypeAddress("127.0.0.1");
        Trigger(CMainFrame::kCmdConnect);
        ASSERT_TRUE(frame_->Application()->IsConnected());
    }

    // Triggering a disabled QAction does nothing, so the check turns a silently ignored command
    // into a failure that names the action.
    void Trigger(CMainFrame::Command command)
    {
        QAction* action = frame_->Action(command);
        ASSERT_TRUE(action->isEnabled()) << action->objectName().toStdString();
        action->trigger();
    }

    // The value of row `name` of the property table the view `view` (group 1) shows.
    std::string TableValue(const char* view, const char* name)
    {
        CVisualizerManager* views = frame_->Visualizers();
        const int index = views->FindVisualizer(view, 1);
        // Missing views, data and rows give placeholder texts instead of failures, so a test can
        // poll this until the real value appears.
        if (index < 0)
            return "<no view>";
        void* data = nullptr;
        if (views->GetVisualizer(index)->CurrentData(&data) <= 0 || !data)
            return "<no data>";
        std::string value = "<no row>";
        kArrayList table = static_cast<kArrayList>(data);
        // The table is a list of two parallel lists, names and values; another shape leaves "<no
        // row>".
        if (kArrayList_Count(table) == 2) {
            kArrayList names = *static_cast<kArrayList*>(kArrayList_At(table, 0));
            kArrayList values = *static_cast<kArrayList*>(kArrayList_At(table, 1));
            // Bounded by both lists, so a name without a value is never read past the end.
            for (kSize i = 0; i < kArrayList_Count(names) && i < kArrayList_Count(values); ++i) {
                if (std::string(kString_Chars(*static_cast<kString*>(kArrayList_At(names, i)))) == name)
                    value = kString_Chars(*static_cast<kString*>(kArrayList_At(values, i)));
            }
        }
        // CurrentData() hands over an object the caller has to dispose; the value has been copied
        // into a std::string by now.
        kData_Dispose(static_cast<kObject>(data));
        return value;
    }

    // Members are destroyed in reverse order, so the folders and the stream path outlive the two
    // windows that use them.
    TempDir sim_;
    TempDir tavin_;
    std::string stream_;
    std::unique_ptr<CMorletDlg> morlet_;
    std::unique_ptr<CMainFrame> frame_;
    ScriptedChooser* chooser_ = nullptr;
};

} // namespace e2e

#endif
