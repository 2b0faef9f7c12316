// Feeds arbitrary bytes to the simulator's health port as a client would send them: the real
// command server (framing, partial reads, the size bound) and the health manager's handlers
// behind it, over loopback TCP in pieces of sizes the input chooses. Health channels the
// requests ask for are made to the sink. Nothing may crash, leak or hang.
#include "CommandServer.h"
#include "ExchangeBound.h"
#include "HealthServerManager.h"
#include "LoopbackPeer.h"
#include "WireProtocol.h"

#include <corra/corra.h>
#include <cstdint>
#include <cstdlib>

namespace {

struct Port {
    HealthServerManager manager = nullptr;
    k32u port = 0;
    fuzzpeer::Sink sink;

    Port()
    {
        fuzzpeer::quietStdout();
        if (HealthServerManager_Construct(&manager, 0) != kOK)
            std::abort();
        CommandServer server = HealthServerManager_CommandServer(manager);
        // A stalled request, or a reply the peer does not read yet, is dropped soon, so a short
        // input never waits out the default bound.
        CommandServer_SetIoTimeout(server, 200000);
        CommandServer_SetExchangeBound(
            server, 200000, ExchangeBound::kCommandMinRate_Bps, ExchangeBound::kTransferMinRate_Bps);
        if (CommandServer_WaitReady(server, 5000000, &port) != kOK)
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Port* port = new Port; // lives for the whole run
    const std::vector<std::uint8_t> bytes = fuzzpeer::pointConnectBacksAtSink(
        data, size, COMMAND_SERVER_HEALTH_MAX_REQUEST, { kHealthCmdStart }, port->sink.Port());
    fuzzpeer::play(port->port, bytes.data(), bytes.size());
    return 0;
}
