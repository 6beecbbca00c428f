#include "platform/linux/echo_error_queue.h"

#include "platform/linux/echo_sockaddr.h"

#include <cstring>
#include <linux/errqueue.h>
#include <netinet/in.h>

namespace platform::echo {
using sweep::IpAddress;
namespace codec = sweep::codec;

namespace {

// The sender of the error, where the kernel names it (SO_EE_OFFENDER) with
// an address of the entry's family.
std::optional<IpAddress> offender(IpAddress::Family family, std::span<const uint8_t> bytes) {
    const std::optional<IpAddress> from = fromSockaddr(bytes.data(), bytes.size());
    return from && from->family == family ? from : std::nullopt;
}

} // namespace

std::optional<codec::ErrorReport> parseErrorQueueEntry(IpAddress::Family family, std::span<const uint8_t> quoted,
                                                       std::span<const uint8_t> extendedError, IpAddress to) {
    const bool v6 = family == IpAddress::Family::V6;
    sock_extended_err e;
    const auto request = codec::quotedRequest(family, quoted);
    if (extendedError.size() < sizeof(e) || !request)
        return std::nullopt;
    std::memcpy(&e, extendedError.data(), sizeof(e));
    if (e.ee_origin != (v6 ? SO_EE_ORIGIN_ICMP6 : SO_EE_ORIGIN_ICMP) || !codec::endsRequest(family, e.ee_type))
        return std::nullopt;
    const IpAddress unknown = v6 ? IpAddress::v6({}) : IpAddress::v4(0);
    return codec::ErrorReport{request->id, request->seq,
                              to,          e.ee_type,
                              e.ee_code,   offender(family, extendedError.subspan(sizeof(e))).value_or(unknown)};
}

} // namespace platform::echo
