// The bound on the whole of one exchange with a server, on the control, health and upgrade links.
//
// A socket's time-out bounds only the silence between bytes: a server that sends its reply a few
// bytes at a time, each pause shorter than the time-out, would hold the waiting thread (the UI
// thread, for most exchanges) as long as it liked. So a request, and then its reply, must each
// move within the exchange's time-out plus the time its bytes take at a minimum rate. Only bytes
// that move extend the bound: each piece is credited as it is asked for, and a piece is at most
// kPieceBytes, so a size the server announces buys no time. A transfer that keeps up the minimum
// rate is never cut off, however long it is.
#ifndef TAVIN_CLIENT_EXCHANGEBOUND_H
#define TAVIN_CLIENT_EXCHANGEBOUND_H

#include <chrono>
#include <corra/types.h>

class ExchangeBound {
public:
    // Commands the UI thread waits for: replies of a few hundred bytes, files such as
    // "Settings.xml", progress polls and the upgrade log.
    static constexpr k64u kCommandMinRate_Bps = 256 * 1024;
    // Backup, restore, the health downloads and the upgrade package, which a worker or the
    // transfer thread moves while a dialog shows that it runs: a slow link must still carry them.
    static constexpr k64u kTransferMinRate_Bps = 16 * 1024;
    // The most a single read or write is credited before its bytes have moved.
    static constexpr k64u kPieceBytes = 16 * 1024;

    // Starts the bound now. `timeout_us` is the exchange's time-out (a negative one: no bound).
    ExchangeBound(k64s timeout_us, k64u minRate_Bps);

    // Exactly `size` bytes, within the bound; kERROR_TIMEOUT once it has passed, and the
    // stream is then out of step. The socket's own time-out still bounds each stall.
    kStatus Read(kTcp tcp, void* buffer, k64u size);
    kStatus Write(kTcp tcp, const void* data, k64u size);

private:
    using Clock = std::chrono::steady_clock;

    // Time left for a piece of `piece` bytes after the bytes moved so far.
    k64s LeftFor(k64u piece) const;
    // Moves `size` bytes in pieces, each given the time left for it.
    template <typename Bytes, typename Unbounded, typename Within>
    kStatus Move(kTcp tcp, Bytes* bytes, k64u size, Unbounded unbounded, Within within);

    Clock::time_point start_;
    k64s timeout_us_;
    k64u minRate_Bps_;
    k64u moved_ = 0;
};

#endif
