/*
 * Corra: TCP and UDP sockets (IPv4).
 *
 * kTcp is a stream: kStream_* and kSerializer work over it. In client mode it connects to a peer;
 * in server mode it listens and serves ONE peer at a time on one callback thread of its own, which
 * runs onConnect, then onData as long as data is available (on the socket or already buffered
 * inside the object, so two messages in one segment give two calls), then onDisconnect, and
 * accepts the next peer. Reads and writes on a server act on the current connection; a
 * kSerializer made over the listening object before any peer connected reads from it too.
 *
 * Destroying a server from another thread shuts its sockets down first (a read blocked inside a
 * callback fails), waits for the callback thread and frees; no callback starts once destroy has
 * begun, and onDisconnect is not called for the peer that destroy drops. Destroying it from
 * inside its own callback is allowed and does not wait for itself.
 *
 * Every send uses MSG_NOSIGNAL: a closed peer gives a failure, never SIGPIPE.
 */
#ifndef CORRA_NET_H
#define CORRA_NET_H

#include <corra/types.h>

CORRA_EXTERN_C_BEGIN

/* Bound on kTcp_Client's connect; a refused connection fails at once. */
#define kTCP_CONNECT_TIMEOUT_US 5000000
/* Internal read buffer when kTcp_SetBuffer is not called. */
#define kTCP_DEFAULT_BUFFER_SIZE 16384

/* Socket callback; results are ignored. */
typedef kStatus (*kTcpFx)(void* context, kTcp tcp);
/* Told of a peer that a server's filter closed, with the peer's address. */
typedef void (*kTcpRefusedFx)(void* context, kTcp tcp, kIpAddress peer);

kFx(kStatus) kTcp_Construct(kTcp* tcp);
/* Any callback may be null. Set them before kTcp_Server. */
kFx(kStatus) kTcp_SetCallbacks(kTcp tcp, kTcpFx onConnect, kTcpFx onData, kTcpFx onDisconnect);
/* Connects to a dotted IPv4 address. `wait` is 1 (blocking connect bounded by the connect
 * time-out). kERROR_TIMEOUT when the peer does not answer in time, kERROR_OS when refused. */
kFx(kStatus) kTcp_Client(kTcp tcp, void* context, k32s wait, k32u port, const kChar* address);
/* Safe from any thread while the object lives: a kTcp_Client under way on it fails at once, and
 * so does every later one, with kERROR_STATE. For abandoning connects when a program closes. */
kFx(kStatus) kTcp_CancelConnect(kTcp tcp);
/* Safe from any thread while the object lives: resets a client's connection, dropping what is
 * still queued for the peer, so a read or write under way on it fails at once (kERROR_STREAM), and
 * so does every later one that needs the network; the peer sees the connection end at once. A
 * kTcp_Client under way or later fails as after kTcp_CancelConnect (kERROR_STATE). The socket
 * itself is closed when the object is destroyed. For abandoning exchanges or a transfer that
 * another thread runs. kERROR_STATE on a server (see kTcp_DropPeer); kOK when not connected. */
kFx(kStatus) kTcp_Shutdown(kTcp tcp);
/* Bound on kTcp_Client's connect for this object (default kTCP_CONNECT_TIMEOUT_US). */
kFx(kStatus) kTcp_SetConnectTimeout(kTcp tcp, k64s timeout_us);
/* Listens on all interfaces; port 0 takes a free port (see kTcp_Address). SO_REUSEADDR is set. */
kFx(kStatus) kTcp_Server(kTcp tcp, void* context, k32u port);
/* Listens on `localAddress` only (null: all interfaces). When `acceptPeer` is given, a connection
 * from any other address is closed at once, without callbacks. */
kFx(kStatus) kTcp_ServerAt(
    kTcp tcp, void* context, const kIpAddress* localAddress, k32u port, const kIpAddress* acceptPeer);
/* Before kTcp_ServerAt: `acceptPeer` then admits every peer whose address agrees with it under
 * `mask` (the default 0xFFFFFFFF admits that one address; 0xFF000000 a whole class A network);
 * `onRefused` (may be null) is called on the server's thread for each peer closed. */
kFx(kStatus) kTcp_SetPeerFilter(kTcp tcp, k32u mask, kTcpRefusedFx onRefused);
/* Size of the internal read buffer. */
kFx(kStatus) kTcp_SetBuffer(kTcp tcp, kSize size);
/* Per-socket time-outs (kINFINITE, the default, waits without limit). A time-out bounds the
 * longest stall: a read or write in which no byte moves for that long fails with
 * kERROR_TIMEOUT; the stream is then out of step. A slow but steady transfer never times out. */
kFx(kStatus) kTcp_SetReadTimeout(kTcp tcp, k64s timeout_us);
kFx(kStatus) kTcp_SetWriteTimeout(kTcp tcp, k64s timeout_us);
/* TCP keep-alive on the connections made or accepted from now on: the first probe after `idle_s`
 * seconds of silence, then one every `interval_s`; after `count` unanswered probes the connection
 * fails, and a server's callbacks see the peer leave. Probes run only while no written byte waits
 * for the peer; a writer bounds those itself (kTcp_WriteBounded, kTcp_WaitAcknowledged), so a
 * peer that reads slowly through a closed window is never cut by the system. An `idle_s` of 0
 * turns it off (the default). */
