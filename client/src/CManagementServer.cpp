/*
 * Runs the client's side of the health link over two connections: a command socket opened by the
 * constructor, and a listening socket opened by Start, to which the server connects back with its
 * health results. Commands and downloads take turns under exchangeMutex_, and an exchange that
 * breaks off closes the command socket, which nothing here reopens. Results reach OnHealthData,
 * which parses and checks them, and then Keep, which stores the latest one per node under
 * bufferLock_. Only nodes named through SetNodes are stored, so without that call nothing is kept.
 */
#include "CManagementServer.h"

#include "CServer.h"
#include "CheckStatus.h"
#include "ClientExchangeRates.h"
#include "ExchangeBound.h"
#include "Utils.h"
#include "WireProtocol.h"
#include "safe_klock.h"

#include <corra/containers.h>
#include <corra/io.h>
#include <corra/net.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <corra/threads.h>
#include <corra/values.h>
#include <stdexcept>
#include <vector>

namespace {

// Files pass through a buffer of this size instead of being held whole: 5000 bytes go as pieces of
// 2048, 2048 and 904.
constexpr kSize kCopyPiece = 2048;
// The plain reply header and the payload length behind it, which Download reads in one go.
constexpr k64u kDownloadReplyHeader = wire::kReplyHeaderSize + wire::kLengthPrefix;

// A health result names its node in attribute 0 and carries its indicators as the first
// item: a kArray2 of signed 64-bit {id, instance, value} rows.
bool IsHealthResult(kResult result)
{
    // The counts come first because attribute 0 and item 0 are read by index, here and in Keep.
    if (kResult_AttrCount(result) < 1 || kResult_ItemCount(result) < 1)
        return false;
    kObject rows = kResult_Item(result, 0);
    return rows && kObject_Is(rows, kTYPE_ARRAY2) && kArray2_ItemType(rows) == kTYPE_64S
        && kArray2_Length(rows, 1) == 3;
}

} // namespace

CManagementServer::CManagementServer(kIpAddress address)
    : CManagementServer(address, Options {})
{
}

// Connects at once and throws if any step fails, so an object that exists did reach the server.
CManagementServer::CManagementServer(kIpAddress address, const Options& options)
    : address_(address)
    , options_(options)
{
    const char* where = "CManagementServer::CManagementServer";
    // An IPv4 address in dotted form needs at most 16 characters with its terminator.
    char text[20];
    CheckStatus(kIpAddress_ToText(address, text, sizeof(text)), where, __LINE__);
    CheckStatus(kTcp_Construct(socket_.HandlePtr()), where, __LINE__);
    // No callbacks: Command and Download read this socket themselves.
    CheckStatus(kTcp_SetCallbacks(socket_, nullptr, nullptr, nullptr), where, __LINE__);
    // Must be set before kTcp_Client, which makes the connection. A port of 0 in the options
    // selects the standard health port there.
    CheckStatus(kTcp_SetConnectTimeout(socket_, options_.connectTimeout_us), where, __LINE__);
    CheckStatus(kTcp_Client(socket_, this, 1, options_.port ? options_.port : wire::kHealthPort, text), where,
        __LINE__);
    CheckStatus(kTcp_SetReadTimeout(socket_, options_.commandTimeout_us), where, __LINE__);
    CheckStatus(kTcp_SetWriteTimeout(socket_, options_.commandTimeout_us), where, __LINE__);
    CheckStatus(kLock_Construct(bufferLock_.HandlePtr()), where, __LINE__);
}

HealthLinkFactory CManagementServer::Factory()
{
    return Factory(Options {});
}

// The options are captured by value, so the factory can outlive the caller's copy. With a null
// control link the node list stays empty, and results are dropped until SetNodes is called.
HealthLinkFactory CManagementServer::Factory(const Options& options)
{
    return [options](kIpAddress address, CServer* control) -> std::unique_ptr<IHealthLink> {
        auto link = std::make_unique<CManagementServer>(address, options);
        // Every listed device reports health, the master and devices of a type this client
        // does not know included.
        if (control)
            link->SetNodes(control->DeviceIds());
        return link;
    };
}

CManagementServer::~CManagementServer()
{
    // Stop throws when the link is broken or the server refuses, and an exception must not leave a
    // destructor.
    try {
        Stop();
    } catch (...) {
    }
    // A refused Stop leaves the channel open, so it is closed here in any case. That has to come
    // before the results are disposed of, because the channel's callback stores into them.
    CloseChannel();
    socket_.Reset();
    for (auto& [id, kept] : results_)
        kData_Dispose(kept.result);
    results_.clear();
}

