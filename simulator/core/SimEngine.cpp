/*
 * Combines two sources of control over one playback scheduler: the dialog's wish (run, pause,
 * stop), kept in uiRequest_, and the remote server state, which decides whether that wish reaches
 * the scheduler. The scheduler calls back into Send, SendRecorded and SendBatch, which write to
 * the channel's own connection and to the consumer connection. The recursive lock_ guards
 * settings, tables and states, while linksMutex_ guards just the pointer to the open connections,
 * so sending does not need lock_. Where both are held, lock_ is taken first. Connecting, disk work
 * and notifications are done outside lock_.
 */
#include "SimEngine.h"

#include "CheckStatus.h"
#include "LogMessages.h"
#include "StorageReplace.h"

#include <algorithm>
#include <corra/io.h>
#include <corra/net.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <corra/stream.h>
#include <corra/values.h>
#include <corra/xml.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

constexpr const char* kSettingsFile = "Morlet.xml";
// Looked up in the storage folder, unlike the settings file, which lives in the program folder.
constexpr const char* kIdFile = "Id.xml";
constexpr const char* kDefaultStorage = "storage";

std::string applicationFolder()
{
    char folder[4096] = {};
    if (kSUCCESS(kDirectory_Application(folder, sizeof(folder))))
        return folder;
    return ".";
}

