// The ICMP echo codec on arbitrary received bytes: the first byte picks the
// way in (IPv4 ping socket, raw socket, ICMPv6 socket), the rest is the
// datagram.
#include "sweep/echo_codec.h"

#include "fuzz/require.h"

#include <cstring>

using namespace sweep;

namespace {

uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint8_t mode = data[0] % 3;
    const std::span<const uint8_t> rest(data + 1, size - 1);
    const IpAddress peer = IpAddress::v4(0x0100007f);
    if (mode < 2) {
        const bool raw = mode == 1;
        const codec::Incoming got = codec::parseV4(rest, raw, peer);
        fuzzing::require(got == codec::parseV4(rest, raw, peer));
        if (const auto* r = std::get_if<codec::EchoReply>(&got)) {
            // The reply's fields are the bytes of its echo header.
            const size_t at = raw ? size_t(rest[0] & 0x0F) * 4 : 0;
            fuzzing::require(rest.size() >= at + codec::kEchoHeaderSize && rest[at] == codec::kIcmpV4EchoReply);
            fuzzing::require(r->id == be16(&rest[at + 4]) && r->seq == be16(&rest[at + 6]));
            fuzzing::require(!raw ? r->from == peer : true);
            if (raw)
                fuzzing::require(codec::internetChecksum(rest.subspan(at)) == 0);
            fuzzing::require(codec::refersTo(*r, r->id, r->seq, r->from));
            fuzzing::require(!codec::refersTo(*r, uint16_t(r->id + 1), r->seq, r->from));
        }
        if (const auto* e = std::get_if<codec::ErrorReport>(&got))
            fuzzing::require(codec::refersTo(*e, e->id, e->seq, e->to) && e->type != codec::kIcmpV4EchoReply);
    } else {
        const IpAddress peer6 = IpAddress::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
        const codec::Incoming got = codec::parseV6(rest, peer6);
        if (const auto* r = std::get_if<codec::EchoReply>(&got))
            fuzzing::require(rest[0] == codec::kIcmpV6EchoReply && r->id == be16(&rest[4]) &&
                             r->seq == be16(&rest[6]) && r->from == peer6);
        if (const auto* e = std::get_if<codec::ErrorReport>(&got))
            fuzzing::require(rest.size() >= 8 + 40 + 8 && e->to.family == IpAddress::Family::V6 && e->from == peer6);
    }
    // Requests built from the input's bytes always carry a valid checksum.
    const auto request = codec::echoRequestV4(be16(data), uint16_t(size));
    fuzzing::require(codec::internetChecksum(request) == 0);
    return 0;
}
