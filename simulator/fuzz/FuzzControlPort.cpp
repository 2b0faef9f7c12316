// Feeds arbitrary bytes to the simulator's control port as a client would send them: the real
// command server (framing, partial reads, the size bound), the request parser and every
// control handler behind it, acting on a real engine whose program folder is a temporary one.
// The input arrives over loopback TCP in pieces of sizes it chooses; the data and event
// channels the requests ask for are made to the sink. Nothing may crash, leak or hang.
#include "CommandServer.h"
#include "LoopbackPeer.h"
#include "ServerManager.h"
#include "SimEngine.h"
#include "WireProtocol.h"

#include <corra/corra.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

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
        // A stalled request is dropped soon, so a short input never waits out the default bound.
        CommandServer_SetIoTimeout(server, 200000);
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Port* port = Port::instance();
    const std::vector<std::uint8_t> bytes = fuzzpeer::pointConnectBacksAtSink(data, size,
        COMMAND_SERVER_CONTROL_MAX_REQUEST, { kCmdEnableData, kCmdStartEvent }, port->sink.Port());
    fuzzpeer::play(port->port, bytes.data(), bytes.size());
    return 0;
}