// Opens the listening socket, tells the server its address and port and waits for the answer. A
// second call while the channel runs does nothing.
void CManagementServer::Start()
{
    if (started_)
        return;
    const char* where = "CManagementServer::Start";
    kIpAddress local {};
    {
        // The block ends before Command is called, since Command locks the same mutex, which is
        // not recursive.
        std::lock_guard<std::mutex> exchange(exchangeMutex_);
        if (!inStep_)
            CheckStatus(kERROR_STREAM, where, __LINE__);
        k32u ignored = 0;
        // On a machine with several network interfaces, the local end of the command connection is
        // the address at which the server can reach this client.
        CheckStatus(kTcp_Address(socket_, &local, &ignored), where, __LINE__);
    }

    ObjectHolder serializer;
    ObjectHolder socket;
    CheckStatus(kTcp_Construct(socket.HandlePtr()), where, __LINE__);
    CheckStatus(
        kTcp_SetCallbacks(socket, nullptr, &CManagementServer::OnHealthData, nullptr), where, __LINE__);
    // Only the server may connect back, and only to the address it is told.
    CheckStatus(kTcp_ServerAt(socket, this, &local, 0, &address_), where, __LINE__);
    kIpAddress bound {};
    k32u port = 0;
    // The socket was opened with port 0, which lets the system choose; the port actually bound is
    // read back to be sent to the server.
    CheckStatus(kTcp_Address(socket, &bound, &port), where, __LINE__);
    CheckStatus(kSerializer_Construct(serializer.HandlePtr(), socket), where, __LINE__);
    // A result larger than any health table is told from its header and read past
    // unallocated; the channel goes on with the results after it.
    CheckStatus(kSerializer_SetMaxObjectSize(serializer, limits::kMaxHealthResultSize), where, __LINE__);
    oversizeLogged_ = false;
    // Published before the start command goes out, because the server may connect back before its
    // reply has been read.
    callbackSerializer_ = serializer.Get();

    wire::Writer payload;
    payload.Ipv4(local.address).U64(port);
    k64s status = 0;
    try {
        status = Command(where, kHealthCmdStart, payload.Data().data(), payload.Size());
    } catch (...) {
        // The socket goes first because its callback uses the serializer, which the local holder
        // frees when the function is left.
        socket.Reset();
        callbackSerializer_ = kNULL;
        throw;
    }
    if (status != wire::kStatusOk) {
        socket.Reset();
        callbackSerializer_ = kNULL;
        throw std::runtime_error("Could not start health channel.");
    }
    // The members take over only after the server agreed, so a failed Start leaves no half-open
    // channel in them.
    channelSerializer_ = std::move(serializer);
    channelSocket_ = std::move(socket);
    started_ = true;
}

// A failed exchange closes the channel before the exception goes on. A refusal by the server
// throws too but leaves the channel open and started_ set, so Stop can be tried again.
void CManagementServer::Stop()
{
    if (!started_)
        return;
    k64s status = 0;
    try {
        status = Command("CManagementServer::Stop", kHealthCmdStop, nullptr, 0);
    } catch (...) {
        CloseChannel();
        throw;
    }
    if (status != wire::kStatusOk)
        throw std::runtime_error("Could not stop health channel.");
    CloseChannel();
}

// The socket is closed before the serializer that its callback reads through. Calling this with no
// channel open does no harm; the destructor relies on that.
void CManagementServer::CloseChannel()
{
    channelSocket_.Reset();
    callbackSerializer_ = kNULL;
    channelSerializer_.Reset();
    started_ = false;
}

// Sends one request and returns the status the server answered, which the caller has to check;
// failures of the link itself are thrown. A null payload goes with size 0.
k64s CManagementServer::Command(const char* where, k64u command, const void* payload, kSize payloadSize)
{
    // Held for the whole exchange, so that no other thread can read this request's reply.
    std::lock_guard<std::mutex> exchange(exchangeMutex_);
    if (!inStep_)
        CheckStatus(kERROR_STREAM, where, __LINE__);
    wire::Request request(command);
    request.Bytes(payload, payloadSize);
    const auto& frame = request.Frame();
    ExchangeBound sending(options_.commandTimeout_us, ClientMinRate(ClientLink::kHealth, command));
    CheckStatus(Write(sending, frame.data(), frame.size()), where, __LINE__);
    // A bound of its own, so the time spent sending is not taken from the time for the answer.
    ExchangeBound answer(options_.commandTimeout_us, ClientMinRate(ClientLink::kHealth, command));
    k8u bytes[wire::kReplyHeaderSize];
    CheckStatus(Read(answer, bytes, sizeof(bytes)), where, __LINE__);
    const wire::ReplyHeader reply = wire::ReadReplyHeader(bytes);
    // The reply must be a bare header and repeat the command's id. Anything else means that the
    // next bytes cannot be told apart, so the link is given up.
    if (reply.size != wire::kReplyHeaderSize || reply.id != command) {
        CloseLink();
        CheckStatus(kERROR_STREAM, where, __LINE__);
    }
    return reply.status;
}

