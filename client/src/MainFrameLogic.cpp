/*
 * Holds decisions of the main window as free functions that keep no state between calls.
 * ConnectWithin chains the two slow steps: ResolveServerAddressWithin turns the typed text into an
 * address, and only a found address leads to a CServer. The lookup runs on a detached thread, so
 * the caller can stop waiting while the resolver is still blocked.
 */
#include "MainFrameLogic.h"

#include "CancelToken.h"
#include "ClientEngine.h"
#include "ExchangeBound.h"

#include <arpa/inet.h>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <corra/values.h>
#include <cstdio>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

namespace MainFrameLogic {

// Each flag is derived from the facts alone. With a connection, runEnabled set and the engine
// paused, for example, start and stop are on while standby and disconnect are off.
CommandStates ComputeCommandStates(const CommandFacts& f)
{
    const bool running = f.state == CClientEngine::kStateRunning;
    const bool stopped = f.state == CClientEngine::kStateStopped;
    const bool paused = f.state == CClientEngine::kStatePaused;
    CommandStates s;
    s.start = f.connected && f.runEnabled && (stopped || paused);
    s.record = f.connected && f.recordEnabled && (stopped || paused);
    s.standby = f.connected && f.runEnabled && running;
    s.stop = f.connected && (f.runEnabled || f.recordEnabled) && (running || paused);
    s.events = f.eventsAvailable;
    s.eventsChecked = f.eventsStarted;
    s.open = !f.connected;
    s.save = f.connected && f.viewCount > 0;
    s.exit = true;
    s.connect = !f.connected;
    s.disconnect = f.connected && stopped;
    s.addressSettings = true;
    s.backup = f.connected;
    s.restore = f.connected;
    // Does not depend on the connection, so the default facts, whose state is stopped, already
    // allow it.
    s.upgrade = stopped;
    s.saveDebugData = f.healthLink && stopped;
    return s;
}

bool ResolveHostName(const std::string& name, k32u* address)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    for (addrinfo* entry = found; entry && !ok; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr) {
            *address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
            ok = true;
        }
    }
    // The list belongs to the caller of getaddrinfo and is freed whether or not an entry matched.
    freeaddrinfo(found);
    return ok;
}

bool ResolveServerAddress(const std::string& text, const HostResolver& resolver, k32u* address)
{
    if (text.empty())
        return false;
    in_addr dotted {};
    if (inet_pton(AF_INET, text.c_str(), &dotted) == 1) {
        *address = ntohl(dotted.s_addr);
        return true;
    }
    return resolver && resolver(text, address);
}

Lookup ResolveServerAddressWithin(const std::string& text, const HostResolver& resolver, k64s timeout_us,
    CancelToken* cancel, k32u* address)
{
    if (text.empty() || !resolver)
        return Lookup::kNotFound;
    in_addr dotted {};
    // A dotted address needs no thread and is returned even when `cancel` is already cancelled.
    if (inet_pton(AF_INET, text.c_str(), &dotted) == 1) {
        *address = ntohl(dotted.s_addr);
        return Lookup::kFound;
    }
    if (cancel && cancel->IsCancelled())
        return Lookup::kCancelled;

    // Shared by the waiter and the lookup thread; the last of the two frees it.
    struct Answer {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        bool found = false;
        k32u address = 0;
    };
    auto answer = std::make_shared<Answer>();
    try {
        // Everything is captured by value because the thread may still run after this function has
        // returned; a reference to a local would then dangle.
        std::thread([answer, resolver, text] {
            k32u found = 0;
            bool ok = false;
            try {
                ok = resolver(text, &found);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it counts as
                // a name not found.
                ok = false;
            }
            std::lock_guard<std::mutex> guard(answer->mutex);
            answer->answered = true;
            answer->found = ok;
            answer->address = found;
            answer->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return Lookup::kNotFound;
    }

    // The callback takes the mutex so that its notice cannot fall between the waiter's check of
    // `over` and its sleep, where it would be lost. Being declared before `lock`, the scope ends
    // after the mutex is released, so a callback running at that moment can finish.
    InterruptScope interrupt(cancel, [answer] {
        std::lock_guard<std::mutex> guard(answer->mutex);
        answer->done.notify_all();
    });
    const auto over = [&] { return answer->answered || (cancel && cancel->IsCancelled()); };
    // The limit below is 1e18 nanoseconds; a 64-bit nanosecond clock ends near 9.2e18, so much
    // larger bounds could overflow the deadline.
    std::unique_lock<std::mutex> lock(answer->mutex);
    // Bounds beyond about 31 years count as none.
    if (timeout_us < 0 || timeout_us > 1'000'000'000'000'000LL)
        answer->done.wait(lock, over);
    else
        answer->done.wait_for(lock, std::chrono::microseconds(timeout_us), over);
    // Checked before the cancel, so an answer that arrived in time wins over a cancel that came
    // with it.
    if (answer->answered) {
        if (!answer->found)
            return Lookup::kNotFound;
        *address = answer->address;
        return Lookup::kFound;
    }
    return cancel && cancel->IsCancelled() ? Lookup::kCancelled : Lookup::kTimedOut;
}

ConnectOutcome ConnectWithin(const std::string& text, const HostResolver& resolver,
    const CServer::Options& options, CancelToken* cancel)
{
    ConnectOutcome outcome;
    try {
        // One bound for the whole connect, from the name lookup to the last device query: the
        // link is given what the lookup left of it, never a bound of its own.
        ExchangeBound bound(options.commandTimeout_us, ExchangeBound::kCommandMinRate_Bps);
        outcome.lookup
            = ResolveServerAddressWithin(text, resolver, bound.TimeLeft_us(), cancel, &outcome.address);
        if (outcome.lookup == Lookup::kFound)
            outcome.control
                = std::make_unique<CServer>(kIpAddress_Ipv4(outcome.address), options, &bound, cancel);
    } catch (const std::exception& e) {
        // `lookup` keeps its value here: kFound together with a failure text and no control means
        // that the name resolved but the link could not be made.
        outcome.failure = e.what();
    }
    return outcome;
}

std::string RateText(k64u rate)
{
    char text[64];
    // 1536 bytes per second gives "1.5 KB/s".
    std::snprintf(text, sizeof(text), "%.1f KB/s", static_cast<double>(rate) / 1024.0);
    return text;
}

std::string TotalText(k64u total)
{
    char text[64];
    // Integer division drops the remainder: 2047 bytes show as "1 KB".
    std::snprintf(text, sizeof(text), "%" PRIu64 " KB", total / 1024);
    return text;
}

} // namespace MainFrameLogic
