/*
 * Runs the client's commands as request and reply pairs on one control socket, and takes in event
 * results on a second socket that the server connects to. A command packs its arguments with
 * wire::Writer and goes through Exchange, or straight through SendAndReadHeader when the reply's
 * length is known only from its first field; a status other than success then becomes a
 * server_exception. exchangeMutex_ is held for a whole exchange, while lock_ covers the latest
 * event result, which the socket's callback thread swaps in and readers clone or view. The device
 * lists are filled once, while the constructor runs.
 */
#include "CServer.h"

#include "CheckStatus.h"
#include "ClientExchangeRates.h"
#include "LogMessages.h"
#include "Utils.h"
#include "WireProtocol.h"
#include "safe_klock.h"

#include <algorithm>
#include <cinttypes>
#include <corra/io.h>
#include <corra/net.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <corra/threads.h>
#include <corra/values.h>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

using wire::kFileNameField;
using wire::kModelField;
using wire::kNameField;
using wire::kReplyHeaderSize;
constexpr size_t kTransferChunk = 64 * 1024;

// The sensor network, where the event channel prefers to listen.
constexpr k32u kSensorNetwork = 0x5A000000; // 90.0.0.0
constexpr k32u kSensorNetworkMask = 0xFF000000;

using Bytes = std::vector<std::uint8_t>;

// The caller must have 8 readable bytes at the pointer; the byte order is left to wire::Reader, so
// that it is decided in one place.
k64u Get64(const std::uint8_t* bytes)
{
    return wire::Reader(bytes, 8).U64();
}

std::string Hex(k64u value)
{
    // The longest text is "0x", 16 digits and the NUL, 19 characters, so 32 are enough.
    char text[32];
    std::snprintf(text, sizeof(text), "0x%" PRIx64, value);
    return text;
}

void RequireSuccess(k64s status)
{
    if (status != wire::kStatusOk)
        throw server_exception(status);
}

} // namespace

// The message is built here and stored, because what() is noexcept and hands out a pointer that
// must live as long as the exception.
server_exception::server_exception(k64s status)
    : status_(status)
    , text_("The server refused the command (status " + std::to_string(status) + ")")
{
}

CServer::CServer(kIpAddress address)
    : CServer(address, Options {})
{
}

CServer::CServer(kIpAddress address, const Options& options)
    : CServer(address, options, nullptr, nullptr)
{
}

CServer::CServer(kIpAddress address, const Options& options, ExchangeBound* connectBound, CancelToken* cancel)
    : address_(address)
    , options_(options)
    , cancel_(cancel)
{
    const char* where = "CServer::CServer";
    // Used when the caller brings no bound of its own. connectBound_ then points at this local, so
    // it must be cleared before the constructor returns.
    ExchangeBound own(options_.commandTimeout_us, ClientMinRate(ClientLink::kControl, kCmdListDevices));
    connectBound_ = connectBound ? connectBound : &own;
    char text[64];
    CheckStatus(kIpAddress_ToText(address, text, sizeof(text)), where, __LINE__);
    // Until the connect ends, a Cancel shuts the socket down; the socket's owner detaches the
    // cancel before the socket goes, whether the link closes itself as out of step or throws.
    CheckStatus(control_.Construct(cancel_), where, __LINE__);
    // Catches a cancel that came before the socket existed, before any time is spent on
    // connecting.
    ThrowIfCancelled();
    CheckStatus(kTcp_SetCallbacks(control_, nullptr, nullptr, nullptr), where, __LINE__);
    const k64s left_us = connectBound_->TimeLeft_us();
    if (left_us <= 0)
        CheckStatus(kERROR_TIMEOUT, where, __LINE__);
    // The connect gets the shorter of its own limit and what is left of the whole bound: with a 5
    // s limit and 3 s left it gets 3 s. A negative limit means all the time left.
    const k64s connect_us
        = options_.connectTimeout_us < 0 ? left_us : std::min(options_.connectTimeout_us, left_us);
    CheckStatus(kTcp_SetConnectTimeout(control_, connect_us), where, __LINE__);
    CheckStatus(kTcp_Client(control_, this, 1, options_.port, text), where, __LINE__);
    CheckStatus(kLock_Construct(lock_.HandlePtr()), where, __LINE__);
    // Needs the connected socket, and runs while connectBound_ and cancel_ are still set, so that
    // all its device queries share the one bound and can be cancelled.
    RefreshDevices();
    // From here on the link outlives the caller's bound and token, so nothing may refer to them
    // any more; each later exchange gets a bound of its own.
    control_.DetachCancel();
    connectBound_ = nullptr;
    cancel_ = nullptr;
}

