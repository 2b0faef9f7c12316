// The station-address exchanges against a fake station on 127.0.0.1 that answers by
// script; nothing here broadcasts.
#include "StationAddress.h"

#include "FakeStation.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace fakestation;

// Short time-outs, for a station that stays silent: the test waits them out.
station::Options Fast(const FakeStation& fake)
{
    station::Options options;
    options.target = "127.0.0.1";
    options.port = fake.Port();
    // Both waits are 0.15 s, so an exchange that makes three attempts against a silent station
    // takes about 450 ms.
    options.getTimeout_us = 150'000;
    options.setTimeout_us = 150'000;
    return options;
}

// Long time-outs, for a station that answers: its reply ends each wait, so a passing test never
// waits them out, and a busy machine that is slow to run the station never makes the exchange
// send its request again.
station::Options Answered(const FakeStation& fake)
{
    // Starting from Fast keeps the target and the fake's port; only the two waits are replaced.
    station::Options options = Fast(fake);
    options.getTimeout_us = 20'000'000;
    options.setTimeout_us = 20'000'000;
    return options;
}

// The addresses below are in host byte order; the encoders put them into network order on the
// wire.
constexpr k32u kSerial = 40123;
constexpr k32u kIp = 0xC0A80105; // 192.168.1.5
constexpr k32u kMask = 0xFFFFFF00;
constexpr k32u kGateway = 0xC0A80101;

} // namespace

// A request is a row of 8-byte little-endian slots: size, id, magic and serial, which makes 32
// bytes. A set request adds five more slots, hence 72.
TEST(StationCodec, RequestsHaveTheirLayout)
{
    // A serial with its top bit set shows that it is widened with zeros: sign extension would fill
    // the upper half of the slot with ones.
    const auto get = station::EncodeGetRequest(0xFFFFFFFEu);
    EXPECT_EQ(Get64(&get[0]), 32u);
    EXPECT_EQ(Get64(&get[8]), 1u);
    EXPECT_EQ(std::memcmp(&get[16], "QRXUDP\0\0", 8), 0);
    EXPECT_EQ(Get64(&get[24]), 0xFFFFFFFEull);

    // The order is dhcp, ip, mask, gateway. The zero gateway must still fill its slot, at offset
    // 56.
    station::Settings settings { false, kIp, kMask, 0 };
    const auto set = station::EncodeSetRequest(kSerial, settings);
    EXPECT_EQ(Get64(&set[0]), 72u);
    EXPECT_EQ(Get64(&set[8]), 2u);
    EXPECT_EQ(Get64(&set[24]), kSerial);
    EXPECT_EQ(Get64(&set[32]), 0u);
    // An address sits in the upper half of its slot in network order, so 0xC0A80105 becomes four
    // zero bytes and then 192, 168, 1, 5.
    const k8u ipSlot[8] = { 0, 0, 0, 0, 192, 168, 1, 5 };
    EXPECT_EQ(std::memcmp(&set[40], ipSlot, 8), 0);
    const k8u maskSlot[8] = { 0, 0, 0, 0, 255, 255, 255, 0 };
    EXPECT_EQ(std::memcmp(&set[48], maskSlot, 8), 0);
    EXPECT_EQ(Get64(&set[56]), 0u);
    EXPECT_EQ(Get64(&set[64]), 0u);
}

