#pragma once
// The system's ICMP echo service and host-name resolver, for whole host lists.
//
// Error contract: nothing here throws or fails as a whole. Every entry of a
// list gets a Verdict; whatever goes wrong with one entry (unresolvable or
// empty name, a name not resolved in time, a refused send, an ICMP error,
// silence) is that entry's outcome. When no ICMP socket of either kind can be
// opened, the service reports EchoService::None and every entry that has an
// address is NoService; noServiceMessage() then tells the operator why and
// what to do.
//
// Timing: the requests of one list leave together, each with its own
// deadline of timeoutMs from the moment it was sent; a call returns once
// every entry has answered or passed its deadline. Sends the kernel refuses
// for the moment are retried; they fail only once no send has gone through
// for timeoutMs. A send that fails is never blamed for an ICMP error about
// another request (see echo.cpp). It blocks the calling thread and runs on
// it. Name resolution runs on short-lived helper threads and waits at most
// its bound (2000 ms for a sweep); a lookup still running then is left to
// finish on its own and its name is ResolveTimeout.

#include "platform/controls.h"

#include <QByteArrayView>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::echo {

// An IP address in network byte order; IPv4 uses the first four bytes. An
// IPv6 address that is only unique on one link (fe80::/10, and multicast of
// link or interface scope) keeps its interface index as its scope; every
// other address has scope 0, whatever zone it was written with, as the
// kernel reports the peers of what it receives.
struct Address {
    enum class Family : quint8 { V4, V6 };
    Family family = Family::V4;
    std::array<quint8, 16> bytes{};
    quint32 scope = 0;

    static Address v4(quint32 networkOrder);
    static Address v6(const std::array<quint8, 16>& bytes, quint32 scope = 0);
    quint32 v4NetworkOrder() const;
    Text toText() const;
    bool operator==(const Address&) const = default;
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
    Text from;     // IcmpError: the address that sent the error, as text ("127.0.0.1", "::1")
    int error = 0; // SendFailed: errno
};

struct EchoResult {
    EchoService service = EchoService::None;
    std::vector<Verdict> verdicts; // one per target, in order
    bool answered(size_t i) const { return i < verdicts.size() && verdicts[i].outcome == Outcome::Answered; }
};

// One host text after resolution: its address, or why it has none
// (Unresolved or ResolveTimeout).
struct Target {
    std::optional<Address> address;
    Outcome failure = Outcome::Unresolved;

    Target() = default;
    Target(Address a) : address(a) {} // NOLINT: an address is a target
    static Target failed(Outcome why);
    bool operator==(const Target&) const = default;
};

constexpr int kResolveBoundMs = 2000;

// The target of a host text (surrounding blanks removed) that is an address
// itself: an IPv4 address (platform/ip_literal.h), or an IPv6 address as
// inet_pton reads it, optionally followed by "%zone" (an interface name or
// index) and optionally in brackets ("[::1]", "[fe80::1%eth0]"); a zone that
// names no interface makes it UnknownZone. A numeric text that is no IPv4
// address ("127.1", "0x7f.0.0.1") is Unresolved: it is never looked up, as
// the resolver would read it as an address. Nothing for any other text (a
// name).
std::optional<Target> literalTarget(QByteArrayView host);

// The target of each host text: literalTarget where it is an address, else
// the first IPv4 address its name resolves to or, for a name without one,
// its first IPv6 address. Empty or unresolvable names are Unresolved; names
// still being looked up after boundMs are ResolveTimeout. Names are resolved
// concurrently, at most maxConcurrent at a time, each distinct name once.
std::vector<Target> resolveHosts(const std::vector<Text>& hosts, int boundMs = kResolveBoundMs, int maxConcurrent = 32);

// What a call did below its results: for tests and benchmarks.
struct EchoStats {
    size_t sockets = 0;          // ICMP sockets the call used
    size_t replyCapacity = 0;    // replies its receive buffers hold at once, in all
    uint64_t droppedReplies = 0; // datagrams the kernel dropped for want of buffer room
};

struct EchoTuning {
    // Asks for this receive buffer (SO_RCVBUF) per socket instead of the
    // largest permitted; tests use it to act out stock limits.
    int receiveBufferBytes = 0;
};

// One echo request (8-byte ICMP or ICMPv6 header, no payload, no IP options)
// to each target that has an address; the others keep their failure. Each
// family has sockets of its own; the IPv6 ones are opened only for a list
// with IPv6 targets, and `service` tells the IPv4 kind (the IPv6 kind for a
// list of IPv6 targets alone). Targets of a family without sockets are
// NoService.
EchoResult echoAll(const std::vector<Target>& targets, int timeoutMs, const EchoTuning& tuning = {},
                   EchoStats* stats = nullptr);

// For the operator, when echoAll reported EchoService::None.
Text noServiceMessage();

// The seam the sweep uses; tests give it a fake.
class EchoChecker {
public:
    virtual ~EchoChecker() = default;
    // Resolves (within kResolveBoundMs) and checks every host of the list.
    virtual EchoResult checkHosts(const std::vector<Text>& hosts, int timeoutMs) = 0;
};

std::unique_ptr<EchoChecker> makeSystemEchoChecker();

} // namespace platform::echo