void CServer::ThrowIfCancelled() const
{
    if (cancel_ && cancel_->IsCancelled())
        throw link_exception("The connect was cancelled");
}

CServer::~CServer()
{
    // The event socket goes first: destroying it waits for its callback thread, which
    // may be parsing through the serializer or swapping the latest result.
    CloseEventChannel();
    // No callback can replace the result now that the event socket is gone, so it is disposed of
    // without taking the lock, and the lock itself can go after it.
    kData_Dispose(latestEvent_);
    latestEvent_ = kNULL;
    lock_.Reset();
    control_.Reset();
}

bool CServer::IsConnected() const
{
    // Waits for a running exchange to end, so during a long backup or restore this call blocks as
    // long as the transfer does.
    std::lock_guard lock(exchangeMutex_);
    return control_.IsValid();
}

// ---- Framing -----------------------------------------------------------------------------

void CServer::CloseLink()
{
    // Takes no lock: the callers are inside an exchange and already hold exchangeMutex_, which a
    // thread cannot take twice.
    control_.Reset();
}

void CServer::OutOfStep(const std::string& text)
{
    // Closed before the throw, so that the next command stops at the validity check in
    // SendAndReadHeader even if the caller swallows this exception.
    CloseLink();
    throw link_exception("Control link out of step: " + text);
}

void CServer::ReadExact(const char* where, Reply& reply, void* buffer, k64u size)
{
    // Commands without reply fields and empty files come here with size 0, possibly with a null
    // buffer.
    if (size == 0)
        return;
    try {
        CheckStatus(BoundOf(reply.bound).Read(control_, buffer, size), where, __LINE__);
    } catch (const corra_exception&) {
        CloseLink();
        throw;
    }
}

k64s CServer::TimeoutOf(k64u command) const
{
    return IsClientTransfer(ClientLink::kControl, command) ? options_.transferTimeout_us
                                                           : options_.commandTimeout_us;
}

ExchangeBound CServer::StartBound(k64u command) const
{
    return ExchangeBound(TimeoutOf(command), ClientMinRate(ClientLink::kControl, command));
}

