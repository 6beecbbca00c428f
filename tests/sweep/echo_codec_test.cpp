// The ICMP echo codec on hand-made datagrams: what each kind of incoming
// bytes yields, and whether it is about a given request.

#include "sweep/echo_codec.h"

#include "base/ip_literal.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace sweep;
using Bytes = std::vector<uint8_t>;

// The bytes of an address literal, in network order.
std::array<quint8, 16> bytesOf(const char* text) {
    // readAddress yields the literal's bytes in network order, with room for 16. A literal that
    // fails to parse fails the test here, and the helper still returns an array so the case can go
    // on.
    const std::optional<base::ip::TypedAddress> a = base::ip::readAddress(text);
    EXPECT_TRUE(a) << text;
    return a ? a->bytes : std::array<quint8, 16>{};
}

IpAddress ip(const char* dotted) {
    quint32 networkOrder = 0;
    std::memcpy(&networkOrder, bytesOf(dotted).data(), 4);
    return IpAddress::v4(networkOrder);
}

// Identifier and sequence go in big-endian, so id 0x1234 becomes bytes 0x12, 0x34. The checksum
// bytes stay zero until setIcmpChecksum runs over the whole message, quoted bytes included.
Bytes icmp(uint8_t type, uint8_t code, uint16_t id, uint16_t seq, Bytes after = {}) {
    Bytes b(8 + after.size(), 0);
    const uint8_t head[8]{type, code, 0, 0, uint8_t(id >> 8), uint8_t(id), uint8_t(seq >> 8), uint8_t(seq)};
    std::copy(std::begin(head), std::end(head), b.begin());
    std::copy(after.begin(), after.end(), b.begin() + 8);
    codec::setIcmpChecksum(b);
    return b;
}

