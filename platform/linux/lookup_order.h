#pragma once
// The order in which the addresses of a name are used: its IPv4 addresses
// first, then its IPv6 ones, each family in the order the resolver gave.
// The first of them is the address a name stands for where only one is used.

#include <netdb.h>
#include <sys/socket.h>
#include <vector>

namespace platform {

inline std::vector<const addrinfo*> inLookupOrder(const addrinfo* list) {
    std::vector<const addrinfo*> ordered;
    for (const int family : {AF_INET, AF_INET6})
        for (const addrinfo* ai = list; ai; ai = ai->ai_next)
            if (ai->ai_family == family && ai->ai_addr)
                ordered.push_back(ai);
    return ordered;
}

} // namespace platform
