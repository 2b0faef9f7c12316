// The control link: the client's command connection to a server on TCP port 3190,
// one request at a time, and the event channel, a connection back from the server to
// a socket on which the client listens, carrying the latest events.
//
// Every reply is read whole before its status is looked at, so a refused command
// leaves the connection in step. A reply whose id or size does not fit the command's
// layout, a short read or a time-out closes the link as out of step: later exchanges
// fail at once instead of reading someone else's bytes.
#ifndef TAVIN_CLIENT_CSERVER_H
#define TAVIN_CLIENT_CSERVER_H

#include "BackupPackage.h"
#include "CancelToken.h"
#include "CancellableSocket.h"
#include "ExchangeBound.h"
#include "ResultLimits.h"
#include "WireProtocol.h"

#include <atomic>
#include <corra/ObjectHolder.h>
#include <corra/types.h>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// A reply status other than 1 (success). The connection stays in step.
class server_exception : public std::exception {
public:
    explicit server_exception(k64s status);
    k64s Status() const noexcept { return status_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    k64s status_;
    std::string text_;
};

// The link is out of step (bad reply framing, time-out, short read) or already closed.
class link_exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CServer {
public:
    enum DeviceType : k32u { kDeviceSensor = 1, kDeviceMaster = 2, kDeviceStation = 3 };

    struct DeviceInfo {
        k32u id = 0;
        k32u type = 0;
        std::string model;
        bool isServer = false;
    };

    struct Options {
        k32u port = wire::kControlPort;
        // Silence allowed within an exchange before the link counts as out of step. A request,
        // and then its reply, must also move whole within this time plus the time its bytes
        // take at the exchange's minimum rate (ExchangeBound).
        k64s commandTimeout_us = 10'000'000;
        // The same for backup and restore, whose server side packs or unpacks files.
        k64s transferTimeout_us = 120'000'000;
        k64s connectTimeout_us = 5'000'000;
        // Upper bounds of the sizes a reply may announce.
        k64u maxFileSize = wire::kMaxFileSize;
        k64u maxBackupSize = BACKUP_PACKAGE_MAX;
        k64u maxDeviceCount = limits::kMaxDevices;
    };

    // Connects to the server and learns its devices; throws when either fails. The connect, the
    // device list and every device query move within one command time-out plus the time their
    // bytes take at the command rate (a connect of thousands of devices each answering just
    // inside the time-out would otherwise take hours).
    explicit CServer(kIpAddress address);
    CServer(kIpAddress address, const Options& options);
    // The same within `connectBound`, which the caller started earlier (before the name lookup),
    // and ended at once, from any thread, by `cancel`. Either may be null.
    CServer(kIpAddress address, const Options& options, ExchangeBound* connectBound, CancelToken* cancel);
    ~CServer();

    CServer(const CServer&) = delete;
    CServer& operator=(const CServer&) = delete;

    // False once the link has been closed as out of step.
    bool IsConnected() const;
    kIpAddress ServerAddress() const { return address_; }

    // The device picture of the connection.
    // Every id ListDevices returned, in its order, whatever the device's type.
    std::vector<k64u> DeviceIds() const { return deviceIds_; }
    std::vector<DeviceInfo> Stations() const { return stations_; }
    std::vector<DeviceInfo> Sensors() const { return sensors_; }
    k32u ServerSerial() const { return serverSerial_; }
    k32u MasterId() const { return masterId_; }
    bool IsSingleSensor() const { return singleSensor_; }

    void GetVersion(k64u* major, k64u* minor);
    void Start();
    void Stop();
    void Pause();
    void Resume();
    // Mode and parameter names are cut to 15 characters.
    void SetMode(const std::string& mode);
    std::string GetMode();
    void SetParameter(const std::string& mode, const std::string& name, k64u value);
    k64u GetParameter(const std::string& mode, const std::string& name);
    void SetWatchdog(k64u timeout_us);
    k64u GetTime();

    // File names of 64 characters or more are refused before anything is sent.
    void ReadFile(const std::string& name, std::vector<std::uint8_t>& data);
    void WriteFile(const std::string& name, const void* data, k64u length);
    void DeleteFile(const std::string& name);
    void ReadSettingsFile(std::string& text);
    void WriteSettingsFile(const std::string& text);

