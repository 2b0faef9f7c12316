/*
 * Runs firmware upgrades over one TCP connection: Upgrade sends a package from a thread of its
 * own, and GetUpgradeProgress and GetLog then run short request-and-reply exchanges on the
 * caller's thread. All of them share one socket, so the two queries refuse to run while
 * transferring_ is set, and a new upgrade first joins the previous thread. A failed read or write,
 * or a reply that does not fit its layout, clears inStep_; nothing sets it again, so a link that
 * lost its place in the stream needs replacing. An abort and the end of a transfer settle their
 * race through abortable_ and aborted_ under one mutex.
 */
#include "CUpgradeServer.h"

#include "CheckStatus.h"
#include "ClientExchangeRates.h"
#include "DebugLog.h"
#include "ExchangeBound.h"
#include "WireProtocol.h"

#include <algorithm>
#include <climits>
#include <corra/io.h>
#include <corra/net.h>
#include <corra/threads.h>
#include <corra/values.h>
#include <cstring>
#include <memory>
#include <vector>

namespace {

enum UpgradeCommand : k64u {
    kCmdUpgrade = kUpgradeCmdUpgrade,
    kCmdGetUpgradeProgress = kUpgradeCmdGetUpgradeProgress,
    kCmdGetLog = kUpgradeCmdGetLog,
};

constexpr k64u kReplyHeaderSize = wire::kReplyHeaderSize; // size, id, status
// With a 24-byte header of three 8-byte words, a progress reply is exactly 40 bytes, and a log
// reply is 32 bytes plus its text.
constexpr k64u kProgressReplySize = kReplyHeaderSize + 16; // result, percent
constexpr k64u kLogReplyHeaderSize = kReplyHeaderSize + 8; // n, then the text
constexpr k64u kFailedResult = ~k64u(0);
// This is also the step of the progress reports, since SendFile reports once for each piece.
constexpr kSize kPieceSize = 65536;

} // namespace

// What the transfer thread works on. The link and the handler are borrowed and must live until the
// handler has been told the outcome; the file belongs to the context.
struct CUpgradeServer::TransferContext {
    CUpgradeServer* link = nullptr;
    ObjectHolder file;
    IServerUpgradeHandler* handler = nullptr;
};

CUpgradeServer::CUpgradeServer(kIpAddress address)
    : CUpgradeServer(address, Options {})
{
}

CUpgradeServer::CUpgradeServer(kIpAddress address, const Options& options)
    : options_(options)
{
    const char* where = "CUpgradeServer::CUpgradeServer";
    char text[20];
    CheckStatus(kIpAddress_ToText(address, text, sizeof(text)), where, __LINE__);
    CheckStatus(kTcp_Construct(socket_.HandlePtr()), where, __LINE__);
    CheckStatus(kTcp_SetCallbacks(socket_, nullptr, nullptr, nullptr), where, __LINE__);
    CheckStatus(kTcp_SetConnectTimeout(socket_, options_.connectTimeout_us), where, __LINE__);
    CheckStatus(kTcp_Client(socket_, this, 1, options_.port, text), where, __LINE__);
}

UpgradeLinkFactory CUpgradeServer::Factory()
{
    return Factory(Options {});
}

UpgradeLinkFactory CUpgradeServer::Factory(const Options& options)
{
    // The options are captured by value, so the factory may outlive the object it was made from.
    return [options](kIpAddress address, CServer*) -> std::unique_ptr<IUpgradeLink> {
        return std::make_unique<CUpgradeServer>(address, options);
    };
}

CUpgradeServer::~CUpgradeServer()
{
    // The thread uses the socket and the mutex, so it must end before the members are destroyed.
    // This waits without aborting; call AbortTransfer first for a quick end.
    JoinTransfer();
}

