/*
 * Answers the health client's requests by driving one generator, which shares a single heap record
 * with the command server. The server hands each request to Dispatch with that record as context;
 * a fixed table picks the handler, which acts on the generator or the server and writes the reply.
 * Exceptions from the generator's Start and Stop are caught here, because these functions report
 * by kStatus. Teardown has a fixed order: abandon connects, end the server, stop the generator,
 * free the record.
 */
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

// Reduces a status to the two wire outcomes, so the client learns whether the request worked but
// not which error stopped it.
kStatus sendStatus(kStream connection, k64u id, kStatus status)
{
    wire::Reply reply(id, kSUCCESS(status) ? wire::kStatusOk : wire::kStatusFailed);
    return CommandServer_SendReply(connection, reply);
}

// The fields of a request, past its size and id.
wire::Reader fieldsOf(kMemory request)
{
    return wire::Reader(kMemory_Data(request), kMemory_Length(request), wire::kRequestHeaderSize);
}

kStatus sendDummyInfo(kStream connection, k64u id)
{
    static constexpr std::string_view kInfo = "DummyInfo";
    wire::Reply reply(id, wire::kStatusOk);
    // The text goes out as a 64-bit length, here 9, followed by the 9 characters without a
    // terminating zero.
    reply.U64(kInfo.size());
    reply.Bytes(kInfo.data(), kInfo.size());
    return CommandServer_SendReply(connection, reply);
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
    // The record must exist before the server, which takes it as the context of both callbacks.
    // The caller's handle is still null here and stays null if this fails.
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
    // A Start still connecting holds the connection's thread that the server waits for.
    manager->generator.Abandon();
    // The server ends while the record is still whole, because its callbacks use it. Stopping the
    // generator first would let a late request start it again.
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
    // Works whether or not the generator is sending, since the value is only stored and read at
    // the next refresh. States 2 to 4 reach both state rows of the table; another value changes
    // the system state row alone.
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

kStatus HealthServerManager_SetConnectTimeout(HealthServerManager manager, k64s timeout_us)
{
    if (!manager)
        return kERROR_HANDLE;
    manager->generator.SetConnectTimeout(timeout_us);
    return kOK;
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
    // Stopping an idle generator does nothing, so a client that never sent a start request needs
    // no special case. An exception must not travel into the server that made this callback.
    try {
        manager->generator.Stop();
    } catch (const std::exception&) {
    }
    return kOK;
}

kStatus HealthServerManager_GetVersion(void*, kMemory, kStream connection)
{
    wire::Reply reply(kHealthCmdGetVersion, wire::kStatusOk);
    reply.U64(wire::kVersionMajor).U64(wire::kVersionMinor);
    return CommandServer_SendReply(connection, reply);
}

kStatus HealthServerManager_Start(void* context, kMemory request, kStream connection)
{
    auto* manager = static_cast<HealthServerManagerRecord*>(context);
    wire::Reader fields = fieldsOf(request);
    k32u address = 0;
    k64u port = 0;
    // The address is read before the port, matching their order in the request. If either cannot
    // be read, the generator is not touched and one already running goes on sending.
    kStatus status = fields.Ipv4(address) && fields.U64(port) ? kOK : kERROR_PARAMETER;
    if (kSUCCESS(status)) {
        try {
            HealthGenerator::Endpoint endpoint;
            endpoint.address = address;
            endpoint.port = k32u(port);
            // Returns only after the connect has succeeded or failed, so an OK reply means the
            // health link is up. A running generator is stopped first, so after a failure nothing
            // is sending.
            manager->generator.Start(endpoint, HEALTH_SERVER_MANAGER_NODE_ID);
        } catch (const std::exception&) {
            status = kERROR;
        }
    }
    return sendStatus(connection, kHealthCmdStart, status);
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
    return sendStatus(connection, kHealthCmdStop, status);
}

kStatus HealthServerManager_SetWatchdog(void* context, kMemory request, kStream connection)
{
    auto* manager = static_cast<HealthServerManagerRecord*>(context);
    k64u timeout_us = 0;
    kStatus status = fieldsOf(request).U64(timeout_us) ? kOK : kERROR_PARAMETER;
    // The handle is null until Construct has stored it, and a request arriving in that gap gets a
    // failed reply.
    CommandServer server = manager->server.load();
    if (kSUCCESS(status))
        status = server ? CommandServer_SetWatchdog(server, timeout_us) : kERROR_HANDLE;
    return sendStatus(connection, kHealthCmdSetWatchdog, status);
}

kStatus HealthServerManager_DownloadHealthLog(void*, kMemory, kStream connection)
{
    return sendDummyInfo(connection, kHealthCmdDownloadHealthLog);
}

kStatus HealthServerManager_DownloadDumps(void*, kMemory, kStream connection)
{
    return sendDummyInfo(connection, kHealthCmdDownloadDumps);
}
