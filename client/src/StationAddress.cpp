#include "StationAddress.h"

#include "CheckStatus.h"
#include "ObjectHolder.h"

#include <corra/net.h>
#include <corra/threads.h>
#include <cstdlib>
#include <cstring>

namespace station {
namespace {

// "QRXUDP" and two zero bytes.
constexpr k8u kMagic[8] = { 'Q', 'R', 'X', 'U', 'D', 'P', 0, 0 };

void Put64(k8u* at, k64u value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<k8u>(value >> (8 * i));
}

k64u Get64(const k8u* at)
{
    k64u value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

void PutAddress(k8u* at, k32u hostAddress)
{
    std::memset(at, 0, 4);
    for (int i = 0; i < 4; ++i)
        at[4 + i] = static_cast<k8u>(hostAddress >> (24 - 8 * i));
}

k32u GetAddress(const k8u* at)
{
    k32u address = 0;
    for (int i = 0; i < 4; ++i)
        address = (address << 8) | at[4 + i];
    return address;
}

// Size field, reply id, magic and serial: the four checks every reply passes.
bool IsReplyTo(const k8u* bytes, size_t size, size_t expectedSize, k64u replyId, k32u serial)
{
    return size == expectedSize && Get64(bytes) == expectedSize && Get64(bytes + 8) == replyId
        && std::memcmp(bytes + 24, kMagic, sizeof(kMagic)) == 0 && Get64(bytes + 32) == serial;
}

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
        CheckStatus(kUdp_EnableBroadcast(udp, kTRUE), kind.where, __LINE__);
        CheckStatus(kTimer_Construct(timer.HandlePtr()), kind.where, __LINE__);

        k8u datagram[kDatagramCapacity];
        for (int attempt = 0; attempt < options.attempts; ++attempt) {
            if (attempt > 0 && closeRequested && closeRequested->load())
                break;
            CheckStatus(
                kUdp_WriteTo(udp, kind.request, kind.requestSize, options.target.c_str(), options.port),
                kind.where, __LINE__);
            CheckStatus(kTimer_Start(timer, kind.timeout_us), kind.where, __LINE__);
            while (!kTimer_IsExpired(timer)) {
                if (kUdp_WaitForData(udp, kTimer_RemainingTime(timer)) != kOK)
                    break;
                kSize received = 0;
                CheckStatus(kUdp_Read(udp, datagram, sizeof(datagram), &received, nullptr, nullptr),
                    kind.where, __LINE__);
                switch (decode(datagram, received)) {
                case Reply::NotOurs:
                    continue;
                case Reply::Failed:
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
    std::array<k8u, kGetRequestSize> request {};
    Put64(&request[0], kGetRequestSize);
    Put64(&request[8], kGetCommand);
    std::memcpy(&request[16], kMagic, sizeof(kMagic));
    Put64(&request[24], serial);
    return request;
}

std::array<k8u, kSetRequestSize> EncodeSetRequest(k32u serial, const Settings& settings)
{
    std::array<k8u, kSetRequestSize> request {};
    Put64(&request[0], kSetRequestSize);
    Put64(&request[8], kSetCommand);
    std::memcpy(&request[16], kMagic, sizeof(kMagic));
    Put64(&request[24], serial);
    Put64(&request[32], settings.dhcp ? 1 : 0);
    PutAddress(&request[40], settings.ip);
    PutAddress(&request[48], settings.mask);
    PutAddress(&request[56], settings.gateway);
    return request;
}

Reply DecodeGetReply(const void* datagram, size_t size, k32u serial, Settings* settings)
{
    const auto* bytes = static_cast<const k8u*>(datagram);
    if (!IsReplyTo(bytes, size, kGetReplySize, kGetReplyId, serial))
        return Reply::NotOurs;
    if (Get64(bytes + 16) != 1)
        return Reply::Failed;
    settings->dhcp = Get64(bytes + 40) != 0;
    settings->ip = GetAddress(bytes + 48);
    settings->mask = GetAddress(bytes + 56);
    settings->gateway = GetAddress(bytes + 64);
    return Reply::Ok;
}

Reply DecodeSetReply(const void* datagram, size_t size, k32u serial)
{
    const auto* bytes = static_cast<const k8u*>(datagram);
    if (!IsReplyTo(bytes, size, kSetReplySize, kSetReplyId, serial))
        return Reply::NotOurs;
    return Get64(bytes + 16) == 1 ? Reply::Ok : Reply::Failed;
}

bool ParseSerial(const std::string& text, k32u* serial)
{
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos)
        return false;
    const std::string digits = text.substr(begin, end - begin + 1);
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