TEST(StationCodec, RepliesThatAreNotOursAreIgnored)
{
    const Bytes good = GetReply(kSerial, 1, true, kIp, kMask, kGateway);
    // Each row spoils one thing in a reply that is otherwise good, so a failure points to a single
    // check. Setting byte 39 adds 2^56 to the serial, which a decoder comparing only the low 32
    // bits would miss. The last two rows keep the size field at 80 while the datagram has 81 or 79
    // bytes.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
    } cases[] = {
        { "other serial", [](Bytes& b) { b[32] ^= 1; } },
        { "serial in the high word", [](Bytes& b) { b[39] = 1; } },
        { "other id", [](Bytes& b) { b[8] = 0x02; } },
        { "other magic", [](Bytes& b) { b[24] = 'X'; } },
        { "size field", [](Bytes& b) { b[0] = 81; } },
        { "longer datagram", [](Bytes& b) { b.push_back(0); } },
        { "shorter datagram", [](Bytes& b) { b.pop_back(); } },
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        c.spoil(bytes);
        station::Settings settings;
        EXPECT_EQ(
            station::DecodeGetReply(bytes.data(), bytes.size(), kSerial, &settings), station::Reply::NotOurs)
            << c.name;
    }
    // The unspoiled reply must decode, or the rejections above would prove nothing.
    station::Settings settings;
    ASSERT_EQ(station::DecodeGetReply(good.data(), good.size(), kSerial, &settings), station::Reply::Ok);
    EXPECT_TRUE(settings.dhcp);
    EXPECT_EQ(settings.ip, kIp);
    EXPECT_EQ(settings.mask, kMask);
    EXPECT_EQ(settings.gateway, kGateway);

    // A matching reply with status 0 is a refusal from our station, which is Failed and not
    // NotOurs: the first ends an exchange, the second leaves it waiting.
    const Bytes refused = SetReply(kSerial, 0);
    EXPECT_EQ(station::DecodeSetReply(refused.data(), refused.size(), kSerial), station::Reply::Failed);
    const Bytes getInPlaceOfSet = GetReply(kSerial, 1, false, 0, 0, 0);
    EXPECT_EQ(station::DecodeSetReply(getInPlaceOfSet.data(), getInPlaceOfSet.size(), kSerial),
        station::Reply::NotOurs);
}

TEST(StationCodec, SerialMustBeAWholeNumberInRange)
{
    // The greatest serial accepted is 4294967294; 4294967295 is refused though it fits in 32 bits.
    // Spaces around the number are allowed, spaces inside it are not.
    struct Case {
        const char* text;
        bool ok;
        k32u serial;
    } cases[] = {
        { "12", true, 12 },
        { " 40123 ", true, 40123 },
        { "4294967294", true, 4294967294u },
        { "4294967295", false, 0 },
        { "99999999999", false, 0 },
        { "0", false, 0 },
        { "12a4", false, 0 },
        { "-5", false, 0 },
        { "+5", false, 0 },
        { "", false, 0 },
        { "   ", false, 0 },
        { "1 2", false, 0 },
        { "0x10", false, 0 },
    };
    for (const Case& c : cases) {
        k32u serial = 0;
        EXPECT_EQ(station::ParseSerial(c.text, &serial), c.ok) << c.text;
        // What a refused text leaves in the output is not checked.
        if (c.ok) {
            EXPECT_EQ(serial, c.serial) << c.text;
        }
    }
}

TEST(StationExchange, GetFillsTheSettingsAfterIgnoringStrangers)
{
    // One request brings three datagrams: one for serial 40124, one with the right serial but the
    // wrong length, and the real answer. The first two carry addresses 1, 2 and 3, so taking
    // either would show in the settings.
    FakeStation fake([](const Bytes& request) {
        const k32u serial = static_cast<k32u>(Get64(&request[24]));
        Bytes longer = GetReply(serial, 1, false, 1, 2, 3);
        // The size field still says 80, so only the datagram's real length gives it away.
        longer.resize(200);
        return std::vector<Bytes> { GetReply(serial + 1, 1, false, 1, 2, 3), longer,
            GetReply(serial, 1, false, kIp, kMask, 0) };
    });
    station::Exchange exchange;
    exchange.serial = kSerial;
    station::GetStationInfo(exchange, Answered(fake), nullptr);
    EXPECT_EQ(exchange.status, 1);
    EXPECT_FALSE(exchange.settings.dhcp);
    EXPECT_EQ(exchange.settings.ip, kIp);
    EXPECT_EQ(exchange.settings.mask, kMask);
    EXPECT_EQ(exchange.settings.gateway, 0u);
    const auto expected = station::EncodeGetRequest(kSerial);
    // A single request shows that the strangers did not trigger a resend. The assertion also
    // guards the index below.
    ASSERT_EQ(fake.Requests().size(), 1u);
    EXPECT_EQ(fake.Requests()[0], Bytes(expected.begin(), expected.end()));
}