kStatus CManagementServer::DownloadHealthLog(const char* path)
{
    return Download("CManagementServer::DownloadHealthLog", kHealthCmdDownloadHealthLog, path);
}

kStatus CManagementServer::DownloadDumps(const char* path)
{
    return Download("CManagementServer::DownloadDumps", kHealthCmdDownloadDumps, path);
}

// Reports link, file and server failures by status where Command throws: kERROR means the server
// refused, kERROR_STREAM a closed link or a reply that does not fit the request.
kStatus CManagementServer::Download(const char*, k64u command, const char* path)
{
    std::lock_guard<std::mutex> exchange(exchangeMutex_);
    if (!inStep_)
        return kERROR_STREAM;
    wire::Request request(command);
    const auto& frame = request.Frame();
    ExchangeBound sending(options_.commandTimeout_us, ClientMinRate(ClientLink::kHealth, command));
    kStatus status = Write(sending, frame.data(), frame.size());
    if (status <= 0)
        return status;
    // The server may take the time-out to gather the file, which then comes at the transfer rate.
    ExchangeBound answer(options_.commandTimeout_us, ClientMinRate(ClientLink::kHealth, command));
    k8u header[kDownloadReplyHeader];
    if ((status = Read(answer, header, sizeof(header))) <= 0)
        return status;
    wire::Reader reader(header, sizeof(header));
    const k64u size = reader.U64();
    const k64u id = reader.U64();
    const k64s replyStatus = static_cast<k64s>(reader.U64());
    const k64u length = reader.U64();
    // The size must agree with the length: 1000 payload bytes need a size of kDownloadReplyHeader
    // + 1000. The limit is tested before the sum, so an oversized length is rejected without being
    // added.
    if (id != command || length > options_.maxDownloadSize || size != kDownloadReplyHeader + length) {
        CloseLink();
        return kERROR_STREAM;
    }

    std::vector<k8u> piece(kCopyPiece);
    if (replyStatus != wire::kStatusOk) {
        // The payload of a refusal is read and dropped, so the next reply starts at its first byte
        // and the link stays usable.
        for (k64u left = length; left > 0;) {
            const kSize count = static_cast<kSize>(std::min<k64u>(left, kCopyPiece));
            if ((status = Read(answer, piece.data(), count)) <= 0)
                return status;
            left -= count;
        }
        return kERROR;
    }

    ObjectHolder file;
    // Opened only once the server has agreed, so a refused download leaves an existing file at
    // this path alone. If opening fails, the loop is skipped and the link closed below.
    status = kFile_Construct(file.HandlePtr(), path, kFILE_MODE_WRITE);
    for (k64u left = length; status > 0 && left > 0;) {
        const kSize count = static_cast<kSize>(std::min<k64u>(left, kCopyPiece));
        status = Read(answer, piece.data(), count);
        if (status > 0)
            status = kFile_Write(file, piece.data(), count);
        left -= count;
    }
    if (status <= 0)
        CloseLink(); // the rest of the payload is still on the wire
    return status;
}

// Any failure closes the link, since part of a frame may already have been sent.
kStatus CManagementServer::Write(ExchangeBound& bound, const void* data, kSize size)
{
    const kStatus status = bound.Write(socket_, data, size);
    if (status <= 0)
        CloseLink();
    return status;
}

kStatus CManagementServer::Read(ExchangeBound& bound, void* data, kSize size)
{
    const kStatus status = bound.Read(socket_, data, size);
    if (status <= 0)
        CloseLink();
    return status;
}

// Called with exchangeMutex_ held by Command or Download. It ends the command connection only; the
// health channel stays until CloseChannel.
void CManagementServer::CloseLink()
{
    // Whatever the server still sends belongs to an exchange given up: the connection goes,
    // and later exchanges fail at once instead of reading it.
    inStep_ = false;
    socket_.Reset();
}

// Replaces the list of nodes whose results may be kept and drops the stored results of nodes no
// longer on it.
void CManagementServer::SetNodes(const std::vector<k64u>& nodes)
{
    // Collected here and disposed of after the lock is released, so the receiving callback is not
    // held up by the clean-up.
    std::vector<kResult> dropped;
    {
        safe_klock guard(bufferLock_);
        nodes_.clear();
        for (k64u node : nodes)
            nodes_.insert(static_cast<k64s>(node));
        for (auto it = results_.begin(); it != results_.end();) {
            if (nodes_.count(it->first)) {
                ++it;
                continue;
            }
            dropped.push_back(it->second.result);
            // keptBytes_ must stay the sum of the stored sizes, because Keep works out the
            // remaining room from it.
            keptBytes_ -= it->second.size;
            it = results_.erase(it);
        }
    }
    for (kResult result : dropped)
        kData_Dispose(result);
}

