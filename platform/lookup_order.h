#pragma once
// The order in which the addresses of a name are used: its IPv4 addresses
// first, then its IPv6 ones, each family in the order the resolver gave.
// The first of them is the address a name stands for where only one is used.
//
// One rule for every system: AddrInfo is the system's own addrinfo
// (<netdb.h> on Linux, <ws2tcpip.h> on Windows), whose header the includer has
// read first, AF_INET and AF_INET6 with it.

#include <vector>

namespace platform {

template <class AddrInfo> std::vector<const AddrInfo*> inLookupOrder(const AddrInfo* list) {
    std::vector<const AddrInfo*> ordered;
    for (const int family : {AF_INET, AF_INET6})
        for (const AddrInfo* ai = list; ai; ai = ai->ai_next)
            if (ai->ai_family == family && ai->ai_addr)
                ordered.push_back(ai);
    return ordered;
}

} // namespace platform