CServer::Reply CServer::SendAndReadHeader(
    const char* where, k64u command, const wire::Writer& payload, const void* tail, k64u tailSize)
{
    // Checked under the caller's lock, so the socket cannot be closed by another exchange between
    // this test and its use.
    if (!control_.IsValid())
        throw link_exception("The control link is closed");
    const k64s timeout = TimeoutOf(command);
    // The request is told the tail's size up front, but the tail is written separately from the
    // caller's memory, which saves copying a large upload into the frame.
    wire::Request request(command, tailSize);
    request.Bytes(payload.Data().data(), payload.Size());
    const Bytes& frame = request.Frame();
    std::uint8_t header[kReplyHeaderSize];
    Reply reply { StartBound(command), 0, 0, {} };
    try {
        CheckStatus(kTcp_SetReadTimeout(control_, timeout), where, __LINE__);
        CheckStatus(kTcp_SetWriteTimeout(control_, timeout), where, __LINE__);
        // While connecting, BoundOf picks the connect's bound in place of this one, so sending and
        // receiving draw on the same allowance; afterwards each direction has its own.
        ExchangeBound ownSending = StartBound(command);
        ExchangeBound& sending = BoundOf(ownSending);
        CheckStatus(sending.Write(control_, frame.data(), frame.size()), where, __LINE__);
        if (tail && tailSize > 0) {
            CheckStatus(sending.Write(control_, tail, tailSize), where, __LINE__);
            // An upload ends once the server has it, not once the send buffer took it.
            CheckStatus(sending.WaitDelivered(control_), where, __LINE__);
        }
        // The reply's bound starts once the request is out: a long request does not shorten it.
        reply.bound = StartBound(command);
        CheckStatus(BoundOf(reply.bound).Read(control_, header, sizeof(header)), where, __LINE__);
    } catch (const corra_exception&) {
        // A request or reply cut short leaves no way to find the next reply's start.
        CloseLink();
        throw;
    }
    const wire::ReplyHeader read = wire::ReadReplyHeader(header);
    reply.size = read.size;
    reply.status = read.status;
    const k64u id = read.id;
    // The reply repeats the command's id. Another id means these bytes belong to something else,
    // and nothing after them can be trusted to start at a reply.
    if (id != command)
        OutOfStep(std::string(where) + ": reply to command " + Hex(command) + " carries the id " + Hex(id));
    // The announced size counts the header itself, so a smaller one cannot be true.
    if (reply.size < kReplyHeaderSize)
        OutOfStep(std::string(where) + ": reply size " + std::to_string(reply.size));
    return reply;
}

CServer::Reply CServer::Exchange(const char* where, k64u command, const wire::Writer& payload, k64u fieldSize,
    const void* tail, k64u tailSize)
{
    // Held until the fields are read as well, since another thread's request in between would take
    // this reply's remaining bytes for its own.
    std::lock_guard lock(exchangeMutex_);
    Reply reply = SendAndReadHeader(where, command, payload, tail, tailSize);
    // A server that refuses a request outright answers with the bare header.
    if (reply.size == kReplyHeaderSize && reply.status != wire::kStatusOk)
        return reply;
    // The size must match exactly, not just suffice: surplus bytes would stay in the socket and be
    // read as the next reply's header.
    if (reply.size != kReplyHeaderSize + fieldSize)
        OutOfStep(std::string(where) + ": reply size " + std::to_string(reply.size) + ", expected "
            + std::to_string(kReplyHeaderSize + fieldSize));
    reply.fields.resize(fieldSize);
    ReadExact(where, reply, reply.fields.data(), fieldSize);
    return reply;
}

// ---- Devices -----------------------------------------------------------------------------

