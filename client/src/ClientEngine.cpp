/*
 * Carries measurement results from the data sockets to the views. A socket callback parses a
 * result and queues it without waiting; the processing thread takes it out, checks the run state
 * under the engine lock and passes it through the pipe engine, whose outputs go to the visualizers
 * and the log. Init must come first, since it stores the link that AddChannel needs and the pipe
 * engine that Start needs. Commands keep the pipe engine, the run state and the server in step,
 * and their order decides whether results at the edge of a run are kept or dropped.
 */
#include "ClientEngine.h"

#include "CServer.h"
#include "CheckStatus.h"
#include "DebugLog.h"
#include "LogMessages.h"
#include "Plugin.h"
#include "Utils.h"
#include "VisualizerManager.h"
#include "safe_klock.h"

#include <corra/containers.h>
#include <corra/net.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <corra/threads.h>
#include <cstdio>
#include <cstring>
#include <stdexcept>

// The adapter's methods pass straight through to the server, which it does not own; whatever
// CServer throws reaches the engine's own handlers.
void CServerEngineLink::Start()
{
    server_->Start();
}
void CServerEngineLink::Stop()
{
    server_->Stop();
}
void CServerEngineLink::Pause()
{
    server_->Pause();
}
void CServerEngineLink::Resume()
{
    server_->Resume();
}
void CServerEngineLink::EnableData(k64u channel, kIpAddress address, k64u port)
{
    server_->EnableData(channel, address, port);
}
void CServerEngineLink::DisableData(k64u channel)
{
    server_->DisableData(channel);
}
kIpAddress CServerEngineLink::LocalAddress() const
{
    return server_->LocalAddress();
}
kIpAddress CServerEngineLink::ServerAddress() const
{
    return server_->ServerAddress();
}

namespace {

// Clears an output record on construction and disposes of whatever is left in it at the end.
struct OutputRecord {
    kPipeOutput output;
    OutputRecord() { kPipeOutput_Clear(&output); }
    ~OutputRecord() { kPipeOutput_Dispose(&output); }
    // A copy would dispose of the same output objects a second time.
    OutputRecord(const OutputRecord&) = delete;
    OutputRecord& operator=(const OutputRecord&) = delete;
};

} // namespace

// The thread is made last because it starts waiting on the queue, and then takes the lock, as soon
// as it runs. Any failure throws out of the constructor.
CClientEngine::CClientEngine()
{
    const char* where = "CClientEngine::CClientEngine";
    CheckStatus(kSemaphoreLock_Construct(lock_.HandlePtr()), where, __LINE__);
    CheckStatus(kTimer_Construct(timer_.HandlePtr()), where, __LINE__);
    CheckStatus(kSyncQueue_Construct(queue_.HandlePtr(), kTYPE_OBJECT, kQueueCapacity), where, __LINE__);
    CheckStatus(
        kThread_Construct(thread_.HandlePtr(), &CClientEngine::ProcessingThread, this, 0), where, __LINE__);
}

CClientEngine::~CClientEngine()
{
    // The sockets go first, so no callback adds to the queue any more. The link may be
    // gone by now, so nothing is sent to the server.
    for (auto& channel : channels_)
        DestroyChannel(channel.get());
    // The records go only after their sockets, because each socket holds its record's address as
    // callback context.
    channels_.clear();

    // A null item is the signal that makes ProcessingThread return. The add waits without limit,
    // so a full queue delays the signal instead of losing it.
    kObject end = kNULL;
    kSyncQueue_Add(queue_, &end, kINFINITE);
    thread_.Reset();
    kObject item = kNULL;
    // Normally the thread has emptied the queue before it meets the null item; results remain only
    // if it left early, on a queue failure, and they are disposed of here.
    while (kSyncQueue_Remove(queue_, &item, 0) > 0) {
        if (item)
            kData_Dispose(item);
    }
    queue_.Reset();
    timer_.Reset();
    // An exception that left a destructor would end the program, so a failing Reset is only
    // logged.
    try {
        Reset();
    } catch (const std::exception& e) {
        DebugMessage("CClientEngine::~CClientEngine: %s", e.what());
    }
}

