// The control protocol (port 3190) and the health protocol (port 3191), as the client and the
// simulator both speak them: command ids, frame sizes, field widths, reply layouts and wire
// statuses, and the little-endian field writer and reader that build and read every frame.
//
// A request is (u64 size, u64 id, fields); a reply is (u64 size, u64 id, s64 status, fields).
// Sizes count the whole frame. Texts sit in fixed-width fields, NUL-terminated when shorter.
#ifndef TAVIN_COMMON_WIREPROTOCOL_H
#define TAVIN_COMMON_WIREPROTOCOL_H

#include <algorithm>
#include <corra/types.h>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Commands of the control protocol.
enum ControlCommand : k64u {
    kCmdStop = 0x1001,
    kCmdPause = 0x1002,
    kCmdResume = 0x1003,
    kCmdSetMode = 0x1004,
    kCmdGetMode = 0x1005,
    kCmdWriteFile = 0x1006,
    kCmdReadFile = 0x1007,
    kCmdDeleteFile = 0x1008,
    kCmdListDevices = 0x1009,
    kCmdGetTime = 0x100A,
    kCmdEnableData = 0x100B,
    kCmdDisableData = 0x100C,
    kCmdStart = 0x100D,
    kCmdSetWatchdog = 0x100E,
    kCmdStartEvent = 0x1010,
    kCmdStopEvent = 0x1011,
    kCmdBackup = 0x1013,
    kCmdRestore = 0x1014,
    kCmdGetDeviceInfo = 0x1016,
    kCmdSetParameter = 0x1018,
    kCmdGetParameter = 0x1019,
    kCmdQuery101C = 0x101C,
    kCmdAck101E = 0x101E,
    kCmdGetVersion = 0x1100,
    kCmdGetSystemValue = 0x20000,
    kCmdSetSystemValue = 0x20001,
};

// Commands of the health protocol.
enum HealthCommand : k64u {
    kHealthCmdStart = 0x2000,
    kHealthCmdStop = 0x2001,
    kHealthCmdSetWatchdog = 0x2003,
    kHealthCmdDownloadHealthLog = 0x2006,
    kHealthCmdDownloadDumps = 0x2007,
    kHealthCmdGetVersion = 0x2100,
};

namespace wire {

// ---- Ports and frames --------------------------------------------------------------------

constexpr k32u kControlPort = 3190;
constexpr k32u kHealthPort = 3191;

constexpr k64u kRequestHeaderSize = 16; // size, id
constexpr k64u kReplyHeaderSize = 24; // size, id, status

// Field widths.
constexpr size_t kNameField = 16; // mode and parameter names
constexpr size_t kFileNameField = 64;
constexpr size_t kModelField = 32;
constexpr size_t kDeviceInfoTail = 240; // zeros after the device's fields
constexpr size_t kAddressField = 8; // u32 0, then the IPv4 address in network byte order

// Request layouts: the fields after the header.
constexpr k64u kSetModeRequest = kNameField;
constexpr k64u kSetParameterRequest = 2 * kNameField + 8;
constexpr k64u kGetParameterRequest = 2 * kNameField;
constexpr k64u kFileNameRequest = kFileNameField; // ReadFile, DeleteFile
constexpr k64u kWriteFileRequest = kFileNameField + 8; // name, length, then the bytes
constexpr k64u kRestoreRequest = 8; // length, then the package
constexpr k64u kEnableDataRequest = kAddressField + 8 + 8; // address, port, channel
constexpr k64u kStartEventRequest = kAddressField + 8; // address, port (health Start too)
constexpr k64u kWordRequest = 8; // Start, DisableData, GetDeviceInfo, SetWatchdog, GetSystemValue
constexpr k64u kSetSystemValueRequest = 16;

// Reply layouts: the fields after the header.
constexpr k64u kVersionReply = 16; // major, minor
constexpr k64u kGetModeReply = kNameField;
constexpr k64u kWordReply = 8; // GetParameter, GetTime, Query101C, GetSystemValue
constexpr k64u kDeviceInfoReply = 8 + kModelField + 8 + 8 + kDeviceInfoTail; // id, model, type, is-server
constexpr k64u kLengthPrefix = 8; // ReadFile, Backup, ListDevices and the health downloads lead with a count

// Largest file that ReadFile and WriteFile move.
constexpr k64u kMaxFileSize = k64u(64) << 20;

// The version both servers report.
constexpr k64u kVersionMajor = 2;
constexpr k64u kVersionMinor = 0;

// ---- Statuses ----------------------------------------------------------------------------

constexpr k64s kStatusOk = 1;
constexpr k64s kStatusFailed = 0;
constexpr k64s kStatusParameter = -997;
constexpr k64s kStatusUnknownCommand = -998;
constexpr k64s kStatusNotFound = -999;
constexpr k64s kStatusState = -1000;
constexpr k64s kStatusBusy = -995;
constexpr k64s kStatusNotImplemented = -996;

// The wire status of a platform status.
constexpr k64s StatusOf(kStatus status)
{
    switch (status) {
    case kOK:
        return kStatusOk;
    case kERROR_PARAMETER:
        return kStatusParameter;
    case kERROR_BUSY:
        return kStatusBusy;
    case kERROR_NOTIMPL:
        return kStatusNotImplemented;
    case kERROR_STATE:
        return kStatusState;
    case kERROR_NOT_FOUND:
        return kStatusNotFound;
    default:
        return kStatusFailed;
    }
}

// ---- Fields ------------------------------------------------------------------------------

// Appends little-endian fields to a frame.
class Writer {
public:
    Writer& U64(k64u value) { return raw(&value, 8); }
    Writer& U32(k32u value) { return raw(&value, 4); }
    // A text in a zero-filled field of `width` bytes, cut to `width` - 1 characters.
    Writer& Text(std::string_view text, size_t width)
    {
        const size_t length = std::min(text.size(), width - 1);
        const size_t at = bytes_.size();
        bytes_.resize(at + width, 0);
        std::memcpy(bytes_.data() + at, text.data(), length);
        return *this;
    }
    // A text from a fixed buffer, taken up to its first NUL within `width` - 1 bytes.
    Writer& Text(const char* text, size_t width)
    {
        return Text(std::string_view(text ? text : "", text ? strnlen(text, width - 1) : 0), width);
    }
    // An IPv4 address given in host order: u32 0, then the address in network order.
    Writer& Ipv4(k32u hostAddress) { return U32(0).U32(__builtin_bswap32(hostAddress)); }
    Writer& Zeros(size_t count)
    {
        bytes_.resize(bytes_.size() + count, 0);
        return *this;
    }
    Writer& Bytes(const void* data, size_t count) { return raw(data, count); }