void CServer::RefreshDevices()
{
    // The lists are appended to below, so they must start empty.
    singleSensor_ = false;
    masterId_ = 0;
    deviceIds_.clear();
    stations_.clear();
    sensors_.clear();

    // The ids are collected in a block of their own so that exchangeMutex_ is released at its end;
    // the device queries below lock it again through Exchange and would otherwise deadlock.
    std::vector<k64u> ids;
    {
        const char* where = "CServer::RefreshDevices";
        std::lock_guard lock(exchangeMutex_);
        Reply reply = SendAndReadHeader(where, kCmdListDevices, {}, nullptr, 0);
        if (reply.size == kReplyHeaderSize && reply.status != wire::kStatusOk)
            throw server_exception(reply.status);
        std::uint8_t count[8];
        if (reply.size < kReplyHeaderSize + 8)
            OutOfStep(std::string(where) + ": reply size " + std::to_string(reply.size));
        ReadExact(where, reply, count, sizeof(count));
        const k64u n = Get64(count);
        // Tested before the size comparison because 8 * n can wrap: n = 2^61 would make it 0, and
        // a reply holding just the count would seem to fit. It also bounds the allocation below.
        if (n > options_.maxDeviceCount)
            OutOfStep(std::string(where) + ": " + std::to_string(n) + " devices announced");
        // The count word and one word per device follow the header: 3 devices make the header size
        // plus 8 + 24 bytes.
        if (reply.size != kReplyHeaderSize + 8 + 8 * n)
            OutOfStep(std::string(where) + ": reply size " + std::to_string(reply.size) + " for "
                + std::to_string(n) + " devices");
        Bytes list(8 * n);
        ReadExact(where, reply, list.data(), list.size());
        RequireSuccess(reply.status);
        for (k64u i = 0; i < n; ++i)
            ids.push_back(Get64(list.data() + 8 * i));
    }
    deviceIds_ = ids;

    for (k64u id : ids) {
        // Asked before each device, so that a cancel during a long list ends it between two
        // queries too.
        ThrowIfCancelled();
        wire::Writer payload;
        payload.U64(id);
        const Reply reply
            = Exchange("CServer::RefreshDevices", kCmdGetDeviceInfo, payload, wire::kDeviceInfoReply);
        RequireSuccess(reply.status);
        // The reader moves forward with each call, so the reads must keep the order of the wire
        // fields: id, model, type, server flag.
        wire::Reader fields(reply.fields.data(), reply.fields.size());
        DeviceInfo device;
        // Ids travel as 64-bit words but are kept here in 32 bits; deviceIds_ keeps the full
        // words.
        device.id = static_cast<k32u>(fields.U64());
        fields.Text(device.model, kModelField);
        device.type = static_cast<k32u>(fields.U64());
        device.isServer = fields.U64() == 1;
        // A device of another type goes into neither list and shows up only in deviceIds_. If
        // several masters are reported, the last one's id stays.
        if (device.type == kDeviceStation)
            stations_.push_back(device);
        else if (device.type == kDeviceSensor)
            sensors_.push_back(device);
        else if (device.type == kDeviceMaster)
            masterId_ = device.id;
        // The server is itself one of the listed devices. When that device is a sensor, the system
        // counts as a single sensor.
        if (device.isServer) {
            serverSerial_ = device.id;
            if (device.type == kDeviceSensor)
                singleSensor_ = true;
        }
    }
}

// ---- Commands ----------------------------------------------------------------------------

void CServer::GetVersion(k64u* major, k64u* minor)
{
    // The fields are two words, the major number first and the minor number 8 bytes on. Neither
    // output is written when the command is refused.
    const Reply reply = Exchange("CServer::GetVersion", kCmdGetVersion, {}, wire::kVersionReply);
    RequireSuccess(reply.status);
    *major = Get64(reply.fields.data());
    *minor = Get64(reply.fields.data() + 8);
}

void CServer::Start()
{
    wire::Writer payload;
    payload.U64(0);
    // With a field size of 0, Exchange accepts only a bare header, so success and refusal have the
    // same length and differ in the status alone.
    RequireSuccess(Exchange("CServer::Start", kCmdStart, payload, 0).status);
}

void CServer::Stop()
{
    RequireSuccess(Exchange("CServer::Stop", kCmdStop, {}, 0).status);
}
void CServer::Pause()
{
    RequireSuccess(Exchange("CServer::Pause", kCmdPause, {}, 0).status);
}
void CServer::Resume()
{
    RequireSuccess(Exchange("CServer::Resume", kCmdResume, {}, 0).status);
}

void CServer::SetMode(const std::string& mode)
{
    wire::Writer payload;
    payload.Text(mode, kNameField);
    RequireSuccess(Exchange("CServer::SetMode", kCmdSetMode, payload, 0).status);
}

std::string CServer::GetMode()
{
    const Reply reply = Exchange("CServer::GetMode", kCmdGetMode, {}, wire::kGetModeReply);
    RequireSuccess(reply.status);
    std::string mode;
    wire::Reader(reply.fields.data(), reply.fields.size()).Text(mode, kNameField);
    return mode;
}

void CServer::SetParameter(const std::string& mode, const std::string& name, k64u value)
{
    wire::Writer payload;
    payload.Text(mode, kNameField);
    payload.Text(name, kNameField);
    payload.U64(value);
    RequireSuccess(Exchange("CServer::SetParameter", kCmdSetParameter, payload, 0).status);
}

