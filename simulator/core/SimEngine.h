// The simulator's engine: settings and identity, the playback scheduler and its players, the
// server state that the control protocol drives, modes and parameters, and the data channels
// a client announced, to which it connects at start and sends the recorded results. It can
// also serve a data consumer that receives a copy of everything sent.
#ifndef MORLET_SIMENGINE_H
#define MORLET_SIMENGINE_H

#include "DataSender.h"
#include "PlaybackScheduler.h"
#include "Settings.h"

#include <atomic>
#include <corra/stream.h>
#include <corra/types.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct SimEngineOptions {
    // Where "Morlet.xml" lives and relative storage folders start; empty: the program's folder.
    std::string programFolder;
    // Port of the data consumer when "IsQuorvel" is set (0: a free port).
    k32u consumerPort = 3195;
    // Playback clock (null: the steady clock).
    CPlaybackScheduler::Clock clock;
};

class CSimEngine : public IDataSender {
public:
    enum ServerState : k32u { kServerStopped = 0, kServerRunning = 1, kServerPaused = 2 };
    enum UiRequest : k32u { kUiNone = 0, kUiStop = 1, kUiRun = 2, kUiPause = 3 };
    // Called with the new server state after every change (on the thread that changed it).
    using Notify = std::function<void(k32u state)>;

    static constexpr k32u kDefaultConsumerPort = 3195;
    // A "Morlet.xml" that does not load is kept as "Morlet.xml.rejected" (".2", ".3", ... when
    // that name is taken, up to this many).
    static constexpr const char* kKeptSettingsSuffix = ".rejected";
    static constexpr int kMaxKeptSettings = 100;
    // Bounds on the data channels: a peer that cannot be reached or stops reading never holds
    // the control thread or playback for long.
    static constexpr k64s kConnectTimeout_us = 3000000;
    static constexpr k64s kSendTimeout_us = 2000000;
    // Bounds on what a control client can make the engine keep. A client sets a few parameters
    // per mode and enables a data channel per player; the dialog plays at most 64 channels. The
    // bounds are far above that and keep the tables small (about half a megabyte of parameters at
    // most). A new entry beyond them fails with kERROR_BUSY; entries already there still work.
    static constexpr size_t kMaxParameters = 4096;
    static constexpr size_t kMaxChannels = 256;

    using Options = SimEngineOptions;

    // Throws corra_exception when the consumer server cannot be built.
    explicit CSimEngine(Options options = Options());
    ~CSimEngine() override;
    CSimEngine(const CSimEngine&) = delete;
    CSimEngine& operator=(const CSimEngine&) = delete;

    // Requests of the main dialog.
    void Run();
    void Stop();
    void Pause();
    void Resume();
    void Step();
    void SetManualPlayback(bool manual);
    void SetLoop(bool loop);
    void SetResumeRestarts(bool restarts);
    void SetOutputMode(k32u mode);
    // Also finishes or takes back a Restore that a crash stopped part-way in the folder, before the
    // folder is used (StorageReplace_Recover).
    void SetStorageDirectory(const std::string& dir);
    void SetNotify(Notify target);
    // Throws corra_exception when the file cannot be opened.
    void AddChannel(k64u channel, const std::string& path);
    void RemovePlayer(k64u channel);
    void GetChannels(std::vector<k64u>& channels);
    void GetChannelProgress(k64u channel, k64u& size, k64u& position);
    void DetectOutputStyle();

    k32u GetUiRequest() const { return uiRequest_; }
    k32u GetServerState() const { return serverState_; }
    k32u GetOutputStyle() const { return outputStyle_; }
    std::string GetStorageDir() const;
    bool GetLoop() const;
    bool GetResumeRestarts() const;
    k32u GetOutputMode() const;
    bool GetManualPlayback() const;
    k32u SerialNumber() const { return serial_; }
    std::string Model() const { return model_; }
    // The consumer server's port, 0 when there is none.
    k32u ConsumerPort() const { return consumerPort_; }
    // A data consumer is connected now.
    bool HasConsumer() const;
    std::string ProgramFolder() const { return programFolder_; }

