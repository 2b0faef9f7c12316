// The simulator's health source: connects back to the client's health listener and sends one
// health result per second, a fixed table of server-node and system indicators in which the
// system state, the node state and the uptime are kept current.
#ifndef MORLET_HEALTHGENERATOR_H
#define MORLET_HEALTHGENERATOR_H

#include "ConnectBack.h"

#include <atomic>
#include <corra/types.h>

class HealthGenerator {
public:
    // Where the client listens: IPv4 address in host order and port.
    struct Endpoint {
        k32u address = 0;
        k32u port = 0;
    };

    // System states the health link reports.
    static constexpr k32u kStateReady = 2;
    static constexpr k32u kStateRunning = 3;
    static constexpr k32u kStatePaused = 4;

    static constexpr k64s kResultId = 1000;
    static constexpr kSize kRowCount = 21;
    static constexpr k64u kPeriod_us = 1000000;
    static constexpr k64s kConnectTimeout_us = ConnectBack::kConnectTimeout_us;
    static constexpr k64s kSendTimeout_us = ConnectBack::kSendTimeout_us;

    HealthGenerator() = default;
    ~HealthGenerator();
    HealthGenerator(const HealthGenerator&) = delete;
    HealthGenerator& operator=(const HealthGenerator&) = delete;

    // Connects to the endpoint and starts sending with a fresh table; a running generator is
    // stopped first. Throws corra_exception when the client cannot be reached (the generator
    // then stays idle).
    void Start(Endpoint endpoint, k32u nodeId);
    // Does nothing when idle.
    void Stop();
    // For closing: a Start connecting now fails at once, and so does every later one.
    void Abandon() { link_.Abandon(); }
    // Bound on the connect of every later Start (kConnectTimeout_us until set).
    void SetConnectTimeout(k64s timeout_us) { link_.SetConnectTimeout(timeout_us); }
    // The state to report from the next send on: 2 ready, 3 running, 4 paused.
    void SetState(k32u state) { state_ = state; }
    k32u State() const { return state_; }
    bool IsRunning() const { return link_.IsRunning(); }
    // The first row whose id and instance both match gets the value; no match: nothing.
    void SetIndicator(k64s id, k64s instance, k64s value);

    // The microsecond uptime the "Uptime" row reports: a 64-bit millisecond tick times 1000.
    static k64s Uptime_us();

private:
    void InitIndicators();
    void refresh();
    void threadMain();
    void releaseResult();

    k32u nodeId_ = 0;
    ConnectBack link_;
    kResult result_ = kNULL;
    Endpoint endpoint_;
    // Written by the control connection's thread, read by the health thread.
    std::atomic<k32u> state_ { kStateReady };
};

#endif