std::string stripTrailingSeparators(std::string path)
{
    // The size test keeps a lone "/" from becoming an empty path; "/data//" becomes "/data".
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

// The same folder on disk: the same device and inode once links are followed, so "/x/.", "/x//"
// and a link to /x are all /x.
bool sameFolder(const std::string& a, const std::string& b)
{
    // Equal text needs no look at the disk, so a folder that does not exist yet still matches
    // itself.
    if (a == b)
        return true;
    struct stat first { };
    struct stat second { };
    // If either path cannot be examined, the answer is "different".
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

std::string toNative(const std::string& path)
{
    std::string out = path;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

} // namespace

// The order matters: the settings name the storage folder, the storage folder holds the ID file,
// and the stored options go through the setters so that the scheduler receives them too. The
// sender is set before the options and the final Run can touch playback.
CSimEngine::CSimEngine(Options options)
    : scheduler_(std::make_unique<CPlaybackScheduler>(options.clock))
    , programFolder_(stripTrailingSeparators(
          options.programFolder.empty() ? applicationFolder() : toNative(options.programFolder)))
{
    loadSettings();
    SetStorageDirectory(settings_.GetStorageDir());
    if (!kSUCCESS(readIdFile())) {
        LogAlertMessage("%s", "Unable to read ID file. Using defaults.");
        serial_ = 1000;
        model_ = "Simulator";
    }
    std::vector<std::string> modes;
    settings_.GetModes(modes);
    // The first listed mode is the current one at start; an empty list leaves no current mode, and
    // parameter requests that name none then fail.
    currentMode_ = modes.empty() ? std::string() : modes.front();
    scheduler_->SetSender(this);
    SetLoop(settings_.GetLoop() != 0);
    SetManualPlayback(settings_.GetManualPlayback() != 0);
    SetResumeRestarts(settings_.GetResumeRestarts() != 0);
    SetOutputMode(settings_.GetOutputMode());
    if (settings_.GetIsQuorvel())
        buildConsumer(options.consumerPort);
    // The engine begins with the request to run, also with manual playback on.
    Run();
}

// Pending connects are cancelled first and the settings saved next. The serializer of the consumer
// is destroyed before the connection it was built on.
CSimEngine::~CSimEngine()
{
    AbandonStarts();
    saveSettings();
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        k32u state = scheduler_->GetState();
        if (state == CPlaybackScheduler::kRunning || state == CPlaybackScheduler::kEnded)
            scheduler_->Stop();
    }
    // The scheduler's thread goes first, so nothing sends while the connections close.
    scheduler_.reset();
    links_.reset();
    if (consumerSerializer_)
        kObject_Destroy(consumerSerializer_);
    if (consumer_)
        kObject_Destroy(consumer_);
}

// The serializer was constructed on the connection, so it goes first. Either may be null when
// StartServer gave up part-way.
CSimEngine::Link::~Link()
{
    if (serializer)
        kObject_Destroy(serializer);
    if (tcp)
        kObject_Destroy(tcp);
}

// Hands out a share of the current connection table. The holder can go on using it after
// StopServer has taken links_ away, because the table lives until the last share is dropped.
std::shared_ptr<const CSimEngine::Links> CSimEngine::currentLinks() const
{
    std::lock_guard<std::mutex> lock(linksMutex_);
    return links_;
}

// Callbacks and write time-out are set before the server starts, so the first connection already
// finds them in place. The port is read back from the socket, so consumerPort_ holds the one in
// use and not just the one asked for.
void CSimEngine::buildConsumer(k32u port)
{
    static const char* const where = "CSimEngine::CSimEngine";
    CheckStatus(kTcp_Construct(&consumer_), where, __LINE__);
    CheckStatus(kTcp_SetCallbacks(consumer_, onConsumerConnect, onConsumerData, nullptr), where, __LINE__);
    CheckStatus(kTcp_SetWriteTimeout(consumer_, kSendTimeout_us), where, __LINE__);
    CheckStatus(kTcp_Server(consumer_, this, port), where, __LINE__);
    kIpAddress address {};
    CheckStatus(kTcp_Address(consumer_, &address, &consumerPort_), where, __LINE__);
    CheckStatus(kSerializer_Construct(&consumerSerializer_, consumer_), where, __LINE__);
}

kStatus CSimEngine::onConsumerConnect(void* context, kTcp tcp)
{
    // Numbers the connections, so that writeOut and Send can tell a new consumer from the one
    // whose write failed.
    static_cast<CSimEngine*>(context)->consumerGeneration_++;
    return kOK;
}

kStatus CSimEngine::onConsumerData(void* context, kTcp tcp)
{
    // A consumer only receives; whatever it sends is dropped.
    k8u byte = 0;
    kTcp_Read(tcp, &byte, 1);
    return kOK;
}

// A missing or unreadable file does not stop the engine from starting. The values below are set
// over whatever Load had taken before it threw; note that looping is off here, while a fresh
// CSettings has it on.
void CSimEngine::loadSettings()
{
    std::string path = programFolder_ + "/" + kSettingsFile;
    try {
        settings_.Load(path);
    } catch (const std::exception& e) {
        kPrintf("Loading default settings\n");
        settings_.SetLoop(0);
        settings_.SetManualPlayback(0);
        // A relative name, so resolveStorage places it under the program folder.
        settings_.SetStorageDir(kDefaultStorage);
        settings_.SetOutputMode(0);
        settings_.SetModes(std::vector<std::string> { "Free" });
        keepUnreadSettings(path, e.what());
    }
}

// A settings file that exists but does not load holds what the operator wrote: the save at exit
// must not replace it with the defaults. It is moved aside under a name of its own (an earlier
// one is never replaced); when that fails, the settings are not saved at all this run.
void CSimEngine::keepUnreadSettings(const std::string& path, const char* why)
{
    std::error_code error;
    // With no file there is nothing to keep, and saveAtExit_ is left alone, so the save at exit
    // can create one. The link itself is examined, so a link with a missing target counts as
    // existing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        return;
    for (int n = 1; n <= kMaxKeptSettings; ++n) {
        // The first name has the bare suffix, the second adds ".2", the third ".3", up to
        // kMaxKeptSettings.
        std::string kept = path + kKeptSettingsSuffix + (n > 1 ? "." + std::to_string(n) : std::string());
        // rename replaces an existing target without asking, so a name in use has to be skipped
        // beforehand.
        if (std::filesystem::exists(std::filesystem::symlink_status(kept, error)))
            continue;
        if (::rename(path.c_str(), kept.c_str()) == 0) {
            LogErrorMessage("Could not load the settings file \"%s\" (%s): it is kept as \"%s\", and the "
                            "default settings are used.",
                path.c_str(), why, kept.c_str());
            return;
        }
        // A failed rename ends the search; it and a full set of used names both lead to the
        // no-save case below.
        break;
    }
    saveAtExit_ = false;
    LogErrorMessage("Could not load the settings file \"%s\" (%s): the default settings are used, and the "
                    "file is left as it is; changes made in this run are not saved.",
        path.c_str(), why);
}

// Called from the destructor, which an exception must not leave, so a failed save is logged and
// dropped.
void CSimEngine::saveSettings()
{
    if (!saveAtExit_)
        return;
    try {
        settings_.Save(programFolder_ + "/" + kSettingsFile);
    } catch (const std::exception& e) {
        LogErrorMessage("%s", "Could not save config file");
        LogErrorMessage("Detail: %s", e.what());
    }
}

// Reads into locals and assigns the members only once both values are in, so a failure leaves
// serial_ and model_ unchanged. storagePath_ must be set before the call.
kStatus CSimEngine::readIdFile()
{
    std::string path = storagePath_ + "/" + kIdFile;
    kXml xml = kNULL;
    kStatus status = kXml_Load(&xml, path.c_str());
    if (!kSUCCESS(status))
        return status;
    kXmlItem root = kXml_Root(xml);
    k32u serial = 0;
    char model[512] = {};
    status = root ? kXml_Child32u(xml, root, "SerialNumber", &serial) : kERROR_PARAMETER;
    if (kSUCCESS(status))
        status = kXml_ChildText(xml, root, "Model", model, sizeof(model));
    // Released before the status is examined, so the failing path frees the document as well.
    kObject_Destroy(xml);
    if (!kSUCCESS(status))
        return status;
    serial_ = serial;
    model_ = model;
    return kOK;
}

// A relative folder starts at the program folder, with '/' and '\' both separators. The program
// folder itself is never the storage folder: clients write and delete files there.
std::string CSimEngine::resolveStorage(const std::string& dir) const
{
    std::string folder;
    if (kPath_IsAbsolute(dir.c_str())) {
        // Dots and doubled separators are taken out here, so the folder checked below is the
        // one every file operation uses.
        folder = stripTrailingSeparators(std::filesystem::path(toNative(dir)).lexically_normal().string());
    } else {
        // Built up one name at a time: from "/opt/sim", the setting "..\data/./a" goes to "/opt",
        // "/opt/data" and then "/opt/data/a". An empty setting adds nothing and so ends at the
        // program folder, which the check below replaces.
        folder = programFolder_;
        std::string part;
        auto walk = [&folder](const std::string& name) {
            if (name.empty() || name == ".")
                return;
            if (name == "..") {
                size_t cut = folder.find_last_of('/');
                // At "/opt" the cut is at 0 and one character is kept, giving "/"; a further ".."
                // stays there. A folder without a separator, such as ".", is left as it is.
                if (cut != std::string::npos)
                    folder.erase(cut == 0 ? 1 : cut);
                return;
            }
            // The root already ends in a separator, so none is added there and "//name" does not
            // arise.
            if (folder.empty() || folder.back() != '/')
                folder += '/';
            folder += name;
        };
        for (char c : dir) {
            if (c == '/' || c == '\\') {
                walk(part);
                part.clear();
            } else {
                part += c;
            }
        }
        // The last name has no separator after it, so the loop has not handled it yet.
        walk(part);
    }
    if (sameFolder(folder, programFolder_)) {
        LogErrorMessage(
            "Storage folder \"%s\" is the program folder; using \"%s\".", dir.c_str(), kDefaultStorage);
        folder = programFolder_ + "/" + kDefaultStorage;
    }
    return folder;
}

// The target is copied under the lock and called after it is released, so a slow receiver does not
// hold up other requests.
void CSimEngine::notify(k32u state)
{
    Notify target;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        target = notify_;
    }
    if (target)
        target(state);
}

