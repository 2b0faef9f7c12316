/*
 * Encodes and checks the datagrams that read or set a station's network settings, and runs the
 * exchange over a UDP socket. GetStationInfo and SetStationInfo each build a request and pass it
 * to Run with a decoder. Run sends it, waits, and lets the decoder sort each datagram into
 * ignored, failed or accepted. The outcome ends up in the caller's Exchange, which must stay alive
 * and unshared until the call returns.
 */
#include "StationAddress.h"

#include "CheckStatus.h"
#include <corra/ObjectHolder.h>
#include "WireProtocol.h"

#include <corra/net.h>
#include <corra/threads.h>
#include <cstdlib>
#include <cstring>

namespace station {
namespace {

// "QRXUDP" and two zero bytes.
constexpr k8u kMagic[8] = { 'Q', 'R', 'X', 'U', 'D', 'P', 0, 0 };

// Size field, reply id, magic and serial: the four checks every reply passes.
bool IsReplyTo(const void* datagram, size_t size, size_t expectedSize, k64u replyId, k32u serial)
{
    // The length is checked before any field is read, so the reads below stay inside the datagram.
    if (size != expectedSize)
        return false;
    wire::Reader reader(datagram, size);
    const k64u sizeField = reader.U64();
    const k64u id = reader.U64();
    reader.Skip(8); // status
    const bool magic = std::memcmp(reader.Here(), kMagic, sizeof(kMagic)) == 0;
    reader.Skip(sizeof(kMagic));
    // The serial travels as a 64-bit word and is compared whole, so a reply with nonzero upper
    // bits does not match.
    return sizeField == expectedSize && id == replyId && magic && reader.U64() == serial;
}

template <size_t N> std::array<k8u, N> ToArray(const wire::Writer& writer)
{
    std::array<k8u, N> bytes {};
    // The writer must hold at least N bytes; both encoders write exactly their request size.
    std::memcpy(bytes.data(), writer.Data().data(), N);
    return bytes;
}

// The request is borrowed, not copied: its array has to outlive the call to Run.
struct Kind {
    const char* where;
    const void* request;
    size_t requestSize;
    k64u timeout_us;
};

// Sends the request up to the given number of times, each attempt waiting for a matching
// reply until its time runs out; `decode` judges each datagram.
template <class Decode>
void Run(Exchange& exchange, const Options& options, const std::atomic<int>* closeRequested, const Kind& kind,
    Decode decode)
{
    try {
        ObjectHolder udp;
        ObjectHolder timer;
        CheckStatus(kUdp_Construct(udp.HandlePtr(), nullptr, 0), kind.where, __LINE__);
        // A socket may not send to a broadcast address until this option is set.
        CheckStatus(kUdp_EnableBroadcast(udp, kTRUE), kind.where, __LINE__);
        CheckStatus(kTimer_Construct(timer.HandlePtr()), kind.where, __LINE__);

        k8u datagram[kDatagramCapacity];
        for (int attempt = 0; attempt < options.attempts; ++attempt) {
            // The flag is looked at only between attempts, so the first request is always tried
            // and a wait in progress runs to its end. A closed exchange then reports "No response
            // detected".
            if (attempt > 0 && closeRequested && closeRequested->load())
                break;
            CheckStatus(
                kUdp_WriteTo(udp, kind.request, kind.requestSize, options.target.c_str(), options.port),
                kind.where, __LINE__);
            // Each attempt gets the full time again: with the default options a silent station
            // costs a get 3 x 2 = 6 seconds and a set 30.
            CheckStatus(kTimer_Start(timer, kind.timeout_us), kind.where, __LINE__);
            while (!kTimer_IsExpired(timer)) {
                // Waiting only for the remaining time keeps a stream of foreign datagrams from
                // prolonging the attempt.
                if (kUdp_WaitForData(udp, kTimer_RemainingTime(timer)) != kOK)
                    break;
                kSize received = 0;
                CheckStatus(kUdp_Read(udp, datagram, sizeof(datagram), &received, nullptr, nullptr),
                    kind.where, __LINE__);
                switch (decode(datagram, received)) {
                case Reply::NotOurs:
                    // This continues the while loop, not the switch: the datagram is dropped and
                    // the same attempt goes on listening.
                    continue;
                case Reply::Failed:
                    // A matching reply that reports failure is final; the request is not sent
                    // again.
                    exchange.status = 0;
                    exchange.message = "Command failed";
                    return;
                case Reply::Ok:
                    exchange.status = 1;
                    exchange.message.clear();
                    return;
                }
            }
        }
        exchange.status = 0;
        exchange.message = "No response detected";
    } catch (const corra_exception& e) {
        exchange.status = e.Status();
        exchange.message = "Unexpected internal error";
    }
}

} // namespace

std::array<k8u, kGetRequestSize> EncodeGetRequest(k32u serial)
{
    wire::Writer request;
    request.U64(kGetRequestSize).U64(kGetCommand).Bytes(kMagic, sizeof(kMagic)).U64(serial);
    return ToArray<kGetRequestSize>(request);
}

std::array<k8u, kSetRequestSize> EncodeSetRequest(k32u serial, const Settings& settings)
{
    wire::Writer request;
    request.U64(kSetRequestSize).U64(kSetCommand).Bytes(kMagic, sizeof(kMagic)).U64(serial);
    // Five more 8-byte fields follow the 32-byte head: the DHCP word, three address slots and a
    // zero word, 32 + 40 = 72 bytes.
    request.U64(settings.dhcp ? 1 : 0).Ipv4(settings.ip).Ipv4(settings.mask).Ipv4(settings.gateway).U64(0);
    return ToArray<kSetRequestSize>(request);
}

Reply DecodeGetReply(const void* datagram, size_t size, k32u serial, Settings* settings)
{
    if (!IsReplyTo(datagram, size, kGetReplySize, kGetReplyId, serial))
        return Reply::NotOurs;
    // Starts at byte 16, behind the size and id words, where the status word lies. The settings
    // are written only once the status is known to be 1.
    wire::Reader reader(datagram, size, 16);
    if (reader.U64() != 1)
        return Reply::Failed;
    reader.Skip(16); // magic, serial
    settings->dhcp = reader.U64() != 0;
    reader.Ipv4(settings->ip);
    reader.Ipv4(settings->mask);
    reader.Ipv4(settings->gateway);
    return Reply::Ok;
}

Reply DecodeSetReply(const void* datagram, size_t size, k32u serial)
{
    if (!IsReplyTo(datagram, size, kSetReplySize, kSetReplyId, serial))
        return Reply::NotOurs;
    wire::Reader reader(datagram, size, 16);
    return reader.U64() == 1 ? Reply::Ok : Reply::Failed;
}

bool ParseSerial(const std::string& text, k32u* serial)
{
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos)
        return false;
    const std::string digits = text.substr(begin, end - begin + 1);
    // Checking for digits first matters because strtoull would also take a sign. Ten digits at
    // most, leading zeros included, keep the value far below the 64-bit limit, so 4294967295 is
    // parsed correctly and then refused by the range check.
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
    if (value < 1 || value > 4294967294ull)
        return false;
    *serial = static_cast<k32u>(value);
    return true;
}

void GetStationInfo(Exchange& exchange, const Options& options, const std::atomic<int>* closeRequested)
{
    const auto request = EncodeGetRequest(exchange.serial);
    const Kind kind { "CStationAddressDlg::AsyncGetStationInfo", request.data(), request.size(),
        options.getTimeout_us };
    // Decoded into a local first, so the caller's settings change only on a successful reply.
    Settings received;
    Run(exchange, options, closeRequested, kind, [&](const k8u* datagram, size_t size) {
        Reply reply = DecodeGetReply(datagram, size, exchange.serial, &received);
        if (reply == Reply::Ok)
            exchange.settings = received;
        return reply;
    });
}

void SetStationInfo(Exchange& exchange, const Options& options, const std::atomic<int>* closeRequested)
{
    const auto request = EncodeSetRequest(exchange.serial, exchange.settings);
    const Kind kind { "CStationAddressDlg::AsyncSetStationInfo", request.data(), request.size(),
        options.setTimeout_us };
    Run(exchange, options, closeRequested, kind,
        [&](const k8u* datagram, size_t size) { return DecodeSetReply(datagram, size, exchange.serial); });
}

} // namespace station
