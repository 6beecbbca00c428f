// Error-queue entries on hand-made bytes, as the kernel hands them over for
// a ping socket: which are ICMP errors about one of our echo requests.

#include "platform/linux/echo_error_queue.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/errqueue.h>
#include <netinet/in.h>

namespace {

using namespace platform::echo;
using namespace sweep;
using Bytes = std::vector<uint8_t>;
using Family = IpAddress::Family;

// The identifier and sequence number that every hand-made request carries. parseErrorQueueEntry
// can only learn them from the quoted bytes, and each expected report must give them back.
constexpr uint16_t kId = 0x1234, kSeq = 7;

// Tries the text as IPv6 first. When inet_pton rejects it, the text is read as dotted IPv4, and
// inet_addr's value, in network byte order, goes to IpAddress::v4.
IpAddress ip(const char* text) {
    in6_addr a6{};
    if (inet_pton(AF_INET6, text, &a6) == 1) {
        std::array<quint8, 16> bytes;
        std::memcpy(bytes.data(), &a6, 16);
        return IpAddress::v6(bytes);
    }
    return IpAddress::v4(inet_addr(text));
}

// A real echo request from the codec, standing for the packet the error entry quotes back.
Bytes request(Family f) {
    const auto r = f == Family::V4 ? codec::echoRequestV4(kId, kSeq) : codec::echoRequestV6(kId, kSeq);
    return Bytes(r.begin(), r.end());
}

// The control message's data: the extended error, then the offender's address when there is one.
Bytes extendedError(uint8_t origin, uint8_t type, uint8_t code, const char* offender = nullptr) {
    // Zero-initialised, so the fields left unset are zero. ee_errno is EHOSTUNREACH in every case,
    // so only origin, type and code tell the cases apart.
    sock_extended_err e{};
    e.ee_errno = EHOSTUNREACH;
    e.ee_origin = origin;
    e.ee_type = type;
    e.ee_code = code;
    Bytes b(sizeof(e));
    std::memcpy(b.data(), &e, sizeof(e));
    // With no offender, the data ends after the struct. The parser must then report the all-zero
    // address of the entry's family, as the "without a sender" and "packet too big" cases expect.
    if (!offender)
        return b;
    sockaddr_in6 v6{};
    sockaddr_in v4{};
    // Both addresses are built, but only one is appended, right after the struct. If the text
    // parses as IPv6, a whole sockaddr_in6 is appended; otherwise a sockaddr_in is.
    const bool isV6 = inet_pton(AF_INET6, offender, &v6.sin6_addr) == 1;
    v6.sin6_family = AF_INET6;
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = inet_addr(offender);
    const uint8_t* from = isV6 ? reinterpret_cast<const uint8_t*>(&v6) : reinterpret_cast<const uint8_t*>(&v4);
    b.insert(b.end(), from, from + (isV6 ? sizeof(v6) : sizeof(v4)));
    return b;
}

// Takes its argument by value, so the whole original stays usable. For example, cut(q4, 7) leaves
// one byte less than an 8-byte echo header.
Bytes cut(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

// An expected value of nullopt means the entry must be ignored, not reported.
struct QueueCase {
    const char* name;
    Family family;
    Bytes quoted, extended;
    std::optional<codec::ErrorReport> expected;
};

TEST(EchoErrorQueue, Entries) {
    const IpAddress v4 = ip("127.0.4.1"), v6 = ip("::1");
    const Bytes q4 = request(Family::V4), q6 = request(Family::V6);
    // Redirects (ICMP type 5, ICMPv6 type 137) must be ignored because the request went on. In the
    // "quoting a reply" case, type 0 carries the right id 0x1234 and seq 7, so only its type
    // rejects it.
    const std::vector<QueueCase> cases{
        {"unreachable with its sender", Family::V4, q4, extendedError(SO_EE_ORIGIN_ICMP, 3, 1, "127.0.0.9"),
         codec::ErrorReport{kId, kSeq, v4, 3, 1, ip("127.0.0.9")}},
        {"without a sender", Family::V4, q4, extendedError(SO_EE_ORIGIN_ICMP, 11, 0),
         codec::ErrorReport{kId, kSeq, v4, 11, 0, IpAddress::v4(0)}},
        {"a redirect: the request went on", Family::V4, q4, extendedError(SO_EE_ORIGIN_ICMP, 5, 1, "127.0.0.9"),
         std::nullopt},
        {"a local error, not ICMP", Family::V4, q4, extendedError(SO_EE_ORIGIN_LOCAL, 0, 0), std::nullopt},
        {"quoting less than an echo header", Family::V4, cut(q4, 7),
         extendedError(SO_EE_ORIGIN_ICMP, 3, 1, "127.0.0.9"), std::nullopt},
        {"quoting a reply, not a request", Family::V4, Bytes{0, 0, 0, 0, 0x12, 0x34, 0, 7},
         extendedError(SO_EE_ORIGIN_ICMP, 3, 1, "127.0.0.9"), std::nullopt},
        {"short control data", Family::V4, q4, cut(extendedError(SO_EE_ORIGIN_ICMP, 3, 1), 8), std::nullopt},
        {"an IPv6 sender on an IPv4 entry is no sender", Family::V4, q4,
         extendedError(SO_EE_ORIGIN_ICMP, 3, 1, "fe80::9"), codec::ErrorReport{kId, kSeq, v4, 3, 1, IpAddress::v4(0)}},
        {"ICMPv6 unreachable with its sender", Family::V6, q6, extendedError(SO_EE_ORIGIN_ICMP6, 1, 3, "fe80::9"),
         codec::ErrorReport{kId, kSeq, v6, 1, 3, ip("fe80::9")}},
        {"ICMPv6 packet too big", Family::V6, q6, extendedError(SO_EE_ORIGIN_ICMP6, 2, 0),
         codec::ErrorReport{kId, kSeq, v6, 2, 0, IpAddress::v6({})}},
        {"an IPv4 entry on an IPv6 socket", Family::V6, q6, extendedError(SO_EE_ORIGIN_ICMP, 1, 3, "fe80::9"),
         std::nullopt},
        {"an IPv4 request on an IPv6 socket", Family::V6, q4, extendedError(SO_EE_ORIGIN_ICMP6, 1, 3, "fe80::9"),
         std::nullopt},
        {"ICMPv6 redirect", Family::V6, q6, extendedError(SO_EE_ORIGIN_ICMP6, 137, 0), std::nullopt},
    };
    // The socket's own address, of the case's family, is passed in, and every expected report
    // carries it as its third field.
    for (const auto& c : cases)
        EXPECT_EQ(parseErrorQueueEntry(c.family, c.quoted, c.extended, c.family == Family::V4 ? v4 : v6), c.expected)
            << c.name;
}

} // namespace
