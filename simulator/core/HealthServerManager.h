// The simulator's server of the health protocol (port 3191): a command server whose dispatch
// table starts and stops the health generator and answers the version and the two downloads.
#ifndef MORLET_HEALTHSERVERMANAGER_H
#define MORLET_HEALTHSERVERMANAGER_H

#include "CommandServer.h"

#include <corra/types.h>

typedef struct HealthServerManagerRecord* HealthServerManager;

// The node whose health the simulator reports.
#define HEALTH_SERVER_MANAGER_NODE_ID 1000u

// Creates the generator and serves `port` (0: a free port; see HealthServerManager_CommandServer).
kStatus HealthServerManager_Construct(HealthServerManager* manager, k32u port = wire::kHealthPort);
// Ends the command server, then the generator (stopping it when it runs), then frees the record.
kStatus HealthServerManager_Destroy(HealthServerManager manager);
// The system state the health results report: 2 ready, 3 running, 4 paused.
kStatus HealthServerManager_SetState(HealthServerManager manager, k32u state);
// The manager's command server (for its port and watchdog).
CommandServer HealthServerManager_CommandServer(HealthServerManager manager);
// True while the generator sends (for tests and the log).
kBool HealthServerManager_IsSending(HealthServerManager manager);
// Bound on the health connect-back of every later Start (HealthGenerator::kConnectTimeout_us
// until set).
kStatus HealthServerManager_SetConnectTimeout(HealthServerManager manager, k64s timeout_us);

// Handles one whole request and writes its one reply.
kStatus HealthServerManager_Dispatch(void* context, k64u commandId, kMemory request, kStream connection);
// The health client left: the generator stops.
kStatus HealthServerManager_OnDisconnect(void* context);

// The handlers of the dispatch table; each reads its request past size and id.
kStatus HealthServerManager_GetVersion(void* context, kMemory request, kStream connection);
kStatus HealthServerManager_Start(void* context, kMemory request, kStream connection);
kStatus HealthServerManager_Stop(void* context, kMemory request, kStream connection);
kStatus HealthServerManager_SetWatchdog(void* context, kMemory request, kStream connection);
kStatus HealthServerManager_DownloadHealthLog(void* context, kMemory request, kStream connection);
kStatus HealthServerManager_DownloadDumps(void* context, kMemory request, kStream connection);

#endif
