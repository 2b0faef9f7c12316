// Feeds arbitrary bytes through the control server's request framing (size bounds, as the
// command server applies them) and the field parser of every command.
#include "CommandServer.h"
#include "ControlRequest.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void checkText(const char* text, size_t capacity)
{
    if (strnlen(text, capacity) >= capacity)
        std::abort(); // a text field left without its terminator
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (size - at >= 8) {
        k64u requestSize = 0;
        std::memcpy(&requestSize, data + at, 8);
        if (k64s(requestSize) < 16) {
            at += 8; // not answered; the next word is the next size
            continue;
        }
        if (requestSize > COMMAND_SERVER_CONTROL_MAX_REQUEST || requestSize > size - at)
            break; // the server closes the connection, or waits for the rest
        ControlRequest request;
        if (!ControlRequest_Parse(data + at, size_t(requestSize), request))
            std::abort();
        checkText(request.mode, sizeof(request.mode));
        checkText(request.name, sizeof(request.name));
        checkText(request.fileName, sizeof(request.fileName));
        if (request.payload) {
            const uint8_t* end = data + at + requestSize;
            if (!request.lengthMatches || request.payload + request.length != end)
                std::abort();
        }
        ControlRequest_IsPlainFileName(request.fileName);
        at += size_t(requestSize);
    }
    return 0;
}