    const std::vector<k8u>& Data() const { return bytes_; }
    std::vector<k8u>& Data() { return bytes_; }
    size_t Size() const { return bytes_.size(); }

protected:
    Writer& raw(const void* data, size_t count)
    {
        if (count > 0) {
            const k8u* from = static_cast<const k8u*>(data);
            bytes_.insert(bytes_.end(), from, from + count);
        }
        return *this;
    }
    std::vector<k8u> bytes_;
};

// A whole request: size and id first; the size is set by Frame().
class Request : public Writer {
public:
    explicit Request(k64u id, k64u trailingBytes = 0)
        : trailing_(trailingBytes)
    {
        U64(0).U64(id);
    }
    // The request's bytes, its size field counting `trailingBytes` sent after them.
    const std::vector<k8u>& Frame()
    {
        const k64u size = bytes_.size() + trailing_;
        std::memcpy(bytes_.data(), &size, 8);
        return bytes_;
    }

private:
    k64u trailing_;
};

// A whole reply: size, id and status first; the size is set by Frame().
class Reply : public Writer {
public:
    Reply(k64u id, k64s status)
    {
        bytes_.reserve(64);
        U64(0).U64(id).U64(k64u(status));
    }
    void SetStatus(k64s status)
    {
        const k64u value = k64u(status);
        std::memcpy(bytes_.data() + 16, &value, 8);
    }
    const std::vector<k8u>& Frame()
    {
        const k64u size = bytes_.size();
        std::memcpy(bytes_.data(), &size, 8);
        return bytes_;
    }
};

// Reads little-endian fields from bytes that are all at hand; a field that would run past
// the end fails, reads nothing and leaves the reader failed.
class Reader {
public:
    Reader(const void* bytes, size_t size, size_t position = 0)
        : bytes_(static_cast<const k8u*>(bytes))
        , size_(size)
        , position_(std::min(position, size))
    {
    }
    bool U64(k64u& value) { return raw(&value, 8); }
    bool U32(k32u& value) { return raw(&value, 4); }
    k64u U64()
    {
        k64u value = 0;
        U64(value);
        return value;
    }
    bool Skip(size_t count)
    {
        if (Remaining() < count)
            return fail();
        position_ += count;
        return true;
    }
    // A text field of `width` bytes, up to its first NUL (whole when it holds none).
    bool Text(std::string& text, size_t width)
    {
        if (Remaining() < width)
            return fail();
        const char* field = reinterpret_cast<const char*>(bytes_ + position_);
        text.assign(field, strnlen(field, width));
        position_ += width;
        return true;
    }
    // The same into a fixed buffer, which must have room for `width` characters and a NUL.
    template <size_t N> bool Text(char (&out)[N], size_t width)
    {
        if (width >= N || Remaining() < width)
            return fail();
        const char* field = reinterpret_cast<const char*>(bytes_ + position_);
        const size_t length = strnlen(field, width);
        std::memcpy(out, field, length);
        out[length] = '\0';
        position_ += width;
        return true;
    }
    // An IPv4 address field, given in host order.
    bool Ipv4(k32u& hostAddress)
    {
        k32u ignored = 0, network = 0;
        if (!U32(ignored) || !U32(network))
            return false;
        hostAddress = __builtin_bswap32(network);
        return true;
    }
    size_t Remaining() const { return size_ - position_; }
    size_t Position() const { return position_; }
    const k8u* Here() const { return bytes_ + position_; }
    bool Ok() const { return ok_; }

private:
    bool raw(void* value, size_t count)
    {
        if (Remaining() < count)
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
    size_t position_;
    bool ok_ = true;
};

// A reply header read from its 24 bytes.
struct ReplyHeader {
    k64u size = 0;
    k64u id = 0;
    k64s status = 0;
};

inline ReplyHeader ReadReplyHeader(const k8u (&bytes)[kReplyHeaderSize])
{
    Reader reader(bytes, sizeof(bytes));
    ReplyHeader header;
    header.size = reader.U64();
    header.id = reader.U64();
    header.status = k64s(reader.U64());
    return header;
}

} // namespace wire

#endif