// Wraps the server in an adapter that the engine itself owns, so link_ points to ownedLink_'s
// object. With a null server there is no link: the run commands then act on the local side only,
// and AddChannel throws.
void CClientEngine::Init(
    CVisualizerManager* views, CPlugin* plugin, CServer* server, ClientObject* clientObject)
{
    ownedLink_ = server ? std::make_unique<CServerEngineLink>(server) : nullptr;
    Init(views, plugin, ownedLink_.get(), clientObject);
}

void CClientEngine::Init(
    CVisualizerManager* views, CPlugin* plugin, IEngineLink* link, ClientObject* clientObject)
{
    Init(views, plugin ? plugin->TakePipeApp() : PluginPipeApp {}, link, clientObject);
}

void CClientEngine::Init(
    CVisualizerManager* views, PluginPipeApp taken, IEngineLink* link, ClientObject* clientObject)
{
    const char* where = "CClientEngine::Init";
    // A repeated Init takes the old pipe engine down while views_ still names the manager that
    // shows its displays.
    if (pipe_)
        Reset();
    views_ = views;
    link_ = link;
    clientObject_ = clientObject;
    modeIndex_ = -1;
    // `taken.module` outlives every use of the application below, also when this throws.
    kPipeApp app = taken.app;
    if (!app)
        throw std::runtime_error("No processing application to run");
    kPipeEngine pipe = kNULL;
    kStatus status = kPipeEngine_Create(&pipe);
    if (status <= 0) {
        kPipeApp_Destroy(app);
        CheckStatus(status, where, __LINE__);
    }
    status = kPipeEngine_Init(pipe, clientObject, lock_.Get());
    if (status > 0) {
        status = kPipeEngine_SetPipeApp(pipe, app);
        if (status > 0)
            app = kNULL; // the pipe engine owns it now
    }
    // Whichever of the two calls failed, `app` was not handed over, so it is destroyed separately
    // from the pipe engine before CheckStatus throws.
    if (status <= 0) {
        if (app)
            kPipeApp_Destroy(app);
        kPipeEngine_Destroy(pipe);
        CheckStatus(status, where, __LINE__);
    }
    // From here on Reset can undo everything, which is why the handler below needs no clean-up of
    // its own.
    pipe_ = pipe;
    appModule_ = std::move(taken.module);
    try {
        ShowModeDisplays();
    } catch (...) {
        Reset();
        throw;
    }
    initialized_ = true;
}

void CClientEngine::Reset()
{
    // Also after a half-done Init: whatever pipe engine exists goes.
    if (!initialized_ && !pipe_)
        return;
    // Waits for a result under way in ProcessData; the next one finds pipe_ null and is disposed
    // of without being processed.
    safe_klock guard(lock_);
    if (views_)
        views_->RemoveVisualizers(0);
    initialized_ = false;
    modeIndex_ = -1;
    if (pipe_) {
        kPipeEngine_Destroy(pipe_); // a started mode's stop handler runs here
        pipe_ = kNULL;
    }
    // The stop handler that runs during the destroy above is code of this module, so letting the
    // module go earlier could unload it too soon.
    appModule_.reset();
}

// Body of the one processing thread. It returns on the null item that the destructor queues, or
// when the queue itself fails; a failed lock costs just the result in hand.
kStatus CClientEngine::ProcessingThread(void* context)
{
    auto* self = static_cast<CClientEngine*>(context);
    for (;;) {
        kObject item = kNULL;
        if (kSyncQueue_Remove(self->queue_, &item, kINFINITE) <= 0)
            return kERROR;
        if (!item)
            return kOK;
        if (kSemaphoreLock_Enter(self->lock_) <= 0) {
            kData_Dispose(item);
            continue;
        }
        // Read under the engine lock because Stop and Pause write it under the same lock: once
        // either has released it, no later result is processed until the state is set to running
        // again.
        if (self->state_.load() != kStateRunning) {
            kData_Dispose(item);
            self->stateDrops_.fetch_add(1, std::memory_order_relaxed);
        } else {
            // One result that throws is logged and the loop goes on, so the lock is still released
            // below and the thread survives.
            try {
                self->ProcessData(item);
            } catch (const std::exception& e) {
                DebugMessage("CClientEngine::ProcessData: %s", e.what());
            }
        }
        kSemaphoreLock_Exit(self->lock_);
    }
}