// ---- Requests of the main dialog -------------------------------------------------------------

void CSimEngine::Run()
{
    // The scheduler is touched only while the server runs, but the wish is recorded in either case
    // and StartServer or ResumeServer acts on it later. Playback that has ended is not kStopped,
    // so Run does not restart it.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (serverState_ == kServerRunning && scheduler_->GetState() == CPlaybackScheduler::kStopped)
        scheduler_->Run();
    uiRequest_ = kUiRun;
}

void CSimEngine::Stop()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    k32u state = scheduler_->GetState();
    if (serverState_ == kServerRunning
        && (state == CPlaybackScheduler::kRunning || state == CPlaybackScheduler::kPaused
            || state == CPlaybackScheduler::kEnded))
        scheduler_->Stop();
    uiRequest_ = kUiStop;
}

void CSimEngine::Pause()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Unlike Stop, this also acts on a stopped scheduler; only one already paused is left alone.
    if (serverState_ == kServerRunning && scheduler_->GetState() != CPlaybackScheduler::kPaused)
        scheduler_->Pause();
    uiRequest_ = kUiPause;
}

void CSimEngine::Resume()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (serverState_ == kServerRunning && scheduler_->GetState() == CPlaybackScheduler::kPaused)
        scheduler_->Resume();
    // Recorded as a wish to run, since there is no separate request for resuming.
    uiRequest_ = kUiRun;
}