kFx(kStatus) kTcp_SetKeepAlive(kTcp tcp, k32u idle_s, k32u interval_s, k32u count);
/* The system's send buffer of the connections made or accepted from now on (0, the default,
 * leaves the system's own, which grows to megabytes as the link allows). A write ends once the
 * system took its bytes: with a small buffer, a writer is ahead of what its peer received by
 * little more than this (and the peer's receive window). */
kFx(kStatus) kTcp_SetSendBuffer(kTcp tcp, kSize size);
/* Server: resets the current peer's connection only, dropping what is still queued for it (the
 * peer sees the end at once); the listening socket stays and the next peer is accepted.
 * onDisconnect runs as when the peer leaves. Safe from inside a callback. */
kFx(kStatus) kTcp_DropPeer(kTcp tcp);
/* Exact, blocking read; fails (kERROR_STREAM) when the peer closes first. */
kFx(kStatus) kTcp_Read(kTcp tcp, void* buffer, kSize size);
/* kTcp_Read that must also end within `within_us` from the call, however steadily the bytes come
 * (kERROR_TIMEOUT otherwise, the stream then out of step): a server framing a request bounds it
 * whole, so a peer that trickles its bytes cannot hold the connection. The read time-out still
 * bounds each stall. */
kFx(kStatus) kTcp_ReadWithin(kTcp tcp, void* buffer, kSize size, k64s within_us);
/* Writes every byte or fails. */
kFx(kStatus) kTcp_Write(kTcp tcp, const void* buffer, kSize size);
/* kTcp_Write that must also end within `within_us` from the call, however steadily the peer takes
 * the bytes (kERROR_TIMEOUT otherwise, the stream then out of step); the write time-out still
 * bounds each stall. */
kFx(kStatus) kTcp_WriteWithin(kTcp tcp, const void* buffer, kSize size, k64s within_us);
/* How much longer a bounded write may take, in microseconds (0 or less: its bound has passed),
 * asked anew whenever the write waits for its peer: `written` is how many of its bytes the call
 * has handed to the system so far, `untaken` how many bytes of the connection the peer's program
 * has not read yet as far as this side can tell (not acknowledged, or acknowledged but still
 * held unread by the peer's system, as its receive window shows). */
typedef k64s (*kTcpTimeLeftFx)(void* context, kSize written, k64u untaken);
/* kTcp_Write whose whole bound `timeLeft` tells, asked again at least every 50 ms while the write
 * waits, so that a bound which grows with what the peer takes lets a steady transfer go on
 * however long it is (kERROR_TIMEOUT otherwise, the stream then out of step). The write
 * time-out still bounds each stall. */
kFx(kStatus)
    kTcp_WriteBounded(kTcp tcp, const void* buffer, kSize size, kTcpTimeLeftFx timeLeft, void* context);
/* Waits until the peer has acknowledged every byte written to the connection, within the bound
 * `timeLeft` tells (`written` is 0); kERROR_STREAM at once when the connection fails or is shut
 * down. A write ends once the system took its bytes: this tells they reached the peer, so a peer
 * that vanished or stopped taking bytes is known within the bound, not only when keep-alive
 * notices it (which it does not while bytes wait). The write time-out bounds a stall. */
kFx(kStatus) kTcp_WaitAcknowledged(kTcp tcp, kTcpTimeLeftFx timeLeft, void* context);
/* The local endpoint: a server's bound port (and its address, or the connection's local address
 * while a peer is connected); a client's local address and port. */
kFx(kStatus) kTcp_Address(kTcp tcp, kIpAddress* address, k32u* port);
/* The remote endpoint of the current connection. */
kFx(kStatus) kTcp_PeerAddress(kTcp tcp, kIpAddress* address, k32u* port);
/* Client: connected and not yet seen closed. Server: a peer is connected now. */
kFx(kBool) kTcp_IsConnected(kTcp tcp);
/* Bytes consumed by reads (direct, stream or serializer) since the last clear; bytes buffered
 * but not yet read do not count. */
kFx(k64u) kTcp_ReadCount(kTcp tcp);
kFx(kStatus) kTcp_ClearReadCount(kTcp tcp);
kFx(kStatus) kTcp_Destroy(kTcp tcp);

/* UDP socket bound to `localAddress` (null: any) and `localPort` (0: any). */
kFx(kStatus) kUdp_Construct(kUdp* udp, const kIpAddress* localAddress, k32u localPort);
kFx(kStatus) kUdp_EnableBroadcast(kUdp udp, kBool enable);
/* Sends one datagram to a dotted IPv4 address. */
kFx(kStatus) kUdp_WriteTo(kUdp udp, const void* buffer, kSize size, const kChar* address, k32u port);
/* kOK when a datagram is ready, kERROR_TIMEOUT when none came within `timeout_us`. */
kFx(kStatus) kUdp_WaitForData(kUdp udp, k64u timeout_us);
/* Reads one datagram, storing at most `capacity` bytes. `received` is the datagram's own size,
 * which exceeds `capacity` when it was cut, so a size check rejects it. `from`/`fromPort` are optional. */
kFx(kStatus)
    kUdp_Read(kUdp udp, void* buffer, kSize capacity, kSize* received, kIpAddress* from, k32u* fromPort);
/* The local address and port the socket is bound to. */
kFx(kStatus) kUdp_Address(kUdp udp, kIpAddress* address, k32u* port);
kFx(kStatus) kUdp_Destroy(kUdp udp);

CORRA_EXTERN_C_END

#endif