    // Announces a listening data channel at address:port.
    void EnableData(k64u channel, kIpAddress address, k64u port);
    void DisableData(k64u channel);

    // Writes the server's backup package to `path`; the file appears only after a
    // complete reply with status 1.
    void Backup(const std::string& path);
    // Sends the package in `path` to the server.
    void Restore(const std::string& path);

    // The control connection's local address; 0.0.0.0 without a connection.
    kIpAddress LocalAddress() const;

    // Opens the event channel (nothing when open): listens on a local address and asks
    // the server to connect back to it.
    void StartEvent();
    // Asks the server to stop and closes the channel (nothing when not open). A refusal
    // leaves the channel as it is.
    void StopEvent();
    // Closes the local end of the event channel without asking the server, for a
    // disconnect that must complete when the server no longer answers.
    void CloseEventChannel();
    bool EventsStarted() const { return eventsStarted_; }
    // A copy of the latest event result (the caller disposes of it), or null.
    kResult GetEventResult();
    // When the latest event result is newer than the one numbered `*shown` (events are numbered
    // from 1 as they arrive; 0: none shown), calls `read` with it under the event lock, sets
    // `*shown` to its number and returns true. Nothing is copied: the result stays with the link
    // until a newer one replaces it, so `read` must not keep it, and must be short, since the
    // channel waits for the lock to hand over the next event.
    bool ReadLatestEvent(k64u* shown, const std::function<void(kResult)>& read);

private:
    struct Reply {
        ExchangeBound bound; // the whole reply moves within it
        k64u size = 0;
        k64s status = 0;
        std::vector<std::uint8_t> fields;
    };

    void RefreshDevices();
    // The bound a read or write of `reply`, or of a request, moves within: the connect's while it
    // runs, else the exchange's own.
    ExchangeBound& BoundOf(ExchangeBound& own) { return connectBound_ ? *connectBound_ : own; }
    void ThrowIfCancelled() const;
    // One exchange whose reply has `fieldSize` bytes of fields after the header.
    Reply Exchange(const char* where, k64u command, const wire::Writer& payload, k64u fieldSize,
        const void* tail = nullptr, k64u tailSize = 0);
    // Sends the request and reads the reply header; the caller holds exchangeMutex_.
    Reply SendAndReadHeader(
        const char* where, k64u command, const wire::Writer& payload, const void* tail, k64u tailSize);
    // A command is answered within the command time-out; a transfer (backup, restore) has the
    // transfer time-out and a lower minimum rate (ClientExchangeRates).
    k64s TimeoutOf(k64u command) const;
    ExchangeBound StartBound(k64u command) const;
    // The next `size` bytes of the reply, within its bound.
    void ReadExact(const char* where, Reply& reply, void* buffer, k64u size);
    [[noreturn]] void OutOfStep(const std::string& text);
    void CloseLink();
    void CheckFileName(const std::string& name) const;

    static kStatus OnEventData(void* context, kTcp tcp);
    // A peer other than the server tried the event channel: logged once per StartEvent.
    static void OnEventPeerRefused(void* context, kTcp tcp, kIpAddress peer);

    kIpAddress address_;
    Options options_;

    mutable std::mutex exchangeMutex_; // one exchange at a time on the control socket
    // Only while the constructor runs.
    ExchangeBound* connectBound_ = nullptr;
    CancelToken* cancel_ = nullptr;
    CancellableSocket control_;

    std::vector<k64u> deviceIds_;
    std::vector<DeviceInfo> stations_;
    std::vector<DeviceInfo> sensors_;
    k32u serverSerial_ = 0;
    k32u masterId_ = 0;
    bool singleSensor_ = false;

    // Event channel. The lock guards only the latest result, between the socket's
    // callback thread and the UI.
    ObjectHolder lock_;
    ObjectHolder eventSocket_;
    ObjectHolder eventSerializer_;
    std::atomic<kSerializer> callbackSerializer_ { kNULL };
    std::atomic<bool> eventRefusalLogged_ { false };
    // An oversize event refused: logged once per StartEvent.
    std::atomic<bool> oversizeLogged_ { false };
    bool eventsStarted_ = false;
    kResult latestEvent_ = kNULL;
    k64u latestEventNumber_ = 0; // guarded by lock_
};

#endif
