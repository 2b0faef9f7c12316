#include "HealthServerManager.h"

#include "HealthGenerator.h"

#include <atomic>
#include <corra/io.h>
#include <corra/object.h>
#include <corra/stream.h>
#include <cstring>
#include <exception>
#include <new>

struct HealthServerManagerRecord {
    // Set once the command server is built; a request may in principle arrive before that.
    std::atomic<CommandServer> server { nullptr };
    HealthGenerator generator;
};

namespace {

// Replies are built whole and written with one write; a cut reply closes the connection.
kStatus sendReply(kStream connection, const k8u* bytes, kSize size)
{
    return kSUCCESS(kStream_Write(connection, bytes, size)) ? kOK : COMMAND_SERVER_REPLY_FAILED;
}

kStatus sendStatus(kStream connection, k64u id, k64u status)
{
    const k64u reply[3] = { 24, id, status };
    return sendReply(connection, reinterpret_cast<const k8u*>(reply), sizeof(reply));
}

// Positions the request past its size and id.
kStatus skipHeader(kMemory request)
{
    return kMemory_Seek(request, 16);
}

kStatus sendDummyInfo(kStream connection, k64u id)
{
    static const char kInfo[] = "DummyInfo";
    constexpr kSize kInfoLength = sizeof(kInfo) - 1;
    k8u reply[32 + kInfoLength] = {};
    const k64u head[4] = { sizeof(reply), id, 1, kInfoLength };
    std::memcpy(reply, head, sizeof(head));
    std::memcpy(reply + 32, kInfo, kInfoLength);
    return sendReply(connection, reply, sizeof(reply));
}

const CommandEntry kTable[] = {
    { kHealthCmdGetVersion, HealthServerManager_GetVersion },
    { kHealthCmdStart, HealthServerManager_Start },
    { kHealthCmdStop, HealthServerManager_Stop },
    { kHealthCmdSetWatchdog, HealthServerManager_SetWatchdog },
    { kHealthCmdDownloadHealthLog, HealthServerManager_DownloadHealthLog },
    { kHealthCmdDownloadDumps, HealthServerManager_DownloadDumps },
};

} // namespace

kStatus HealthServerManager_Construct(HealthServerManager* manager, k32u port)
{
    if (!manager)
        return kERROR_PARAMETER;
    *manager = nullptr;
    auto* record = new (std::nothrow) HealthServerManagerRecord;
    if (!record)
        return kERROR_MEMORY;
    CommandServer server = nullptr;
    kStatus status = CommandServer_Construct(&server, port, COMMAND_SERVER_HEALTH_MAX_REQUEST, record,
        HealthServerManager_Dispatch, HealthServerManager_OnDisconnect);
    if (!kSUCCESS(status)) {
        delete record;
        return status;
    }
    record->server = server;
    *manager = record;
    return kOK;
}

kStatus HealthServerManager_Destroy(HealthServerManager manager)
{
    if (!manager)
        return kERROR_HANDLE;
    CommandServer_Destroy(manager->server);
    try {
        manager->generator.Stop();
    } catch (const std::exception&) {
        // The generator's resources are released in any case.
    }
    delete manager;
    return kOK;
}

kStatus HealthServerManager_SetState(HealthServerManager manager, k32u state)
{
    if (!manager)
        return kERROR_HANDLE;
    manager->generator.SetState(state);
    return kOK;
}

CommandServer HealthServerManager_CommandServer(HealthServerManager manager)
{
    return manager ? manager->server.load() : nullptr;
}

kBool HealthServerManager_IsSending(HealthServerManager manager)
{
    return manager && manager->generator.IsRunning() ? kTRUE : kFALSE;
}

kStatus HealthServerManager_Dispatch(void* context, k64u commandId, kMemory request, kStream connection)
{
    return CommandServer_DispatchTable(
        kTable, sizeof(kTable) / sizeof(kTable[0]), context, commandId, request, connection);
}

kStatus HealthServerManager_OnDisconnect(void* context)
{
    auto* manager = static_cast<HealthServerManagerRecord*>(context);
    kPrintf("HealthServerManager: Disconnection detected, stopping send.\n");
    try {
        manager->generator.Stop();
    } catch (const std::exception&) {
    }
    return kOK;
}

kStatus HealthServerManager_GetVersion(void*, kMemory, kStream connection)
{
    const k64u reply[5] = { 40, kHealthCmdGetVersion, 1, 2, 0 };
    return sendReply(connection, reinterpret_cast<const k8u*>(reply), sizeof(reply));
}

kStatus HealthServerManager_Start(void* context, kMemory request, kStream connection)
{
    auto* manager = static_cast<HealthServerManagerRecord*>(context);
    k32u ignored = 0, address = 0;
    k64u port = 0;
    kStatus status = skipHeader(request);
    if (kSUCCESS(status))
        status = kStream_Read(request, &ignored, 4);
    if (kSUCCESS(status))
        status = kStream_Read(request, &address, 4);
    if (kSUCCESS(status))
        status = CommandServer_Read64s(request, &port);
    if (kSUCCESS(status)) {
        try {
            HealthGenerator::Endpoint endpoint;
            endpoint.address = CommandServer_Swap32(address);
            endpoint.port = k32u(port);
            manager->generator.Start(endpoint, HEALTH_SERVER_MANAGER_NODE_ID);
        } catch (const std::exception&) {
            status = kERROR;
        }
    }
    return sendStatus(connection, kHealthCmdStart, kSUCCESS(status) ? 1 : 0);
}

kStatus HealthServerManager_Stop(void* context, kMemory, kStream connection)
{
    auto* manager = static_cast<HealthServerManagerRecord*>(context);
    kStatus status = kOK;
    try {
        manager->generator.Stop();
    } catch (const std::exception&) {
        status = kERROR;
    }
    return sendStatus(connection, kHealthCmdStop, kSUCCESS(status) ? 1 : 0);
}

kStatus HealthServerManager_SetWatchdog(void* context, kMemory request, kStream connection)
{
    auto* manager = static_cast<HealthServerManagerRecord*>(context);
    k64u timeout_us = 0;
    kStatus status = skipHeader(request);
    if (kSUCCESS(status))
        status = CommandServer_Read64s(request, &timeout_us);
    CommandServer server = manager->server.load();
    if (kSUCCESS(status))
        status = server ? CommandServer_SetWatchdog(server, timeout_us) : kERROR_HANDLE;
    return sendStatus(connection, kHealthCmdSetWatchdog, kSUCCESS(status) ? 1 : 0);
}

kStatus HealthServerManager_DownloadHealthLog(void*, kMemory, kStream connection)
{
    return sendDummyInfo(connection, kHealthCmdDownloadHealthLog);
}

kStatus HealthServerManager_DownloadDumps(void*, kMemory, kStream connection)
{
    return sendDummyInfo(connection, kHealthCmdDownloadDumps);
}