// Leaves uiRequest_ as it was: a step is a single action and is not remembered for a later start.
void CSimEngine::Step()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (serverState_ == kServerRunning)
        scheduler_->Step();
}

// Switching on pauses. Switching off turns a stop or pause request into running, while a request
// to run is left as it stands. The nested calls take lock_ again, which works because it is
// recursive.
void CSimEngine::SetManualPlayback(bool manual)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (manual)
        Pause();
    else if (uiRequest_ == kUiStop)
        Run();
    else if (uiRequest_ == kUiPause)
        Resume();
    settings_.SetManualPlayback(manual);
}

// Sets both copies: the scheduler's takes effect now, the one in the settings is saved at exit.
void CSimEngine::SetLoop(bool loop)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    scheduler_->SetLoop(loop);
    settings_.SetLoop(loop);
}

void CSimEngine::SetResumeRestarts(bool restarts)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    scheduler_->SetResumeRestarts(restarts);
    settings_.SetResumeRestarts(restarts);
}

// Modes and styles are numbered differently: mode 1 gives style 0, mode 2 gives style 2 and mode 3
// gives style 1. Mode 0 takes the style from the scheduler's channels. Another value keeps the
// present style but is still stored.
void CSimEngine::SetOutputMode(k32u mode)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    switch (mode) {
    case 0:
        DetectOutputStyle();
        break;
    case 1:
        outputStyle_ = 0;
        break;
    case 2:
        outputStyle_ = 2;
        break;
    case 3:
        outputStyle_ = 1;
        break;
    default:
        break;
    }
    settings_.SetOutputMode(mode);
}

void CSimEngine::SetStorageDirectory(const std::string& dir)
{
    // A Restore that a crash stopped part-way is finished or taken back, and what it left behind
    // removed, before anything uses the folder (at start-up, this is before the servers exist).
    const std::string folder = resolveStorage(dir);
    StorageReplace_Recover(folder);
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // The setting keeps the text as given, so a relative folder stays relative in the saved file;
    // file operations use the resolved storagePath_.
    settings_.SetStorageDir(dir);
    storagePath_ = folder;
}

void CSimEngine::SetNotify(Notify target)
{
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        notify_ = std::move(target);
    }
    // A new target hears the current state at once and need not wait for the next change.
    notify(serverState_);
}

bool CSimEngine::HasConsumer() const
{
    return consumer_ && kTcp_IsConnected(consumer_);
}

void CSimEngine::AddChannel(k64u channel, const std::string& path)
{
    // Opening reads and sizes the whole file, which for a large one takes seconds: it happens
    // before the lock, so control requests and the dialog go on meanwhile.
    auto file = std::make_unique<CDataFile>(path);
    std::lock_guard<std::recursive_mutex> lock(lock_);
    scheduler_->AddChannel(channel, std::move(file));
    // In automatic mode a new channel can change the detected style, so it is worked out again.
    if (settings_.GetOutputMode() == 0)
        DetectOutputStyle();
}

// Takes a channel out of playback. Its network target is a separate entry in channels_, which
// RemoveChannel deletes.
void CSimEngine::RemovePlayer(k64u channel)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    scheduler_->RemoveChannel(channel);
}

void CSimEngine::GetChannels(std::vector<k64u>& channels)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    scheduler_->GetChannels(channels);
}

void CSimEngine::GetChannelProgress(k64u channel, k64u& size, k64u& position)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    size = position = 0;
    // Cleared again on failure, so an unknown channel reads as 0 of 0 whatever the scheduler left
    // in the arguments.
    if (!scheduler_->GetChannelProgress(channel, size, position))
        size = position = 0;
}

void CSimEngine::DetectOutputStyle()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    k32u style = 0;
    // When the scheduler has no answer, the earlier style stays.
    if (scheduler_->DetectOutputStyle(style))
        outputStyle_ = style;
}

std::string CSimEngine::GetStorageDir() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return settings_.GetStorageDir();
}

bool CSimEngine::GetLoop() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return settings_.GetLoop() != 0;
}

bool CSimEngine::GetResumeRestarts() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return settings_.GetResumeRestarts() != 0;
}

k32u CSimEngine::GetOutputMode() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return settings_.GetOutputMode();
}

bool CSimEngine::GetManualPlayback() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return settings_.GetManualPlayback() != 0;
}

// ---- Remote operations ------------------------------------------------------------------------

