#include "CommandServer.h"

#include "ExchangeBound.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <corra/io.h>
#include <corra/net.h>
#include <corra/object.h>
#include <corra/stream.h>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kWatchPeriod { 100 };
// A request's bytes follow its header at once; a peer that stalls inside a request loses the
// connection instead of holding the port.
constexpr k64s kDefaultIoTimeout_us = 5000000;
constexpr kSize kInitialBuffer = 16;
// After a request bigger than this the buffer goes back to its first size.
constexpr kSize kKeepBuffer = 1 << 20;

// The time-out is any u64 a peer sends. One beyond what the clock can still count from `now`
// saturates: the watchdog then never expires in this run, rather than wrapping into the past
// and dropping the client at once.
Clock::time_point watchdogDeadline(Clock::time_point now, k64u timeout_us)
{
    const auto room = std::chrono::duration_cast<std::chrono::microseconds>(Clock::time_point::max() - now);
    if (timeout_us >= k64u(room.count()))
        return Clock::time_point::max();
    return now + std::chrono::microseconds(k64s(timeout_us));
}

} // namespace

struct CommandServerRecord {
    void* context = nullptr;
    CommandServerDispatchFx dispatch = nullptr;
    CommandServerDisconnectFx disconnect = nullptr;
    k32u port = 0;
    k64u maxRequestSize = 0;

    std::vector<k8u> buffer;
    std::thread thread;
    // What `buffer` holds, for readers on other threads.
    std::atomic<k64u> bufferBytes { 0 };
    std::atomic<k64s> grace_us { ExchangeBound::kServerGrace_us };
    std::atomic<k64u> commandRate { ExchangeBound::kCommandMinRate_Bps };
    std::atomic<k64u> transferRate { ExchangeBound::kTransferMinRate_Bps };

    // Guards everything below.
    std::mutex mutex;
    std::condition_variable changed;
    kTcp tcp = kNULL;
    bool quit = false;
    bool connected = false;
    bool ready = false;
    k64s ioTimeout_us = kDefaultIoTimeout_us;
    CommandServerKeepAlive keepAlive { COMMAND_SERVER_KEEPALIVE_IDLE_S, COMMAND_SERVER_KEEPALIVE_INTERVAL_S,
        COMMAND_SERVER_KEEPALIVE_COUNT };
    kStatus buildStatus = kOK;
    k64u buildCount = 0;
    bool watchdogRunning = false;
    Clock::time_point watchdogDeadline;
};

