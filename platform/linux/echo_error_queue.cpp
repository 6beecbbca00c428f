#include "platform/linux/echo_error_queue.h"

#include <cstring>
#include <linux/errqueue.h>
#include <netinet/in.h>

namespace platform::echo {
namespace {

uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

// The sender of the error, where the kernel names it (SO_EE_OFFENDER).
std::optional<Address> offender(Address::Family family, std::span<const uint8_t> bytes) {
    if (family == Address::Family::V4) {
        sockaddr_in s;
        if (bytes.size() < sizeof(s))
            return std::nullopt;
        std::memcpy(&s, bytes.data(), sizeof(s));
        return s.sin_family == AF_INET ? std::optional(Address::v4(s.sin_addr.s_addr)) : std::nullopt;
    }
    sockaddr_in6 s;
    if (bytes.size() < sizeof(s))
        return std::nullopt;
    std::memcpy(&s, bytes.data(), sizeof(s));
    if (s.sin6_family != AF_INET6)
        return std::nullopt;
    std::array<quint8, 16> a;
    std::memcpy(a.data(), &s.sin6_addr, 16);
    return Address::v6(a);
}

} // namespace

std::optional<codec::ErrorReport> parseErrorQueueEntry(Address::Family family, std::span<const uint8_t> quoted,
                                                       std::span<const uint8_t> extendedError, Address to) {
    const bool v6 = family == Address::Family::V6;
    sock_extended_err e;
    if (extendedError.size() < sizeof(e) || quoted.size() < codec::kEchoHeaderSize)
        return std::nullopt;
    std::memcpy(&e, extendedError.data(), sizeof(e));
    const uint8_t origin = v6 ? SO_EE_ORIGIN_ICMP6 : SO_EE_ORIGIN_ICMP;
    const uint8_t echo = v6 ? codec::kIcmpV6Echo : codec::kIcmpV4Echo;
    if (e.ee_origin != origin || !codec::endsRequest(family, e.ee_type) || quoted[0] != echo || quoted[1] != 0)
        return std::nullopt;
    const Address unknown = v6 ? Address::v6({}) : Address::v4(0);
    return codec::ErrorReport{
        be16(&quoted[4]), be16(&quoted[6]), to,
        e.ee_type,        e.ee_code,        offender(family, extendedError.subspan(sizeof(e))).value_or(unknown)};
}

} // namespace platform::echo