void CSimEngine::applyUiRequestLocked()
{
    // The caller holds lock_. The server state is not tested, because StartServer calls this just
    // before it sets the state to running.
    switch (uiRequest_.load()) {
    case kUiStop:
        scheduler_->Stop();
        break;
    case kUiRun:
        scheduler_->Run();
        break;
    case kUiPause:
        scheduler_->Pause();
        break;
    default:
        break;
    }
}

// Works in three steps: copy the targets under lock_, connect without it, then publish the
// connections and the new state under it again. The first failure skips the remaining steps of its
// channel and leaves the server stopped. With no channels set, nothing is connected and the start
// succeeds.
kStatus CSimEngine::StartServer()
{
    LogInfoMessage("%s", "Starting server...");
    std::vector<std::pair<k64u, Channel>> targets;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (serverState_ != kServerStopped)
            return kERROR_STATE;
        // A copy, so the loop below does not depend on channels_ once the lock is released.
        targets.assign(channels_.begin(), channels_.end());
    }
    // Connect outside the lock (a connect may take up to its time-out), in ascending channel id;
    // the first failure closes every connection made and fails the start.
    auto links = std::make_shared<Links>();
    kStatus status = kOK;
    for (auto& [id, channel] : targets) {
        char text[32] = {};
        auto link = std::make_shared<Link>();
        status = kIpAddress_ToText(kIpAddress_Ipv4(channel.address), text, sizeof(text));
        if (kSUCCESS(status))
            status = kTcp_Construct(&link->tcp);
        if (kSUCCESS(status))
            status = kTcp_SetConnectTimeout(link->tcp, connectTimeout_us_);
        if (kSUCCESS(status))
            status = kTcp_SetWriteTimeout(link->tcp, kSendTimeout_us);
        if (kSUCCESS(status)) {
            // The flag is tested and the link published under one mutex. AbandonStarts therefore
            // either comes first, and the flag is seen here, or comes later and finds the link to
            // cancel.
            std::lock_guard<std::mutex> connectLock(connectMutex_);
            if (startsAbandoned_)
                status = kERROR_STATE;
            else
                connecting_ = link;
        }
        if (kSUCCESS(status)) {
            status = kTcp_Client(link->tcp, this, 1, channel.port, text);
            std::lock_guard<std::mutex> connectLock(connectMutex_);
            // From here on there is no connect to cancel, so AbandonStarts must not find this
            // link.
            connecting_.reset();
        }
        if (kSUCCESS(status))
            status = kSerializer_Construct(&link->serializer, link->tcp);
        if (!kSUCCESS(status))
            return status; // the links made so far close with `links`
        (*links)[id] = std::move(link);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        {
            // Published before playback is told to run, so the first message already finds its
            // connection.
            std::lock_guard<std::mutex> linksLock(linksMutex_);
            links_ = std::move(links);
        }
        applyUiRequestLocked();
        serverState_ = kServerRunning;
    }
    notify(kServerRunning);
    return kOK;
}

// Does not take lock_, so it can interrupt a start waiting in a connect on another thread. Nothing
// here clears the flag again: a later start that has a channel to connect fails with kERROR_STATE.
void CSimEngine::AbandonStarts()
{
    std::lock_guard<std::mutex> connectLock(connectMutex_);
    startsAbandoned_ = true;
    // The link stays alive while it is held here, so its connection can be cancelled.
    if (connecting_)
        kTcp_CancelConnect(connecting_->tcp);
}

// Accepted from the running and the paused state. uiRequest_ is not changed, so the next
// StartServer takes up the dialog's last wish.
kStatus CSimEngine::StopServer()
{
    LogInfoMessage("%s", "Stopping server...");
    std::shared_ptr<const Links> links;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (serverState_ == kServerStopped)
            return kERROR_STATE;
        scheduler_->Stop();
        serverState_ = kServerStopped;
        std::lock_guard<std::mutex> linksLock(linksMutex_);
        links = std::move(links_);
        links_.reset();
    }
    // A send still under way on the scheduler's thread writes nothing more; whichever of the two
    // lets go of a link last closes it, so Stop never waits on a channel's network.
    if (links) {
        // The table is const but its entries point to links that can be changed, and senders
        // holding the same table see the mark.
        for (auto& [id, link] : *links)
            link->closed = true;
    }
    links.reset();
    notify(kServerStopped);
    return kOK;
}

