#pragma once
// What an echo sweep is about: the targets of a host list, and what came of
// each (platform/echo_service.h states the service's contract).

#include <QByteArray>

#include <QtGlobal>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sweep {

// An IP address in network byte order; IPv4 uses the first four bytes. An
// IPv6 address that is only unique on one link (fe80::/10, and multicast of
// link or interface scope) keeps its interface index as its scope; every
// other address has scope 0, whatever zone it was written with, as the
// kernel reports the peers of what it receives.
struct IpAddress {
    enum class Family : quint8 { V4, V6 };
    Family family = Family::V4;
    std::array<quint8, 16> bytes{};
    quint32 scope = 0;

    static IpAddress v4(quint32 networkOrder);
    static IpAddress v6(const std::array<quint8, 16>& bytes, quint32 scope = 0);
    quint32 v4NetworkOrder() const;
    QByteArray toText() const;
    bool operator==(const IpAddress&) const = default;
};

enum class EchoService { Ping, Raw, None };

// Why one target of a list came out as it did.
enum class Outcome : quint8 {
    Answered,       // an echo reply from the target, in time
    NoReply,        // nothing in time
    IcmpError,      // an ICMP error about our request; icmpType, icmpCode and from say which
    Unresolved,     // the name did not resolve (or was empty)
    ResolveTimeout, // the name was not resolved within the sweep's bound
    UnknownZone,    // an IPv6 address whose zone ("%if") names no interface of this host
    SendFailed,     // the request could not be sent; error holds the errno
    NoService,      // no ICMP socket could be opened
};

struct Verdict {
    Outcome outcome = Outcome::NoReply;
    quint8 icmpType = 0;
    quint8 icmpCode = 0;
    QByteArray from;   // IcmpError: the address that sent the error, as text ("127.0.0.1", "::1")
    int error = 0;     // SendFailed: errno
    qint32 rttUs = -1; // Answered: from the request's send to the reply's arrival at the socket, in µs; -1 unknown
};

struct EchoResult {
    EchoService service = EchoService::None;
    std::vector<Verdict> verdicts; // one per target, in order
    bool answered(size_t i) const { return i < verdicts.size() && verdicts[i].outcome == Outcome::Answered; }
};

// One host text after resolution: its address, or why it has none
// (Unresolved or ResolveTimeout).
struct Target {
    std::optional<IpAddress> address;
    Outcome failure = Outcome::Unresolved;

    Target() = default;
    Target(IpAddress a) : address(a) {} // NOLINT: an address is a target
    static Target failed(Outcome why);
    bool operator==(const Target&) const = default;
};

} // namespace sweep