k64u CServer::GetParameter(const std::string& mode, const std::string& name)
{
    wire::Writer payload;
    payload.Text(mode, kNameField);
    payload.Text(name, kNameField);
    const Reply reply = Exchange("CServer::GetParameter", kCmdGetParameter, payload, wire::kWordReply);
    RequireSuccess(reply.status);
    return Get64(reply.fields.data());
}

void CServer::SetWatchdog(k64u timeout_us)
{
    wire::Writer payload;
    payload.U64(timeout_us);
    RequireSuccess(Exchange("CServer::SetWatchdog", kCmdSetWatchdog, payload, 0).status);
}

k64u CServer::GetTime()
{
    const Reply reply = Exchange("CServer::GetTime", kCmdGetTime, {}, wire::kWordReply);
    RequireSuccess(reply.status);
    return Get64(reply.fields.data());
}

// ---- Files -------------------------------------------------------------------------------

void CServer::CheckFileName(const std::string& name) const
{
    // A name must leave at least one byte of the field free: with a field of 64 bytes, 63
    // characters pass and 64 are refused. Sending a shortened name would address a different file.
    if (name.size() >= kFileNameField)
        throw std::invalid_argument("File name too long: " + name);
}

void CServer::ReadFile(const std::string& name, std::vector<std::uint8_t>& data)
{
    CheckFileName(name);
    const char* where = "CServer::ReadFile";
    wire::Writer payload;
    payload.Text(name, kFileNameField);
    // Exchange needs the field size beforehand, but a file's length is known only from the reply,
    // so the reply is read step by step here under the same lock.
    std::lock_guard lock(exchangeMutex_);
    Reply reply = SendAndReadHeader(where, kCmdReadFile, payload, nullptr, 0);
    if (reply.size == kReplyHeaderSize && reply.status != wire::kStatusOk)
        throw server_exception(reply.status);
    if (reply.size < kReplyHeaderSize + 8)
        OutOfStep(std::string(where) + ": reply size " + std::to_string(reply.size));
    std::uint8_t length[8];
    ReadExact(where, reply, length, sizeof(length));
    const k64u n = Get64(length);
    // The announced length is checked before memory is set aside for it. Going over the limit
    // closes the link, because the file's bytes would still be waiting unread.
    if (n > options_.maxFileSize)
        OutOfStep(std::string(where) + ": " + std::to_string(n) + " bytes announced for \"" + name
            + "\", more than the limit of " + std::to_string(options_.maxFileSize));
    if (reply.size != kReplyHeaderSize + 8 + n)
        OutOfStep(std::string(where) + ": reply size " + std::to_string(reply.size) + " for "
            + std::to_string(n) + " bytes");
    // The caller's vector is overwritten before the status is tested: a refusal with a bare header
    // leaves it as it was, but one that carries bytes does not.
    data.resize(n);
    ReadExact(where, reply, data.data(), n);
    RequireSuccess(reply.status);
}

void CServer::WriteFile(const std::string& name, const void* data, k64u length)
{
    CheckFileName(name);
    wire::Writer payload;
    payload.Text(name, kFileNameField);
    // The length goes in the payload so that the server knows how much follows, and the contents
    // go as the tail.
    payload.U64(length);
    RequireSuccess(Exchange("CServer::WriteFile", kCmdWriteFile, payload, 0, data, length).status);
}

void CServer::DeleteFile(const std::string& name)
{
    CheckFileName(name);
    wire::Writer payload;
    payload.Text(name, kFileNameField);
    RequireSuccess(Exchange("CServer::DeleteFile", kCmdDeleteFile, payload, 0).status);
}

