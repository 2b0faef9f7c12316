/*
 * The computer's IPv4 interfaces as the subnet selector lists them. The raw list comes from
 * getifaddrs behind a replaceable function, so the selection rules can be checked on fixed lists.
 */
#ifndef VEXAL_NETINTERFACES_H
#define VEXAL_NETINTERFACES_H

#include <corra/types.h>
#include <string>
#include <vector>
#include <vexal/VexalExport.h>

namespace vexal {

/* One address of one interface, in the order the system reports them. */
struct NetInterfaceAddress {
    std::string name;
    bool loopback = false;
    bool ipv4 = false; /* false for addresses of any other family */
    k32u address = 0; /* host order */
    k32u mask = 0; /* host order */
};

/* One entry of the selector. */
struct InterfaceEntry {
    std::string description;
    k32u address = 0; /* host order */
    k32u mask = 0; /* host order */
};

using InterfaceLister = std::vector<NetInterfaceAddress> (*)();

/** The system's addresses (getifaddrs); empty when it fails. */
VEXAL_API std::vector<NetInterfaceAddress> ListSystemInterfaces();

/** One entry per interface with an IPv4 address, in order of first appearance, with its first
 *  IPv4 address; loopback interfaces are left out. */
VEXAL_API std::vector<InterfaceEntry> EnumerateInterfaces(const std::vector<NetInterfaceAddress>& addresses);

/** The network that an address field pair gives: the mask, and the address AND the mask. */
VEXAL_API void SubnetFromFields(k32u address, k32u mask, kNetwork* subnet);

} // namespace vexal

#endif
