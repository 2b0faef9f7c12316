// The fields of one control-protocol request, read from its bytes by the command's layout.
// Nothing is allocated: text fields are copied into fixed buffers, payloads point into the
// request.
#ifndef MORLET_CONTROLREQUEST_H
#define MORLET_CONTROLREQUEST_H

#include <corra/types.h>
#include <cstddef>

enum ControlCommand : k64u {
    kCmdGetVersion = 0x1100,
    kCmdStart = 0x100D,
    kCmdStop = 0x1001,
    kCmdPause = 0x1002,
    kCmdResume = 0x1003,
    kCmdSetMode = 0x1004,
    kCmdGetMode = 0x1005,
    kCmdSetParameter = 0x1018,
    kCmdGetParameter = 0x1019,
    kCmdWriteFile = 0x1006,
    kCmdReadFile = 0x1007,
    kCmdDeleteFile = 0x1008,
    kCmdEnableData = 0x100B,
    kCmdDisableData = 0x100C,
    kCmdStartEvent = 0x1010,
    kCmdStopEvent = 0x1011,
    kCmdListDevices = 0x1009,
    kCmdGetDeviceInfo = 0x1016,
    kCmdBackup = 0x1013,
    kCmdRestore = 0x1014,
    kCmdSetWatchdog = 0x100E,
    kCmdGetTime = 0x100A,
    kCmdQuery101C = 0x101C,
    kCmdAck101E = 0x101E,
    kCmdGetSystemValue = 0x20000,
    kCmdSetSystemValue = 0x20001,
};

struct ControlRequest {
    k64u size = 0;
    k64u id = 0;
    // Every field of the command's layout lies inside the request.
    bool complete = false;
    // Mode and parameter names (16-byte fields) and the file name (64), up to the first NUL.
    char mode[17] = {};
    char name[17] = {};
    char fileName[65] = {};
    // IPv4 address in host order.
    k32u address = 0;
    k64u port = 0;
    k64u channel = 0;
    k64u value = 0;
    k64u selector = 0;
    k64u timeout_us = 0;
    k64u deviceId = 0;
    // WriteFile and Restore: the inner length, and the bytes when it equals what the request holds.
    k64u length = 0;
    bool lengthMatches = false;
    const k8u* payload = nullptr;
};

// Reads the request's fields. `bytes` holds the whole request of `size` bytes (size >= 16).
// Returns false only when the bytes cannot be a request (shorter than 16).
bool ControlRequest_Parse(const k8u* bytes, size_t size, ControlRequest& request);

// True for a plain file name: not empty, not "." or "..", without '/', '\' or ':'.
bool ControlRequest_IsPlainFileName(const char* name);

#endif
