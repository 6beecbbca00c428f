// The one reader of IP addresses: IPv4 as four decimal numbers, leading zeros
// decimal (the C library's shorthand, hex and octal forms are numbers that
// name no host); IPv6 in its usual forms, with an optional zone.

#include "base/ip_literal.h"

#include <gtest/gtest.h>
#include <optional>

#ifdef __linux__
#include <arpa/inet.h>
#include <cstring>
#include <random>
#include <string>
#endif

namespace {

using base::ip::isNumeric;
using base::ip::readIpv4;

constexpr quint32 ip(quint32 a, quint32 b, quint32 c, quint32 d) {
    return a << 24 | b << 16 | c << 8 | d;
}

TEST(IpLiteral, Cases) {
    const struct {
        const char* text;
        std::optional<quint32> address;
        bool numeric;
    } cases[] = {
        {"127.0.0.1", ip(127, 0, 0, 1), true},
        {"0.0.0.0", 0u, true},
        {"255.255.255.255", 0xFFFFFFFFu, true},
        {"192.168.001.010", ip(192, 168, 1, 10), true}, // decimal, not octal
        {"127.000.001.010", ip(127, 0, 1, 10), true},
        {"010.0.0.1", ip(10, 0, 0, 1), true},
        {"0000000000127.0.0.1", ip(127, 0, 0, 1), true},
        {"08.09.0.1", ip(8, 9, 0, 1), true},
        // The C library's other forms: numbers, but no address.
        {"10", std::nullopt, true},
        {"127.1", std::nullopt, true},
        {"127.0.1", std::nullopt, true},
        {"0x7f.0.0.1", std::nullopt, true},
        {"0X7F000001", std::nullopt, true},
        {"0x", std::nullopt, true},
        {"4294967295", std::nullopt, true},
        // Numbers that no form reads: still no name.
        {"256.0.0.1", std::nullopt, true},
        {"1.2.3.4.5", std::nullopt, true},
        {"1.2.3.4.", std::nullopt, true},
        {".1.2.3", std::nullopt, true},
        {"1..2.3", std::nullopt, true},
        {"0x7g.0.0.1", std::nullopt, false},
        // Names, and what is neither.
        {"host-1", std::nullopt, false},
        {"10-1.example", std::nullopt, false},
        {"0xcafe.lan", std::nullopt, false},
        {"1.2.3.4a", std::nullopt, false},
        {" 127.0.0.1", std::nullopt, false}, // blanks are the caller's
        {"127.0.0.1 ", std::nullopt, false},
        {"::1", std::nullopt, false},
        {"", std::nullopt, false},
        {".", std::nullopt, false},
        {"-1.0.0.1", std::nullopt, false},
        {"+1.0.0.1", std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readIpv4(c.text), c.address) << '"' << c.text << '"';
        EXPECT_EQ(isNumeric(c.text), c.numeric) << '"' << c.text << '"';
    }
}

TEST(IpLiteral, WrittenBackWithoutLeadingZeros) {
    EXPECT_EQ(base::ip::ipv4Text(0), "0.0.0.0");
    EXPECT_EQ(base::ip::ipv4Text(ip(127, 0, 10, 255)), "127.0.10.255");
    EXPECT_EQ(base::ip::ipv4Text(0xFFFFFFFFu), "255.255.255.255");
    EXPECT_EQ(readIpv4(base::ip::ipv4Text(ip(192, 168, 1, 10))), ip(192, 168, 1, 10));
}

// Whether a typed text is an address, which family, and the text every other
// reader of addresses takes the same way.
TEST(IpLiteral, AddressOfEitherFamily) {
    using Family = base::ip::TypedAddress::Family;
    const struct {
        const char* text;
        std::optional<Family> family;
        const char* written;
    } cases[] = {
        {"127.0.0.1", Family::V4, "127.0.0.1"},
        {"192.168.001.010", Family::V4, "192.168.1.10"},
        {"::1", Family::V6, "::1"},
        {"0:0:0:0:0:0:0:1", Family::V6, "::1"},
        {"2001:DB8::0001", Family::V6, "2001:db8::1"},
        {"::ffff:127.0.0.1", Family::V6, "::ffff:127.0.0.1"},
        {"fe80::1%eth0", Family::V6, "fe80::1%eth0"},
        {"fe80::1%2", Family::V6, "fe80::1%2"},
        {"127.1", std::nullopt, ""},
        {"0x7f.0.0.1", std::nullopt, ""},
        {"127.0.0.1%eth0", std::nullopt, ""},
        {"::1%", std::nullopt, ""},
        {"[::1]", std::nullopt, ""},
        {"::1 ", std::nullopt, ""},
        {"1:2:3:4:5:6:7:8:9", std::nullopt, ""},
        {"1:2:3:4:5:6:7::8", std::nullopt, ""}, // "::" stands for at least one group
        {"1::2::3", std::nullopt, ""},
        {":1::2", std::nullopt, ""},
        {"1::2:", std::nullopt, ""},
        {"12345::1", std::nullopt, ""},
        {"::ffff:127.0.0.01", std::nullopt, ""}, // no leading zeros in the dotted tail
        {"::ffff:127.0.0.256", std::nullopt, ""},
        {"1:2:3:4:5:6:7:1.2.3.4", std::nullopt, ""},
        {"::", Family::V6, "::"},
        {"1::", Family::V6, "1::"},
        {"1:0:0:1:0:0:0:1", Family::V6, "1:0:0:1::1"},      // the longest run of zeros
        {"1:0:0:1:1:0:0:1", Family::V6, "1::1:1:0:0:1"},    // the first of equals
        {"1:0:1:1:1:1:1:1", Family::V6, "1:0:1:1:1:1:1:1"}, // one zero group stays
        {"::1.2.3.4", Family::V6, "::1.2.3.4"},
        {"::0.0.0.1", Family::V6, "::1"},
        {"0:0:0:0:0:FFFF:0102:0304", Family::V6, "::ffff:1.2.3.4"},
        {"smtp.example.com", std::nullopt, ""},
        {"smtp:x", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const std::optional<base::ip::TypedAddress> a = base::ip::readAddress(c.text);
        ASSERT_EQ(a.has_value(), c.family.has_value()) << '"' << c.text << '"';
        if (!a)
            continue;
        EXPECT_EQ(a->family, *c.family) << c.text;
        EXPECT_EQ(base::ip::addressText(*a), QByteArray(c.written)) << c.text;
    }
    EXPECT_FALSE(base::ip::readAddress(QByteArray("::1\0", 4)));
    const std::optional<base::ip::TypedAddress> v4 = base::ip::readAddress("192.168.001.010");
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->size(), 4);
    EXPECT_EQ(v4->bytes[0], 192);
    EXPECT_EQ(v4->bytes[3], 10);
}

#ifdef __linux__
// Our IPv6 reader and writer agree with the C library's inet_pton and
// inet_ntop on every text of a generated corpus: groups of 0 to 5 hex digits,
// single and double colons, dotted tails in and out of range.
TEST(IpLiteral, Ipv6AgreesWithTheCLibrary) {
    std::mt19937 rng(20261213);
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    int accepted = 0;
    for (int n = 0; n < 200000; ++n) {
        std::string t;
        const int groups = pick(10);
        for (int i = 0; i < groups; ++i) {
            if (i > 0 || pick(8) == 0)
                t += pick(6) == 0 ? "::" : ":";
            for (int d = pick(6); d > 0; --d)
                t += "0123456789abcdefABCDEF"[pick(22)];
        }
        if (pick(4) == 0)
            t += (pick(2) ? ":" : "") + std::to_string(pick(300)) + "." + std::to_string(pick(256)) + "." +
                 std::to_string(pick(256)) + "." + (pick(10) ? std::to_string(pick(256)) : "01");
        if (t.find(':') == std::string::npos)
            continue;
        unsigned char bytes[16];
        const bool libc = inet_pton(AF_INET6, t.c_str(), bytes) == 1;
        const std::optional<base::ip::TypedAddress> ours = base::ip::readAddress(QByteArray::fromStdString(t));
        ASSERT_EQ(ours.has_value(), libc) << t;
        if (!libc)
            continue;
        ++accepted;
        ASSERT_EQ(std::memcmp(bytes, ours->bytes.data(), 16), 0) << t;
        char text[INET6_ADDRSTRLEN];
        ASSERT_TRUE(inet_ntop(AF_INET6, bytes, text, sizeof text));
        ASSERT_EQ(base::ip::addressText(*ours), QByteArray(text)) << t;
    }
    EXPECT_GT(accepted, 5000); // the corpus reaches the addresses, not only the errors
}
#endif

} // namespace