// Processing thread, engine lock held. Always disposes of `item`.
void CClientEngine::ProcessData(kObject item)
{
    // The pipe engine takes its inputs as a list, so the single result is wrapped in a list of
    // one.
    kArrayList inputs = kNULL;
    if (kArrayList_Construct(&inputs, kTYPE_RESULT, 1) <= 0) {
        kData_Dispose(item);
        return;
    }
    // When the add fails the list has not taken the item, so both are disposed of; after a
    // successful add, disposing of the list covers the item too.
    if (kArrayList_Add(inputs, &item) <= 0) {
        kData_Dispose(item);
        kData_Dispose(inputs);
        return;
    }
    OutputRecord record;
    if (pipe_ && kPipeEngine_Process(pipe_, inputs, &record.output) > 0)
        DisplayOutputs(&record.output);
    // Also counted when there is no pipe engine or its Process call fails.
    processed_.fetch_add(1, std::memory_order_relaxed);
    // A pass-through mode may have taken the item out of the list; what is left goes here.
    CheckStatus(kData_Dispose(inputs), "CClientEngine::ProcessData", __LINE__);
}

void CClientEngine::DisplayOutputs(kPipeOutput* output)
{
    for (int slot = 0; slot < kPIPE_DISPLAY_COUNT; ++slot) {
        kArrayList list = output->display[slot];
        if (!list)
            continue;
        // Taken out of the record before it is handed on, or OutputRecord's destructor would
        // dispose of a list that the views now hold.
        output->display[slot] = kNULL;
        if (views_)
            views_->SetVisualizerDataList(list, slot, -1);
        else
            kData_Dispose(list);
    }
    if (output->text) {
        // Empty text makes no log line. The text goes in as an argument, so a percent sign in it
        // is not read as a format.
        if (kString_Length(output->text) > 0)
            LogInfoMessage("%s", kString_Chars(output->text));
        kObject_Destroy(output->text);
        output->text = kNULL;
    }
}

// Runs on a socket's callback thread and reads one result per call. It touches only the channel
// record, the queue and atomic counters, and so never waits for a result being processed.
kStatus CClientEngine::OnChannelData(void* context, kTcp tcp)
{
    auto* channel = static_cast<Channel*>(context);
    CClientEngine* self = channel->engine;
    // The socket listens before AddChannel has built the serializer, so a callback may come in
    // between; it finds null and leaves the data unread.
    kSerializer reader = channel->reader.load();
    if (!reader)
        return kOK;
    // Restarted for each object, so that the count read after parsing covers this result alone.
    kTcp_ClearReadCount(tcp);
    kResult result = kNULL;
    if (kResult_Create(&result) <= 0)
        return kERROR;
    if (kResult_Parse(result, reader) <= 0) {
        kData_Dispose(result);
        // One malformed object is dropped and counted; a stream out of step loses its peer.
        char name[32];
        std::snprintf(name, sizeof(name), "Data channel %u", channel->id);
        // Only an object whose stream is kept counts as malformed; both outcomes return kOK.
        if (!Utils::DropIfOutOfStep(reader, tcp, name))
            self->malformed_.fetch_add(1, std::memory_order_relaxed);
        return kOK;
    }
    const k64u bytes = kTcp_ReadCount(tcp);

    // The label is the channel id in decimal, 7 becoming "7". The longest 32-bit id, 4294967295,
    // takes 11 bytes with its terminator.
    char label[16];
    std::snprintf(label, sizeof(label), "%u", channel->id);
    // Never waits: a full queue drops the result at once, so the pipeline cannot stall reads.
    if (kData_SetLabel(result, label) <= 0 || kSyncQueue_Add(self->queue_, &result, 0) <= 0) {
        kData_Dispose(result);
        // A result that could not be labelled counts here as well. Its bytes are still added
        // below, so the rate measures what arrived and not what was processed.
        self->queueDrops_.fetch_add(1, std::memory_order_relaxed);
    }
    // Counted once the result is queued or dropped, so a count seen elsewhere means it is.
    self->totalBytes_.fetch_add(bytes, std::memory_order_release);
    self->windowBytes_.fetch_add(bytes, std::memory_order_relaxed);
    return kOK;
}

