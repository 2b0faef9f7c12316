// The simulator's server of the control protocol (port 3190): a command server whose
// dispatch table binds the 26 commands to handlers acting on the engine, the storage folder
// and the event generator.
#ifndef MORLET_SERVERMANAGER_H
#define MORLET_SERVERMANAGER_H

#include "CommandServer.h"

#include <corra/types.h>
#include <functional>

class CSimEngine;

typedef struct ServerManagerRecord* ServerManager;

// Told the system state for the health link after every change: 2 ready, 3 running, 4 paused.
using HealthStateFx = std::function<void(k32u state)>;

kStatus ServerManager_Construct(
    ServerManager* manager, CSimEngine* engine, HealthStateFx healthState, k32u port = wire::kControlPort);
kStatus ServerManager_Destroy(ServerManager manager);
// The manager's command server (for its port and watchdog).
CommandServer ServerManager_CommandServer(ServerManager manager);
// Bound on the event connect-back of every later StartEvent (EventGenerator::kConnectTimeout_us
// until set).
kStatus ServerManager_SetConnectTimeout(ServerManager manager, k64s timeout_us);
// Handles one whole request (size and id included) and writes its one reply to `connection`.
kStatus ServerManager_Dispatch(void* context, k64u commandId, kMemory request, kStream connection);
// The control client left: the system is stopped as by the Stop command.
kStatus ServerManager_OnDisconnect(void* context);

#endif