// Resetting the holder makes a second join do nothing. The exit code is ignored because the
// outcome travels through the handler. Never reach this from a handler callback: the transfer
// thread would wait for itself.
void CUpgradeServer::JoinTransfer()
{
    if (thread_.IsValid()) {
        kStatus exitCode = kOK;
        kThread_Join(thread_, kINFINITE, &exitCode);
        thread_.Reset();
    }
}

void CUpgradeServer::WaitForTransfer()
{
    JoinTransfer();
}

void CUpgradeServer::Upgrade(const std::string& path, IServerUpgradeHandler* handler)
{
    const char* where = "CUpgradeServer::Upgrade";
    if (path.empty() || !handler)
        CheckStatus(kERROR_PARAMETER, where, __LINE__);
    auto context = std::make_unique<TransferContext>();
    context->link = this;
    context->handler = handler;
    // The file is opened on the caller's thread and before the join, so a bad path raises here and
    // leaves a running transfer undisturbed.
    CheckStatus(kFile_Create(context->file.HandlePtr()), where, __LINE__);
    CheckStatus(kFile_Init(context->file, path.c_str(), kFILE_MODE_READ), where, __LINE__);

    // One transfer at a time: a new one waits for the previous thread.
    JoinTransfer();
    CheckStatus(kThread_Create(thread_.HandlePtr()), where, __LINE__);
    transferring_ = true;
    // The window must open before the thread starts. Opened afterwards, it could undo the
    // EndAbortWindow of a transfer that had already finished.
    AllowAbort();
    const kStatus started = kThread_Init(thread_, &CUpgradeServer::TransferThreadProc, context.get(), 0);
    if (started <= 0) {
        EndAbortWindow();
        transferring_ = false;
        thread_.Reset();
        CheckStatus(started, where, __LINE__);
    }
    context.release(); // the thread owns it now
}

kStatus CUpgradeServer::TransferThreadProc(void* context)
{
    std::unique_ptr<TransferContext> owned(static_cast<TransferContext*>(context));
    owned->link->Transfer(*owned);
    return kOK;
}

void CUpgradeServer::Transfer(TransferContext& context)
{
    const char* where = "CUpgradeServer::TransferThreadProc";
    bool accepted = false;
    try {
        // Checked on the thread, so a link already out of step ends in UploadFailed and not in an
        // exception from Upgrade.
        RequireInStep(where, __LINE__);
        SetTimeouts(options_.stallTimeout_us);
        const k64u length = kFile_Length(context.file);
        wire::Request header(kCmdUpgrade, length);
        header.U64(length);
        const auto& frame = header.Frame();
        // One bound spans the header, all pieces of the package and the wait for delivery.
        ExchangeBound sending(options_.stallTimeout_us, ClientMinRate(ClientLink::kUpgrade, kCmdUpgrade));
        Write(sending, where, __LINE__, frame.data(), frame.size());

        SendFile(context, sending, length);
        // The package is out once the server has it all, not once the send buffer took it.
        const kStatus delivered = sending.WaitDelivered(socket_);
        if (delivered <= 0)
            OutOfStep(where, __LINE__, delivered);

        // The server may apply the package before it answers: the stall time-out, not less.
        ExchangeBound answer(options_.stallTimeout_us, ClientMinRate(ClientLink::kUpgrade, kCmdUpgrade));
        k8u bytes[kReplyHeaderSize];
        Read(answer, where, __LINE__, bytes, sizeof(bytes));
        const wire::ReplyHeader reply = wire::ReadReplyHeader(bytes);
        // The first test keeps the unsigned subtraction from wrapping: a size of 10 less 24 would
        // otherwise become a huge number.
        if (reply.size < kReplyHeaderSize || reply.size - kReplyHeaderSize > options_.maxReplyPadding
            || reply.id != kCmdUpgrade)
            OutOfStep(where, __LINE__, kERROR_STREAM);
        // Whatever follows the status is read and dropped.
        k8u padding[4096];
        // Draining leaves the stream at the start of the next reply, even when the package was
        // refused. For example, 10000 bytes are read as 4096, 4096 and 1808.
        for (k64u left = reply.size - kReplyHeaderSize; left > 0;) {
            const kSize piece = static_cast<kSize>(std::min<k64u>(left, sizeof(padding)));
            Read(answer, where, __LINE__, padding, piece);
            left -= piece;
        }
        accepted = reply.status == wire::kStatusOk;
    } catch (const std::exception& e) {
        DebugMessage("Upgrade start failed - %s", e.what());
    }
    // From here an abort leaves the link alone. One that came first has shut the connection down,
    // even if the answer had arrived whole: the link can no longer follow the upgrade.
    if (EndAbortWindow() && accepted) {
        DebugMessage("Upgrade start failed - aborted as the server accepted the package");
        accepted = false;
    }
    context.file.Reset();
    // Cleared before the report, because the handler's side may start polling at once and
    // RequireIdle would answer busy.
    transferring_ = false;
    if (accepted)
        context.handler->UploadSucceeded();
    else
        context.handler->UploadFailed();
}