void CServer::ReadSettingsFile(std::string& text)
{
    std::vector<std::uint8_t> data;
    ReadFile("Settings.xml", data);
    // The text ends at its first NUL, as it would after a terminator is appended.
    const auto* chars = reinterpret_cast<const char*>(data.data());
    // The search is bounded by data.size(), since the file need not contain a NUL; without one the
    // whole file becomes the text.
    text.assign(chars, ::strnlen(chars, data.size()));
}

void CServer::WriteSettingsFile(const std::string& text)
{
    WriteFile("Settings.xml", text.data(), text.size());
}

// ---- Data channels -----------------------------------------------------------------------

void CServer::EnableData(k64u channel, kIpAddress address, k64u port)
{
    wire::Writer payload;
    payload.Ipv4(address.address);
    payload.U64(port);
    payload.U64(channel);
    RequireSuccess(Exchange("CServer::EnableData", kCmdEnableData, payload, 0).status);
}

void CServer::DisableData(k64u channel)
{
    wire::Writer payload;
    payload.U64(channel);
    RequireSuccess(Exchange("CServer::DisableData", kCmdDisableData, payload, 0).status);
}

// ---- Backup and restore ------------------------------------------------------------------

void CServer::Backup(const std::string& path)
{
    const char* where = "CServer::Backup";
    // Held for the whole package, so other commands wait until the backup has been received.
    std::lock_guard lock(exchangeMutex_);
    Reply reply = SendAndReadHeader(where, kCmdBackup, {}, nullptr, 0);
    if (reply.size == kReplyHeaderSize && reply.status != wire::kStatusOk)
        throw server_exception(reply.status);
    if (reply.size < kReplyHeaderSize + 8)
        OutOfStep(std::string(where) + ": reply size " + std::to_string(reply.size));
    std::uint8_t length[8];
    ReadExact(where, reply, length, sizeof(length));
    const k64u n = Get64(length);
    if (n > options_.maxBackupSize)
        OutOfStep(std::string(where) + ": a package of " + std::to_string(n)
            + " bytes announced, more than the limit of " + std::to_string(options_.maxBackupSize));
    if (reply.size != kReplyHeaderSize + 8 + n)
        OutOfStep(std::string(where) + ": reply size " + std::to_string(reply.size) + " for "
            + std::to_string(n) + " bytes");

    // The package goes to a temporary file beside the target, which replaces the target
    // only after the whole reply has arrived with success. A local file failure still
    // reads the rest of the reply, so that the link stays in step.
    ObjectHolder file;
    // A failure is only remembered here and thrown after the last byte of the reply has been read.
    kStatus fileStatus
        = kFile_Construct(file.HandlePtr(), path.c_str(), kFILE_MODE_WRITE | kFILE_MODE_REPLACE);
    // Memory use stays at one chunk whatever the package size: 150000 bytes arrive as 65536, 65536
    // and 18928. For an empty package the chunk is empty and the loop does not run.
    Bytes chunk(static_cast<size_t>(std::min<k64u>(n, kTransferChunk)));
    for (k64u done = 0; done < n;) {
        const k64u size = std::min<k64u>(n - done, chunk.size());
        ReadExact(where, reply, chunk.data(), size);
        // Once an open or a write has failed, later chunks are read and dropped, and fileStatus
        // keeps the first error.
        if (fileStatus > 0)
            fileStatus = kFile_Write(file, chunk.data(), size);
        done += size;
    }
    // The server's refusal is reported ahead of any local file error, and an existing file at the
    // path stays untouched.
    if (reply.status != wire::kStatusOk) {
        file.Reset(); // discards the temporary file
        throw server_exception(reply.status);
    }
    // Must precede the commit, or a package with a failed write would replace the target.
    CheckStatus(fileStatus, where, __LINE__);
    CheckStatus(kFile_Commit(file), where, __LINE__);
}