namespace {

// The request this thread is dispatching, whose reply the send functions bound.
struct Dispatching {
    CommandServer server;
    kStream connection;
    k64u commandId;
};
thread_local const Dispatching* tDispatching = nullptr;

class DispatchingScope {
public:
    explicit DispatchingScope(const Dispatching* dispatching) { tDispatching = dispatching; }
    ~DispatchingScope() { tDispatching = nullptr; }
    DispatchingScope(const DispatchingScope&) = delete;
    DispatchingScope& operator=(const DispatchingScope&) = delete;
};

k64u minRateFor(CommandServer server, k64u commandId)
{
    return ExchangeBound::MinRateFor(commandId) == ExchangeBound::kTransferMinRate_Bps
        ? server->transferRate.load()
        : server->commandRate.load();
}

kStatus onConnect(void* context, kTcp tcp)
{
    auto* server = static_cast<CommandServer>(context);
    std::lock_guard<std::mutex> lock(server->mutex);
    server->connected = true;
    return kOK;
}

kStatus onData(void* context, kTcp tcp)
{
    CommandServer_ReadCommand(static_cast<CommandServer>(context), tcp);
    return kOK;
}

kStatus onDisconnect(void* context, kTcp tcp)
{
    auto* server = static_cast<CommandServer>(context);
    if (server->disconnect)
        server->disconnect(server->context);
    std::lock_guard<std::mutex> lock(server->mutex);
    server->connected = false;
    server->watchdogRunning = false;
    return kOK;
}

// Closes the one connection whose request was refused or stalled; the listening socket stays,
// and the platform reports the peer's leaving through onDisconnect.
void dropConnection(CommandServer server, kTcp connection)
{
    kPrintf("Command server (port %u): connection closed.\n", server->port);
    kTcp_DropPeer(connection);
}

kStatus buildServer(CommandServer server, kTcp* out)
{
    kTcp tcp = kNULL;
    kStatus status = kTcp_Construct(&tcp);
    if (kSUCCESS(status))
        status = kTcp_SetCallbacks(tcp, onConnect, onData, onDisconnect);
    if (kSUCCESS(status)) {
        std::lock_guard<std::mutex> lock(server->mutex);
        status = kTcp_SetReadTimeout(tcp, server->ioTimeout_us);
        // A reply waits in little memory while the peer reads it slowly.
        if (kSUCCESS(status))
            status = kTcp_SetSendBuffer(tcp, COMMAND_SERVER_SEND_BUFFER_BYTES);
        if (kSUCCESS(status))
            status = kTcp_SetKeepAlive(
                tcp, server->keepAlive.idle_s, server->keepAlive.interval_s, server->keepAlive.count);
    }
    if (kSUCCESS(status))
        status = kTcp_Server(tcp, server, server->port);
    if (kSUCCESS(status) && server->port == 0) {
        // Keep the free port the system chose, so a rebuild serves the same one.
        kIpAddress address {};
        k32u bound = 0;
        status = kTcp_Address(tcp, &address, &bound);
        if (kSUCCESS(status))
            server->port = bound;
    }
    if (!kSUCCESS(status)) {
        if (tcp)
            kObject_Destroy(tcp);
        return status;
    }
    *out = tcp;
    return kOK;
}

void serverThread(CommandServer server)
{
    kPrintf("Command server (port %u) starting..\n", server->port);
    kTcp tcp = kNULL;
    kStatus status = buildServer(server, &tcp);

    std::unique_lock<std::mutex> lock(server->mutex);
    if (!kSUCCESS(status)) {
        server->buildStatus = status;
        server->ready = true;
        server->changed.notify_all();
        return;
    }
    server->tcp = tcp;
    server->buildCount++;
    server->ready = true;
    server->changed.notify_all();

    for (;;) {
        auto wake = Clock::now() + kWatchPeriod;
        server->changed.wait_until(lock, wake, [server] { return server->quit; });
        if (server->quit)
            break;
        // A watchdog that expires while nobody is connected does nothing.
        const bool expired = server->watchdogRunning && Clock::now() >= server->watchdogDeadline;
        if (!server->connected || !expired)
            continue;
        kPrintf("Command server (port %u) timed out.\n", server->port);
        // Only the watched peer goes; the listening socket stays, so a client that is already
        // waiting, or connects while this one is dropped, is served next. The platform reports
        // the drop through onDisconnect, which runs the owner's disconnect function. The lock is
        // held: until that report, the connection can only be this peer's.
        server->watchdogRunning = false;
        kTcp_DropPeer(tcp);
    }
    const bool hadPeer = server->connected;
    server->connected = false;
    server->watchdogRunning = false;
    server->tcp = kNULL;
    lock.unlock();

    kTcp_Destroy(tcp);

    // The platform does not report the peer that destroy drops; the owner still hears of it.
    if (hadPeer && server->disconnect)
        server->disconnect(server->context);
}

} // namespace

kStatus CommandServer_Construct(CommandServer* server, k32u port, k64u maxRequestSize, void* context,
    CommandServerDispatchFx dispatch, CommandServerDisconnectFx disconnect)
{
    if (!server)
        return kERROR_PARAMETER;
    *server = nullptr;
    if (!dispatch || maxRequestSize < 16)
        return kERROR_PARAMETER;
    auto* record = new (std::nothrow) CommandServerRecord;
    if (!record)
        return kERROR_MEMORY;
    record->context = context;
    record->dispatch = dispatch;
    record->disconnect = disconnect;
    record->port = port;
    record->maxRequestSize = maxRequestSize;
    try {
        record->buffer.resize(kInitialBuffer);
        record->bufferBytes = record->buffer.capacity();
        record->thread = std::thread(serverThread, record);
    } catch (const std::exception&) {
        delete record;
        return kERROR_MEMORY;
    }
    *server = record;
    return kOK;
}

kStatus CommandServer_Destroy(CommandServer server)
{
    if (!server)
        return kERROR_HANDLE;
    {
        std::lock_guard<std::mutex> lock(server->mutex);
        server->quit = true;
        server->changed.notify_all();
    }
    if (server->thread.joinable())
        server->thread.join();
    delete server;
    return kOK;
}

