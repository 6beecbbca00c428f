#pragma once
// The bytes of ICMP echo, with nothing of sockets or time: requests out;
// echo replies and ICMP errors that quote a request in. Everything that
// comes in is untrusted: a parser reads only inside the span it is given
// and returns nothing for what it does not fully understand. Requests and
// datagrams have a function per address family (ICMPv4 first, then ICMPv6);
// the rest takes the family or the addresses it needs. (How a system hands
// over the errors it keeps for a socket is the system's: platform/linux/
// echo_error_queue.h.)

#include "sweep/echo.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace sweep::codec {

constexpr size_t kEchoHeaderSize = 8;
constexpr uint8_t kIcmpV4EchoReply = 0;
constexpr uint8_t kIcmpV4Echo = 8;
constexpr uint8_t kIcmpV6Echo = 128;
constexpr uint8_t kIcmpV6EchoReply = 129;

// Whether an ICMP error of this type ends the request it quotes: for IPv4
// destination unreachable, time exceeded and parameter problem; for ICMPv6
// destination unreachable, packet too big, time exceeded and parameter
// problem. A redirect or a source quench quotes a request too, but the
// request went on and its reply may still come.
bool endsRequest(IpAddress::Family family, uint8_t type);

// The identifier and sequence number of the echo request of `family` that an
// ICMP error quotes (`quoted` starts with its ICMP header); nothing when it
// quotes anything else or less than the echo header.
struct QuotedRequest {
    uint16_t id = 0;
    uint16_t seq = 0;
};
std::optional<QuotedRequest> quotedRequest(IpAddress::Family family, std::span<const uint8_t> quoted);

// The Internet checksum (RFC 1071) of `data`, as the 16-bit value whose
// big-endian bytes go into the checksum field. Over a message with a correct
// checksum field it is 0.
uint16_t internetChecksum(std::span<const uint8_t> data);

// Writes the checksum of an ICMPv4 message into its bytes 2 and 3.
void setIcmpChecksum(std::span<uint8_t> icmp);

// An ICMPv4 echo request without payload.
std::array<uint8_t, kEchoHeaderSize> echoRequestV4(uint16_t id, uint16_t seq);

struct EchoReply {
    uint16_t id = 0;
    uint16_t seq = 0;
    IpAddress from;
    bool operator==(const EchoReply&) const = default;
};

// An ICMP error about one of our requests.
struct ErrorReport {
    uint16_t id = 0;
    uint16_t seq = 0;
    IpAddress to; // where the quoted request was going
    uint8_t type = 0;
    uint8_t code = 0;
    IpAddress from; // who sent the error
    bool operator==(const ErrorReport&) const = default;
};

using Incoming = std::variant<std::monostate, EchoReply, ErrorReport>;

// A datagram as read from an ICMPv4 socket. A ping socket gives the ICMP
// message alone and the sender in msg_name (`peer`); a raw socket gives the
// IP header first (`withIpHeader`), whose source is the sender. A raw
// message must carry a correct checksum (the kernel has checked those of a
// ping socket). Errors count only when they end a request (unreachable, time
// exceeded, parameter problem) and quote an echo request.
Incoming parseV4(std::span<const uint8_t> datagram, bool withIpHeader, IpAddress peer);

// ICMPv6. The kernel fills in the checksum of what ICMPv6 sockets send
// (of either kind) and checks what they receive; they never pass the IPv6
// header on, so the sender is always the one in msg_name.
std::array<uint8_t, kEchoHeaderSize> echoRequestV6(uint16_t id, uint16_t seq);
Incoming parseV6(std::span<const uint8_t> datagram, IpAddress peer);

// Whether what came in is about our request `seq` of identifier `id` to
// `to`: a reply must come from the address the request went to.
bool refersTo(const EchoReply& reply, uint16_t id, uint16_t seq, const IpAddress& to);
bool refersTo(const ErrorReport& error, uint16_t id, uint16_t seq, const IpAddress& to);

} // namespace sweep::codec
