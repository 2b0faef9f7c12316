// The station-address protocol: a station on the network is found by its serial number
// alone, whatever its IP address, by a request-reply exchange of fixed-size datagrams over
// UDP broadcast (port 3220). Reading gives its DHCP switch, IP address, subnet mask and
// gateway; writing sets them, and the station reboots.
//
// Every datagram is a row of little-endian 64-bit words. An address slot is 4 bytes the
// station does not examine (sent as zeros) and the IPv4 address in network byte order.
#ifndef TAVIN_CLIENT_STATIONADDRESS_H
#define TAVIN_CLIENT_STATIONADDRESS_H

#include <array>
#include <atomic>
#include <corra/types.h>
#include <cstddef>
#include <string>

namespace station {

constexpr k32u kPort = 3220;
constexpr const char* kBroadcastAddress = "255.255.255.255";

constexpr size_t kGetRequestSize = 32;
constexpr size_t kGetReplySize = 80;
constexpr size_t kSetRequestSize = 72;
constexpr size_t kSetReplySize = 40;
constexpr k64u kGetCommand = 1;
constexpr k64u kSetCommand = 2;
constexpr k64u kGetReplyId = 0x1001;
constexpr k64u kSetReplyId = 0x1002;
// Replies are received whole into a buffer this large, so a datagram longer than its
// layout shows its true length and is refused instead of being cut to fit.
constexpr size_t kDatagramCapacity = 1500;

// A station's network settings; addresses in host byte order, 0 = none.
struct Settings {
    bool dhcp = false;
    k32u ip = 0;
    k32u mask = 0;
    k32u gateway = 0;
};

std::array<k8u, kGetRequestSize> EncodeGetRequest(k32u serial);
std::array<k8u, kSetRequestSize> EncodeSetRequest(k32u serial, const Settings& settings);

enum class Reply {
    NotOurs, // another size, id, magic or serial: not the reply to this request
    Failed, // the station's reply, with a failure status
    Ok,
};

// `size` is the datagram's true length.
Reply DecodeGetReply(const void* datagram, size_t size, k32u serial, Settings* settings);
Reply DecodeSetReply(const void* datagram, size_t size, k32u serial);

// A serial number as the user types it: a whole decimal number from 1 to 4,294,967,294,
// blanks around it allowed. Anything else is refused.
bool ParseSerial(const std::string& text, k32u* serial);

// One exchange, with its outcome.
struct Exchange {
    k32u serial = 0;
    Settings settings; // sent by a set, filled by a successful get
    int status = 0; // 1 success, 0 failure, or the platform status of an internal error
    std::string message; // the failure's reason
};

struct Options {
    std::string target = kBroadcastAddress;
    k32u port = kPort;
    k64u getTimeout_us = 2'000'000; // per attempt
    k64u setTimeout_us = 10'000'000;
    int attempts = 3;
};

// Run on a worker thread; they touch only `exchange` and read `closeRequested`, which
// stops further attempts. Nothing raises.
void GetStationInfo(Exchange& exchange, const Options& options, const std::atomic<int>* closeRequested);
void SetStationInfo(Exchange& exchange, const Options& options, const std::atomic<int>* closeRequested);

} // namespace station

#endif
