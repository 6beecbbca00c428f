// The name lookups' system part on Windows: Winsock's getaddrinfo (Winsock
// started once, for the life of the process) and the interface names of
// iphlpapi.

#include "platform/echo_lookup.h"

// The order Windows' headers need.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include "platform/lookup_order.h"

#include <array>
#include <cstring>

namespace platform::echo::lookup {
using sweep::IpAddress;

namespace {

// The startup runs once, on the first call, and its result is kept: a failed WSAStartup is never
// tried again, so every later lookup also gives nothing.
bool winsockStarted() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Copies into a sockaddr_in or sockaddr_in6 rather than reading through the pointer, so the list's
// alignment does not matter. An entry shorter than its family's struct, or of another family,
// gives nullopt.
std::optional<IpAddress> fromSockaddr(const sockaddr* sa, size_t length) {
    if (sa->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in v4;
        std::memcpy(&v4, sa, sizeof v4);
        // s_addr is passed on as stored, in network byte order.
        return IpAddress::v4(v4.sin_addr.s_addr);
    }
    if (sa->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 v6;
        std::memcpy(&v6, sa, sizeof v6);
        std::array<quint8, 16> bytes;
        std::memcpy(bytes.data(), &v6.sin6_addr, 16);
        return IpAddress::v6(bytes, v6.sin6_scope_id);
    }
    return std::nullopt;
}

} // namespace

std::optional<IpAddress> firstAddress(const std::string& name) {
    if (!winsockStarted())
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_RAW;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0)
        return std::nullopt;
    std::optional<IpAddress> found;
    // The first entry that converts wins; entries that fail to convert are skipped, not an error.
    for (const addrinfo* ai : inLookupOrder(list))
        if ((found = fromSockaddr(ai->ai_addr, ai->ai_addrlen)))
            break;
    // Reached on every path after a successful getaddrinfo, so the list is always freed.
    freeaddrinfo(list);
    return found;
}

quint32 interfaceIndex(const QByteArray& name) {
    // Gives 0 for a name no interface has.
    return if_nametoindex(name.constData());
}

bool interfaceExists(quint32 index) {
    char name[IF_MAX_STRING_SIZE + 1];
    // The name itself is not used; only whether the index names an interface.
    return if_indextoname(index, name) != nullptr;
}

} // namespace platform::echo::lookup
