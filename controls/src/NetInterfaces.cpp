/*
 * Reads the system's interface addresses into a flat list, reduces such a list to one IPv4 entry
 * per interface name, and computes a subnet from an address and a mask. Addresses and masks are
 * turned into host order on reading, so the later steps work with plain integers.
 */
#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <vexal/NetInterfaces.h>

namespace vexal {

std::vector<NetInterfaceAddress> ListSystemInterfaces()
{
    std::vector<NetInterfaceAddress> list;
    ifaddrs* head = nullptr;
    if (getifaddrs(&head) != 0)
        return list;
    // getifaddrs gives one node per address, so the same name can come up several times, also for
    // other address families.
    for (const ifaddrs* a = head; a; a = a->ifa_next) {
        if (!a->ifa_name)
            continue;
        NetInterfaceAddress entry;
        entry.name = a->ifa_name;
        entry.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
            entry.ipv4 = true;
            entry.address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
            if (a->ifa_netmask && a->ifa_netmask->sa_family == AF_INET)
                entry.mask = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
        }
        list.push_back(std::move(entry));
    }
    freeifaddrs(head);
    return list;
}

std::vector<InterfaceEntry> EnumerateInterfaces(const std::vector<NetInterfaceAddress>& addresses)
{
    std::vector<InterfaceEntry> entries;
    std::vector<std::string> seen;
    for (const NetInterfaceAddress& a : addresses) {
        if (a.loopback || !a.ipv4 || a.name.empty())
            continue;
        // An interface with several addresses is listed once, with its first one.
        if (std::find(seen.begin(), seen.end(), a.name) != seen.end())
            continue;
        seen.push_back(a.name);
        entries.push_back({ a.name, a.address, a.mask });
    }
    return entries;
}

void SubnetFromFields(k32u address, k32u mask, kNetwork* subnet)
{
    if (!subnet)
        return;
    subnet->mask = mask;
    // Clears the host bits: 0xC0A80125 with mask 0xFFFFFF00 gives 0xC0A80100.
    subnet->address.address = address & mask;
}

} // namespace vexal
