/*
 * Carries out the commands of the control connection: it drives the simulation engine, the files
 * in the storage folder, backups and the event generator, and answers each request.
 * ServerManager_Dispatch parses the request, finds its handler in kTable and calls it. A handler
 * either sends its own reply or returns an error, which Dispatch turns into a bare failure reply.
 * All handlers work on the one ServerManagerRecord that ServerManager_Construct hands to the
 * command server as its context, so that record has to outlive the server.
 */
#include "ServerManager.h"

#include "BackupArchive.h"
#include "CheckStatus.h"
#include "ControlRequest.h"
#include "EventGenerator.h"
#include "LogMessages.h"
#include <corra/ObjectHolder.h>
#include "SimEngine.h"
#include "StorageEntry.h"

#include <chrono>
#include <corra/io.h>
#include <corra/object.h>
#include <corra/stream.h>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

// What a ServerManager handle points to. It owns the command server and the event generator; the
// engine is only borrowed, is not deleted by ServerManager_Destroy, and must stay valid until that
// returns.
struct ServerManagerRecord {
    CommandServer server = nullptr;
    CSimEngine* engine = nullptr;
    EventGenerator events;
    HealthStateFx healthState;
};

namespace {

// A file name as a log row can show it: control characters become "?".
std::string printable(const std::string& name)
{
    std::string text = name;
    for (char& c : text) {
        // The cast matters where char is signed: a byte of a UTF-8 name such as 0xC3 would count
        // as -61, fall below 0x20 and be replaced.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return text;
}

constexpr k64u kHealthReady = 2;
constexpr k64u kHealthRunning = 3;
constexpr k64u kHealthPaused = 4;

// One reply, built whole and written with one write.
class Reply : public wire::Reply {
public:
    using wire::Reply::Reply;
    // The handler's result: 1 when the reply went out whole.
    kStatus Send(kStream connection) { return CommandServer_SendReply(connection, *this); }
};

// Folds every kind of failure into one wire status. Handlers whose clients are to learn the reason
// use wire::StatusOf instead.
k64s ok(kStatus status)
{
    return kSUCCESS(status) ? wire::kStatusOk : wire::kStatusFailed;
}

void setHealth(ServerManagerRecord* manager, k64u state)
{
    // The callback is optional; without one, health changes are simply not reported.
    if (manager->healthState)
        manager->healthState(k32u(state));
}

k64u tickCount_ms()
{
    return k64u(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                    .count());
}

// A file name from the wire as a path inside the storage folder; refuses anything that is not
// a plain name.
kStatus storagePath(ServerManagerRecord* manager, const char* name, std::string& path)
{
    // The name is checked before it is joined to the folder, since a separator in it could lead
    // the path elsewhere. `path` is set only when every step succeeds.
    if (!ControlRequest_IsPlainFileName(name))
        return kERROR_PARAMETER;
    std::string folder;
    kStatus status = manager->engine->GetStorageDirectory(folder);
    if (!kSUCCESS(status))
        return status;
    char combined[512] = {};
    status = kPath_Combine(folder.c_str(), name, combined, sizeof(combined));
    if (!kSUCCESS(status))
        return status;
    path = combined;
    return kOK;
}

using Handler = kStatus (*)(ServerManagerRecord*, const ControlRequest&, kStream);

kStatus ServerManager_GetVersion(ServerManagerRecord*, const ControlRequest& request, kStream connection)
{
    Reply reply(request.id, wire::kStatusOk);
    reply.U64(wire::kVersionMajor);
    reply.U64(wire::kVersionMinor);
    return reply.Send(connection);
}

// A state change's reply; the health link follows only a change the engine made.
kStatus replyChange(ServerManagerRecord* manager, const ControlRequest& request, kStream connection,
    kStatus status, k64u health)
{
    // Health is reported before the reply goes out, so a client that has gone away by then does
    // not keep the change from being reported. A refused change leaves the last reported health
    // standing.
    if (kSUCCESS(status))
        setHealth(manager, health);
    return Reply(request.id, ok(status)).Send(connection);
}

kStatus ServerManager_Start(ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    // The engine call is an argument, so the change has been tried before replyChange runs. Stop,
    // Pause and Resume work the same way and differ only in the call and in the health they
    // report.
    return replyChange(manager, request, connection, manager->engine->StartServer(), kHealthRunning);
}

kStatus ServerManager_Stop(ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    return replyChange(manager, request, connection, manager->engine->StopServer(), kHealthReady);
}

kStatus ServerManager_Pause(ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    return replyChange(manager, request, connection, manager->engine->PauseServer(), kHealthPaused);
}

kStatus ServerManager_Resume(ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    return replyChange(manager, request, connection, manager->engine->ResumeServer(), kHealthRunning);
}

kStatus ServerManager_SetMode(ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    // The size must match exactly, neither shorter nor longer. Returning without a reply is
    // allowed here because Dispatch then sends the failure.
    if (request.size != wire::kRequestHeaderSize + wire::kSetModeRequest)
        return kERROR_PARAMETER;
    return Reply(request.id, ok(manager->engine->SetMode(request.mode))).Send(connection);
}

kStatus ServerManager_GetMode(ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    if (request.size != wire::kRequestHeaderSize)
        return kERROR_PARAMETER;
    char mode[16] = {};
    kStatus status = manager->engine->GetMode(mode, sizeof(mode));
    // A failed call may have left part of a name behind, so the buffer is cleared again. The reply
    // then still has its name field, filled with zeros.
    if (!kSUCCESS(status))
        std::memset(mode, 0, sizeof(mode));
    Reply reply(request.id, ok(status));
    reply.Text(mode, wire::kNameField);
    return reply.Send(connection);
}

kStatus ServerManager_SetParameter(
    ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    if (!request.complete)
        return kERROR_PARAMETER;
    // Parameters can be changed only while the server is stopped. In any other state the engine is
    // not asked at all and the client gets the status for kERROR_STATE.
    kStatus status = manager->engine->GetServerState() != CSimEngine::kServerStopped
        ? kERROR_STATE
        : manager->engine->SetParameter(request.mode, request.name, k64s(request.value));
    return Reply(request.id, wire::StatusOf(status)).Send(connection);
}

kStatus ServerManager_GetParameter(
    ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    if (!request.complete)
        return kERROR_PARAMETER;
    k64s value = 0;
    kStatus status = manager->engine->GetParameter(request.mode, request.name, value);
    Reply reply(request.id, wire::StatusOf(status));
    // The value field is present on failure too, as zero, so the reply has one length whatever the
    // outcome.
    reply.U64(status == kOK ? k64u(value) : 0);
    return reply.Send(connection);
}

// The file is replaced only once every byte is on disk, so a failed or malformed request
// leaves the file as it was. A file larger than ReadFile hands out is refused before anything
// is written: it could never be read back.
kStatus ServerManager_WriteFile(
    ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    std::string path;
    // From here each step runs only if the ones before it succeeded, so all outcomes meet at the
    // single reply at the end.
    kStatus status = request.complete && request.lengthMatches ? kOK : kERROR_PARAMETER;
    if (kSUCCESS(status) && request.length > wire::kMaxFileSize)
        status = kERROR_PARAMETER;
    if (kSUCCESS(status))
        status = storagePath(manager, request.fileName, path);
    // Any kind from 0 up may be written to, which is looser than ReadFile and DeleteFile, where
    // the kind must be exactly 1.
    if (kSUCCESS(status) && StorageEntry_Kind(path) < 0)
        status = kERROR_PARAMETER;
    ObjectHolder file;
    if (kSUCCESS(status))
        status = kFile_Construct(
            file.HandlePtr(), path.c_str(), kFILE_MODE_WRITE | kFILE_MODE_REPLACE | kFILE_MODE_NO_FOLLOW);
    // Written in pieces of at most 512 bytes: a payload of 1300 goes out as 512, 512 and 276. With
    // a length of 0 the loop is skipped and the commit leaves an empty file. After a failed write
    // the status ends the loop.
    for (k64u done = 0; kSUCCESS(status) && done < request.length;) {
        k64u piece = std::min<k64u>(request.length - done, 512);
        status = kFile_Write(file, request.payload + done, kSize(piece));
        done += piece;
    }
    if (kSUCCESS(status))
        status = kFile_Commit(file);
    // The file is let go before the reply, so a client that acts on the answer at once does not
    // find it still held here.
    file.Reset();
    return Reply(request.id, ok(status)).Send(connection);
}

kStatus ServerManager_ReadFile(
    ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    if (!request.complete)
        return kERROR_PARAMETER;
    std::string path;
    ObjectHolder file;
    kStatus status = storagePath(manager, request.fileName, path);
    if (kSUCCESS(status) && StorageEntry_Kind(path) != 1)
        status = kERROR_NOT_FOUND;
    if (kSUCCESS(status))
        status = kFile_Construct(file.HandlePtr(), path.c_str(), kFILE_MODE_READ | kFILE_MODE_NO_FOLLOW);
    // Every failure up to this point, a bad name included, is answered as "not found". Failures
    // after the file is open are answered as "failed" instead.
    if (!kSUCCESS(status)) {
        Reply reply(request.id, wire::kStatusNotFound);
        reply.U64(0);
        return reply.Send(connection);
    }
    // The whole file is read before the header goes out, so the reply is never cut short.
    k64u length = kFile_Length(file);
    std::vector<k8u> bytes;
    if (length > wire::kMaxFileSize)
        status = kERROR_MEMORY;
    if (kSUCCESS(status)) {
        // The size comes from the file, so running out of memory is possible here. Catching it
        // turns it into an ordinary failure reply.
        try {
            bytes.resize(kSize(length));
        } catch (const std::exception&) {
            status = kERROR_MEMORY;
        }
    }
    for (k64u done = 0; kSUCCESS(status) && done < length;) {
        k64u piece = std::min<k64u>(length - done, 512);
        status = kFile_Read(file, bytes.data() + done, kSize(piece));
        done += piece;
    }
    file.Reset();
    // Both outcomes carry a length field; on failure it is 0 and no bytes follow.
    Reply reply(request.id, ok(status));
    if (kSUCCESS(status)) {
        reply.U64(length);
        reply.Bytes(bytes.data(), bytes.size());
    } else {
        reply.U64(0);
    }
    return reply.Send(connection);
}

kStatus ServerManager_DeleteFile(
    ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    std::string path;
    kStatus status = request.complete ? kOK : kERROR_PARAMETER;
    if (kSUCCESS(status))
        status = storagePath(manager, request.fileName, path);
    if (kSUCCESS(status) && StorageEntry_Kind(path) != 1)
        status = kERROR_NOT_FOUND;
    // Reached only for an entry of kind 1. A missing file and a failed deletion look the same to
    // the client, because ok() folds both into one status.
    if (kSUCCESS(status))
        status = kFile_Delete(path.c_str());
    return Reply(request.id, ok(status)).Send(connection);
}

kStatus ServerManager_EnableData(
    ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    // The channel is cut to 32 bits before it is widened, so -1 becomes 4294967295 and not a
    // number with all 64 bits set. DisableData converts in the same way; the two must agree or a
    // channel could not be removed under the number it was added with.
    kStatus status = request.complete
        ? manager->engine->SetChannelAddress(k64u(k32u(request.channel)), request.address, k32u(request.port))
        : kERROR_PARAMETER;
    return Reply(request.id, ok(status)).Send(connection);
}

kStatus ServerManager_DisableData(
    ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    kStatus status
        = request.complete ? manager->engine->RemoveChannel(k64u(k32u(request.channel))) : kERROR_PARAMETER;
    return Reply(request.id, ok(status)).Send(connection);
}

kStatus ServerManager_StartEvent(
    ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    kStatus status = request.complete ? kOK : kERROR_PARAMETER;
    if (kSUCCESS(status)) {
        // The generator reports trouble by throwing. The exception is caught here so that the
        // client gets a failure reply and nothing escapes into the command server.
        try {
            manager->events.Start(request.address, k32u(request.port), EventGenerator::kDefaultPeriod_us);
        } catch (const std::exception&) {
            status = kERROR;
        }
    }
    return Reply(request.id, ok(status)).Send(connection);
}

kStatus ServerManager_StopEvent(
    ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    kStatus status = kOK;
    try {
        manager->events.Stop();
    } catch (const std::exception&) {
        status = kERROR;
    }
    return Reply(request.id, ok(status)).Send(connection);
}

kStatus ServerManager_ListDevices(
    ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    std::vector<k32u> ids;
    manager->engine->GetDeviceIds(ids);
    Reply reply(request.id, wire::kStatusOk);
    // The count goes first and each id is widened to 64 bits, so three devices make 4 * 8 = 32
    // bytes after the reply's header.
    reply.U64(ids.size());
    for (k32u id : ids)
        reply.U64(id);
    return reply.Send(connection);
}

kStatus ServerManager_GetDeviceInfo(
    ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    // If the lookup is not made, the node keeps its defaults and is sent all the same, which keeps
    // the layout fixed. The client has to go by the status, not by the fields.
    SimNode node;
    kStatus status
        = request.complete ? manager->engine->GetDeviceInfo(k32u(request.deviceId), node) : kERROR_PARAMETER;
    Reply reply(request.id, ok(status));
    reply.U64(request.deviceId);
    reply.Text(node.model.c_str(), wire::kModelField);
    // Going through the signed types extends the sign: a type of -1 arrives as 64 set bits rather
    // than as 4294967295.
    reply.U64(k64u(k64s(k32s(node.type))));
    reply.U64(node.isServer ? 1 : 0);
    reply.Zeros(wire::kDeviceInfoTail);
    return reply.Send(connection);
}

// The package is built whole before the header goes out, so a failure still answers in the
// command's own layout. The reply is one buffer: the header's 32 bytes, then the package read
// straight into place, so the peak is the package and little more.
kStatus ServerManager_Backup(ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    // Must equal the size of `header` below, four numbers of 8 bytes; the package is placed right
    // behind it.
    constexpr size_t kHeader = 32;
    std::string storage;
    std::vector<k8u> frame;
    BackupReport report;
    kStatus status = manager->engine->GetStorageDirectory(storage);
    if (kSUCCESS(status))
        status = BackupArchive_BackupInto(storage.c_str(), frame, kHeader, BACKUP_PACKAGE_MAX, &report);
    if (!kSUCCESS(status)) {
        LogErrorMessage("Backup failed (%s).", StatusText(status));
        // A failure uses the ordinary Reply with a package length of 0, so the client reads the
        // same leading fields as on success.
        Reply reply(request.id, wire::kStatusFailed);
        reply.U64(0);
        return reply.Send(connection);
    }
    // The package cannot carry these names; the user hears of every file it does not hold.
    for (const std::string& name : report.leftOut)
        LogAlertMessage("Backup: \"%s\" is left out: a backup cannot hold a name with \"\\\" or \":\" or "
                        "longer than %d bytes.",
            printable(name).c_str(), BACKUP_ARCHIVE_MAX_FILE_NAME);
    if (report.leftOut.empty())
        LogInfoMessage("Backup of %zu files made.", report.files);
    else
        LogAlertMessage("Backup of %zu files made; %zu files left out.", report.files, report.leftOut.size());
    // The first number counts the whole frame, the last only the package: a package of 1000 bytes
    // gives 1032 and 1000.
    const k64u header[4]
        = { k64u(frame.size()), request.id, k64u(wire::kStatusOk), k64u(frame.size() - kHeader) };
    // Fills the room that was kept free at the front. This can only be done now, as the sizes are
    // not known until the package is complete.
    std::memcpy(frame.data(), header, sizeof(header));
    return CommandServer_SendFrame(connection, frame.data(), frame.size());
}

kStatus ServerManager_Restore(ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    std::string storage;
    kStatus status = request.complete && request.lengthMatches ? kOK : kERROR_PARAMETER;
    if (kSUCCESS(status))
        status = manager->engine->GetStorageDirectory(storage);
    // The payload is handed over in place, without a copy. Its length was compared with the
    // request above, so the archive code is not told of more bytes than arrived.
    if (kSUCCESS(status))
        status = BackupArchive_Restore(storage.c_str(), request.payload, request.length);
    return Reply(request.id, ok(status)).Send(connection);
}

kStatus ServerManager_SetWatchdog(
    ServerManagerRecord* manager, const ControlRequest& request, kStream connection)
{
    // The watchdog belongs to the command server, not to the engine, which is why this handler
    // goes to manager->server.
    kStatus status = request.complete ? CommandServer_SetWatchdog(manager->server, request.timeout_us)
                                      : kERROR_PARAMETER;
    return Reply(request.id, ok(status)).Send(connection);
}

kStatus ServerManager_GetTime(ServerManagerRecord*, const ControlRequest& request, kStream connection)
{
    Reply reply(request.id, wire::kStatusOk);
    // Milliseconds become microseconds and are then scaled by 1.024, so 1000 ms gives 1024000; a
    // fraction is cut off. The steady clock has no defined starting point, so only differences
    // between two answers mean something.
    reply.U64(k64u(double(tickCount_ms() * 1000) * 1.024));
    return reply.Send(connection);
}

kStatus ServerManager_Query101C(ServerManagerRecord*, const ControlRequest& request, kStream connection)
{
    Reply reply(request.id, wire::kStatusOk);
    reply.U64(0);
    return reply.Send(connection);
}

kStatus ServerManager_Ack101E(ServerManagerRecord*, const ControlRequest& request, kStream connection)
{
    return Reply(request.id, wire::kStatusOk).Send(connection);
}

kStatus ServerManager_GetSystemValue(ServerManagerRecord*, const ControlRequest& request, kStream connection)
{
    kStatus status = kERROR_PARAMETER;
    k64u value = 0;
    if (request.complete) {
        // The only selector that can be read. Any other, like an incomplete request, gets the
        // failed status and a value of 0.
        if (request.selector == 0x10000) {
            value = kHeap_AllocateCount();
            status = kOK;
        } else {
            status = kERROR_NOT_FOUND;
        }
    }
    Reply reply(request.id, ok(status));
    reply.U64(value);
    return reply.Send(connection);
}

kStatus ServerManager_SetSystemValue(ServerManagerRecord*, const ControlRequest& request, kStream connection)
{
    kStatus status = kERROR;
    if (request.complete) {
        // Any value other than zero turns the accounting on, zero turns it off. Unlike the read
        // above, the result goes through StatusOf, so the reply is not limited to plain success or
        // failure.
        if (request.selector == 0x10001)
            status = request.value ? kHeap_EnableAccounting() : kHeap_DisableAccounting();
        else
            status = kERROR_NOT_FOUND;
    }
    return Reply(request.id, wire::StatusOf(status)).Send(connection);
}

struct Entry {
    k64u id;
    Handler handler;
};

// Dispatch searches this from the top and takes the first match. A command without a row here is
// answered as unknown, even if its handler exists.
const Entry kTable[] = {
    { kCmdGetVersion, ServerManager_GetVersion },
    { kCmdStart, ServerManager_Start },
    { kCmdStop, ServerManager_Stop },
    { kCmdPause, ServerManager_Pause },
    { kCmdResume, ServerManager_Resume },
    { kCmdSetMode, ServerManager_SetMode },
    { kCmdGetMode, ServerManager_GetMode },
    { kCmdSetParameter, ServerManager_SetParameter },
    { kCmdGetParameter, ServerManager_GetParameter },
    { kCmdWriteFile, ServerManager_WriteFile },
    { kCmdReadFile, ServerManager_ReadFile },
    { kCmdDeleteFile, ServerManager_DeleteFile },
    { kCmdEnableData, ServerManager_EnableData },
    { kCmdDisableData, ServerManager_DisableData },
    { kCmdStartEvent, ServerManager_StartEvent },
    { kCmdStopEvent, ServerManager_StopEvent },
    { kCmdListDevices, ServerManager_ListDevices },
    { kCmdGetDeviceInfo, ServerManager_GetDeviceInfo },
    { kCmdBackup, ServerManager_Backup },
    { kCmdRestore, ServerManager_Restore },
    { kCmdSetWatchdog, ServerManager_SetWatchdog },
    { kCmdGetTime, ServerManager_GetTime },
    { kCmdQuery101C, ServerManager_Query101C },
    { kCmdAck101E, ServerManager_Ack101E },
    { kCmdGetSystemValue, ServerManager_GetSystemValue },
    { kCmdSetSystemValue, ServerManager_SetSystemValue },
};

} // namespace

kStatus ServerManager_Construct(
    ServerManager* manager, CSimEngine* engine, HealthStateFx healthState, k32u port)
{
    if (!manager)
        return kERROR_PARAMETER;
    *manager = nullptr;
    if (!engine)
        return kERROR_PARAMETER;
    auto* record = new (std::nothrow) ServerManagerRecord;
    if (!record)
        return kERROR_MEMORY;
    // The engine and the callback are set before the server is constructed, because the server is
    // given the record as its context and may call back as soon as it runs.
    record->engine = engine;
    record->healthState = std::move(healthState);
    kStatus status = CommandServer_Construct(&record->server, port, COMMAND_SERVER_CONTROL_MAX_REQUEST, record,
        ServerManager_Dispatch, ServerManager_OnDisconnect);
    if (!kSUCCESS(status)) {
        // No server exists at this point, so the record can simply be deleted. The caller's handle
        // is still null from above.
        delete record;
        return status;
    }
    *manager = record;
    return kOK;
}

kStatus ServerManager_Destroy(ServerManager manager)
{
    if (!manager)
        return kERROR_HANDLE;
    // A StartEvent still connecting holds the connection's thread that the server waits for.
    manager->events.Abandon();
    // The server goes first because its callbacks use the record. Once it is gone no StartEvent
    // can arrive, so the Stop that follows is final and the record can be deleted.
    CommandServer_Destroy(manager->server);
    manager->events.Stop();
    delete manager;
    return kOK;
}

CommandServer ServerManager_CommandServer(ServerManager manager)
{
    return manager ? manager->server : nullptr;
}

kStatus ServerManager_SetConnectTimeout(ServerManager manager, k64s timeout_us)
{
    if (!manager)
        return kERROR_HANDLE;
    manager->events.SetConnectTimeout(timeout_us);
    return kOK;
}

kStatus ServerManager_Dispatch(void* context, k64u commandId, kMemory request, kStream connection)
{
    auto* manager = static_cast<ServerManagerRecord*>(context);
    ControlRequest fields;
    // The outcome of parsing is not judged here. It is left in `fields`, and handlers that need
    // the whole request test `complete` themselves.
    ControlRequest_Parse(static_cast<const k8u*>(kMemory_Data(request)), kMemory_Length(request), fields);
    for (const Entry& entry : kTable) {
        if (entry.id != commandId)
            continue;
        kStatus status = entry.handler(manager, fields, connection);
        // Either the reply went out or sending it failed. In both cases nothing more may be
        // written, since a second reply would put the client out of step with its requests. Any
        // other result means the handler gave up before replying.
        if (status == COMMAND_SERVER_REPLY_FAILED || status >= 1)
            return status;
        Reply failure(commandId, wire::kStatusFailed);
        return failure.Send(connection);
    }
    Reply unknown(commandId, wire::kStatusUnknownCommand);
    return unknown.Send(connection);
}

kStatus ServerManager_OnDisconnect(void* context)
{
    auto* manager = static_cast<ServerManagerRecord*>(context);
    kPrintf("ServerManager: Channel disconnected. Stopping system.\n");
    // A lost connection is treated like a Stop command without a reply. Ready is reported only if
    // the engine really stopped, and the server is told kOK either way.
    if (kSUCCESS(manager->engine->StopServer()))
        setHealth(manager, kHealthReady);
    return kOK;
}
