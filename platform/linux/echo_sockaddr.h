#pragma once
// The echo sweep's IpAddress in a socket address as the system gives one: a
// received datagram's sender, an error-queue entry's destination and its
// offender, a looked-up name. One reader, so that each keeps an IPv6
// address's scope the same way.

#include "sweep/echo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>

namespace platform::echo {

// The address in the `length` bytes at `data`, read as a sockaddr_in or a
// sockaddr_in6 (with its scope); nothing for another family or too few
// bytes. The bytes need no alignment: they may come from a control message.
inline std::optional<sweep::IpAddress> fromSockaddr(const void* data, size_t length) {
    if (length < sizeof(sockaddr_in)) // the smaller of the two
        return std::nullopt;
    // The larger of the two; both begin with the family. Nothing past it is read.
    sockaddr_in6 s{};
    std::memcpy(&s, data, std::min(length, sizeof s));
    if (s.sin6_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, &s, sizeof v4);
        return sweep::IpAddress::v4(v4.sin_addr.s_addr);
    }
    if (s.sin6_family != AF_INET6 || length < sizeof s)
        return std::nullopt;
    std::array<quint8, 16> bytes;
    std::memcpy(bytes.data(), &s.sin6_addr, 16);
    return sweep::IpAddress::v6(bytes, s.sin6_scope_id);
}

} // namespace platform::echo