// Pauses for the remote client without touching uiRequest_, so ResumeServer can still tell what
// the dialog wants. A scheduler already stopped or paused stays so.
kStatus CSimEngine::PauseServer()
{
    LogInfoMessage("%s", "Pausing server...");
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (serverState_ != kServerRunning)
            return kERROR_STATE;
        k32u state = scheduler_->GetState();
        if (state == CPlaybackScheduler::kRunning || state == CPlaybackScheduler::kEnded)
            scheduler_->Pause();
        serverState_ = kServerPaused;
    }
    notify(kServerPaused);
    return kOK;
}

kStatus CSimEngine::ResumeServer()
{
    LogInfoMessage("%s", "Resuming server...");
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (serverState_ != kServerPaused)
            return kERROR_STATE;
        // The dialog's requests made during the pause were only recorded, so they take effect now.
        // If the dialog asked for a pause, the scheduler stays paused although the server counts
        // as running.
        if (uiRequest_ == kUiStop)
            scheduler_->Stop();
        else if (uiRequest_ == kUiRun)
            scheduler_->Resume();
        serverState_ = kServerRunning;
    }
    notify(kServerRunning);
    return kOK;
}

// Accepts only a name from the settings' list, compared exactly; otherwise the current mode
// remains.
kStatus CSimEngine::SetMode(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    std::vector<std::string> modes;
    settings_.GetModes(modes);
    for (const std::string& mode : modes) {
        if (mode == name) {
            currentMode_ = name;
            return kOK;
        }
    }
    return kERROR_PARAMETER;
}

kStatus CSimEngine::GetMode(char* buffer, size_t capacity)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // The terminator needs room too: "Free" has 4 characters and needs a capacity of at least 5.
    if (currentMode_.size() >= capacity)
        return kERROR_MEMORY;
    std::memcpy(buffer, currentMode_.c_str(), currentMode_.size() + 1);
    return kOK;
}

kStatus CSimEngine::GetParameter(const std::string& mode, const std::string& name, k64s& value)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // An empty mode stands for the current one. The reference into currentMode_ holds because the
    // lock is kept to the end.
    const std::string& key = mode.empty() ? currentMode_ : mode;
    if (key.empty())
        return kERROR;
    auto found = parameters_.find(ParameterKey(key, name));
    if (found == parameters_.end())
        return kERROR_NOT_FOUND;
    value = found->second;
    return kOK;
}

kStatus CSimEngine::SetParameter(const std::string& mode, const std::string& name, k64s value)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    const std::string key = mode.empty() ? currentMode_ : mode;
    if (key.empty())
        return kERROR;
    ParameterKey entry(key, name);
    // Looked up before the limit is tested, so known parameters can still be changed when the
    // table is full.
    auto found = parameters_.find(entry);
    if (found != parameters_.end()) {
        found->second = value;
        return kOK;
    }
    if (parameters_.size() >= kMaxParameters)
        return kERROR_BUSY;
    parameters_.emplace(std::move(entry), value);
    return kOK;
}

// Allowed only while stopped, because a start copies the table and running connections would not
// follow a change. Replacing a known channel works even at kMaxChannels; a new one then gets
// kERROR_BUSY.
kStatus CSimEngine::SetChannelAddress(k64u channel, k32u address, k32u port)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (serverState_ != kServerStopped)
        return kERROR_STATE;
    auto found = channels_.find(channel);
    if (found != channels_.end()) {
        found->second = Channel { address, port };
        return kOK;
    }
    if (channels_.size() >= kMaxChannels)
        return kERROR_BUSY;
    channels_.emplace(channel, Channel { address, port });
    return kOK;
}

kStatus CSimEngine::RemoveChannel(k64u channel)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (serverState_ != kServerStopped)
        return kERROR_STATE;
    // Removing a channel that is not there is no error.
    channels_.erase(channel);
    return kOK;
}

kStatus CSimEngine::GetDeviceIds(std::vector<k32u>& ids)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    settings_.GetDeviceIds(ids);
    return kOK;
}

// An unknown id also returns kOK, with an empty record; the caller has to look at node.id to tell.
kStatus CSimEngine::GetDeviceInfo(k32u id, SimNode& node)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    settings_.GetDeviceInfo(id, node);
    return kOK;
}

