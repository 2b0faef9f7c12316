// Feeds arbitrary bytes to the simulator's control port as a client would send them: the real
// command server (framing, partial reads, the size bound), the request parser and every
// control handler behind it, acting on a real engine whose program folder is a temporary one.
// The input arrives over loopback TCP in pieces of sizes it chooses; the data and event
// channels the requests ask for are made to the sink. Nothing may crash, leak or hang.
//
// The server outlives the inputs (building it anew writes and syncs its settings each time), so
// what an input leaves behind is undone before the next begins, as on a first start: announced
// data channels above all, since every start connects to each of them and a server that kept
// them made each later input slower, then parameters, the mode, the event channel, the
// watchdog, heap accounting and the storage folder's files.
#include "CommandServer.h"
#include "ExchangeBound.h"
#include "LoopbackPeer.h"
#include "ServerManager.h"
#include "SimEngine.h"
#include "WireProtocol.h"

#include <corra/corra.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace {

const char* const kMorletXml = R"(<Morlet><Version>1</Version><Loop>0</Loop><ManualPlayback>0</ManualPlayback>
<ResumeRestarts>0</ResumeRestarts><OutputMode>0</OutputMode><StorageDir>storage</StorageDir><IsQuorvel>0</IsQuorvel>
<Modes><Mode><Name>Free</Name></Mode><Mode><Name>Video</Name></Mode></Modes>
<Nodes><Node isServer="1"><Id>1000</Id><Type>Station</Type><Model>Simulator</Model></Node>
<Node><Id>1001</Id><Type>Sensor</Type><Model>Sensor</Model></Node></Nodes></Morlet>)";

struct Port {
    std::filesystem::path folder;
    std::unique_ptr<CSimEngine> engine;
    ServerManager manager = nullptr;
    k32u port = 0;
    fuzzpeer::Sink sink;

    Port()
    {
        fuzzpeer::quietStdout();
        char pattern[] = "/tmp/fuzz-control-port-XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        folder = pattern;
        std::filesystem::create_directories(folder / "storage");
        std::ofstream(folder / "Morlet.xml") << kMorletXml;
        CSimEngine::Options options;
        options.programFolder = folder.string();
        options.consumerPort = 0;
        engine = std::make_unique<CSimEngine>(options);
        if (ServerManager_Construct(&manager, engine.get(), nullptr, 0) != kOK)
            std::abort();
        CommandServer server = ServerManager_CommandServer(manager);
        // A stalled request, or a reply the peer does not read yet, is dropped soon, so a short
        // input never waits out the default bound.
        CommandServer_SetIoTimeout(server, 200000);
        CommandServer_SetExchangeBound(
            server, 200000, ExchangeBound::kCommandMinRate_Bps, ExchangeBound::kTransferMinRate_Bps);
        if (CommandServer_WaitReady(server, 5000000, &port) != kOK)
            std::abort();
        std::atexit([] { std::filesystem::remove_all(instance()->folder); });
    }

    static Port* instance()
    {
        static Port* port = new Port; // lives for the whole run
        return port;
    }
};

// Whether an input asks for the event channel, found by walking its requests as the server
// frames them (see pointConnectBacksAtSink).
bool startsEvents(const std::vector<std::uint8_t>& bytes)
{
    size_t at = 2; // past the piece sizes
    while (bytes.size() >= at + 16) {
        const std::uint64_t requestSize = fuzzpeer::load64(&bytes[at]);
        if (std::int64_t(requestSize) < 16) {
            at += 8;
            continue;
        }
        if (requestSize > COMMAND_SERVER_CONTROL_MAX_REQUEST)
            break;
        if (fuzzpeer::load64(&bytes[at + 8]) == kCmdStartEvent)
            return true;
        if (requestSize > bytes.size() - at)
            break;
        at += size_t(requestSize);
    }
    return false;
}

// Undoes what an input left behind once its connection has ended.
void reset(Port* port, bool eventsStarted)
{
    port->engine->StopServer(); // already stopped when the server saw the client leave
    port->engine->ForgetClientSettings();
    if (eventsStarted) {
        // The event channel runs until it is stopped, and only a request stops it.
        std::vector<std::uint8_t> stop(2 + 16, 0);
        const std::uint64_t size = 16, id = kCmdStopEvent;
        std::memcpy(&stop[2], &size, 8);
        std::memcpy(&stop[10], &id, 8);
        fuzzpeer::play(port->port, stop.data(), stop.size());
    }
    CommandServer_SetWatchdog(ServerManager_CommandServer(port->manager), 0);
    kHeap_DisableAccounting(); // a request switches it on for the whole process
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(port->folder / "storage", error))
        std::filesystem::remove_all(entry.path(), error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Port* port = Port::instance();
    const std::vector<std::uint8_t> bytes = fuzzpeer::pointConnectBacksAtSink(data, size,
        COMMAND_SERVER_CONTROL_MAX_REQUEST, { kCmdEnableData, kCmdStartEvent }, port->sink.Port());
    fuzzpeer::play(port->port, bytes.data(), bytes.size());
    reset(port, startsEvents(bytes));
    return 0;
}
