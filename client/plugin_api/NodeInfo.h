// What the client tells a node about its tree item. Built on the client's stack for
// each call: the texts are valid only during that call, and a node that keeps them
// copies them.
#ifndef TAVIN_PLUGIN_API_NODEINFO_H
#define TAVIN_PLUGIN_API_NODEINFO_H

#include <corra/types.h>

typedef enum : int {
    kNODE_SYSTEM = 0,
    kNODE_SERVER = 1,
    kNODE_GROUP = 2,
    kNODE_STATION = 3,
    kNODE_SENSOR = 4
} TavinNodeType;

// The fields after `type` depend on it.
struct NodeInfo {
    int type;
    union {
        struct {
            k32u serial;
            int notConfigured; // 1 when "Settings.xml" could not be used as a group document
        } server;
        struct {
            const char* parentPath; // "System" or "System/<group>"
            const char* name;
        } group;
        struct {
            k32u serial; // 0xFFFFFFFF: unassigned
            const char* parentPath;
            const char* name;
            int enabled;
        } device; // stations and sensors
    };
};

// Serial number of a station or sensor that has no device assigned.
constexpr k32u kNODE_SERIAL_UNASSIGNED = 0xFFFFFFFFu;

#endif
