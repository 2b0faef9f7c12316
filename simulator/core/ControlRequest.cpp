/*
 * Turns the raw bytes of a control request into a flat struct and checks file names. The parser
 * reads the size and id first, then lets the id choose which fields follow and in what order.
 * Reads are chained with && so that a field is not read once an earlier one has failed, and the
 * outcome is gathered once at the end in `complete`.
 */
#include "ControlRequest.h"

#include <cstring>

namespace {

void readPayload(wire::Reader& reader, ControlRequest& request)
{
    if (!reader.U64(request.length))
        return;
    // The inner length must agree with the request's size, or nothing is written.
    request.lengthMatches = request.length == reader.Remaining();
    // With 100 bytes left, a length of 100 sets the payload; 101 leaves it null, which `complete`
    // does not report, so callers must test lengthMatches too.
    if (request.lengthMatches)
        request.payload = reader.Here();
}

} // namespace

bool ControlRequest_Parse(const k8u* bytes, size_t size, ControlRequest& request)
{
    // Clears what an earlier parse left in a reused struct; fields outside the command's layout
    // stay zero or empty.
    request = ControlRequest {};
    if (!bytes || size < wire::kRequestHeaderSize)
        return false;
    wire::Reader reader(bytes, size);
    reader.U64(request.size);
    reader.U64(request.id);
    k32u address = 0;
    switch (request.id) {
    case kCmdSetMode:
        reader.Text(request.mode, wire::kNameField);
        break;
    case kCmdSetParameter:
        reader.Text(request.mode, wire::kNameField) && reader.Text(request.name, wire::kNameField)
            && reader.U64(request.value);
        break;
    case kCmdGetParameter:
        reader.Text(request.mode, wire::kNameField) && reader.Text(request.name, wire::kNameField);
        break;
    case kCmdWriteFile:
        if (reader.Text(request.fileName, wire::kFileNameField))
            readPayload(reader, request);
        break;
    case kCmdReadFile:
    case kCmdDeleteFile:
        reader.Text(request.fileName, wire::kFileNameField);
        break;
    case kCmdEnableData:
        reader.Ipv4(address) && reader.U64(request.port) && reader.U64(request.channel);
        break;
    case kCmdDisableData:
        reader.U64(request.channel);
        break;
    case kCmdStartEvent:
        reader.Ipv4(address) && reader.U64(request.port);
        break;
    case kCmdGetDeviceInfo:
        reader.U64(request.deviceId);
        break;
    case kCmdRestore:
        readPayload(reader, request);
        break;
    case kCmdSetWatchdog:
        reader.U64(request.timeout_us);
        break;
    case kCmdGetSystemValue:
        reader.U64(request.selector);
        break;
    case kCmdSetSystemValue:
        reader.U64(request.selector) && reader.U64(request.value);
        break;
    // An unknown id still parses, with only its header filled in, so true does not mean the
    // command exists.
    default:
        break;
    }
    request.complete = reader.Ok();
    request.address = address;
    return true;
}

bool ControlRequest_IsPlainFileName(const char* name)
{
    if (!name || !*name)
        return false;
    // Only the exact names are refused here; "..a" passes.
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "/\\:") == nullptr;
}