// Takes channels, parameters and mode back to what the constructor leaves. The saved settings,
// including the mode list, are untouched.
kStatus CSimEngine::ForgetClientSettings()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (serverState_ != kServerStopped)
        return kERROR_STATE;
    channels_.clear();
    parameters_.clear();
    std::vector<std::string> modes;
    settings_.GetModes(modes);
    currentMode_ = modes.empty() ? std::string() : modes.front();
    return kOK;
}

// Copies the path under the lock and does the disk work outside it. The folder is created when
// missing, and `dir` is written only on success.
kStatus CSimEngine::GetStorageDirectory(std::string& dir)
{
    std::string folder;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        folder = storagePath_;
    }
    if (!kDirectory_Exists(folder.c_str())) {
        kStatus status = kDirectory_Create(folder.c_str());
        if (!kSUCCESS(status))
            return status;
    }
    // A link made to the program folder after the setting was taken is refused on every use.
    if (sameFolder(folder, programFolder_)) {
        LogErrorMessage("Storage folder \"%s\" is the program folder.", folder.c_str());
        return kERROR_PARAMETER;
    }
    dir = folder;
    return kOK;
}

// Runs on the scheduler's thread, outside every lock. The links are those of the running system;
// after a stop they are marked closed and nothing more is written.
void CSimEngine::writeOut(const kStreamPart* parts, size_t count, k64u channel)
{
    // Holding this share keeps the connection open through the write, even if StopServer drops its
    // own meanwhile.
    std::shared_ptr<const Links> links = currentLinks();
    if (links) {
        auto found = links->find(channel);
        if (found != links->end()) {
            Link& link = *found->second;
            // One failed write retires the link, so later messages do not each wait for the
            // time-out on a peer that is gone. The next StartServer makes new links with the mark
            // unset.
            if (!link.dead && !link.closed && !kSUCCESS(kStream_WriteParts(link.tcp, parts, count)))
                link.dead = true;
        }
    }
    if (consumerSerializer_ && kTcp_IsConnected(consumer_)) {
        k64u generation = consumerGeneration_;
        // A failure is tied to the connection's number: if a write fails on number 3, later ones
        // are skipped until a reconnect makes it 4. The number is read before the write, so a
        // consumer arriving during the failure is not marked dead.
        if (generation != consumerDead_ && !kSUCCESS(kStream_WriteParts(consumer_, parts, count)))
            consumerDead_ = generation;
    }
}

// Delivers one message to the channel's link, if it has one, and to the consumer, which receives
// the messages of all channels. Write failures only mark the connection; the result is kOK
// regardless, so a lost peer does not stop playback.
kStatus CSimEngine::Send(kMsg message, k64u channel)
{
    kObject data = kMsg_Data(message);
    std::shared_ptr<const Links> links = currentLinks();
    if (links) {
        auto found = links->find(channel);
        if (found != links->end()) {
            Link& link = *found->second;
            if (!link.dead && !link.closed && !kSUCCESS(kSerializer_Write(link.serializer, data)))
                link.dead = true;
        }
    }
    if (consumerSerializer_ && kTcp_IsConnected(consumer_)) {
        k64u generation = consumerGeneration_;
        if (generation != consumerDead_ && !kSUCCESS(kSerializer_Write(consumerSerializer_, data)))
            consumerDead_ = generation;
    }
    // Send takes over the message and releases it here whether or not a write succeeded.
    kData_Dispose(message);
    return kOK;
}

// The stored bytes are what kSerializer_Write gives for the data, so the peers see the same
// stream as from Send; the same rules on dead channels and the consumer apply.
kStatus CSimEngine::SendRecorded(const CRecordedMessage& message, k64u channel)
{
    kStreamPart part { message.bytes, message.length };
    writeOut(&part, 1, channel);
    return kOK;
}

// Sends messages of one channel with one gathered write per group. A count of kMaxBatch + 3 goes
// out as kMaxBatch and then 3, in order; a count of 0 writes nothing.
kStatus CSimEngine::SendBatch(const CRecordedMessage* messages, size_t count, k64u channel)
{
    constexpr size_t kOnStack = CPlaybackScheduler::kMaxBatch;
    kStreamPart parts[kOnStack];
    while (count > 0) {
        size_t n = std::min(count, kOnStack);
        // Only pointers and lengths are copied, so the messages' bytes must stay valid until
        // writeOut returns.
        for (size_t i = 0; i < n; ++i)
            parts[i] = kStreamPart { messages[i].bytes, messages[i].length };
        writeOut(parts, n, channel);
        messages += n;
        count -= n;
    }
    return kOK;
}
