// The test plug-in: processing application "TestApp" 1.2 with the modes "Dummy" (passes
// each input on to its view "Output", says "stopped" there when stopped, one parameter
// "Threshold") and "Pair" (views "A" and "B"); nodes of the server (page 1014), groups
// (page 1016), stations (no page) and sensors (page 1015, one object for all of them). A
// shown page enables running and recording, and data channel 0 when the system starts.
// The mode and the pages count their calls, so tests can see what the client called.
#include "ClientObject.h"
#include "NodeInfo.h"
#include "TavinHost.h"
#include "TavinNode.h"
#include "TavinPage.h"

#include <QWidget>
#include <atomic>
#include <corra/containers.h>
#include <corra/object.h>
#include <corra/pipe.h>
#include <cstring>

#define TEST_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> liveObjects { 0 };

enum Call {
    kCallOnStart,
    kCallOnStop,
    kCallActivate,
    kCallDeactivate,
    kCallProcess,
    kCallApply,
    kCallDiscard,
    kCallPageCreate,
    kCallPageDestroy,
    kCallCount
};
const char* const kCallNames[kCallCount] = { "OnStart", "OnStop", "Activate", "Deactivate", "Process",
    "Apply", "Discard", "PageCreate", "PageDestroy" };
std::atomic<int> calls[kCallCount] {};

constexpr int kTestPageId = 1014;
constexpr int kSensorPageId = 1015;
constexpr int kGroupPageId = 1016;

#ifndef TAVIN_TEST_PLUGIN_NO_DESCRIBE
struct DummyContext {
    kPipeEngine engine;
};

kStatus DummyStart(void** context, kPipeEngine engine)
{
    auto* state = new DummyContext { engine };
    *context = state;
    return kOK;
}

kStatus DummyStop(void* context)
{
    auto* state = static_cast<DummyContext*>(context);
    kString text = kNULL;
    if (state && kString_Construct(&text, "stopped") > 0) {
        kData_SetLabel(text, "Output");
        if (kPipeEngine_Send(state->engine, text) <= 0)
            kObject_Destroy(text);
    }
    delete state;
    return kOK;
}

// Passes every input on without copying it: taken out of the list, relabelled, sent.
kStatus DummyProcess(void* context, kPipeEngine engine, void*, kArrayList inputs)
{
    calls[kCallProcess] += static_cast<int>(kArrayList_Count(inputs));
    while (kArrayList_Count(inputs) > 0) {
        kObject item = kNULL;
        if (kArrayList_Remove(inputs, 0, &item) <= 0)
            return kERROR;
        if (!item)
            continue;
        kData_SetLabel(item, "Output");
        if (kPipeEngine_Send(engine, item) <= 0)
            kData_Dispose(item);
    }
    return kOK;
}

#endif

// Page 1014 "Test Page" (the server's), 1015 "Sensor Page" (shared by every sensor) and
// 1016 "Group Page", which marks itself modified whenever it is shown.
class TestPage final : public TavinPage {
public:
    explicit TestPage(int id)
        : id_(id)
    {
        ++liveObjects;
        ++calls[kCallPageCreate];
    }
    kStatus Create(TavinHost* host) override
    {
        host_ = host;
        QWidget* parent = nullptr;
        if (host->GetParentWindow(&parent) <= 0)
            return kERROR_OS;
        widget_ = new QWidget(parent);
        widget_->setObjectName("TestPage" + QString::number(id_));
        return kOK;
    }
    kStatus SetNode(TavinNode* node) override
    {
        node_ = node;
        return kOK;
    }
    kStatus OnStart() override
    {
        ++calls[kCallOnStart];
        host_->SetRunEnable(1);
        return host_->EnableDataChannel(0, 1);
    }
    kStatus OnStop() override
    {
        ++calls[kCallOnStop];
        return kOK;
    }
    // Shown: running and recording become possible.
    kStatus Activate() override
    {
        ++calls[kCallActivate];
        host_->SetRunEnable(1);
        ClientObject* client = nullptr;
        if (host_->GetClientObj(&client) > 0 && client)
            ClientObject_SetRecordEnable(client, 1);
        if (id_ == kGroupPageId)
            host_->SetPageModified(1);
        return kOK;
    }
    kStatus Deactivate() override
    {
        ++calls[kCallDeactivate];
        return kOK;
    }
    kStatus Apply() override
    {
        ++calls[kCallApply];
        return kOK;
    }
    kStatus Discard() override
    {
        ++calls[kCallDiscard];
        return kOK;
    }
    kStatus GetHwnd(QWidget** window) override
    {
        *window = widget_;
        return kOK;
    }
    kStatus GetName(char* buffer, int capacity) override
    {
        if (!buffer || capacity <= 0)
            return kERROR_PARAMETER;
        const char* name = id_ == kTestPageId ? "Test Page"
            : id_ == kSensorPageId            ? "Sensor Page"
                                              : "Group Page";
        std::strncpy(buffer, name, static_cast<size_t>(capacity - 1));
        buffer[capacity - 1] = '\0';
        return kOK;
    }
    kStatus Destroy() override
    {
        ++calls[kCallPageDestroy];
        delete widget_;
        delete this;
        return kOK;
    }

private:
    ~TestPage() { --liveObjects; }
    int id_;
    TavinHost* host_ = nullptr;
    TavinNode* node_ = nullptr;
    QWidget* widget_ = nullptr;
};