void CServer::Restore(const std::string& path)
{
    const char* where = "CServer::Restore";
    // The package is loaded whole and the file closed before sending starts, so a local read error
    // cannot cut a request short and cost the link.
    Bytes package;
    {
        ObjectHolder file;
        CheckStatus(kFile_Construct(file.HandlePtr(), path.c_str(), kFILE_MODE_READ), where, __LINE__);
        const k64u length = kFile_Length(file);
        // Tested before the resize, so that a wrongly chosen huge file is refused without
        // allocating its length.
        if (length > options_.maxBackupSize)
            throw std::invalid_argument("Backup package too large: " + path);
        package.resize(static_cast<size_t>(length));
        if (length > 0)
            CheckStatus(kFile_Read(file, package.data(), package.size()), where, __LINE__);
    }
    wire::Writer payload;
    payload.U64(package.size());
    RequireSuccess(Exchange(where, kCmdRestore, payload, 0, package.data(), package.size()).status);
}

kIpAddress CServer::LocalAddress() const
{
    // Takes the exchange lock, so it must not be called from within an exchange; StartEvent calls
    // it before sending its request.
    std::lock_guard lock(exchangeMutex_);
    kIpAddress address = kIpAddress_Ipv4(0);
    k32u port = 0;
    if (control_.IsValid() && kTcp_Address(control_, &address, &port) <= 0)
        address = kIpAddress_Ipv4(0);
    return address;
}

// ---- Event channel -----------------------------------------------------------------------

void CServer::StartEvent()
{
    if (eventsStarted_)
        return;
    const char* where = "CServer::StartEvent";
    k32u local = 0;
    // The server connects back from its address on the network the listener announces: on the
    // sensor network that is any of its hosts, else the control link's peer alone.
    kIpAddress acceptPeer = kIpAddress_Ipv4(kSensorNetwork);
    k32u acceptMask = kSensorNetworkMask;
    if (Utils::LocalAddressInSubnet(kSensorNetwork, kSensorNetworkMask, &local) <= 0) {
        LogAlertMessage(
            "%s", "Cannot get sensor network interface address. Using control connection interface.");
        // The control connection's own local address is known to be reachable from the server, so
        // the server is told to connect back to that.
        local = LocalAddress().address;
        acceptPeer = address_;
        // With all bits set the peer must equal address_ exactly, where the sensor network's mask
        // lets in any 90.x.x.x host.
        acceptMask = 0xFFFFFFFFu;
    }
    const kIpAddress localAddress = kIpAddress_Ipv4(local);

    // Declared so that the socket, whose callback thread uses the serializer, goes first.
    ObjectHolder serializer;
    ObjectHolder socket;
    CheckStatus(kTcp_Construct(socket.HandlePtr()), where, __LINE__);
    CheckStatus(kTcp_SetCallbacks(socket, nullptr, &CServer::OnEventData, nullptr), where, __LINE__);
    // Only the server may connect back, and only to the address it is told.
    eventRefusalLogged_ = false;
    // The filter and the callbacks are set before listening starts, since a connection may arrive
    // as soon as the port is open.
    CheckStatus(kTcp_SetPeerFilter(socket, acceptMask, &CServer::OnEventPeerRefused), where, __LINE__);
    // Port 0 lets the system choose a free port, which is why the bound port is read back below to
    // be announced.
    CheckStatus(kTcp_ServerAt(socket, this, &localAddress, 0, &acceptPeer), where, __LINE__);
    kIpAddress bound {};
    k32u port = 0;
    CheckStatus(kTcp_Address(socket, &bound, &port), where, __LINE__);
    CheckStatus(kSerializer_Construct(serializer.HandlePtr(), socket), where, __LINE__);
    // An event larger than any a server may send is told from its header and read past
    // unallocated; the channel goes on with the events after it.
    CheckStatus(kSerializer_SetMaxObjectSize(serializer, limits::kMaxEventResultSize), where, __LINE__);
    oversizeLogged_ = false;
    // Published before the request goes out: the server may connect back and send an event before
    // its reply is read, and the callback ignores data while this is null.
    callbackSerializer_ = serializer.Get();

    wire::Writer payload;
    payload.Ipv4(local);
    payload.U64(port);
    try {
        RequireSuccess(Exchange(where, kCmdStartEvent, payload, 0).status);
    } catch (...) {
        // The socket goes first because its callback thread may still be using the serializer,
        // which is destroyed only when the exception leaves this function.
        socket.Reset();
        callbackSerializer_ = kNULL;
        throw;
    }
    // The members take over only after the server has agreed, so a failed start leaves no
    // half-open channel. callbackSerializer_ already holds the right handle.
    eventSocket_ = std::move(socket);
    eventSerializer_ = std::move(serializer);
    eventsStarted_ = true;
}

