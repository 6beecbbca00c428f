// Which lines of the address list are ranges, what they expand to, and which
// are malformed or too large.

#include "monitor/host_range.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

using monitor::LineKind;

quint32 ip(const char* dotted) {
    return ntohl(inet_addr(dotted));
}

// One line for classifyLine and its expected kind; first, last and count matter only for Range
// rows.
struct RangeCase {
    const char* line;
    LineKind kind;
    const char* first = nullptr; // Range only
    const char* last = nullptr;
    quint32 count = 0;
};

TEST(HostRange, Classification) {
    const RangeCase cases[] = {
        // Networks: up to /30 without network and broadcast, /31 and /32 whole.
        {"127.0.0.0/30", LineKind::Range, "127.0.0.1", "127.0.0.2", 2},
        {"127.0.0.0/29", LineKind::Range, "127.0.0.1", "127.0.0.6", 6},
        {"127.0.0.0/24", LineKind::Range, "127.0.0.1", "127.0.0.254", 254},
        {"127.5.0.0/16", LineKind::Range, "127.5.0.1", "127.5.255.254", 65534},
        {"127.0.0.4/31", LineKind::Range, "127.0.0.4", "127.0.0.5", 2},
        {"127.0.0.9/32", LineKind::Range, "127.0.0.9", "127.0.0.9", 1},
        {"127.0.0.77/28", LineKind::Range, "127.0.0.65", "127.0.0.78", 14}, // the address's own network
        {"255.255.255.255/32", LineKind::Range, "255.255.255.255", "255.255.255.255", 1},
        {"0.0.0.0/16", LineKind::Range, "0.0.0.1", "0.0.255.254", 65534},
        {" \t127.0.0.0/30 ", LineKind::Range, "127.0.0.1", "127.0.0.2", 2},
        {"127.0.0.0 / 30", LineKind::Range, "127.0.0.1", "127.0.0.2", 2},
        {"127.0.0.0/15", LineKind::TooLarge},
        {"127.0.0.0/0", LineKind::TooLarge},
        {"127.0.0.0/33", LineKind::Malformed},
        {"127.0.0.0/", LineKind::Malformed},
        {"127.0.0.0/024", LineKind::Malformed},
        {"127.0.0.0/2x", LineKind::Malformed},
        {"127.0.0/24", LineKind::Malformed},
        {"/33", LineKind::Malformed},
        {"24", LineKind::Host},
        // Spans.
        {"127.0.0.1-5", LineKind::Range, "127.0.0.1", "127.0.0.5", 5},
        {"127.0.0.3-3", LineKind::Range, "127.0.0.3", "127.0.0.3", 1},
        {"127.0.0.0-255", LineKind::Range, "127.0.0.0", "127.0.0.255", 256},
        {"127.0.0.250-127.0.1.4", LineKind::Range, "127.0.0.250", "127.0.1.4", 11},
        {"127.0.0.0-127.0.255.255", LineKind::Range, "127.0.0.0", "127.0.255.255", 65536},
        {"255.255.255.0-255.255.255.255", LineKind::Range, "255.255.255.0", "255.255.255.255", 256},
        {"127.0.0.1 - 127.0.0.2", LineKind::Range, "127.0.0.1", "127.0.0.2", 2},
        {"127.0.0.0-127.1.0.0", LineKind::TooLarge},
        {"0.0.0.0-255.255.255.255", LineKind::TooLarge},
        {"127.0.0.5-3", LineKind::Malformed},
        {"127.0.1.0-127.0.0.255", LineKind::Malformed},
        {"127.0.0.1-256", LineKind::Malformed},
        {"127.0.0.1-05", LineKind::Malformed},
        {"127.0.0.1-", LineKind::Malformed},
        {"127.0.0.1-5-7", LineKind::Malformed},
        {"127.0.0.1/30-5", LineKind::Malformed},
        {"127.0.0.256-300", LineKind::Malformed},
        {"127.0.0.01-5", LineKind::Malformed}, // a leading zero reads as octal elsewhere
        {"1.2.3.4444-5", LineKind::Malformed},
        {"127.0.0.1-host", LineKind::Malformed},
        {"127.0.0.1-127.0.0", LineKind::Malformed},
        {"127.0.0.1-127.0.0.2.3", LineKind::Malformed},
        {"127.1-5", LineKind::Malformed},
        // Hosts: addresses, names with "-" or "/", IPv6, blanks.
        {"127.0.0.1", LineKind::Host},
        {" 127.0.0.1 ", LineKind::Host},
        {"host-1", LineKind::Host},
        {"web-01.example", LineKind::Host},
        {"10-1.example", LineKind::Host},
        {"1-2-3", LineKind::Host},
        {"a/b", LineKind::Host},
        {"::1", LineKind::Host},
        {"fe80::1%eth0", LineKind::Host},
        {"::ffff:127.0.0.1", LineKind::Host},
        // IPv6 lines are hosts, whatever follows: IPv6 ranges are not read.
        {"2001:db8::1-5", LineKind::Host},
        {"::1/128", LineKind::Host},
        {" [::1] ", LineKind::Host},
        {"::ffff:127.0.0.1/120", LineKind::Host},
        {"", LineKind::Host},
        {"  ", LineKind::Host},
        {"-", LineKind::Host},
    };
    for (const auto& c : cases) {
        const monitor::HostLine l = monitor::classifyLine(c.line);
        EXPECT_EQ(l.kind, c.kind) << '"' << c.line << '"';
        // first, last and count mean something only when the row and the result are both Range; a
        // kind mismatch has already been reported.
        if (c.kind != LineKind::Range || l.kind != LineKind::Range)
            continue;
        EXPECT_EQ(l.first, ip(c.first)) << c.line;
        EXPECT_EQ(l.last, ip(c.last)) << c.line;
        EXPECT_EQ(monitor::rangeSize(l), c.count) << c.line;
    }
}

// dottedAddress turns a host-order number back into text. The cases cover all octets 0, all octets
// 255, and 0 and 255 mixed inside one address.
TEST(HostRange, DottedAddress) {
    EXPECT_EQ(monitor::dottedAddress(0), "0.0.0.0");
    EXPECT_EQ(monitor::dottedAddress(ip("127.0.10.255")), "127.0.10.255");
    EXPECT_EQ(monitor::dottedAddress(0xFFFFFFFF), "255.255.255.255");
}

} // namespace
