// How a line of the address list is read: its kind, its host and its
// description, and what a range stands for.

#include "base/ip_literal.h"
#include "monitor/host_line.h"
#include "platform/codepage.h"
#include "platform/controls.h"

#include <gtest/gtest.h>

namespace {

using monitor::LineKind;
using platform::Text;
using platform::codepage::gbk;

quint32 ip(const char* dotted) {
    return base::ip::readIpv4(dotted).value();
}

struct LineCase {
    Text line;
    LineKind kind;
    Text host = {};        // as typed
    Text description = {}; // without the blanks around it
};

TEST(HostLine, KindHostAndDescription) {
    const Text printer = gbk(u8"打印机");
    const Text room = gbk(u8"机房");
    const Text wide = gbk(u8"　"); // the full-width space
    // A character whose second byte is "@" (0x40), the lowest trail byte, and
    // one that ends in A1 (a half of the full-width space).
    const Text low = gbk(u8"丂");    // 81 40
    const Text endsA1 = gbk(u8"啊"); // B0 A1
    const LineCase cases[] = {
        // No host.
        {"", LineKind::Blank},
        {"  \t ", LineKind::Blank},
        {wide + " " + wide, LineKind::Blank},
        {"#", LineKind::Comment},
        {"# 127.0.0.1", LineKind::Comment},
        {" \t#" + room, LineKind::Comment},
        {wide + "#", LineKind::Comment},
        // A host, with or without a description.
        {"127.0.0.1", LineKind::Host, "127.0.0.1"},
        {" 127.0.0.1 ", LineKind::Host, "127.0.0.1"},
        {"192.168.1.10 " + printer, LineKind::Host, "192.168.1.10", printer},
        {"192.168.1.10\t\t" + printer + " 2 " + room + "  ", LineKind::Host, "192.168.1.10", printer + " 2 " + room},
        {"192.168.1.10" + wide + printer, LineKind::Host, "192.168.1.10", printer},
        {"192.168.001.010 x", LineKind::Host, "192.168.001.010", "x"},
        {"printer.lan " + printer, LineKind::Host, "printer.lan", printer},
        {"host-1 # rack 3", LineKind::Host, "host-1", "# rack 3"},
        {"host#1", LineKind::Host, "host#1"},
        {"::1 " + gbk(u8"本机"), LineKind::Host, "::1", gbk(u8"本机")},
        {"[::1] " + gbk(u8"本机"), LineKind::Host, "[::1]", gbk(u8"本机")},
        {"fe80::1%eth0 " + gbk(u8"路由器"), LineKind::Host, "fe80::1%eth0", gbk(u8"路由器")},
        {"2001:db8::1-5", LineKind::Host, "2001:db8::1-5"}, // no IPv6 ranges: a name that will not resolve
        {"::1/128 x", LineKind::Host, "::1/128", "x"},
        {"::ffff:127.0.0.1/120", LineKind::Host, "::ffff:127.0.0.1/120"},
        {"192.168.1.10 - " + printer, LineKind::Host, "192.168.1.10", "- " + printer},
        {"192.168.1.10 -5" + printer, LineKind::Host, "192.168.1.10", "-5" + printer},
        {"192.168.1.10 / 24x", LineKind::Host, "192.168.1.10", "/ 24x"},
        {"10-1.example", LineKind::Host, "10-1.example"},
        {"1-2-3", LineKind::Host, "1-2-3"},
        {"a/b", LineKind::Host, "a/b"},
        {"-", LineKind::Host, "-"},
        {gbk(u8"主机一") + " " + low + endsA1, LineKind::Host, gbk(u8"主机一"), low + endsA1},
        {endsA1 + gbk(u8"“") + " x", LineKind::Host, endsA1 + gbk(u8"“"), "x"}, // B0 A1 A1 B0: no blank inside
        {endsA1 + wide + "x", LineKind::Host, endsA1, "x"},                     // B0 A1 A1 A1: one after it
        {"a " + low + " ", LineKind::Host, "a", low},
        // Numbers that are no address name no host.
        {"10", LineKind::Malformed, "10"},
        {"127.1 " + room, LineKind::Malformed, "127.1", room},
        {"0x7f.0.0.1", LineKind::Malformed, "0x7f.0.0.1"},
        {"1.2.3.4.5", LineKind::Malformed, "1.2.3.4.5"},
        {"256.1.1.1", LineKind::Malformed, "256.1.1.1"},
        {"24", LineKind::Malformed, "24"},
        // Ranges keep their blanks around "/" and "-"; the description follows.
        {"127.0.0.0/30 " + room, LineKind::Range, "127.0.0.0/30", room},
        {" 127.0.0.0 / 30\t" + room, LineKind::Range, "127.0.0.0 / 30", room},
        {"127.0.0.1 - 5 " + room, LineKind::Range, "127.0.0.1 - 5", room},
        {"127.0.0.1" + wide + "-" + wide + "127.0.0.3", LineKind::Range, "127.0.0.1" + wide + "-" + wide + "127.0.0.3"},
        {"127.0.0.1-5-7 x", LineKind::Malformed, "127.0.0.1-5-7", "x"},
        {"127.0.0.0/24" + room, LineKind::Malformed, "127.0.0.0/24" + room},
        {"127.0.0.1-host", LineKind::Malformed, "127.0.0.1-host"},
        {"127.0.0.0/8 " + room, LineKind::TooLarge, "127.0.0.0/8", room},
    };
    for (const auto& c : cases) {
        const monitor::HostLine l = monitor::readHostLine(c.line);
        const std::string what = '"' + c.line.toStdString() + '"';
        EXPECT_EQ(l.kind, c.kind) << what;
        EXPECT_EQ(l.host.toByteArray(), c.host) << what;
        EXPECT_EQ(l.description().toByteArray(), c.description) << what;
        if (c.kind != LineKind::Blank && c.kind != LineKind::Comment) { // leading blanks, host, rest
            EXPECT_TRUE(c.line.endsWith(l.host.toByteArray() + l.rest.toByteArray())) << what;
        }
    }
}

struct RangeCase {
    const char* line;
    LineKind kind;
    const char* first = nullptr; // Range only
    const char* last = nullptr;
    quint32 count = 0;
};

TEST(HostLine, Ranges) {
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
        {"127.0.0.0/024", LineKind::Range, "127.0.0.1", "127.0.0.254", 254}, // leading zeros are decimal
        {"192.168.001.000/28", LineKind::Range, "192.168.1.1", "192.168.1.14", 14},
        {"127.0.0.0/15", LineKind::TooLarge},
        {"127.0.0.0/0", LineKind::TooLarge},
        {"127.0.0.0/33", LineKind::Malformed},
        {"127.0.0.0/", LineKind::Malformed},
        {"127.0.0.0/2x", LineKind::Malformed},
        {"127.0.0/24", LineKind::Malformed},
        {"127.1/24", LineKind::Malformed},
        {"/33", LineKind::Malformed},
        // Spans.
        {"127.0.0.1-5", LineKind::Range, "127.0.0.1", "127.0.0.5", 5},
        {"127.0.0.3-3", LineKind::Range, "127.0.0.3", "127.0.0.3", 1},
        {"127.0.0.0-255", LineKind::Range, "127.0.0.0", "127.0.0.255", 256},
        {"127.0.0.250-127.0.1.4", LineKind::Range, "127.0.0.250", "127.0.1.4", 11},
        {"127.0.0.0-127.0.255.255", LineKind::Range, "127.0.0.0", "127.0.255.255", 65536},
        {"255.255.255.0-255.255.255.255", LineKind::Range, "255.255.255.0", "255.255.255.255", 256},
        {"127.0.0.1 - 127.0.0.2", LineKind::Range, "127.0.0.1", "127.0.0.2", 2},
        {"127.0.0.01-05", LineKind::Range, "127.0.0.1", "127.0.0.5", 5},
        {"127.000.001.008-127.000.001.010", LineKind::Range, "127.0.1.8", "127.0.1.10", 3},
        {"127.0.0.0-127.1.0.0", LineKind::TooLarge},
        {"0.0.0.0-255.255.255.255", LineKind::TooLarge},
        {"127.0.0.5-3", LineKind::Malformed},
        {"127.0.1.0-127.0.0.255", LineKind::Malformed},
        {"127.0.0.1-256", LineKind::Malformed},
        {"127.0.0.1-", LineKind::Malformed},
        {"127.0.0.1-5-7", LineKind::Malformed},
        {"127.0.0.1/30-5", LineKind::Malformed},
        {"127.0.0.256-300", LineKind::Malformed},
        {"1.2.3.4444-5", LineKind::Malformed},
        {"127.0.0.1-127.0.0", LineKind::Malformed},
        {"127.0.0.1-127.0.0.2.3", LineKind::Malformed},
        {"127.1-5", LineKind::Malformed},
        {"1.2-3", LineKind::Malformed},
    };
    for (const auto& c : cases) {
        const monitor::HostLine l = monitor::readHostLine(c.line);
        EXPECT_EQ(l.kind, c.kind) << '"' << c.line << '"';
        if (c.kind != LineKind::Range || l.kind != LineKind::Range)
            continue;
        EXPECT_EQ(l.first, ip(c.first)) << c.line;
        EXPECT_EQ(l.last, ip(c.last)) << c.line;
        EXPECT_EQ(monitor::rangeSize(l), c.count) << c.line;
    }
}

} // namespace