void CUpgradeServer::SendFile(TransferContext& context, ExchangeBound& bound, k64u length)
{
    const char* where = "CUpgradeServer::SendFile";
    std::vector<k8u> buffer(kPieceSize);
    k64u sent = 0;
    while (sent < length) {
        const kSize piece = static_cast<kSize>(std::min<k64u>(length - sent, kPieceSize));
        CheckStatus(kFile_Read(context.file, buffer.data(), piece), where, __LINE__);
        Write(bound, where, __LINE__, buffer.data(), piece);
        sent += piece;
        // The product is taken in 128 bits so that it cannot overflow, and the division rounds
        // down. A package of 150000 bytes reports 43, 87 and 100; an empty one skips the loop, so
        // it reports nothing and never divides by zero.
        const auto percent = static_cast<unsigned __int128>(sent) * 100 / length;
        context.handler->UploadProgress(static_cast<int>(percent));
    }
}

bool CUpgradeServer::AbortTransfer()
{
    std::lock_guard<std::mutex> guard(abortMutex_);
    if (!abortable_)
        return false;
    // The transfer's bound allows a slow reader a minute and more; a shutdown wakes the
    // thread's blocked write or read at once. The socket stays until the link goes, so the
    // thread never uses a closed one.
    abortable_ = false;
    // Set before the shutdown and under the lock, so the transfer finds it in EndAbortWindow
    // however soon its blocked call returns. A second abort finds abortable_ cleared and returns
    // false.
    aborted_ = true;
    inStep_ = false;
    kTcp_Shutdown(socket_);
    return true;
}

// Clears the previous outcome but not the out-of-step state: after an abort, another Upgrade on
// the same link reports failure.
void CUpgradeServer::AllowAbort()
{
    std::lock_guard<std::mutex> guard(abortMutex_);
    abortable_ = true;
    aborted_ = false;
}

bool CUpgradeServer::EndAbortWindow()
{
    std::lock_guard<std::mutex> guard(abortMutex_);
    abortable_ = false;
    return aborted_;
}

// The outputs are written only after the reply has passed its checks, so an exception leaves them
// untouched. The percentage is capped at INT_MAX to fit the int, not at 100.
void CUpgradeServer::GetUpgradeProgress(int* percent, int* ok)
{
    const char* where = "CUpgradeServer::GetUpgradeProgress";
    RequireIdle(where, __LINE__);
    // Each exchange sets its own time-outs, since a transfer leaves its longer ones on the socket.
    SetTimeouts(options_.commandTimeout_us);
    Send(where, __LINE__, kCmdGetUpgradeProgress);
    ExchangeBound answer(
        options_.commandTimeout_us, ClientMinRate(ClientLink::kUpgrade, kCmdGetUpgradeProgress));
    k8u bytes[kProgressReplySize];
    Read(answer, where, __LINE__, bytes, sizeof(bytes));
    wire::Reader reply(bytes, sizeof(bytes));
    if (reply.U64() != kProgressReplySize || reply.U64() != kCmdGetUpgradeProgress)
        OutOfStep(where, __LINE__, kERROR_STREAM);
    reply.Skip(8); // the status word is not examined: the result word tells failure
    *ok = reply.U64() == kFailedResult ? 0 : 1;
    *percent = static_cast<int>(std::min<k64u>(reply.U64(), INT_MAX));
}