void CClientEngine::AddChannel(k32u channel)
{
    const char* where = "CClientEngine::AddChannel";
    if (!link_)
        throw std::runtime_error("No control link for a data channel");
    // Keeps ids unique: adding an existing channel first disables it at the server and closes its
    // socket, then starts afresh.
    RemoveChannel(channel);

    // Allocated on the heap because the socket keeps this address as its callback context, and
    // moving the pointer into the list leaves the record in place.
    auto record = std::make_unique<Channel>();
    record->id = channel;
    record->engine = this;
    const kIpAddress local = link_->LocalAddress();
    const kIpAddress server = link_->ServerAddress();
    CheckStatus(kTcp_Construct(record->tcp.HandlePtr()), where, __LINE__);
    CheckStatus(
        kTcp_SetCallbacks(record->tcp, nullptr, &CClientEngine::OnChannelData, nullptr), where, __LINE__);
    CheckStatus(kTcp_SetBuffer(record->tcp, kChannelBufferSize), where, __LINE__);
    // Only the server may connect, and only to the address it is told.
    CheckStatus(kTcp_ServerAt(record->tcp, record.get(), &local, 0, &server), where, __LINE__);
    CheckStatus(kSerializer_Construct(record->serializer.HandlePtr(), record->tcp), where, __LINE__);
    // Opens the channel to OnChannelData, which reads nothing until this is set.
    record->reader = record->serializer.Get();
    // The socket was asked to listen on port 0, so the port actually given is read back and
    // announced to the server.
    kIpAddress bound {};
    CheckStatus(kTcp_Address(record->tcp, &bound, &record->port), where, __LINE__);

    try {
        link_->EnableData(channel, local, record->port);
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not enable data channel.");
    }
    channels_.push_back(std::move(record));
}

// Takes a channel apart while its record still exists. The socket goes first, so no callback is
// left that could use the serializer.
void CClientEngine::DestroyChannel(Channel* channel)
{
    channel->tcp.Reset();
    channel->reader = kNULL;
    channel->serializer.Reset();
}

// Tells the server first, then closes the local side. A failure to tell it is ignored, because the
// socket must go in either case; an unknown id does nothing.
void CClientEngine::RemoveChannel(k32u channel)
{
    for (auto it = channels_.begin(); it != channels_.end(); ++it) {
        if ((*it)->id != channel)
            continue;
        if (link_) {
            try {
                link_->DisableData(channel);
            } catch (const std::exception&) {
            }
        }
        DestroyChannel(it->get());
        channels_.erase(it);
        return;
    }
}

// Each pass erases the front record, even when the server cannot be told, so the loop ends.
void CClientEngine::ClearChannels()
{
    while (!channels_.empty())
        RemoveChannel(channels_.front()->id);
}

k32u CClientEngine::ChannelPort(k32u channel) const
{
    for (const auto& record : channels_) {
        if (record->id == channel)
            return record->port;
    }
    return 0;
}

kSize CClientEngine::QueuedResults() const
{
    return kSyncQueue_Count(queue_);
}

// Counters and timer restart together under the mutex, so GetRateFor cannot pair old bytes with a
// new window.
void CClientEngine::ResetRateWindow()
{
    std::lock_guard<std::mutex> guard(rateMutex_);
    totalBytes_ = 0;
    windowBytes_ = 0;
    kTimer_Start(timer_, 0);
}