// An IPv4 header (with `options` extra words) in front of `payload`.
Bytes ipv4(const char* from, const char* to, const Bytes& payload, uint8_t protocol = 1, int options = 0,
           uint16_t fragment = 0) {
    // The low nibble of byte 0 is the header length in 32-bit words. With options = 2 it is 7,
    // giving 0x47 and a 28-byte header.
    Bytes b(20 + 4 * options, 0);
    b[0] = uint8_t(0x40 | (5 + options));
    // The total length counts the header and the payload. The tests that cut a datagram short
    // leave this field at the length from before the cut.
    const size_t len = b.size() + payload.size();
    b[2] = uint8_t(len >> 8);
    b[3] = uint8_t(len);
    // The flags and fragment offset word is written as given. The cases pass 0x2000, which sets
    // the more-fragments flag with offset 0.
    b[6] = uint8_t(fragment >> 8);
    b[7] = uint8_t(fragment);
    // TTL 64, then the protocol: 1 is ICMP (the default), and the cases use 17 (UDP) to build
    // non-ICMP packets.
    b[8] = 64;
    b[9] = protocol;
    std::memcpy(&b[12], bytesOf(from).data(), 4);
    std::memcpy(&b[16], bytesOf(to).data(), 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

IpAddress ip6(const char* text) {
    return IpAddress::v6(bytesOf(text));
}

// An IPv6 header in front of `payload`, as an ICMPv6 error quotes it.
Bytes ipv6(const char* from, const char* to, const Bytes& payload, uint8_t nextHeader = 58) {
    // Version 6 sits in the high nibble. The payload length excludes the 40-byte header. Next
    // header 58 is ICMPv6, and the cases pass 0 to make the quoted packet start with a hop-by-hop
    // extension header.
    Bytes b(40, 0);
    b[0] = 0x60;
    b[4] = uint8_t(payload.size() >> 8);
    b[5] = uint8_t(payload.size());
    b[6] = nextHeader;
    b[7] = 64;
    std::memcpy(&b[8], bytesOf(from).data(), 16);
    std::memcpy(&b[24], bytesOf(to).data(), 16);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Truncates to at most n bytes and never pads, so a cut longer than the datagram returns it whole.
Bytes cut(Bytes b, size_t n) {
    b.resize(std::min(n, b.size()));
    return b;
}

constexpr uint16_t kId = 0x1234, kSeq = 7;
const IpAddress kTarget = ip("127.0.4.1");

TEST(EchoCodec, RequestBytesAndChecksum) {
    // 0x0800 + 0x1234 + 0x0001 = 0x1a35, complemented 0xe5ca (RFC 1071).
    const auto r = codec::echoRequestV4(0x1234, 1);
    EXPECT_EQ(Bytes(r.begin(), r.end()), (Bytes{8, 0, 0xe5, 0xca, 0x12, 0x34, 0, 1}));
    // The internet checksum of a message that carries its own correct checksum folds to 0.
    EXPECT_EQ(codec::internetChecksum(r), 0);
    // An odd trailing byte is summed as the high byte of a word padded with zero. The sum 0x0402
    // complements to 0xfbfd.
    const Bytes odd{0x01, 0x02, 0x03}; // 0x0102 + 0x0300 = 0x0402
    EXPECT_EQ(codec::internetChecksum(odd), 0xfbfd);
}

struct DatagramCase {
    const char* name;
    Bytes bytes;
    bool raw;
    codec::Incoming expected;
    // Whether refersTo matches the parse result to the request sent with kId and kSeq to kTarget.
    // It stays false when nothing was parsed.
    bool aboutOurRequest; // refersTo(request kId/kSeq to kTarget)
};

TEST(EchoCodec, Datagrams) {
    const Bytes reply = icmp(0, 0, kId, kSeq);
    Bytes badSum = ipv4("127.0.4.1", "127.0.0.1", reply);
    // Flipping the last bit changes the ICMP sequence byte, which sits after the checksum was
    // computed. The ICMP checksum then fails, and the parse yields nothing.
    badSum.back() ^= 1;
    const Bytes quotedRequest = ipv4("127.0.0.1", "127.0.4.1", icmp(8, 0, kId, kSeq));
    // The error quotes the request's IPv4 header and its 8-byte echo header. That is the least a
    // case needs to identify the request.
    const Bytes unreachable = icmp(3, 1, 0, 0, quotedRequest);
    const Bytes quotedUdp = ipv4("127.0.0.1", "127.0.4.1", Bytes(8, 0), 17);
    const codec::EchoReply ours{kId, kSeq, kTarget};
    // The last address is the outer packet's source, the host that reported the error, not the
    // target it quotes.
    const codec::ErrorReport error{kId, kSeq, kTarget, 3, 1, ip("127.0.0.9")};
    // "wrong source" still parses as a reply, but refersTo rejects it. "header longer than the
    // datagram" claims 15 words, which is 60 bytes, in a 40-byte cut. "quoting too little" stops
    // one byte short of the quoted echo header.
    const std::vector<DatagramCase> cases{
        {"reply on a ping socket", reply, false, ours, true},
        {"reply on a raw socket", ipv4("127.0.4.1", "127.0.0.1", reply), true, ours, true},
        {"reply after IP options", ipv4("127.0.4.1", "127.0.0.1", reply, 1, 2), true, ours, true},
        {"wrong identifier", icmp(0, 0, kId + 1, kSeq), false, codec::EchoReply{kId + 1, kSeq, kTarget}, false},
        {"wrong sequence", icmp(0, 0, kId, kSeq + 1), false, codec::EchoReply{kId, kSeq + 1, kTarget}, false},
        {"wrong source", ipv4("127.0.4.2", "127.0.0.1", reply), true, codec::EchoReply{kId, kSeq, ip("127.0.4.2")},
         false},
        {"bad checksum on a raw socket", badSum, true, {}, false},
        {"truncated echo header", cut(reply, 7), false, {}, false},
        {"truncated IP header", cut(ipv4("127.0.4.1", "127.0.0.1", reply), 19), true, {}, false},
        {"header longer than the datagram", cut(ipv4("127.0.4.1", "127.0.0.1", reply, 1, 10), 40), true, {}, false},
        {"not ICMP", ipv4("127.0.4.1", "127.0.0.1", reply, 17), true, {}, false},
        {"a fragment", ipv4("127.0.4.1", "127.0.0.1", reply, 1, 0, 0x2000), true, {}, false},
        {"our own request looped back", icmp(8, 0, kId, kSeq), false, {}, false},
        {"reply with a code", icmp(0, 1, kId, kSeq), false, {}, false},
        {"unreachable quoting our request", ipv4("127.0.0.9", "127.0.0.1", unreachable), true, error, true},
        {"time exceeded quoting our request", ipv4("127.0.0.9", "127.0.0.1", icmp(11, 0, 0, 0, quotedRequest)), true,
         codec::ErrorReport{kId, kSeq, kTarget, 11, 0, ip("127.0.0.9")}, true},
        {"unreachable quoting UDP", ipv4("127.0.0.9", "127.0.0.1", icmp(3, 3, 0, 0, quotedUdp)), true, {}, false},
        {"unreachable quoting too little",
         ipv4("127.0.0.9", "127.0.0.1", cut(unreachable, 8 + 20 + 7)),
         true,
         {},
         false},
        {"a redirect: the request went on",
         ipv4("127.0.0.9", "127.0.0.1", icmp(5, 1, 0, 0, quotedRequest)),
         true,
         {},
         false},
        {"an error type that quotes nothing",
         ipv4("127.0.0.9", "127.0.0.1", icmp(13, 0, 0, 0, quotedRequest)),
         true,
         {},
         false},
    };
    // Only the two alternatives that can be about a request are passed to refersTo. An empty
    // result keeps about false.
    for (const auto& c : cases) {
        const codec::Incoming got = codec::parseV4(c.bytes, c.raw, kTarget);
        EXPECT_EQ(got, c.expected) << c.name;
        bool about = false;
        if (const auto* r = std::get_if<codec::EchoReply>(&got))
            about = codec::refersTo(*r, kId, kSeq, kTarget);
        if (const auto* e = std::get_if<codec::ErrorReport>(&got))
            about = codec::refersTo(*e, kId, kSeq, kTarget);
        EXPECT_EQ(about, c.aboutOurRequest) << c.name;
    }
}

struct DatagramV6Case {
    const char* name;
    Bytes bytes;
    codec::Incoming expected;
};

TEST(EchoCodec, DatagramsV6) {
    const IpAddress target = ip6("::1");
    // The kernel fills in ICMPv6 checksums: the codec leaves the field alone.
    const auto request = codec::echoRequestV6(kId, kSeq);
    EXPECT_EQ(Bytes(request.begin(), request.end()), (Bytes{128, 0, 0, 0, 0x12, 0x34, 0, 7}));
    const Bytes quotedRequest = ipv6("::1", "::1", Bytes(request.begin(), request.end()));
    const std::vector<DatagramV6Case> cases{
        {"reply", icmp(129, 0, kId, kSeq), codec::EchoReply{kId, kSeq, target}},
        {"a v4 reply type is not one", icmp(0, 0, kId, kSeq), {}},
        {"truncated", cut(icmp(129, 0, kId, kSeq), 7), {}},
        {"unreachable quoting our request", icmp(1, 3, 0, 0, quotedRequest),
         codec::ErrorReport{kId, kSeq, target, 1, 3, target}},
        {"time exceeded quoting our request", icmp(3, 0, 0, 0, quotedRequest),
         codec::ErrorReport{kId, kSeq, target, 3, 0, target}},
        {"quoting an extension header first", icmp(1, 3, 0, 0, ipv6("::1", "::1", icmp(128, 0, kId, kSeq), 0)), {}},
        {"quoting a reply", icmp(1, 3, 0, 0, ipv6("::1", "::1", icmp(129, 0, kId, kSeq))), {}},
        {"quoting too little", icmp(1, 3, 0, 0, cut(quotedRequest, 47)), {}},
        {"a redirect", icmp(137, 0, 0, 0, quotedRequest), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codec::parseV6(c.bytes, target), c.expected) << c.name;
}

// A link-local address is one address per link: a reply counts only from
// the target on the link the request went out on. Other addresses carry no
// scope, whatever zone they were written with, as the kernel reports peers.
TEST(EchoCodec, Ipv6RepliesMatchTheTargetWithItsScope) {
    // fe80::1, a link-local address. Only such addresses keep the scope given to v6, as the checks
    // below show.
    std::array<quint8, 16> linkLocal{0xFE, 0x80};
    linkLocal[15] = 1;
    std::array<quint8, 16> loopback{};
    loopback[15] = 1;
    const IpAddress onTwo = IpAddress::v6(linkLocal, 2);
    EXPECT_EQ(onTwo.scope, 2u);
    // Loopback is not link-local, so interface 1 is dropped and the two addresses compare equal.
    EXPECT_EQ(IpAddress::v6(loopback, 1), IpAddress::v6(loopback)) << "::1%lo is ::1";
    // ff02:: is link-local multicast and keeps scope 3. ff0e:: is global multicast and drops it to
    // 0.
    EXPECT_EQ(IpAddress::v6({0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 3).scope, 3u);
    EXPECT_EQ(IpAddress::v6({0xFF, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 3).scope, 0u);
    EXPECT_TRUE(codec::refersTo(codec::EchoReply{kId, kSeq, onTwo}, kId, kSeq, onTwo));
    // The same link-local address on interface 3 is another address than on interface 2, so the
    // reply does not count.
    EXPECT_FALSE(codec::refersTo(codec::EchoReply{kId, kSeq, IpAddress::v6(linkLocal, 3)}, kId, kSeq, onTwo));
    EXPECT_FALSE(codec::refersTo(codec::EchoReply{kId, kSeq, IpAddress::v6(loopback)}, kId, kSeq, onTwo));
    // An IPv4 address with the same first bytes is another address.
    EXPECT_FALSE(codec::refersTo(codec::EchoReply{kId, kSeq, IpAddress::v4(0)}, kId, kSeq, IpAddress::v6({})));
}

} // namespace