// Nodes of types 1 to 4: the server lists page 1014, a group 1016, a station none and
// every sensor 1015.
class TestNode final : public TavinNode {
public:
    explicit TestNode(int type)
        : type_(type)
    {
        ++liveObjects;
    }
    kStatus Init(const NodeInfo* info, TavinNode*, TavinHost*) override
    {
        serial_ = type_ == kNODE_SERVER ? info->server.serial
            : type_ == kNODE_GROUP      ? 0
                                        : info->device.serial;
        return kOK;
    }
    kStatus GetPages(int* pageIds, int* count) override
    {
        if (!pageIds || !count)
            return kERROR_PARAMETER;
        int page = 0;
        if (type_ == kNODE_SERVER)
            page = kTestPageId;
        else if (type_ == kNODE_GROUP)
            page = kGroupPageId;
        else if (type_ == kNODE_SENSOR)
            page = kSensorPageId;
        *count = page && *count >= 1 ? 1 : 0;
        if (*count == 1)
            pageIds[0] = page;
        return kOK;
    }
    kStatus Destroy() override
    {
        delete this;
        return kOK;
    }

private:
    ~TestNode() { --liveObjects; }
    int type_;
    k32u serial_ = 0;
};

#ifndef TAVIN_TEST_PLUGIN_NO_DESCRIBE
kStatus AddMode(kPipeApp app, const char* name, kPipeMode* out)
{
    kPipeMode mode = kNULL;
    kStatus status = kPipeMode_Create(&mode);
    if (status > 0)
        status = kPipeMode_Init(mode, name);
    if (status > 0)
        status = kPipeApp_AddMode(app, mode);
    if (status <= 0) {
        if (mode)
            kObject_Destroy(mode);
        return status;
    }
    *out = mode;
    return kOK;
}

#endif

} // namespace

TEST_PLUGIN_EXPORT kStatus TavinAppNodeCreate(int nodeType, TavinNode** node)
{
    *node = nodeType >= kNODE_SERVER && nodeType <= kNODE_SENSOR ? new TestNode(nodeType) : nullptr;
    return kOK;
}

TEST_PLUGIN_EXPORT kStatus TavinAppPageCreate(int pageId, TavinPage** page)
{
    if (pageId != kTestPageId && pageId != kSensorPageId && pageId != kGroupPageId)
        return kERROR;
    *page = new TestPage(pageId);
    return kOK;
}

#ifndef TAVIN_TEST_PLUGIN_NO_DESCRIBE
TEST_PLUGIN_EXPORT kStatus TavinAppDescribePipeApp(kPipeApp* out)
{
    kPipeApp app = kNULL;
    kStatus status = kPipeApp_Create(&app);
    if (status <= 0)
        return status;
    kPipeMode dummy = kNULL;
    kPipeMode pair = kNULL;
    kString threshold = kNULL;
    status = kPipeApp_Init(app, "TestApp");
    if (status > 0)
        status = kPipeApp_SetVersion(app, 1, 2);
    if (status > 0)
        status = AddMode(app, "Dummy", &dummy);
    if (status > 0) {
        kPipeMode_SetStartHandler(dummy, DummyStart);
        kPipeMode_SetStopHandler(dummy, DummyStop);
        kPipeMode_SetProcessHandler(dummy, DummyProcess);
        status = kPipeMode_AddDisplay(dummy, "Output", 4);
    }
    if (status > 0)
        status = kString_Construct(&threshold, "5");
    if (status > 0)
        status = kPipeMode_AddParameter(dummy, "Threshold", threshold);
    if (status > 0)
        status = AddMode(app, "Pair", &pair);
    if (status > 0)
        status = kPipeMode_AddDisplay(pair, "A", 4);
    if (status > 0)
        status = kPipeMode_AddDisplay(pair, "B", 4);
    if (status <= 0) {
        kPipeApp_Destroy(app);
        return status;
    }
    *out = app;
    return kOK;
}
#endif

// How often `name` was called ("OnStart", "OnStop", "Activate", "Deactivate", "Apply",
// "Discard", "PageCreate", "PageDestroy"; "Process" counts the inputs the mode was given);
// -1 for another name. `reset` zeroes all counts.
TEST_PLUGIN_EXPORT int TestPlugin_Calls(const char* name, int reset)
{
    int count = -1;
    for (int i = 0; i < kCallCount; ++i) {
        if (name && std::strcmp(name, kCallNames[i]) == 0)
            count = calls[i].load();
    }
    if (reset) {
        for (auto& call : calls)
            call = 0;
    }
    return count;
}

// Nodes and pages alive now, so a test can see that everything made was destroyed.
TEST_PLUGIN_EXPORT int TestPlugin_LiveObjects()
{
    return liveObjects.load();
}