void CServer::StopEvent()
{
    if (!eventsStarted_)
        return;
    // A refusal or a link failure throws here, before the local end is touched.
    RequireSuccess(Exchange("CServer::StopEvent", kCmdStopEvent, {}, 0).status);
    CloseEventChannel();
}

void CServer::CloseEventChannel()
{
    // This order matters: resetting the socket waits for its callback thread, and only then can
    // the serializer that thread uses be destroyed. The latest result and its number are kept, so
    // it can still be read after the channel is closed and numbering goes on after a restart.
    eventSocket_.Reset();
    callbackSerializer_ = kNULL;
    eventSerializer_.Reset();
    eventsStarted_ = false;
}

kStatus CServer::OnEventData(void* context, kTcp socket)
{
    // Runs on the event socket's thread, alongside commands and readers, so it touches only
    // atomics and, under lock_, the latest result.
    auto* self = static_cast<CServer*>(context);
    kSerializer serializer = self->callbackSerializer_.load();
    if (!serializer)
        return kOK;
    kResult result = kNULL;
    if (kResult_Create(&result) <= 0)
        return kOK;
    // Parsing waits for the network, so it runs outside the lock; only the hand-over is locked.
    if (kResult_Parse(result, serializer) <= 0) {
        kData_Dispose(result);
        Utils::DropIfOutOfStep(serializer, socket, "Event channel", &self->oversizeLogged_);
        return kOK;
    }
    // Only pointers change hands under the lock; the replaced result is disposed of after it is
    // released, so readers wait briefly. For the first event there is no previous result.
    kResult previous = kNULL;
    try {
        safe_klock guard(self->lock_);
        previous = self->latestEvent_;
        self->latestEvent_ = result;
        ++self->latestEventNumber_;
    } catch (...) {
        // Without the lock the new result could not be handed over, so it becomes the one to
        // dispose of and the earlier event stays the latest.
        previous = result;
    }
    kData_Dispose(previous);
    return kOK;
}

void CServer::OnEventPeerRefused(void* context, kTcp, kIpAddress peer)
{
    auto* self = static_cast<CServer*>(context);
    // The exchange returns the old value, so of several refused connections exactly one finds
    // false and logs.
    if (self->eventRefusalLogged_.exchange(true))
        return;
    char text[64] = {};
    kIpAddress_ToText(peer, text, sizeof(text));
    LogAlertMessage("Event channel: connection from %s refused (not the server)", text);
}

kResult CServer::GetEventResult()
{
    // Held while cloning, because the callback disposes of the old result as soon as it has
    // swapped in a new one. Null means either no event yet or a failed copy.
    safe_klock guard(lock_);
    if (!latestEvent_)
        return kNULL;
    kResult clone = kNULL;
    if (kData_Clone(&clone, latestEvent_) <= 0)
        return kNULL;
    return clone;
}

bool CServer::ReadLatestEvent(k64u* shown, const std::function<void(kResult)>& read)
{
    safe_klock guard(lock_);
    // Only the newest event can be seen: with 4 shown and 7 the latest, event 7 is read and 5 and
    // 6 are skipped.
    if (!latestEvent_ || latestEventNumber_ == *shown)
        return false;
    *shown = latestEventNumber_;
    // The number is already stored, so if the reader throws, this event counts as shown and is not
    // offered again.
    read(latestEvent_);
    return true;
}
