// The client's measurement pipeline. Data channels listen for the server's connect-back;
// each arriving result is counted, labelled with its channel id and queued (100 places,
// dropped when full); one processing thread runs it through the pipe engine with the
// plug-in's processing application while the system runs, and the outputs go to the
// views and the log. The engine also starts, stops, pauses and resumes the system (pipe
// engine and server together), selects the processing mode and measures the data rate.
//
// Threads and locks: commands, modes and channels on the UI thread; OnChannelData on the
// sockets' callback threads; ProcessData on the processing thread, which holds the engine
// lock for the whole of each result. The socket callbacks never take the engine lock:
// the byte and drop counters are atomic, and the rate window has its own small lock.
#ifndef TAVIN_CLIENT_CLIENTENGINE_H
#define TAVIN_CLIENT_CLIENTENGINE_H

#include <corra/ObjectHolder.h>
#include "Plugin.h"

#include <atomic>
#include <corra/pipe.h>
#include <corra/types.h>
#include <corra/xml.h>
#include <list>
#include <memory>
#include <mutex>

class CServer;
class CVisualizerManager;
struct ClientObject;

// What the engine needs of the control link. CServer serves it through CServerEngineLink;
// every failure is an exception.
class IEngineLink {
public:
    virtual ~IEngineLink() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void EnableData(k64u channel, kIpAddress address, k64u port) = 0;
    virtual void DisableData(k64u channel) = 0;
    // The control connection's local address: the data channels listen there.
    virtual kIpAddress LocalAddress() const = 0;
    // The server's address: the only peer a data channel accepts.
    virtual kIpAddress ServerAddress() const = 0;
};

class CServerEngineLink : public IEngineLink {
public:
    explicit CServerEngineLink(CServer* server)
        : server_(server)
    {
    }
    void Start() override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    void EnableData(k64u channel, kIpAddress address, k64u port) override;
    void DisableData(k64u channel) override;
    kIpAddress LocalAddress() const override;
    kIpAddress ServerAddress() const override;

private:
    CServer* server_;
};

class CClientEngine {
public:
    enum State : int { kStateRunning = 0, kStateStopped = 1, kStatePaused = 2 };

    static constexpr kSize kQueueCapacity = 100;
    // Read buffer of a data channel's socket: small results are taken many per system call
    // (larger reads bypass it).
    static constexpr kSize kChannelBufferSize = 65536;

    // Starts the processing thread; throws corra_exception.
    CClientEngine();
    // Resets: the views given to Init must still exist, so whoever owns both destroys
    // the engine before the visualizer manager.
    ~CClientEngine();

    CClientEngine(const CClientEngine&) = delete;
    CClientEngine& operator=(const CClientEngine&) = delete;

    // After a connection: takes the plug-in's application into a new pipe engine whose
    // owner is `clientObject`, and shows the current mode's views. None of the pointers
    // is owned; `views` may be null (outputs are then disposed of) and must outlive the
    // engine.
    void Init(CVisualizerManager* views, CPlugin* plugin, CServer* server, ClientObject* clientObject);
    void Init(CVisualizerManager* views, CPlugin* plugin, IEngineLink* link, ClientObject* clientObject);
    // The same with the application given directly; the engine owns it from then on (also
    // when Init throws) and keeps its module loaded until the pipe engine is destroyed.
    void Init(CVisualizerManager* views, PluginPipeApp app, IEngineLink* link, ClientObject* clientObject);
    // Before a disconnect: removes the mode's views and destroys the pipe engine (and with
    // it the application). Also undoes a half-done Init.
    void Reset();
    bool IsInitialized() const { return initialized_; }

    // Listens for data channel `channel` and announces it to the server. A refused
    // announcement is reported and the channel kept listening.
    void AddChannel(k32u channel);
    void RemoveChannel(k32u channel);
    void ClearChannels();
    kSize ChannelCount() const { return channels_.size(); }
    // The listening port of `channel`, 0 when there is none.
    k32u ChannelPort(k32u channel) const;

    void Start();
    void Stop();
    void Pause();
    void Resume();

