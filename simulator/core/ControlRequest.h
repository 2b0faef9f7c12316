// The fields of one control-protocol request, read from its bytes by the command's layout.
// Nothing is allocated: text fields are copied into fixed buffers, payloads point into the
// request.
#ifndef MORLET_CONTROLREQUEST_H
#define MORLET_CONTROLREQUEST_H

#include "WireProtocol.h"

#include <corra/types.h>
#include <cstddef>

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