// Starts the pipe engine, then the rate window, then the run state, and the server last. If the
// server's start fails, the state and the pipe engine are put back and the exception goes on to
// the caller.
void CClientEngine::Start()
{
    const char* where = "CClientEngine::Start";
    if (!pipe_)
        throw std::runtime_error("The processing engine is not initialised");
    {
        OutputRecord record;
        CheckStatus(kPipeEngine_Start(pipe_, &record.output), where, __LINE__);
        DisplayOutputs(&record.output);
    }
    ResetRateWindow();
    // Running before the server is asked to start: the server connects and sends at once,
    // and the first results of a run must not be dropped.
    const int previous = state_.exchange(kStateRunning);
    try {
        if (link_)
            link_->Start();
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not send start command.");
        state_ = previous;
        OutputRecord record;
        // The status is not checked here: the exception already being handled is the one the
        // caller should get.
        kPipeEngine_Stop(pipe_, &record.output);
        DisplayOutputs(&record.output);
        throw;
    }
}

// Unlike Start and Pause, a failure of the server is only reported, so the local side stops even
// when the link is broken.
void CClientEngine::Stop()
{
    try {
        if (link_)
            link_->Stop();
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not send stop command.");
    }
    {
        // state_ is atomic already; the lock is there to wait until the result under way is
        // finished. It is released again before the pipe engine, which was given the same lock, is
        // stopped.
        safe_klock guard(lock_);
        state_ = kStateStopped;
    }
    if (pipe_) {
        OutputRecord record;
        CheckStatus(kPipeEngine_Stop(pipe_, &record.output), "CClientEngine::Stop", __LINE__);
        DisplayOutputs(&record.output);
    }
}

// The server is asked first, and its failure leaves before anything local changes: the state and
// the pipe engine stay as they were.
void CClientEngine::Pause()
{
    try {
        if (link_)
            link_->Pause();
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not send pause command.");
        throw;
    }
    {
        safe_klock guard(lock_);
        state_ = kStatePaused;
    }
    if (pipe_) {
        OutputRecord record;
        CheckStatus(kPipeEngine_Pause(pipe_, &record.output), "CClientEngine::Pause", __LINE__);
        DisplayOutputs(&record.output);
    }
}

// The pipe engine resumes before the server, so it is ready for the first result. If the server
// fails, the previous state returns and the pipe engine is paused again.
void CClientEngine::Resume()
{
    if (pipe_) {
        OutputRecord record;
        CheckStatus(kPipeEngine_Resume(pipe_, &record.output), "CClientEngine::Resume", __LINE__);
        DisplayOutputs(&record.output);
    }
    // Running before the server resumes sending (see Start).
    const int previous = state_.exchange(kStateRunning);
    try {
        if (link_)
            link_->Resume();
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not send resume command.");
        state_ = previous;
        if (pipe_) {
            OutputRecord record;
            kPipeEngine_Pause(pipe_, &record.output);
            DisplayOutputs(&record.output);
        }
        throw;
    }
}

kPipeMode CClientEngine::CurrentMode() const
{
    if (!pipe_ || modeIndex_ < 0)
        return kNULL;
    kPipeApp app = kPipeEngine_PipeApp(pipe_);
    return app ? kPipeApp_ModeAt(app, static_cast<kSize>(modeIndex_)) : kNULL;
}

void CClientEngine::ShowModeDisplays()
{
    // Refreshed before the check for views, so CurrentMode and the parameter methods also work
    // without a visualizer manager.
    modeIndex_ = pipe_ ? kPipeEngine_ModeIndex(pipe_) : -1;
    if (!views_)
        return;
    views_->RemoveVisualizers(0);
    kPipeMode mode = CurrentMode();
    if (!mode)
        return;
    const kSize count = kPipeMode_DisplayCount(mode);
    for (kSize i = 0; i < count; ++i) {
        if (const kPipeDisplay* display = kPipeMode_DisplayAt(mode, i))
            views_->AddVisualizerFromDisplay(display, 0);
    }
}

kStatus CClientEngine::SetPipeMode(const char* name)
{
    if (!pipe_ || !name)
        return kERROR_NOT_FOUND;
    kPipeApp app = kPipeEngine_PipeApp(pipe_);
    const kSize count = app ? kPipeApp_ModeCount(app) : 0;
    for (kSize i = 0; i < count; ++i) {
        const char* modeName = kPipeMode_Name(kPipeApp_ModeAt(app, i));
        // Modes without a name are skipped, and of two with the same name the first is chosen.
        if (!modeName || std::strcmp(modeName, name) != 0)
            continue;
        kStatus status = kPipeEngine_SetMode(pipe_, static_cast<k32s>(i));
        if (status <= 0)
            return status;
        ShowModeDisplays();
        return kOK;
    }
    return kERROR_NOT_FOUND;
}