// Must be paired with UnlockBuffer. A pointer from GetResult is good only between the two, as a
// newer result may replace and dispose of it.
void CManagementServer::LockBuffer()
{
    CheckStatus(kLock_Enter(bufferLock_), "CManagementServer::LockBuffer", __LINE__);
}

void CManagementServer::UnlockBuffer()
{
    CheckStatus(kLock_Exit(bufferLock_), "CManagementServer::UnlockBuffer", __LINE__);
}

// Takes no lock itself, so the caller must hold the buffer lock. Null means that no result is
// stored for this node.
kResult CManagementServer::GetResult(k32u id) const
{
    auto it = results_.find(static_cast<k64s>(id));
    return it == results_.end() ? kResult(kNULL) : it->second.result;
}

// Copies under the lock, so the result cannot be replaced halfway. The caller owns the copy, which
// is null when the node has no result.
kObject CManagementServer::CloneLatestResult(k32u id)
{
    safe_klock guard(bufferLock_);
    kResult result = GetResult(id);
    kObject copy = kNULL;
    if (result)
        CheckStatus(kData_Clone(&copy, result), "CManagementServer::CloneLatestResult", __LINE__);
    return copy;
}

// Counts the nodes with a stored result, not those listed through SetNodes.
size_t CManagementServer::NodeCount() const
{
    safe_klock guard(bufferLock_);
    return results_.size();
}

// The sum of the bytes read from the network for the stored results, not their size in memory.
k64u CManagementServer::KeptBytes() const
{
    safe_klock guard(bufferLock_);
    return keptBytes_;
}

// Receives one result from the health channel. Results that are dropped still return kOK; only a
// failed kResult_Create hands an error back.
kStatus CManagementServer::OnHealthData(void* context, kTcp socket)
{
    auto* self = static_cast<CManagementServer*>(context);
    // Loaded once, so the whole call works with one value; it is null while no channel is set up.
    kSerializer serializer = self->callbackSerializer_.load();
    if (!serializer)
        return kOK;
    kResult result = kNULL;
    kStatus status = kResult_Create(&result);
    if (status <= 0)
        return status;
    // Reset before parsing, so the count read afterwards is the size of this result alone.
    kTcp_ClearReadCount(socket);
    // Parsing waits for the network, so it runs outside the lock.
    if (kResult_Parse(result, serializer) <= 0) {
        kData_Dispose(result);
        // A stream out of step loses its peer and the serializer starts afresh, so the
        // server's next connection is read from its first byte.
        Utils::DropIfOutOfStep(serializer, socket, "Health channel", &self->oversizeLogged_);
        return kOK;
    }
    if (!IsHealthResult(result)) {
        kData_Dispose(result);
        return kOK;
    }
    self->Keep(result, kTcp_ReadCount(socket));
    return kOK;
}

// Takes ownership of the result and either stores it or disposes of it. At the end, replaced names
// what has to go: the new result if it was not kept, the earlier one if it was exchanged, or
// nothing for a node's first result.
void CManagementServer::Keep(kResult result, k64u size)
{
    const k64s id = kResult_Attr(result, 0);
    kResult replaced = result;
    try {
        safe_klock guard(bufferLock_);
        auto it = results_.find(id);
        // The node's old result does not count against its successor: with 1000 bytes kept, 300 of
        // them for this node, others is 700, and a new 400 brings the total to 1100. The
        // subtraction below cannot wrap, since the total never passes kMaxKeptBytes.
        const k64u others = keptBytes_ - (it != results_.end() ? it->second.size : 0);
        if (!nodes_.count(id) || size > kMaxKeptBytes - others) {
            // Not kept; the node's earlier result stays.
        } else if (it != results_.end()) {
            replaced = it->second.result;
            it->second = Kept { result, size };
            keptBytes_ = others + size;
        } else if (results_.size() < kMaxNodes) {
            results_.emplace(id, Kept { result, size });
            keptBytes_ = others + size;
            // Cleared only after emplace has succeeded; if that throws, replaced still names the
            // new result and it is disposed of below.
            replaced = kNULL;
        }
    } catch (const std::exception&) {
    }
    // Done outside the lock, so readers do not wait for the disposal.
    if (replaced)
        kData_Dispose(replaced);
}