kStatus CommandServer_WaitReady(CommandServer server, k64s timeout_us, k32u* port)
{
    if (!server)
        return kERROR_HANDLE;
    std::unique_lock<std::mutex> lock(server->mutex);
    auto ready = [server] { return server->ready; };
    if (timeout_us < 0)
        server->changed.wait(lock, ready);
    else if (!server->changed.wait_for(lock, std::chrono::microseconds(timeout_us), ready))
        return kERROR_TIMEOUT;
    if (!kSUCCESS(server->buildStatus))
        return server->buildStatus;
    if (port)
        *port = server->port;
    return kOK;
}

kStatus CommandServer_SetWatchdog(CommandServer server, k64u timeout_us)
{
    if (!server)
        return kERROR_HANDLE;
    std::lock_guard<std::mutex> lock(server->mutex);
    server->watchdogRunning = timeout_us != 0;
    server->watchdogDeadline = watchdogDeadline(Clock::now(), timeout_us);
    server->changed.notify_all();
    return kOK;
}

kStatus CommandServer_SetKeepAlive(CommandServer server, CommandServerKeepAlive keepAlive)
{
    if (!server)
        return kERROR_HANDLE;
    std::lock_guard<std::mutex> lock(server->mutex);
    server->keepAlive = keepAlive;
    return server->tcp
        ? kTcp_SetKeepAlive(server->tcp, keepAlive.idle_s, keepAlive.interval_s, keepAlive.count)
        : kOK;
}

kStatus CommandServer_SetIoTimeout(CommandServer server, k64s timeout_us)
{
    if (!server)
        return kERROR_HANDLE;
    std::lock_guard<std::mutex> lock(server->mutex);
    server->ioTimeout_us = timeout_us;
    return server->tcp ? kTcp_SetReadTimeout(server->tcp, timeout_us) : kOK;
}

kStatus CommandServer_SetExchangeBound(
    CommandServer server, k64s grace_us, k64u commandBytesPerSecond, k64u transferBytesPerSecond)
{
    if (!server)
        return kERROR_HANDLE;
    if (grace_us < 0 || commandBytesPerSecond == 0 || transferBytesPerSecond == 0)
        return kERROR_PARAMETER;
    server->grace_us = grace_us;
    server->commandRate = commandBytesPerSecond;
    server->transferRate = transferBytesPerSecond;
    return kOK;
}

k64u CommandServer_MinRateFor(CommandServer server, k64u commandId)
{
    return server ? minRateFor(server, commandId) : 0;
}

k64u CommandServer_BufferSize(CommandServer server)
{
    return server ? server->bufferBytes.load() : 0;
}

k64u CommandServer_BuildCount(CommandServer server)
{
    if (!server)
        return 0;
    std::lock_guard<std::mutex> lock(server->mutex);
    return server->buildCount;
}

namespace {

// Ends every request, however it ends (served, refused, stalled, cut off or abandoned): a buffer
// grown for a large request is released at once instead of waiting for the next request served.
class RequestBuffer {
public:
    explicit RequestBuffer(CommandServer server)
        : server_(server)
    {
    }
    ~RequestBuffer()
    {
        if (server_->buffer.capacity() > kKeepBuffer)
            std::vector<k8u>(kInitialBuffer).swap(server_->buffer);
        noteSize();
    }
    RequestBuffer(const RequestBuffer&) = delete;
    RequestBuffer& operator=(const RequestBuffer&) = delete;
    // Makes room for `size` bytes, growing at least twofold. False when memory runs out.
    bool grow(k64u size, k64u limit)
    {
        std::vector<k8u>& buffer = server_->buffer;
        if (buffer.size() >= size)
            return true;
        try {
            buffer.resize(kSize(std::min<k64u>(limit, std::max<k64u>(size, 2 * buffer.size()))));
        } catch (const std::exception&) {
            return false;
        }
        noteSize();
        return true;
    }
    k8u* data() { return server_->buffer.data(); }

private:
    void noteSize() { server_->bufferBytes = server_->buffer.capacity(); }
    CommandServer server_;
};

} // namespace

