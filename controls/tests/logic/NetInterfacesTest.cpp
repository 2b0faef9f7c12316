/*
 * Checks how a flat list of addresses becomes one entry per interface, how a subnet is computed
 * from an address and a mask, and which rules the running system's own list keeps.
 */
#include <gtest/gtest.h>
#include <vexal/NetInterfaces.h>

using namespace vexal;

namespace {

TEST(NetInterfaces, OneEntryPerInterfaceWithIpv4InOrderWithoutLoopback)
{
    // Addresses carry their first byte in the high bits, so 0xC0A80A05 is 192.168.10.5. The first
    // IPv4 address of a name wins: the later eth0 and wlan0 addresses add nothing, and eth0 stays
    // ahead of wlan0.
    const std::vector<NetInterfaceAddress> fixture = {
        { "lo", true, true, 0x7F000001, 0xFF000000 },
        { "eth0", false, false, 0, 0 }, // an IPv6 address first
        { "eth0", false, true, 0xC0A80A05, 0xFFFFFF00 },
        { "docker0", false, false, 0, 0 }, // no IPv4 address at all
        { "wlan0", false, true, 0x0A000002, 0xFF000000 },
        { "wlan0", false, true, 0x0A000003, 0xFF000000 },
        { "eth0", false, true, 0xC0A80B05, 0xFFFFFF00 },
    };
    const std::vector<InterfaceEntry> entries = EnumerateInterfaces(fixture);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].description, "eth0");
    EXPECT_EQ(entries[0].address, 0xC0A80A05u);
    EXPECT_EQ(entries[0].mask, 0xFFFFFF00u);
    EXPECT_EQ(entries[1].description, "wlan0");
    EXPECT_EQ(entries[1].address, 0x0A000002u);
    EXPECT_TRUE(EnumerateInterfaces({}).empty());
}

TEST(NetInterfaces, SubnetIsTheMaskedAddressAndLeavesWordZero)
{
    kNetwork subnet { { 77, 0 }, 0 };
    SubnetFromFields(0xC0A80111, 0xFFFFFF00, &subnet); // 192.168.1.17/24
    EXPECT_EQ(subnet.address.address, 0xC0A80100u);
    EXPECT_EQ(subnet.mask, 0xFFFFFF00u);
    EXPECT_EQ(subnet.address.version, 77u);
    // A null output has to be tolerated; returning at all is the check.
    SubnetFromFields(1, 2, nullptr);
}

TEST(NetInterfaces, SystemListHasNamesAndOnlyIpv4AddressesMarked)
{
    // The list depends on the machine, so the checks are limited to rules that hold for whatever
    // entries it has.
    for (const NetInterfaceAddress& a : ListSystemInterfaces()) {
        EXPECT_FALSE(a.name.empty());
        if (!a.ipv4) {
            EXPECT_EQ(a.address, 0u);
        }
    }
}

} // namespace
