// The server's event source: connects to the client's event listener and sends one event
// result per period, in which the encoder value and index advance with time.
#ifndef MORLET_EVENTGENERATOR_H
#define MORLET_EVENTGENERATOR_H

#include "ConnectBack.h"

#include <corra/types.h>

class EventGenerator {
public:
    static constexpr k64u kDefaultPeriod_us = 10000;
    // Encoder value, encoder index, digital inputs.
    static constexpr kSize kRowCount = 3;
    // After a longer stall the generator skips ahead instead of sending a burst.
    static constexpr k64u kMaxCatchUp = 100;
    static constexpr k64s kConnectTimeout_us = ConnectBack::kConnectTimeout_us;
    static constexpr k64s kSendTimeout_us = ConnectBack::kSendTimeout_us;

    EventGenerator() = default;
    ~EventGenerator();
    EventGenerator(const EventGenerator&) = delete;
    EventGenerator& operator=(const EventGenerator&) = delete;

    // Connects to the IPv4 address (host order) and port and starts sending; a running
    // generator is stopped first. Throws corra_exception when the client cannot be reached.
    void Start(k32u address, k32u port, k64u period_us = kDefaultPeriod_us);
    // Does nothing when not running.
    void Stop();
    // For closing: a Start connecting now fails at once, and so does every later one.
    void Abandon() { link_.Abandon(); }
    // Bound on the connect of every later Start (kConnectTimeout_us until set).
    void SetConnectTimeout(k64s timeout_us) { link_.SetConnectTimeout(timeout_us); }
    bool IsRunning() const { return link_.IsRunning(); }
    // Writes the three rows for event time t (microseconds since the start) and sends the result.
    kStatus SendEvent(k64u t_us);

private:
    void threadMain();
    void releaseResult();

    ConnectBack link_;
    kResult result_ = kNULL;
    k64u period_us_ = kDefaultPeriod_us;
    bool failed_ = false;
};

#endif
