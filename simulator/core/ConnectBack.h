// A connection back to one of the client's listeners and the thread that sends on it.
// The event and the health generators differ only in what they send and when.
#ifndef MORLET_CONNECTBACK_H
#define MORLET_CONNECTBACK_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <corra/types.h>
#include <functional>
#include <mutex>
#include <thread>

class ConnectBack {
public:
    // A client that cannot be reached, or stops reading, never holds the sending thread or
    // a stop for long.
    static constexpr k64s kConnectTimeout_us = 3000000;
    static constexpr k64s kSendTimeout_us = 2000000;

    ConnectBack() = default;
    ~ConnectBack();
    ConnectBack(const ConnectBack&) = delete;
    ConnectBack& operator=(const ConnectBack&) = delete;

    // Connects to the IPv4 address (host order) and port and runs `body` on a new thread.
    // Throws corra_exception (naming `where`) when the client cannot be reached; nothing is
    // then left open. Must not be called while running.
    void Start(k32u address, k32u port, const char* where, std::function<void()> body);
    // Asks the thread to quit, waits for it and closes the connection; does nothing when idle.
    void Stop();
    // For closing, from any thread: a Start connecting now fails at once, and so does every
    // later one (with kERROR_STATE), so nothing waits on a client slow to answer.
    void Abandon();
    // Bound on the connect of every later Start (kConnectTimeout_us until set).
    void SetConnectTimeout(k64s timeout_us) { connectTimeout_us_ = timeout_us; }
    // Any thread.
    bool IsRunning() const { return running_; }
    kSerializer Serializer() const { return serializer_; }

    // For the thread: true until a stop is asked.
    bool Continues();
    // For the thread: waits `wait` or until a stop is asked, rather than sleeping, so a stop
    // does not wait out the period. True while no stop is asked.
    bool Wait(std::chrono::microseconds wait);

private:
    void close();

    kTcp tcp_ = kNULL;
    kSerializer serializer_ = kNULL;
    // Written by Start and Stop, read by IsRunning from any thread.
    std::atomic<bool> running_ { false };
    std::atomic<k64s> connectTimeout_us_ { kConnectTimeout_us };
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    // The connection a Start is connecting, and whether starts are abandoned; under mutex_.
    kTcp connecting_ = kNULL;
    bool abandoned_ = false;
};

#endif