TEST(StationExchange, FailureStatusEndsAfterOneRequest)
{
    FakeStation fake([](const Bytes& request) {
        const k32u serial = static_cast<k32u>(Get64(&request[24]));
        // Id 1 is the get request; anything else gets a set reply, with status 7 to show that a
        // nonzero status is not enough for success.
        if (Get64(&request[8]) == 1)
            return std::vector<Bytes> { GetReply(serial, 0, false, 0, 0, 0) };
        return std::vector<Bytes> { SetReply(serial, 7) };
    });
    station::Exchange get;
    get.serial = kSerial;
    station::GetStationInfo(get, Answered(fake), nullptr);
    EXPECT_EQ(get.status, 0);
    EXPECT_EQ(get.message, "Command failed");

    station::Exchange set;
    set.serial = kSerial;
    set.settings = { true, 0, 0, 0 };
    station::SetStationInfo(set, Answered(fake), nullptr);
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(set.message, "Command failed");
    // One request per exchange: a refusal is final and is not retried.
    EXPECT_EQ(fake.Requests().size(), 2u);
}

TEST(StationExchange, SilenceGivesNoResponseAfterThreeRequests)
{
    FakeStation fake([](const Bytes&) { return std::vector<Bytes> {}; });
    for (bool isSet : { false, true }) {
        station::Exchange exchange;
        exchange.serial = kSerial;
        const auto start = std::chrono::steady_clock::now();
        if (isSet)
            station::SetStationInfo(exchange, Fast(fake), nullptr);
        else
            station::GetStationInfo(exchange, Fast(fake), nullptr);
        // Only a lower bound, 430 ms, since a busy machine can only lengthen the waits; the 20 ms
        // are slack for timers.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3 * 150 - 20));
        EXPECT_EQ(exchange.status, 0);
        EXPECT_EQ(exchange.message, "No response detected");
    }
    // Three attempts for the get and three for the set, counted on the same station.
    EXPECT_EQ(fake.Requests().size(), 6u);
}

TEST(StationExchange, CloseRequestStopsFurtherAttempts)
{
    FakeStation fake([](const Bytes&) { return std::vector<Bytes> {}; });
    // The flag is up before the exchange starts, yet one request still goes out: it prevents the
    // repeats, not the first attempt. The outcome reads the same as silence.
    std::atomic<int> closeRequested { 1 };
    station::Exchange exchange;
    exchange.serial = kSerial;
    station::GetStationInfo(exchange, Fast(fake), &closeRequested);
    EXPECT_EQ(exchange.message, "No response detected");
    EXPECT_EQ(fake.Requests().size(), 1u);
}

TEST(StationExchange, SetSendsTheSettingsAndTakesTheReply)
{
    FakeStation fake([](const Bytes& request) {
        return std::vector<Bytes> { SetReply(static_cast<k32u>(Get64(&request[24])), 1) };
    });
    station::Exchange exchange;
    exchange.serial = kSerial;
    exchange.settings = { false, kIp, kMask, kGateway };
    station::SetStationInfo(exchange, Answered(fake), nullptr);
    EXPECT_EQ(exchange.status, 1);
    // Encoded from the settings as they stand after the exchange, so a reply that altered them
    // would break the comparison below.
    const auto expected = station::EncodeSetRequest(kSerial, exchange.settings);
    ASSERT_EQ(fake.Requests().size(), 1u);
    EXPECT_EQ(fake.Requests()[0], Bytes(expected.begin(), expected.end()));
}

TEST(StationExchange, UnreachableTargetIsAnInternalError)
{
    station::Options options;
    // Text that is no IPv4 address makes the exchange fail without a station, so no fake is
    // needed.
    options.target = "not an address";
    station::Exchange exchange;
    exchange.serial = kSerial;
    station::GetStationInfo(exchange, options, nullptr);
    // Only the sign is checked: the status may be zero or a negative code, but not the 1 of
    // success.
    EXPECT_LE(exchange.status, 0);
    EXPECT_EQ(exchange.message, "Unexpected internal error");
}