    // Remote operations (the control protocol).
    kStatus StartServer();
    // For closing: a start under way abandons its connects at once (the start fails) and every
    // later start fails, so nothing waits on a channel that is slow to answer. Any thread.
    void AbandonStarts();
    // Bound on connecting each data channel at every later start (kConnectTimeout_us until set).
    void SetConnectTimeout(k64s timeout_us) { connectTimeout_us_ = timeout_us; }
    kStatus StopServer();
    kStatus PauseServer();
    kStatus ResumeServer();
    kStatus SetMode(const std::string& name);
    kStatus GetMode(char* buffer, size_t capacity);
    kStatus GetParameter(const std::string& mode, const std::string& name, k64s& value);
    kStatus SetParameter(const std::string& mode, const std::string& name, k64s value);
    kStatus SetChannelAddress(k64u channel, k32u address, k32u port);
    kStatus RemoveChannel(k64u channel);
    kStatus GetDeviceIds(std::vector<k32u>& ids);
    kStatus GetDeviceInfo(k32u id, SimNode& node);
    // The resolved storage folder (created when missing).
    kStatus GetStorageDirectory(std::string& dir);
    // Forgets what clients set (announced data channels, parameters, the mode) as on a first
    // start, so a fuzzer's inputs each begin there; kERROR_STATE while the server runs.
    kStatus ForgetClientSettings();

    kStatus Send(kMsg message, k64u channel) override;
    kStatus SendRecorded(const CRecordedMessage& message, k64u channel) override;
    // The channel's messages in one gathered write (and the same to the consumer).
    kStatus SendBatch(const CRecordedMessage* messages, size_t count, k64u channel) override;

    CPlaybackScheduler& Scheduler() { return *scheduler_; }

private:
    // The endpoint a client announced for a data channel.
    struct Channel {
        k32u address = 0;
        k32u port = 0;
    };
    // One connected data channel, from start to stop. The scheduler's thread sends on it outside
    // every lock; the last holder (StopServer, or a send still under way) closes it.
    struct Link {
        kTcp tcp = kNULL;
        kSerializer serializer = kNULL;
        // Set when a send failed: the peer is gone or stopped reading; nothing more is sent.
        std::atomic<bool> dead { false };
        // Set by StopServer: a send still under way writes nothing more.
        std::atomic<bool> closed { false };
        Link() = default;
        Link(const Link&) = delete;
        Link& operator=(const Link&) = delete;
        ~Link();
    };
    using Links = std::map<k64u, std::shared_ptr<Link>>;
    // (mode, name) of a parameter.
    using ParameterKey = std::pair<std::string, std::string>;

    void loadSettings();
    void keepUnreadSettings(const std::string& path, const char* why);
    void saveSettings();
    kStatus readIdFile();
    std::string resolveStorage(const std::string& dir) const;
    void applyUiRequestLocked();
    void notify(k32u state);
    void buildConsumer(k32u port);
    std::shared_ptr<const Links> currentLinks() const;
    // Writes the parts to the channel's link (when connected) and to the consumer.
    void writeOut(const kStreamPart* parts, size_t count, k64u channel);
    static kStatus onConsumerConnect(void* context, kTcp tcp);
    static kStatus onConsumerData(void* context, kTcp tcp);

    std::unique_ptr<CPlaybackScheduler> scheduler_;
    std::atomic<k32u> uiRequest_ { kUiNone };
    std::atomic<k32u> outputStyle_ { 0 };
    CSettings settings_;
    Notify notify_;
    std::atomic<k32u> serverState_ { kServerStopped };
    k32u serial_ = 1000;
    std::string model_ = "Simulator";
    std::map<k64u, Channel> channels_;
    // The links of the running system; null while stopped. Never held across a send.
    mutable std::mutex linksMutex_;
    std::shared_ptr<const Links> links_;
    std::string currentMode_;
    mutable std::recursive_mutex lock_;
    std::map<ParameterKey, k64s> parameters_;
    std::string programFolder_;
    std::string storagePath_;
    // Cleared when a settings file that did not load could not be moved aside.
    bool saveAtExit_ = true;

    // The data channel being connected by a start, and whether starts are abandoned.
    std::mutex connectMutex_;
    std::shared_ptr<Link> connecting_;
    bool startsAbandoned_ = false;
    // Read by a start on a control connection's thread.
    std::atomic<k64s> connectTimeout_us_ { kConnectTimeout_us };

    kTcp consumer_ = kNULL;
    kSerializer consumerSerializer_ = kNULL;
    k32u consumerPort_ = 0;
    // Counts consumer connections; a failed send marks the current one dead.
    std::atomic<k64u> consumerGeneration_ { 0 };
    std::atomic<k64u> consumerDead_ { ~k64u(0) };
};

#endif
