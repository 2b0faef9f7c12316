#include "MainFrameLogic.h"

#include "ClientEngine.h"

#include <arpa/inet.h>
#include <cinttypes>
#include <cstdio>
#include <netdb.h>
#include <sys/socket.h>

namespace MainFrameLogic {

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
    s.upgrade = stopped;
    s.saveDebugData = f.healthLink && stopped;
    return s;
}

bool ResolveHostName(const std::string& name, k32u* address)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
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

std::string RateText(k64u rate)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.1f KB/s", static_cast<double>(rate) / 1024.0);
    return text;
}

std::string TotalText(k64u total)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%" PRIu64 " KB", total / 1024);
    return text;
}

} // namespace MainFrameLogic