void CUpgradeServer::GetLog(std::string& text)
{
    const char* where = "CUpgradeServer::GetLog";
    RequireIdle(where, __LINE__);
    SetTimeouts(options_.commandTimeout_us);
    Send(where, __LINE__, kCmdGetLog);
    ExchangeBound answer(options_.commandTimeout_us, ClientMinRate(ClientLink::kUpgrade, kCmdGetLog));
    k8u bytes[kLogReplyHeaderSize];
    Read(answer, where, __LINE__, bytes, sizeof(bytes));
    wire::Reader reply(bytes, sizeof(bytes));
    const k64u size = reply.U64();
    const k64u id = reply.U64();
    const k64s status = static_cast<k64s>(reply.U64());
    const k64u length = reply.U64();
    // The length is limited before it is added or allocated, so the sum cannot wrap and a reply
    // cannot demand unbounded memory. A 100-byte log must announce a size of 132.
    if (id != kCmdGetLog || length > options_.maxLogSize || size != kLogReplyHeaderSize + length)
        OutOfStep(where, __LINE__, kERROR_STREAM);
    std::string log(static_cast<size_t>(length), '\0');
    if (length > 0)
        Read(answer, where, __LINE__, log.data(), static_cast<kSize>(length));
    // The text has been read even when the status is a refusal, which keeps the link in step for
    // the next request.
    text = status == wire::kStatusOk ? std::move(log) : std::string("<Failed to get log>");
}

void CUpgradeServer::Send(const char* where, unsigned line, k64u command)
{
    wire::Request request(command);
    const auto& frame = request.Frame();
    ExchangeBound sending(options_.commandTimeout_us, ClientMinRate(ClientLink::kUpgrade, command));
    Write(sending, where, line, frame.data(), frame.size());
}

void CUpgradeServer::Write(
    ExchangeBound& bound, const char* where, unsigned line, const void* data, kSize size)
{
    const kStatus status = bound.Write(socket_, data, size);
    if (status <= 0)
        OutOfStep(where, line, status);
}

void CUpgradeServer::Read(ExchangeBound& bound, const char* where, unsigned line, void* data, kSize size)
{
    const kStatus status = bound.Read(socket_, data, size);
    if (status <= 0)
        OutOfStep(where, line, status);
}

void CUpgradeServer::SetTimeouts(k64s timeout_us)
{
    kTcp_SetReadTimeout(socket_, timeout_us);
    kTcp_SetWriteTimeout(socket_, timeout_us);
}

// Only the flag changes here; the socket stays open until the link goes. A positive status would
// not raise, so it is replaced by kERROR_STREAM. The final throw upholds the noreturn promise,
// which callers rely on to stop after a bad reply.
void CUpgradeServer::OutOfStep(const char* where, unsigned line, kStatus status)
{
    inStep_ = false;
    CheckStatus(status > 0 ? kERROR_STREAM : status, where, line);
    throw corra_exception(where, kERROR_STREAM); // not reached: CheckStatus raised
}

void CUpgradeServer::RequireInStep(const char* where, unsigned line)
{
    if (!inStep_)
        CheckStatus(kERROR_STREAM, where, line);
}

// Being busy is tested first and does not put the link out of step, so the same query can be
// repeated once the transfer has ended.
void CUpgradeServer::RequireIdle(const char* where, unsigned line)
{
    // The transfer thread owns the socket until it has reported.
    if (transferring_)
        CheckStatus(kERROR_BUSY, where, line);
    RequireInStep(where, line);
}
