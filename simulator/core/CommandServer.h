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

// TCP keep-alive of accepted connections: a peer whose host died or whose link was cut while it
// was idle is dropped within idle + interval x count seconds (about 20 s), its disconnect
// handling runs and the next client is served. During a request or a reply the exchange's own
// bound drops it, sooner: nothing it does not acknowledge is credited.
#define COMMAND_SERVER_KEEPALIVE_IDLE_S 10u
#define COMMAND_SERVER_KEEPALIVE_INTERVAL_S 2u
#define COMMAND_SERVER_KEEPALIVE_COUNT 5u
typedef struct {
    k32u idle_s;
    k32u interval_s;
    k32u count;
} CommandServerKeepAlive;

// Every request and every reply is bounded by the bytes that move, never by the size declared
// (ExchangeBound, shared with the client): a request from its first byte, a reply from its first
// write, has a grace period (ExchangeBound::kServerGrace_us), and after that must keep up the
// minimum rate of its command (ExchangeBound::MinRateFor: the transfer rate for Backup, Restore,
// the file commands and the health downloads, the command rate for the rest), that is, its byte
// n must have moved by grace + n / rate. A peer that trickles a request, or reads its reply more
// slowly, whatever size was announced, is dropped within the grace and one piece at the rate, and
// the client behind it is served: a reply is credited with what the peer has taken (acknowledged,
// and not held unread by its system), not with what the buffers on the way hold, and it ends only
// once the peer acknowledged all of it. A client that keeps up the rate is served however large
// its request or reply and however small its receive window. A client idle between requests is
// not timed at all.
//
// A reply's writes have no stall limit of their own: a reader that keeps the rate sees its
// window open only every few seconds. So a handler writes only through CommandServer_SendReply
// or CommandServer_SendFrame, which bound it.
//
// The system's send buffer of accepted connections: a reply read slowly, or left unread by a peer
// that was dropped, waits in the handler's buffer, not also in megabytes of the system's. Large
// enough that a fast reader never waits for acknowledgements to free room (with 32 KiB a Backup
// over loopback moved at under 2 MB/s); the bound counts only what the peer took, whatever it is.
#define COMMAND_SERVER_SEND_BUFFER_BYTES ((kSize)256 * 1024)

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
// Bound on the longest stall inside a request (5 s unless set).
kStatus CommandServer_SetIoTimeout(CommandServer server, k64s timeout_us);
// Replaces the bound's grace and its two minimum rates (ExchangeBound::kServerGrace_us,
// kCommandMinRate_Bps and kTransferMinRate_Bps), for requests and replies alike.
kStatus CommandServer_SetExchangeBound(
    CommandServer server, k64s grace_us, k64u commandBytesPerSecond, k64u transferBytesPerSecond);
// The minimum rate the server holds a command's request and reply to, of the two it has.
k64u CommandServer_MinRateFor(CommandServer server, k64u commandId);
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

// Writes a whole reply with one write, within the reply bound of its command when `connection`
// is the connection a request is being dispatched from: kOK, or COMMAND_SERVER_REPLY_FAILED when
// it was cut (the peer left, or fell below the rate).
kStatus CommandServer_SendReply(kStream connection, wire::Reply& reply);
// The same for a reply framed by its handler: `frame` holds the whole reply, size and id first.
kStatus CommandServer_SendFrame(kStream connection, const void* frame, k64u size);

CORRA_EXTERN_C_END

#endif
