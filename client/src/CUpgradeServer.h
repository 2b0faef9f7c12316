// The upgrade link: the client's third connection to a server, TCP port 3192. It sends a
// firmware upgrade package on a transfer thread of its own, which reports to an
// IServerUpgradeHandler, and afterwards asks how far the server has got applying it and
// fetches the server's upgrade log. The package's bytes go out unchanged.
//
// Requests are (u64 size, u64 id, fields); replies (u64 size, u64 id, u64 status, fields).
// A reply whose size or id does not fit its layout, a short read or a stall past the
// time-out closes the link as out of step: later exchanges fail at once.
#ifndef TAVIN_CLIENT_CUPGRADESERVER_H
#define TAVIN_CLIENT_CUPGRADESERVER_H

#include "ServerLinks.h"

#include <atomic>
#include <corra/ObjectHolder.h>
#include <corra/types.h>
#include <mutex>
#include <string>

// Reports of an upload; all are called on the upgrade link's transfer thread.
class IServerUpgradeHandler {
public:
    virtual ~IServerUpgradeHandler() = default;
    // The package was sent and the server accepted it.
    virtual void UploadSucceeded() = 0;
    virtual void UploadFailed() = 0;
    // Share of the package sent so far, 0 to 100.
    virtual void UploadProgress(int percent) = 0;
};

class ExchangeBound;

class CUpgradeServer : public IUpgradeLink {
public:
    static constexpr k32u kUpgradePort = 3192;

    struct Options {
        k32u port = kUpgradePort;
        k64s connectTimeout_us = 5'000'000;
        // Silence allowed within a progress or log exchange. A request, and then its reply,
        // must also move whole within this time plus the time its bytes take at the command
        // rate (ExchangeBound).
        k64s commandTimeout_us = 10'000'000;
        // Longest stall while the package goes out and the server answers it. The package, and
        // then the answer, must also move within this time plus the time their bytes take at
        // the transfer rate: a steady slow reader is never cut off, a trickle is.
        k64s stallTimeout_us = 60'000'000;
        // Bounds of what replies may announce.
        k64u maxReplyPadding = 1ull << 20;
        k64u maxLogSize = 64ull << 20;
    };

    // Connects to the server; throws corra_exception when it cannot.
    explicit CUpgradeServer(kIpAddress address);
    CUpgradeServer(kIpAddress address, const Options& options);
    // Waits for a running transfer, then closes the connection.
    ~CUpgradeServer() override;

    // Makes the link for the core object: the server's upgrade port, or the options' port.
    static UpgradeLinkFactory Factory();
    static UpgradeLinkFactory Factory(const Options& options);

    CUpgradeServer(const CUpgradeServer&) = delete;
    CUpgradeServer& operator=(const CUpgradeServer&) = delete;

    // Opens the package and sends it on the transfer thread, which reports to `handler`;
    // returns at once. Throws when the file cannot be opened or the thread not started.
    void Upgrade(const std::string& path, IServerUpgradeHandler* handler);
    // The server's progress in percent, and ok = 0 when it reports that the upgrade failed.
    // Throws corra_exception on a failed exchange or while a transfer runs.
    void GetUpgradeProgress(int* percent, int* ok);
    // The server's upgrade log, or "<Failed to get log>" when it refuses. Throws as above.
    void GetLog(std::string& text);

    // Ends a transfer under way within moments, from any thread: the connection is shut down,
    // so the transfer thread's write or read fails and it reports UploadFailed, and the link is
    // out of step from then on. True when it did so. False when no transfer is under way or the
    // server's answer has been read: the link is left as it is, so an accepted package's progress
    // can still be polled whether or not its report has reached the handler's window.
    bool AbortTransfer();

    bool IsTransferring() const { return transferring_; }
    // Waits until the transfer thread, if any, has ended.
    void WaitForTransfer();
    bool InStep() const { return inStep_; }

private:
    struct TransferContext;
    static kStatus TransferThreadProc(void* context);
    void Transfer(TransferContext& context);
    void SendFile(TransferContext& context, ExchangeBound& bound, k64u length);
    void JoinTransfer();
    // Lets AbortTransfer end the transfer about to start.
    void AllowAbort();
    // From now on AbortTransfer leaves the link alone; true when it ended the transfer first.
    bool EndAbortWindow();

    // A request without fields.
    void Send(const char* where, unsigned line, k64u command);
    // Within the exchange's bound; a failure leaves the link out of step and raises.
    void Write(ExchangeBound& bound, const char* where, unsigned line, const void* data, kSize size);
    void Read(ExchangeBound& bound, const char* where, unsigned line, void* data, kSize size);
    void SetTimeouts(k64s timeout_us);
    // Closes the link as out of step and raises `status` as coming from `where`.
    [[noreturn]] void OutOfStep(const char* where, unsigned line, kStatus status);
    void RequireInStep(const char* where, unsigned line);
    void RequireIdle(const char* where, unsigned line);

    Options options_;
    ObjectHolder socket_;
    ObjectHolder thread_;
    std::atomic<bool> transferring_ { false };
    std::atomic<bool> inStep_ { true };
    // Whether an abort may still end the transfer, and whether one did: the abort and the
    // transfer's end decide under this lock, so exactly one of them settles the outcome.
    std::mutex abortMutex_;
    bool abortable_ = false;
    bool aborted_ = false;
};

#endif