kStatus CommandServer_ReadCommand(CommandServer server, kTcp connection)
{
    // Called once the request's first byte is there: from now on the request is timed by what
    // arrives, at the command rate until its header names a transfer. A peer that stalls, or
    // falls below the rate, is dropped here; one that went away is reported by the platform.
    ExchangeBound bound(server->grace_us.load(), server->commandRate.load());
    RequestBuffer buffer(server);
    auto failed = [server, connection](kStatus status) {
        if (status == kERROR_TIMEOUT || status == kERROR_MEMORY)
            dropConnection(server, connection);
        return status;
    };
    k64u size = 0;
    // Part of a size field came and then nothing: the rest of the stream cannot be framed.
    kStatus status = bound.Read(connection, &size, sizeof(size));
    if (!kSUCCESS(status))
        return failed(status);
    // Too short to hold a command id: no reply, and the next 8 bytes are the next size.
    if (k64s(size) < 16)
        return kERROR_PARAMETER;
    if (size > server->maxRequestSize) {
        kPrintf("Command server (port %u): request of %" PRIu64 " bytes refused, connection closed.\n",
            server->port, size);
        dropConnection(server, connection);
        return kERROR_PARAMETER;
    }
    // The buffer grows as the request's bytes arrive, so a size field alone never costs memory.
    if (!buffer.grow(16, size))
        return failed(kERROR_MEMORY);
    std::memcpy(buffer.data(), &size, 8);
    if (!kSUCCESS(status = bound.Read(connection, buffer.data() + 8, 8)))
        return failed(status);
    k64u commandId = 0;
    std::memcpy(&commandId, buffer.data() + 8, 8);
    // A transfer is held to the transfer rate from its first byte, as the client holds it.
    bound.SetMinRate(minRateFor(server, commandId));
    for (k64u at = 16; at < size;) {
        const k64u piece = std::min<k64u>(size - at, ExchangeBound::kPieceBytes);
        if (!buffer.grow(at + piece, size))
            return failed(kERROR_MEMORY);
        if (!kSUCCESS(status = bound.Read(connection, buffer.data() + at, piece)))
            return failed(status);
        at += piece;
    }
    kMemory request = kNULL;
    status = kMemory_Construct(&request, buffer.data(), kSize(size));
    if (!kSUCCESS(status))
        return status;
    kStatus result = kOK;
    {
        const Dispatching dispatching { server, connection, commandId };
        DispatchingScope scope(&dispatching);
        result = server->dispatch(server->context, commandId, request, connection);
    }
    kObject_Destroy(request);
    // A reply that could not be written whole leaves the peer out of step.
    if (result == COMMAND_SERVER_REPLY_FAILED)
        dropConnection(server, connection);
    return kOK;
}

kStatus CommandServer_DispatchTable(const CommandEntry* table, kSize count, void* context, k64u commandId,
    kMemory request, kStream connection)
{
    for (kSize i = 0; i < count; ++i) {
        if (table[i].id != commandId)
            continue;
        kStatus status = table[i].handler(context, request, connection);
        if (status == COMMAND_SERVER_REPLY_FAILED)
            return status; // the handler's reply was cut: nothing more may be written
        if (status >= 1)
            return kOK;
        wire::Reply failure(commandId, wire::kStatusFailed);
        return CommandServer_SendReply(connection, failure);
    }
    wire::Reply unknown(commandId, wire::kStatusUnknownCommand);
    return CommandServer_SendReply(connection, unknown);
}

kStatus CommandServer_SendReply(kStream connection, wire::Reply& reply)
{
    const std::vector<k8u>& frame = reply.Frame();
    return CommandServer_SendFrame(connection, frame.data(), frame.size());
}

kStatus CommandServer_SendFrame(kStream connection, const void* frame, k64u size)
{
    // The reply's bound starts with its first write: the handler's own work is not the peer's.
    const Dispatching* dispatching = tDispatching;
    kStatus status = kOK;
    if (dispatching && dispatching->connection == connection) {
        CommandServer server = dispatching->server;
        ExchangeBound bound(server->grace_us.load(), minRateFor(server, dispatching->commandId));
        status = bound.Write(connection, frame, size);
        // The reply ends once the peer has it all: one that vanished while the last bytes waited
        // in the buffers is dropped within the bound, where keep-alive would not probe it.
        if (kSUCCESS(status))
            status = bound.WaitDelivered(connection);
    } else {
        status = kStream_Write(connection, frame, kSize(size));
    }
    return kSUCCESS(status) ? kOK : COMMAND_SERVER_REPLY_FAILED;
}
