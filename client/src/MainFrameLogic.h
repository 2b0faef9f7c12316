// The main window's rules, apart from the window: which commands are available in which
// state of the connection and the engine, how the typed server address is resolved, and
// the texts of the throughput panes.
#ifndef TAVIN_CLIENT_MAINFRAMELOGIC_H
#define TAVIN_CLIENT_MAINFRAMELOGIC_H

#include "CServer.h"

#include <corra/types.h>
#include <functional>
#include <memory>
#include <string>

class CancelToken;

namespace MainFrameLogic {

// What the command states depend on.
struct CommandFacts {
    bool connected = false;
    // CClientEngine's state: 0 running, 1 stopped, 2 paused.
    int state = 1;
    bool runEnabled = false;
    bool recordEnabled = false;
    bool eventsAvailable = false;
    bool eventsStarted = false;
    bool healthLink = false;
    int viewCount = 0;
};

struct CommandStates {
    bool start = false;
    bool record = false;
    bool standby = false;
    bool stop = false;
    bool events = false;
    bool eventsChecked = false;
    bool open = false;
    bool save = false;
    bool exit = true;
    bool connect = false;
    bool disconnect = false;
    bool addressSettings = true;
    bool backup = false;
    bool restore = false;
    bool upgrade = false;
    bool saveDebugData = false;

    bool operator==(const CommandStates&) const = default;
};

CommandStates ComputeCommandStates(const CommandFacts& facts);

// Looks a host name up; false when it has no IPv4 address. `address` in host byte order. A
// bounded lookup runs it on a thread of its own that may outlive the caller's wait: it must own
// everything it uses.
using HostResolver = std::function<bool(const std::string& name, k32u* address)>;
// getaddrinfo for IPv4, the first address.
bool ResolveHostName(const std::string& name, k32u* address);
// A dotted IPv4 address as it stands, else the resolver's first address.
bool ResolveServerAddress(const std::string& text, const HostResolver& resolver, k32u* address);

enum class Lookup { kFound, kNotFound, kTimedOut, kCancelled };
// ResolveServerAddress that gives up after `timeout_us` (negative: no bound) or when `cancel`
// is cancelled. A name server that never answers cannot be interrupted inside the resolver, so
// a lookup given up on is left to end on its own; its answer is then dropped.
Lookup ResolveServerAddressWithin(const std::string& text, const HostResolver& resolver, k64s timeout_us,
    CancelToken* cancel, k32u* address);

// What a connect found: the lookup's outcome and the address, then the control link or why it
// could not be made.
struct ConnectOutcome {
    Lookup lookup = Lookup::kNotFound;
    k32u address = 0;
    std::unique_ptr<CServer> control;
    std::string failure;
};
// The connect behind the "Working..." box, off the UI thread: the name lookup, then the control
// link and its device queries, all within one bound of the options' command time-out, which each
// step shares with the steps after it. `cancel` (may be null) ends it at once. Never throws.
ConnectOutcome ConnectWithin(const std::string& text, const HostResolver& resolver,
    const CServer::Options& options, CancelToken* cancel);

// "%.1f KB/s" of the rate in bytes per second; "%llu KB" of the total bytes.
std::string RateText(k64u rate);
std::string TotalText(k64u total);

} // namespace MainFrameLogic

#endif
