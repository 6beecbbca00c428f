#pragma once
// What one line of the address list stands for: a host (an address or a
// name, handed to the echo facility as typed) or a range of IPv4 addresses.
//
// A line is read as a range when, without its surrounding blanks, it is made
// of digits, dots and blanks and has a "/", or a "-" and a dot, or when it
// starts with four dot-separated digit groups followed by "/" or "-".
// Such a line never goes to the resolver: it is expanded or, when it is not
// a well-formed range, it is a fault as typed. Everything else is a host, so
// names with "-" ("host-1") and IPv6 literals stay hosts.
//
// Range forms, with a.b.c.d written in decimal without leading zeros:
//   a.b.c.d/nn         nn from 16 to 32: the network of a.b.c.d; up to /30
//                      without its network and broadcast addresses, /31 and
//                      /32 with all of theirs; below /16 too large.
//   a.b.c.d-e          a.b.c.d to a.b.c.e, e not below d
//   a.b.c.d-a.b.c.e    the first to the last address, the last not below
// A range may hold at most kMaxRangeAddresses addresses.
//
// Pure: a range is given by its ends, the caller expands it.

#include "platform/controls.h"

#include <QByteArrayView>
#include <QtGlobal>
#include <vector>

namespace monitor {

inline constexpr quint32 kMaxRangeAddresses = 65536;

enum class LineKind : quint8 {
    Host,  // an address or a name
    Range, // every address from first to last
    Malformed,
    TooLarge,
};

struct HostLine {
    LineKind kind = LineKind::Host;
    quint32 first = 0; // Range: first and last address, host byte order
    quint32 last = 0;
};

HostLine classifyLine(QByteArrayView line);

// The number of addresses of a Range line (0 for the other kinds).
inline quint32 rangeSize(const HostLine& l) {
    return l.kind == LineKind::Range ? l.last - l.first + 1 : 0;
}

// An address in host byte order, in dotted decimal.
platform::Text dottedAddress(quint32 address);

} // namespace monitor