kStatus CClientEngine::GetPipeMode(char* buffer, kSize capacity)
{
    kPipeMode mode = CurrentMode();
    if (!mode)
        return kERROR_NOT_FOUND;
    const char* name = kPipeMode_Name(mode);
    const kSize length = std::strlen(name);
    // The terminator needs a place too: a name of 7 characters fits a capacity of 8 but not of 7.
    // Nothing is written when it does not fit.
    if (!buffer || length >= capacity)
        return kERROR_MEMORY;
    std::memcpy(buffer, name, length + 1);
    return kOK;
}

int CClientEngine::ParameterCount()
{
    kPipeMode mode = CurrentMode();
    return mode ? static_cast<int>(kPipeMode_ParameterCount(mode)) : 0;
}

const char* CClientEngine::ParameterName(int index)
{
    kPipeMode mode = CurrentMode();
    if (!mode || index < 0)
        return nullptr;
    return kPipeMode_ParameterName(mode, static_cast<kSize>(index));
}

kObject CClientEngine::ParameterValue(int index)
{
    kPipeMode mode = CurrentMode();
    if (!mode || index < 0)
        return kNULL;
    kArrayList values = kPipeMode_ParameterValues(mode);
    if (!values || static_cast<kSize>(index) >= kArrayList_Count(values))
        return kNULL;
    // This is the list's own object, not a copy; a later SetParameterValue for the same index may
    // dispose of it.
    return *static_cast<kObject*>(kArrayList_At(values, static_cast<kSize>(index)));
}

kStatus CClientEngine::SetParameterValue(int index, kObject value)
{
    kPipeMode mode = CurrentMode();
    if (!mode || index < 0 || index >= ParameterCount())
        return kERROR_PARAMETER;
    kArrayList values = kPipeMode_ParameterValues(mode);
    if (!values || static_cast<kSize>(index) >= kArrayList_Count(values))
        return kERROR_PARAMETER;
    // Fetched before SetItem overwrites the place, since it could not be found afterwards. If
    // SetItem fails, `value` is not disposed of here.
    kObject old = *static_cast<kObject*>(kArrayList_At(values, static_cast<kSize>(index)));
    kStatus status = kArrayList_SetItem(values, static_cast<kSize>(index), &value);
    if (status <= 0)
        return status;
    // Setting the object that is already there must not dispose of it.
    if (old && old != value)
        kData_Dispose(old);
    return kOK;
}

int CClientEngine::GetPipeAppInfo(const char** name, kVersion* version)
{
    if (!pipe_)
        return 0;
    kPipeApp app = kPipeEngine_PipeApp(pipe_);
    if (!app)
        return 0;
    if (name)
        *name = kPipeApp_Name(app);
    if (version)
        *version = kPipeApp_Version(app);
    return 1;
}

void CClientEngine::GetRate(k64u* rate, k64u* total)
{
    GetRateFor(kTimer_ElapsedTime(timer_), rate, total);
}

// Works out the rate and, from 500,000 microseconds on, closes the window. With 250,000 bytes in
// 500,000 microseconds the rate is 500,000 bytes per second and counting restarts at 0; at 200,000
// microseconds the bytes stay and the window runs on.
void CClientEngine::GetRateFor(k64u elapsed_us, k64u* rate, k64u* total)
{
    std::lock_guard<std::mutex> guard(rateMutex_);
    if (total)
        *total = totalBytes_.load();
    // A closing window takes its bytes out atomically, so none that arrive meanwhile are lost.
    const bool closing = elapsed_us > 499'999;
    const k64u bytes = closing ? windowBytes_.exchange(0) : windowBytes_.load();
    // No time elapsed gives a rate of 0 instead of a division by zero.
    if (rate)
        *rate = elapsed_us == 0 ? 0 : bytes * 1'000'000ull / elapsed_us;
    if (closing)
        kTimer_Start(timer_, 0);
}
