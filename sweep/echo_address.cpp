/*
 * Builds and reads the addresses that replies are matched against. IPv4 comes from a network-order
 * word, IPv6 from 16 bytes with a scope kept only where one is needed, and text goes through the
 * shared literal formatter. A Target made by failed carries only the reason it has no address.
 */
#include "sweep/echo.h"

#include "base/ip_literal.h"

#include <cstring>

namespace sweep {

IpAddress IpAddress::v4(quint32 networkOrder) {
    IpAddress a;
    std::memcpy(a.bytes.data(), &networkOrder, 4);
    return a;
}

IpAddress IpAddress::v6(const std::array<quint8, 16>& bytes, quint32 scope) {
    IpAddress a;
    a.family = Family::V6;
    a.bytes = bytes;
    // As the kernel's __ipv6_addr_needs_scope_id: link-local unicast, and
    // multicast of interface or link scope.
    const bool linkLocal = bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
    const bool localMulticast = bytes[0] == 0xFF && ((bytes[1] & 0x0F) == 1 || (bytes[1] & 0x0F) == 2);
    // The scope is kept for fe80::/10, where FE 80 passes the 0xC0 mask, and for multicast of
    // scope 1 or 2, such as FF 02; every other address drops it to 0.
    a.scope = linkLocal || localMulticast ? scope : 0;
    return a;
}

quint32 IpAddress::v4NetworkOrder() const {
    quint32 a;
    std::memcpy(&a, bytes.data(), 4);
    return a;
}

QByteArray IpAddress::toText() const {
    base::ip::TypedAddress a;
    a.family = family == Family::V4 ? base::ip::TypedAddress::Family::V4 : base::ip::TypedAddress::Family::V6;
    a.bytes = bytes;
    return base::ip::addressText(a);
}

Target Target::failed(Outcome why) {
    Target t;
    t.failure = why;
    return t;
}

} // namespace sweep
