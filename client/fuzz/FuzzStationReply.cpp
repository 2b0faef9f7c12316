// Feeds arbitrary datagrams to the station-address reply decoders, as the client judges
// every datagram that arrives while it waits for a station's reply. The first four bytes
// choose the serial the reply must name; the rest is the datagram.
#include "StationAddress.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    k32u serial = 0;
    std::memcpy(&serial, data, 4);
    const uint8_t* datagram = data + 4;
    const size_t length = size - 4;

    station::Settings settings;
    const station::Reply get = station::DecodeGetReply(datagram, length, serial, &settings);
    if (get != station::Reply::NotOurs && length != station::kGetReplySize)
        std::abort(); // only a datagram of exactly the reply's size may count
    const station::Reply set = station::DecodeSetReply(datagram, length, serial);
    if (set != station::Reply::NotOurs && length != station::kSetReplySize)
        std::abort();
    return 0;
}
