#include "ControlRequest.h"

#include <cstring>

namespace {

class FieldReader {
public:
    FieldReader(const k8u* bytes, size_t size)
        : bytes_(bytes)
        , size_(size)
    {
    }
    bool Skip(size_t count)
    {
        if (size_ - position_ < count)
            return fail();
        position_ += count;
        return true;
    }
    bool U32(k32u& value) { return raw(&value, 4); }
    bool U64(k64u& value) { return raw(&value, 8); }
    // A text field of `width` bytes, taken up to its first NUL (whole when it holds none).
    template <size_t N> bool Text(char (&out)[N], size_t width)
    {
        static_assert(N > 0);
        if (size_ - position_ < width || width >= N)
            return fail();
        const k8u* field = bytes_ + position_;
        size_t length = strnlen(reinterpret_cast<const char*>(field), width);
        std::memcpy(out, field, length);
        out[length] = '\0';
        position_ += width;
        return true;
    }
    size_t Remaining() const { return size_ - position_; }
    const k8u* Here() const { return bytes_ + position_; }
    bool Ok() const { return ok_; }

private:
    bool raw(void* value, size_t count)
    {
        if (size_ - position_ < count)
            return fail();
        std::memcpy(value, bytes_ + position_, count);
        position_ += count;
        return true;
    }
    bool fail()
    {
        ok_ = false;
        return false;
    }

    const k8u* bytes_;
    size_t size_;
    size_t position_ = 16;
    bool ok_ = true;
};

void readPayload(FieldReader& reader, ControlRequest& request)
{
    if (!reader.U64(request.length))
        return;
    // The inner length must agree with the request's size, or nothing is written.
    request.lengthMatches = request.length == reader.Remaining();
    if (request.lengthMatches)
        request.payload = reader.Here();
}

} // namespace

bool ControlRequest_Parse(const k8u* bytes, size_t size, ControlRequest& request)
{
    request = ControlRequest {};
    if (!bytes || size < 16)
        return false;
    std::memcpy(&request.size, bytes, 8);
    std::memcpy(&request.id, bytes + 8, 8);
    FieldReader reader(bytes, size);
    k32u ignored = 0;
    k32u networkAddress = 0;
    switch (request.id) {
    case kCmdSetMode:
        reader.Text(request.mode, 16);
        break;
    case kCmdSetParameter:
        reader.Text(request.mode, 16) && reader.Text(request.name, 16) && reader.U64(request.value);
        break;
    case kCmdGetParameter:
        reader.Text(request.mode, 16) && reader.Text(request.name, 16);
        break;
    case kCmdWriteFile:
        if (reader.Text(request.fileName, 64))
            readPayload(reader, request);
        break;
    case kCmdReadFile:
    case kCmdDeleteFile:
        reader.Text(request.fileName, 64);
        break;
    case kCmdEnableData:
        reader.U32(ignored) && reader.U32(networkAddress) && reader.U64(request.port)
            && reader.U64(request.channel);
        break;
    case kCmdDisableData:
        reader.U64(request.channel);
        break;
    case kCmdStartEvent:
        reader.U32(ignored) && reader.U32(networkAddress) && reader.U64(request.port);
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
    default:
        break;
    }
    request.complete = reader.Ok();
    request.address = __builtin_bswap32(networkAddress);
    return true;
}

bool ControlRequest_IsPlainFileName(const char* name)
{
    if (!name || !*name)
        return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "/\\:") == nullptr;
}