    int GetState() const { return state_.load(); }
    void SetRunEnable(int enable) { runEnable_ = enable; }
    int GetRunEnable() const { return runEnable_; }
    kStatus SetRecordEnable(int enable)
    {
        recordEnable_ = enable;
        return kOK;
    }
    int GetRecordEnable() const { return recordEnable_; }
    void SetRecording(int recording) { recording_ = recording; }
    int IsRecording() const { return recording_; }

    // kERROR_NOT_FOUND for a name no mode has (case-sensitive); the views change only
    // when the mode does.
    kStatus SetPipeMode(const char* name);
    // kERROR_MEMORY when the name's length is not below `capacity`; kERROR_NOT_FOUND
    // without a current mode.
    kStatus GetPipeMode(char* buffer, kSize capacity);
    int ParameterCount();
    // Null out of range.
    const char* ParameterName(int index);
    kObject ParameterValue(int index);
    // kERROR_PARAMETER when `index` is not below the count; on success the value object
    // replaces (and disposes of) the old one.
    kStatus SetParameterValue(int index, kObject value);
    kStatus Reserved5(int, int) { return kERROR_NOTIMPL; }
    // 0 without a pipe engine; otherwise the application's name and version and 1.
    int GetPipeAppInfo(const char** name, kVersion* version);

    // Bytes per second of the current window and the total since the last Start. A window
    // longer than 0.5 s is closed by the call and the next one begins.
    void GetRate(k64u* rate, k64u* total);
    // GetRate with the window's elapsed time given instead of measured.
    void GetRateFor(k64u elapsed_us, k64u* rate, k64u* total);

    // The "ClientEngine" element of "Tavin.xml": nothing is kept in it yet.
    kStatus LoadSettings(kXml xml, kXmlItem item) { return kOK; }
    kStatus SaveSettings(kXml xml, kXmlItem item) { return kOK; }

    // Results dropped because the queue was full; results that failed to parse; results
    // disposed of because the system was stopped or paused; results run through the pipe.
    k64u QueueDrops() const { return queueDrops_.load(); }
    k64u MalformedResults() const { return malformed_.load(); }
    k64u StateDrops() const { return stateDrops_.load(); }
    k64u ProcessedResults() const { return processed_.load(); }
    kSize QueuedResults() const;
    // The engine lock (also the pipe engine's): held by the processing thread for each
    // result. Exposed so a caller can hold the pipeline still.
    kSemaphoreLock Lock() const { return lock_.Get(); }

private:
    struct Channel {
        k32u id = 0;
        CClientEngine* engine = nullptr;
        k32u port = 0;
        // Declared so that the socket, whose callback thread reads the serializer, goes first.
        ObjectHolder serializer;
        ObjectHolder tcp;
        std::atomic<kSerializer> reader { kNULL };
    };

    static kStatus OnChannelData(void* context, kTcp tcp);
    static kStatus ProcessingThread(void* context);
    void ProcessData(kObject item);
    void DisplayOutputs(kPipeOutput* output);
    void ShowModeDisplays();
    kPipeMode CurrentMode() const;
    void ResetRateWindow();
    void DestroyChannel(Channel* channel);

    ObjectHolder lock_;
    ObjectHolder timer_;
    ObjectHolder queue_;
    ObjectHolder thread_;

    CVisualizerManager* views_ = nullptr;
    IEngineLink* link_ = nullptr;
    std::unique_ptr<IEngineLink> ownedLink_;
    ClientObject* clientObject_ = nullptr;

    kPipeEngine pipe_ = kNULL;
    // The module whose code the pipe engine's application runs; released after pipe_.
    std::shared_ptr<void> appModule_;
    int modeIndex_ = -1;
    bool initialized_ = false;

    std::list<std::unique_ptr<Channel>> channels_;

    std::atomic<int> state_ { kStateStopped };
    int runEnable_ = 0;
    int recordEnable_ = 0;
    int recording_ = 0;

    std::atomic<k64u> totalBytes_ { 0 };
    std::atomic<k64u> windowBytes_ { 0 };
    std::mutex rateMutex_; // guards the rate timer only
    std::atomic<k64u> queueDrops_ { 0 };
    std::atomic<k64u> malformed_ { 0 };
    std::atomic<k64u> stateDrops_ { 0 };
    std::atomic<k64u> processed_ { 0 };
};

#endif
