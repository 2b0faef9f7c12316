// The simulator's server side of the framed request/reply protocol that the control port
// (3190) and the health port (3191) share: one request at a time, read whole into a reusable
// buffer and handed to the owner's dispatch function, which writes exactly one reply.
// A thread builds the TCP server and watches it; a watchdog time-out drops the watched client
// only, and the server goes on listening.
#ifndef MORLET_COMMANDSERVER_H
#define MORLET_COMMANDSERVER_H

#include "BackupPackage.h"
#include "WireProtocol.h"

#include <corra/types.h>

CORRA_EXTERN_C_BEGIN

typedef struct CommandServerRecord* CommandServer;

// Handles one request: `request` is a memory stream over the whole request (size and id
// included) at position 0; the reply goes to `connection`. COMMAND_SERVER_REPLY_FAILED closes
// the connection; any other result is ignored.
typedef kStatus (*CommandServerDispatchFx)(
    void* context, k64u commandId, kMemory request, kStream connection);
typedef kStatus (*CommandServerDisconnectFx)(void* context);

// One entry of a manager's dispatch table. A handler writes its whole reply and returns 1,
// or returns a value below 1 having written nothing.
typedef kStatus (*CommandHandlerFx)(void* context, kMemory request, kStream connection);
typedef struct {
    k64u id;
    CommandHandlerFx handler;
} CommandEntry;

// Returned by a handler (and the dispatcher) whose reply could not be written whole: the peer
// is out of step and the server closes the connection.
#define COMMAND_SERVER_REPLY_FAILED (-100000)

// Largest request each port takes; a bigger size field closes that connection. On the control
// port the largest is a Restore of the largest package (header, length, package); a WriteFile of
// the largest file (64 MiB and its 88 bytes) is smaller.
#define COMMAND_SERVER_CONTROL_MAX_REQUEST ((k64u)24 + BACKUP_PACKAGE_MAX)
#define COMMAND_SERVER_HEALTH_MAX_REQUEST ((k64u)4096)

// TCP keep-alive of accepted connections: a peer whose host died or whose link was cut is
// dropped within idle + interval x count seconds (about 20 s), its disconnect handling runs and
// the next client is served.
#define COMMAND_SERVER_KEEPALIVE_IDLE_S 10u
#define COMMAND_SERVER_KEEPALIVE_INTERVAL_S 2u
#define COMMAND_SERVER_KEEPALIVE_COUNT 5u
typedef struct {
    k32u idle_s;
    k32u interval_s;
    k32u count;
} CommandServerKeepAlive;

// A request is bounded by the bytes that arrive, never by the size it declares: from its first
// byte it has a grace period, and after that it must keep up the minimum rate, that is, its byte
// n must be in by grace + n / rate. A peer that trickles a request, whatever size it announced, is
// dropped a few seconds in (the grace and one read piece at the minimum rate), and the client
// behind it is served; a client that keeps up the rate is served however large its request. The
// rate is a fifth of what the slowest wired link (10 Mbit/s) carries, so any real client is far
// inside it; the grace covers the header and a start-up stall. A client idle between requests is
// not timed at all.
#define COMMAND_SERVER_REQUEST_GRACE_US ((k64s)5000000)
#define COMMAND_SERVER_REQUEST_MIN_RATE_BYTES_PER_S ((k64u)256 * 1024)
// A request's bytes are read, and checked against the rate, in pieces of at most this size; a
// stall inside a piece is bounded by the I/O time-out (CommandServer_SetIoTimeout).
#define COMMAND_SERVER_REQUEST_PIECE_BYTES ((k64u)64 * 1024)

// Starts serving `port` (0: a free port, kept for the rebuilds; see CommandServer_WaitReady).
kStatus CommandServer_Construct(CommandServer* server, k32u port, k64u maxRequestSize, void* context,
    CommandServerDispatchFx dispatch, CommandServerDisconnectFx disconnect);
// Ends the thread (the TCP server and its connection go with it) and frees the record.
kStatus CommandServer_Destroy(CommandServer server);
// Waits until the TCP server listens; gives the bound port. kERROR_TIMEOUT, or the build's failure.
kStatus CommandServer_WaitReady(CommandServer server, k64s timeout_us, k32u* port);
// Arms the watchdog with `timeout_us` (0 stops it). Only this call re-arms it.
kStatus CommandServer_SetWatchdog(CommandServer server, k64u timeout_us);
// Replaces the keep-alive settings; they apply to connections accepted from now on.
kStatus CommandServer_SetKeepAlive(CommandServer server, CommandServerKeepAlive keepAlive);
// Bound on the longest stall inside a request or a reply (5 s unless set).
kStatus CommandServer_SetIoTimeout(CommandServer server, k64s timeout_us);
// Replaces the request bound's grace and minimum rate (COMMAND_SERVER_REQUEST_GRACE_US and
// COMMAND_SERVER_REQUEST_MIN_RATE_BYTES_PER_S).
kStatus CommandServer_SetRequestBound(CommandServer server, k64s grace_us, k64u minBytesPerSecond);
// Bytes the receive buffer holds now. It keeps at most a small request's worth between requests:
// a larger one is released when its request ends, served or not.
k64u CommandServer_BufferSize(CommandServer server);
// Times the TCP server was built: 1 once it serves (a watchdog time-out does not rebuild it).
k64u CommandServer_BuildCount(CommandServer server);
// Reads and dispatches one request from the connection (the data callback).
kStatus CommandServer_ReadCommand(CommandServer server, kTcp connection);

// The dispatch rule shared by the managers: the first entry with the id handles the request;
// an unknown id gets a bare reply with wire::kStatusUnknownCommand and a handler that fails
// without a reply gets one with wire::kStatusFailed.
kStatus CommandServer_DispatchTable(const CommandEntry* table, kSize count, void* context, k64u commandId,
    kMemory request, kStream connection);

// Writes a whole reply with one write: kOK, or COMMAND_SERVER_REPLY_FAILED when it was cut.
kStatus CommandServer_SendReply(kStream connection, wire::Reply& reply);

CORRA_EXTERN_C_END

#endif
