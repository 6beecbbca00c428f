#pragma once
// One line of the address list, read the same way by everything that looks
// at it: the sweep, the reasons, the fault list.
//
// A line is a host, optionally followed by blanks and a description of any
// text: "printer.lan 打印机", "::1 本机", "192.168.1.0/28 机房". Only the host
// is checked. Blanks are spaces and tabs (any ASCII white space) and the
// full-width space "　" (U+3000), which a Chinese input method types; none
// of them is half of a surrogate pair, so a description is never cut inside
// a character.
//
// Kinds of line:
//   Blank     nothing but blanks: no host, never checked or listed
//   Comment   the first character after any blanks is "#": a heading or a
//             comment, never checked or listed
//   Host      an IPv4 address (base/ip_literal.h: four decimal numbers,
//             leading zeros decimal), an IPv6 address ("::1", "[::1]",
//             "fe80::1%eth0") or a name: the text up to the first blank
//   Range     IPv4 addresses from first to last (below)
//   Malformed no host: a number that is no IPv4 address ("10", "127.1",
//             "0x7f.0.0.1", "1.2.3.4.5"; the resolver would make an address of
//             it in a way of its own), or range syntax that is no well-formed
//             range ("127.0.0.5-3", "127.0.0.1-host")
//   TooLarge  a well-formed range of more than kMaxRangeAddresses addresses
//
// A range is written with decimal addresses (leading zeros decimal) as
//   a.b.c.d/nn         nn from 16 to 32: the network of a.b.c.d; up to /30
//                      without its network and broadcast addresses, /31 and
//                      /32 with all of theirs; below /16 too large.
//   a.b.c.d-e          a.b.c.d to a.b.c.e, e not below d
//   a.b.c.d-a.b.c.e    the first to the last address, the last not below
// with or without blanks around "/" or "-". So digits and dots, "/" or "-"
// and again digits and dots up to a blank or the end of the line are a
// range ("127.0.0.1 - 5 机房"), while "192.168.1.10 - 打印机" is an address
// with the description "- 打印机". A first word of digits and dots with a
// "/", or a "-" and a dot, is range syntax too ("127.0.0.1-5-7"); a name
// with "-" ("host-1", "10-1.example") stays a name.
//
// Pure: the views of a HostLine point into the line it was read from.

#include <QStringView>
#include <QtGlobal>

namespace monitor {

inline constexpr quint32 kMaxRangeAddresses = 65536;

// One sweep checks at most this many addresses (a host line is one, a range
// its size); the lines past the bound are listed, not checked.
inline constexpr size_t kMaxSweepAddresses = 131072;

enum class LineKind : quint8 { Blank, Comment, Host, Range, Malformed, TooLarge };

struct HostLine {
    LineKind kind = LineKind::Blank;
    QStringView host;  // the host as typed (Host, Range, Malformed, TooLarge)
    QStringView rest;  // everything after the host: blanks, description, blanks
    quint32 first = 0; // Range: first and last address, host byte order
    quint32 last = 0;

    // The description without the blanks around it ("" for none).
    QStringView description() const;
};

HostLine readHostLine(QStringView line);

// The number of addresses of a Range line (0 for the other kinds).
inline quint32 rangeSize(const HostLine& l) {
    return l.kind == LineKind::Range ? l.last - l.first + 1 : 0;
}

} // namespace monitor
