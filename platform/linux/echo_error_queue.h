#pragma once
// Entries of an ICMP socket's error queue (IP_RECVERR, IPV6_RECVERR): how
// Linux reports an ICMP error about a request sent on a ping socket. Read
// from untrusted bytes: nothing for what is not fully understood.

#include "sweep/echo_codec.h"

#include <cstdint>
#include <optional>
#include <span>

namespace platform::echo {

// The error an entry reports: `quoted` is what the kernel returns as data
// (the start of our request's ICMP message), `extendedError` the data of the
// IP_RECVERR or IPV6_RECVERR control message (struct sock_extended_err,
// then the offender's sockaddr_in or sockaddr_in6) and `to` the request's
// destination from msg_name. Only ICMP errors of the family that end a
// request (codec::endsRequest) and quote an echo request count.
std::optional<sweep::codec::ErrorReport> parseErrorQueueEntry(sweep::IpAddress::Family family,
                                                              std::span<const uint8_t> quoted,
                                                              std::span<const uint8_t> extendedError,
                                                              sweep::IpAddress to);

} // namespace platform::echo
