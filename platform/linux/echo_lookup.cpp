// The name lookups' system part on Linux: the C library's getaddrinfo and
// interface names.

#include "platform/echo_lookup.h"

#include "platform/linux/echo_sockaddr.h"
#include "platform/linux/lookup_order.h"

#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

namespace platform::echo::lookup {
using sweep::IpAddress;

std::optional<IpAddress> firstAddress(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_RAW;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0)
        return std::nullopt;
    std::optional<IpAddress> found;
    for (const addrinfo* ai : inLookupOrder(list))
        if ((found = fromSockaddr(ai->ai_addr, ai->ai_addrlen)))
            break;
    freeaddrinfo(list);
    return found;
}

quint32 interfaceIndex(const QByteArray& name) {
    return if_nametoindex(name.constData());
}

bool interfaceExists(quint32 index) {
    char name[IF_NAMESIZE];
    return if_indextoname(index, name) != nullptr;
}

} // namespace platform::echo::lookup
