// The health link: the client's second connection to a server, TCP port 3191. Over it the
// client starts and stops the health channel, a connection back from the server on which
// every node reports its health indicators once per health period, and downloads the
// server's health log and crash dumps for the debug-data file.
//
// Threads and locks: Start and Stop run on the UI thread, the downloads on a worker while
// the UI waits in a modal dialog; one exchange at a time holds the exchange mutex. The
// channel's read callback runs on the socket's thread and parses outside the buffer lock;
// only the hand-over of a parsed result into the map is locked, and readers clone under it.
//
// Only the server may connect back, and only to the address the client announced. A result
// larger than the health table of the largest system is told from its header and read past
// without being allocated, and the results after it are read. Results are kept only for the
// nodes of the server's device list and only up to a total size, so a server cannot grow the
// store with new node ids or large results. A reply whose size or id does not fit its layout,
// a short read or a stall past the time-out closes the link as out of step (the connection is
// closed): later exchanges fail at once.
#ifndef TAVIN_CLIENT_CMANAGEMENTSERVER_H
#define TAVIN_CLIENT_CMANAGEMENTSERVER_H

#include "ResultLimits.h"
#include "ServerLinks.h"

#include <atomic>
#include <corra/ObjectHolder.h>
#include <corra/types.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class ExchangeBound;

class CManagementServer : public IHealthLink {
public:
    // Nodes whose latest result is kept; results of further nodes are dropped.
    static constexpr size_t kMaxNodes = limits::kMaxDevices;
    // Bytes, as they arrived on the wire, of all the results kept. A node's own table is a few
    // hundred bytes, a master's with rows for every node of the largest system about 200 KiB
    // (the largest a server may send just under 900 KiB): a result that would take the store
    // past this is dropped and the node's earlier one kept.
    static constexpr k64u kMaxKeptBytes = 16ull << 20;

    struct Options {
        k32u port = 0; // 0: the protocol's health port
        k64s connectTimeout_us = 5'000'000;
        // Silence allowed within an exchange, downloads included. A request, and then its reply,
        // must also move whole within this time plus the time its bytes take at a minimum rate
        // (ExchangeBound): the command rate for Start and Stop, the transfer rate for downloads.
        k64s commandTimeout_us = 10'000'000;
        // Largest health log or dump file a reply may announce.
        k64u maxDownloadSize = 64ull << 20;
    };

    // Connects to the server's health port; throws corra_exception when it cannot.
    explicit CManagementServer(kIpAddress address);
    CManagementServer(kIpAddress address, const Options& options);
    // Stops the channel (failures swallowed) and disposes of every kept result.
    ~CManagementServer() override;

    // Makes the link for the core object: the server's health port, or the options' port;
    // results are kept for the devices the control link lists.
    static HealthLinkFactory Factory();
    static HealthLinkFactory Factory(const Options& options);

    CManagementServer(const CManagementServer&) = delete;
    CManagementServer& operator=(const CManagementServer&) = delete;

    // Opens the health channel; nothing when it is open. Throws; a refusal is
    // std::runtime_error "Could not start health channel." and leaves it closed.
    void Start() override;
    // Closes it; nothing when it is not open. A refusal is std::runtime_error
    // "Could not stop health channel." and leaves the channel open; a failed exchange
    // closes it and throws.
    void Stop() override;
    bool IsStarted() const { return started_; }

    // The health log and the dumps into a new file at `path`: 1 on success, 0 when the
    // server refuses (nothing is written), else the failing platform status. Never throws.
    kStatus DownloadHealthLog(const char* path);
    kStatus DownloadDumps(const char* path);

    // The nodes whose results are kept (the server's devices); results of any other node are
    // dropped. None until it is called. A node no longer listed loses its kept result.
    void SetNodes(const std::vector<k64u>& nodes);

    // The buffer lock, around reads of GetResult.
    void LockBuffer();
    void UnlockBuffer();
    // The kept result of node `id`, borrowed, or null; only under the buffer lock.
    kResult GetResult(k32u id) const;
    kObject CloneLatestResult(k32u id) override;
    size_t NodeCount() const;
    // Bytes of the results kept, as they arrived.
    k64u KeptBytes() const;

    bool InStep() const { return inStep_; }

private:
    struct ReplyHeader {
        k64u size = 0;
        k64u id = 0;
        k64s status = 0;
    };

    // Sends a request and reads a reply with no fields after the status; throws.
    k64s Command(const char* where, k64u command, const void* payload, kSize payloadSize);
    kStatus Download(const char* where, k64u command, const char* path);
    // Within the exchange's bound; a failure closes the link.
    kStatus Write(ExchangeBound& bound, const void* data, kSize size);
    kStatus Read(ExchangeBound& bound, void* data, kSize size);
    // Out of step: closes the health connection. The caller holds the exchange mutex.
    void CloseLink();
    void CloseChannel();
    static kStatus OnHealthData(void* context, kTcp tcp);
    // Takes `result` into the store, or disposes of it when its node or size is not kept.
    void Keep(kResult result, k64u size);

    kIpAddress address_;
    Options options_;

    std::mutex exchangeMutex_; // one exchange at a time on the health socket
    ObjectHolder socket_;
    std::atomic<bool> inStep_ { true };

    struct Kept {
        kResult result = kNULL; // owned
        k64u size = 0; // as it arrived
    };
    ObjectHolder bufferLock_;
    std::map<k64s, Kept> results_; // guarded by the buffer lock
    k64u keptBytes_ = 0; // guarded by the buffer lock
    std::set<k64s> nodes_; // guarded by the buffer lock

    // Declared so that the channel socket, whose callback uses the serializer, goes first.
    ObjectHolder channelSerializer_;
    ObjectHolder channelSocket_;
    std::atomic<kSerializer> callbackSerializer_ { kNULL };
    // An oversize result refused: logged once per Start.
    std::atomic<bool> oversizeLogged_ { false };
    bool started_ = false;
};

#endif
