/*
 * Turns echo requests into bytes, and incoming ICMP datagrams into replies or error reports,
 * reading fields big-endian at fixed offsets. parseV4 strips the IPv4 header when the socket is
 * raw and checks the checksum; parseV6 takes the bare ICMPv6 message. Both pass errors through
 * endsRequest and quotedRequest, and the IPv4 path runs icmpOfIpv4 again on the quoted datagram.
 * Anything short, fragmented or of another kind yields the empty monostate.
 */
#include "sweep/echo_codec.h"

#include <cstring>

namespace sweep::codec {
namespace {

constexpr size_t kIpv4MinHeader = 20;
constexpr uint8_t kProtocolIcmp = 1;

uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

IpAddress v4At(const uint8_t* p) {
    quint32 a;
    std::memcpy(&a, p, 4);
    return IpAddress::v4(a);
}

// The ICMP message of an IPv4 datagram that starts with its header: the
// source and the bytes after the header, or nothing when it is not a whole,
// unfragmented ICMP datagram.
std::optional<std::span<const uint8_t>> icmpOfIpv4(std::span<const uint8_t> d, IpAddress* source) {
    if (d.size() < kIpv4MinHeader || (d[0] >> 4) != 4)
        return std::nullopt;
    // The header length counts 32-bit words in the low nibble, so 0x45 gives 20 bytes and 0x46
    // gives 24 with options, and the ICMP part starts after them.
    const size_t ihl = size_t(d[0] & 0x0F) * 4;
    // The mask drops the reserved and don't-fragment bits, so a first fragment with more-fragments
    // set is refused as well as any later one.
    const uint16_t fragment = be16(&d[6]) & 0x3FFF; // more-fragments flag and offset
    // The size check against ihl comes before subspan, so an options length past the end never
    // reads outside the span.
    if (ihl < kIpv4MinHeader || d.size() < ihl || d[9] != kProtocolIcmp || fragment != 0)
        return std::nullopt;
    if (source)
        *source = v4At(&d[12]);
    return d.subspan(ihl);
}

constexpr size_t kIpv6Header = 40;
constexpr uint8_t kNextHeaderIcmpV6 = 58;

IpAddress v6At(const uint8_t* p) {
    std::array<quint8, 16> a;
    std::memcpy(a.data(), p, 16);
    return IpAddress::v6(a);
}

std::array<uint8_t, kEchoHeaderSize> echoHeader(uint8_t type, uint16_t id, uint16_t seq) {
    return {type, 0, 0, 0, uint8_t(id >> 8), uint8_t(id), uint8_t(seq >> 8), uint8_t(seq)};
}

} // namespace

bool endsRequest(IpAddress::Family family, uint8_t type) {
    if (family == IpAddress::Family::V4)
        return type == 3 /* destination unreachable */ || type == 11 /* time exceeded */ ||
               type == 12 /* parameter problem */;
    return type >= 1 && type <= 4;
}

std::optional<QuotedRequest> quotedRequest(IpAddress::Family family, std::span<const uint8_t> quoted) {
    const uint8_t echo = family == IpAddress::Family::V4 ? kIcmpV4Echo : kIcmpV6Echo;
    // An echo request always has code 0, so a quote with any other code is not one of ours.
    if (quoted.size() < kEchoHeaderSize || quoted[0] != echo || quoted[1] != 0)
        return std::nullopt;
    return QuotedRequest{be16(&quoted[4]), be16(&quoted[6])};
}

uint16_t internetChecksum(std::span<const uint8_t> data) {
    uint32_t sum = 0;
    const size_t n = data.size();
    // Words are summed big-endian: 08 00 00 00 00 01 00 01 gives 0x0800 + 0x0001 + 0x0001 =
    // 0x0802, and the complement is 0xF7FD.
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (n & 1)
        sum += uint32_t(data[n - 1]) << 8;
    // Carries are folded back in until none remain, since one fold can carry again.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

void setIcmpChecksum(std::span<uint8_t> icmp) {
    if (icmp.size() < 4)
        return;
    // The field is zeroed first so the old checksum does not count in the sum.
    icmp[2] = icmp[3] = 0;
    const uint16_t c = internetChecksum(icmp);
    icmp[2] = uint8_t(c >> 8);
    icmp[3] = uint8_t(c);
}

std::array<uint8_t, kEchoHeaderSize> echoRequestV4(uint16_t id, uint16_t seq) {
    std::array<uint8_t, kEchoHeaderSize> h = echoHeader(kIcmpV4Echo, id, seq);
    setIcmpChecksum(h);
    return h;
}

Incoming parseV4(std::span<const uint8_t> datagram, bool withIpHeader, IpAddress peer) {
    std::span<const uint8_t> icmp = datagram;
    if (withIpHeader) {
        const auto inner = icmpOfIpv4(datagram, &peer);
        if (!inner)
            return {};
        icmp = *inner;
        // Only the raw path is checked here; a message shorter than the echo header skips the sum
        // and is dropped just below.
        if (icmp.size() >= kEchoHeaderSize && internetChecksum(icmp) != 0)
            return {};
    }
    if (icmp.size() < kEchoHeaderSize)
        return {};
    const uint8_t type = icmp[0], code = icmp[1];
    if (type == kIcmpV4EchoReply && code == 0)
        return EchoReply{be16(&icmp[4]), be16(&icmp[6]), peer};
    if (!endsRequest(IpAddress::Family::V4, type))
        return {};
    // The error quotes the IP header of our request and at least the first
    // eight bytes after it: the whole echo header.
    IpAddress quotedSource;
    // The quoted IPv4 header follows the 8-byte error header, and it must itself be an
    // unfragmented ICMP datagram.
    const auto quoted = icmpOfIpv4(icmp.subspan(kEchoHeaderSize), &quotedSource);
    const auto request = quoted ? quotedRequest(IpAddress::Family::V4, *quoted) : std::nullopt;
    if (!request)
        return {};
    const std::span<const uint8_t> quotedIp = icmp.subspan(kEchoHeaderSize);
    // icmpOfIpv4 accepted at least 20 quoted bytes, so the destination field at offset 16 lies
    // inside the span.
    return ErrorReport{request->id, request->seq, v4At(&quotedIp[16]), type, code, peer};
}

std::array<uint8_t, kEchoHeaderSize> echoRequestV6(uint16_t id, uint16_t seq) {
    // The checksum bytes stay zero here.
    return echoHeader(kIcmpV6Echo, id, seq);
}

Incoming parseV6(std::span<const uint8_t> icmp, IpAddress peer) {
    if (icmp.size() < kEchoHeaderSize)
        return {};
    const uint8_t type = icmp[0], code = icmp[1];
    if (type == kIcmpV6EchoReply && code == 0)
        return EchoReply{be16(&icmp[4]), be16(&icmp[6]), peer};
    if (!endsRequest(IpAddress::Family::V6, type))
        return {};
    // The quoted packet: an IPv6 header straight followed by our echo
    // request; one with extension headers in between is not ours.
    const std::span<const uint8_t> ip = icmp.subspan(kEchoHeaderSize);
    // Byte 6 is the Next Header field, and 48 bytes covers the fixed header plus the echo header.
    if (ip.size() < kIpv6Header + kEchoHeaderSize || (ip[0] >> 4) != 6 || ip[6] != kNextHeaderIcmpV6)
        return {};
    const auto request = quotedRequest(IpAddress::Family::V6, ip.subspan(kIpv6Header));
    if (!request)
        return {};
    // The quoted request's destination sits at offset 24 of the IPv6 header.
    return ErrorReport{request->id, request->seq, v6At(&ip[24]), type, code, peer};
}

bool refersTo(const EchoReply& reply, uint16_t id, uint16_t seq, const IpAddress& to) {
    // A reply is matched on its sender, while an error is matched on the quoted destination,
    // because a router in between may send the error.
    return reply.id == id && reply.seq == seq && reply.from == to;
}

bool refersTo(const ErrorReport& error, uint16_t id, uint16_t seq, const IpAddress& to) {
    return error.id == id && error.seq == seq && error.to == to;
}

} // namespace sweep::codec
