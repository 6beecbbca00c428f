// How a line of the address list is read: its kind, its host and its
// description, and what a range stands for.

#include "base/ip_literal.h"
#include "monitor/host_line.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

using monitor::LineKind;
using namespace Qt::StringLiterals;

// Reads a dotted IPv4 string into the quint32 form that HostLine's first and last hold, so the
// range rows can compare numbers; it is only given the well-formed expected addresses of the
// table.
quint32 ip(const char* dotted) {
    return base::ip::readIpv4(dotted).value();
}

// One row for readHostLine: the line and the kind, host and description it should yield; host and
// description default to empty, so Blank and Comment rows give just line and kind, and a host row
// without a description expects none.
struct LineCase {
    QString line;
    LineKind kind;
    QString host = {};        // as typed
    QString description = {}; // without the blanks around it
};

TEST(HostLine, KindHostAndDescription) {
    const QString printer = u"打印机"_s;
    const QString room = u"机房"_s;
    const QString wide = u"　"_s; // the full-width space
    // Characters that sit beside the full-width space in a code page's order,
    // and one outside the Basic Multilingual Plane (a surrogate pair): none
    // of them is a blank or half of one.
    const QString low = u"丂"_s;
    const QString endsA1 = u"啊"_s;
    const QString pair = u"𠀀"_s; // U+20000
    const LineCase cases[] = {
        // No host.
        {u""_s, LineKind::Blank},
        {u"  \t "_s, LineKind::Blank},
        {wide + u" "_s + wide, LineKind::Blank},
        {u"#"_s, LineKind::Comment},
        {u"# 127.0.0.1"_s, LineKind::Comment},
        {u" \t#"_s + room, LineKind::Comment},
        {wide + u"#"_s, LineKind::Comment},
        // A host, with or without a description.
        {u"127.0.0.1"_s, LineKind::Host, u"127.0.0.1"_s},
        {u" 127.0.0.1 "_s, LineKind::Host, u"127.0.0.1"_s},
        {u"192.168.1.10 "_s + printer, LineKind::Host, u"192.168.1.10"_s, printer},
        {u"192.168.1.10\t\t"_s + printer + u" 2 "_s + room + u"  "_s, LineKind::Host, u"192.168.1.10"_s,
         printer + u" 2 "_s + room},
        {u"192.168.1.10"_s + wide + printer, LineKind::Host, u"192.168.1.10"_s, printer},
        {u"192.168.001.010 x"_s, LineKind::Host, u"192.168.001.010"_s, u"x"_s},
        {u"printer.lan "_s + printer, LineKind::Host, u"printer.lan"_s, printer},
        {u"host-1 # rack 3"_s, LineKind::Host, u"host-1"_s, u"# rack 3"_s},
        {u"host#1"_s, LineKind::Host, u"host#1"_s},
        {u"::1 本机"_s, LineKind::Host, u"::1"_s, u"本机"_s},
        {u"[::1] 本机"_s, LineKind::Host, u"[::1]"_s, u"本机"_s},
        {u"fe80::1%eth0 路由器"_s, LineKind::Host, u"fe80::1%eth0"_s, u"路由器"_s},
        {u"2001:db8::1-5"_s, LineKind::Host, u"2001:db8::1-5"_s}, // no IPv6 ranges: a name that will not resolve
        {u"::1/128 x"_s, LineKind::Host, u"::1/128"_s, u"x"_s},
        {u"::ffff:127.0.0.1/120"_s, LineKind::Host, u"::ffff:127.0.0.1/120"_s},
        {u"192.168.1.10 - "_s + printer, LineKind::Host, u"192.168.1.10"_s, u"- "_s + printer},
        {u"192.168.1.10 -5"_s + printer, LineKind::Host, u"192.168.1.10"_s, u"-5"_s + printer},
        {u"192.168.1.10 / 24x"_s, LineKind::Host, u"192.168.1.10"_s, u"/ 24x"_s},
        {u"10-1.example"_s, LineKind::Host, u"10-1.example"_s},
        {u"1-2-3"_s, LineKind::Host, u"1-2-3"_s},
        {u"a/b"_s, LineKind::Host, u"a/b"_s},
        {u"-"_s, LineKind::Host, u"-"_s},
        {u"主机一 "_s + low + endsA1, LineKind::Host, u"主机一"_s, low + endsA1},
        {endsA1 + u"“ x"_s, LineKind::Host, endsA1 + u"“"_s, u"x"_s},
        {endsA1 + wide + u"x"_s, LineKind::Host, endsA1, u"x"_s},
        {pair + wide + pair + u"\t"_s, LineKind::Host, pair, pair},
        {u"a "_s + low + u" "_s, LineKind::Host, u"a"_s, low},
        // Numbers that are no address name no host.
        {u"10"_s, LineKind::Malformed, u"10"_s},
        {u"127.1 "_s + room, LineKind::Malformed, u"127.1"_s, room},
        {u"0x7f.0.0.1"_s, LineKind::Malformed, u"0x7f.0.0.1"_s},
        {u"1.2.3.4.5"_s, LineKind::Malformed, u"1.2.3.4.5"_s},
        {u"256.1.1.1"_s, LineKind::Malformed, u"256.1.1.1"_s},
        {u"24"_s, LineKind::Malformed, u"24"_s},
        // Ranges keep their blanks around u"/"_s and u"-"_s; the description follows.
        {u"127.0.0.0/30 "_s + room, LineKind::Range, u"127.0.0.0/30"_s, room},
        {u" 127.0.0.0 / 30\t"_s + room, LineKind::Range, u"127.0.0.0 / 30"_s, room},
        {u"127.0.0.1 - 5 "_s + room, LineKind::Range, u"127.0.0.1 - 5"_s, room},
        {u"127.0.0.1"_s + wide + u"-"_s + wide + u"127.0.0.3"_s, LineKind::Range,
         u"127.0.0.1"_s + wide + u"-"_s + wide + u"127.0.0.3"_s},
        {u"127.0.0.1-5-7 x"_s, LineKind::Malformed, u"127.0.0.1-5-7"_s, u"x"_s},
        {u"127.0.0.0/24"_s + room, LineKind::Malformed, u"127.0.0.0/24"_s + room},
        {u"127.0.0.1-host"_s, LineKind::Malformed, u"127.0.0.1-host"_s},
        {u"127.0.0.0/8 "_s + room, LineKind::TooLarge, u"127.0.0.0/8"_s, room},
    };
    for (const auto& c : cases) {
        const monitor::HostLine l = monitor::readHostLine(c.line);
        // The line is quoted so that a failing empty or blank-only row still shows visibly in the
        // message.
        const std::string what = '"' + c.line.toStdString() + '"';
        EXPECT_EQ(l.kind, c.kind) << what;
        // Both sides go through std::string so that gtest can print them when they differ.
        EXPECT_EQ(l.host.toString().toStdString(), c.host.toStdString()) << what;
        EXPECT_EQ(l.description().toString().toStdString(), c.description.toStdString()) << what;
        // Blank and Comment lines have no host. Every other line must be exactly its leading
        // blanks, then host, then rest, with no character dropped or changed; so host and rest are
        // the line's own text, and description() is rest trimmed.
        if (c.kind != LineKind::Blank && c.kind != LineKind::Comment) { // leading blanks, host, rest
            EXPECT_TRUE(c.line.endsWith(l.host.toString() + l.rest.toString())) << what;
        }
    }
}

// A range row: first, last and count are compared only when both the row and the result are Range.
// The lines are plain ASCII, so they are read with fromLatin1.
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
        const monitor::HostLine l = monitor::readHostLine(QString::fromLatin1(c.line));
        EXPECT_EQ(l.kind, c.kind) << '"' << c.line << '"';
        // When either side is not Range, the kind mismatch is already reported above, and first
        // and last mean nothing.
        if (c.kind != LineKind::Range || l.kind != LineKind::Range)
            continue;
        EXPECT_EQ(l.first, ip(c.first)) << c.line;
        EXPECT_EQ(l.last, ip(c.last)) << c.line;
        EXPECT_EQ(monitor::rangeSize(l), c.count) << c.line;
    }
}

} // namespace
