// The bound on the whole of one exchange over the control, health and upgrade links. The client
// and the simulator both keep it, with the same rates, pieces and choice of rate per command, so
// the two ends agree on what a slow link is: a transfer one end accepts, the other serves.
//
// A socket's time-out bounds only the silence between bytes: a peer that sends a few bytes at a
// time, each pause shorter than the time-out, would hold the other end as long as it liked. So a
// request, and then its reply, must each move within the exchange's time-out (or grace) plus the
// time its bytes take at a minimum rate. Only bytes that reach the other end extend the bound: a
// read is credited a piece at a time as it is asked for, and a piece is at most kPieceBytes, so a
// size the peer announces buys no time and a peer that falls below the rate is cut off at most one
// piece late. A write is credited with what the peer has taken: acknowledged, and not held unread
// by its system (as its receive window shows), never what only entered a send buffer; it waits for
// the peer only while that keeps up the rate, so a peer that never reads is cut off once the
// time-out passes (and the little its receive window grows by unread), whatever the buffers on the
// way hold. A transfer that keeps up the minimum rate is never cut off, however long it is and
// however small the reader's receive window.
#ifndef TAVIN_COMMON_EXCHANGEBOUND_H
#define TAVIN_COMMON_EXCHANGEBOUND_H

#include <chrono>
#include <corra/types.h>

class ExchangeBound {
public:
    // Commands the client's UI thread waits for: replies of a few hundred bytes, files such as
    // "Settings.xml", progress polls and the upgrade log. A fifth of what the slowest wired link
    // (10 Mbit/s) carries.
    static constexpr k64u kCommandMinRate_Bps = 256 * 1024;
    // Backup, restore, the health downloads and the upgrade package, which the client moves on a
    // worker or the transfer thread while a dialog shows that it runs: a slow link must still
    // carry them.
    static constexpr k64u kTransferMinRate_Bps = 16 * 1024;
    // The most a single read or write is credited before its bytes have moved.
    static constexpr k64u kPieceBytes = 16 * 1024;
    // What a server gives a request from its first byte, and its reply from its first write,
    // before the rate counts: the header and a start-up stall. The client's own time-outs are
    // longer, since they also wait for the server's work.
    static constexpr k64s kServerGrace_us = 5'000'000;

    // The minimum rate of a command's request and of its reply. The transfer rate for the
    // commands that move packages and files (Backup, Restore, WriteFile, ReadFile, the health
    // downloads), the command rate for the rest. The client holds ReadFile and WriteFile to the
    // command rate, the stricter one, since its UI thread waits for them.
    static k64u MinRateFor(k64u command);

    // Starts the bound now. `timeout_us` is the exchange's time-out (a negative one: no bound).
    ExchangeBound(k64s timeout_us, k64u minRate_Bps);

    // Changes the minimum rate for the whole exchange, the bytes already moved included: a
    // server learns a request's command only from its header.
    void SetMinRate(k64u minRate_Bps);

    // Exactly `size` bytes, within the bound; kERROR_TIMEOUT once it has passed, and the
    // stream is then out of step. The socket's own time-out still bounds each stall.
    kStatus Read(kTcp tcp, void* buffer, k64u size);
    kStatus Write(kTcp tcp, const void* data, k64u size);
    // Waits within the bound until the peer has acknowledged every byte written. A write ends
    // once the system took its bytes; this tells they arrived, so that a peer which vanishes or
    // stops reading as the last of them go out is known within the bound too.
    kStatus WaitDelivered(kTcp tcp);
    // What is left of the bound before any further byte moves (negative once it has passed);
    // steps of the exchange that move no bytes of their own, a name lookup or a connect, wait
    // at most this long.
    k64s TimeLeft_us() const { return LeftFor(0); }

private:
    using Clock = std::chrono::steady_clock;

    // Time left for a piece of `piece` bytes after the bytes moved so far.
    k64s LeftFor(k64u piece) const;
    // What is left while a write waits: the peer's program has yet to read `untaken` bytes of the
    // connection, and the call has handed `written` bytes to the system.
    static k64s WriteTimeLeft(void* context, kSize written, k64u untaken);

    Clock::time_point start_;
    k64s timeout_us_;
    k64u minRate_Bps_;
    k64u moved_ = 0; // bytes credited: read, or written and taken by the peer
    k64u read_ = 0;
    k64u written_ = 0; // handed to the system before the write under way
    k64u taken_ = 0; // of those written, what the peer has taken
};

#endif
