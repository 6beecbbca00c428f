#pragma once
// The system's name lookups for host lists: the target each host text
// stands for. Names are resolved on short-lived helper threads; a call
// waits at most its bound, and a lookup still running then is left to
// finish on its own and its name is ResolveTimeout.

#include "sweep/echo.h"
#include "sweep/echo_checker.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <vector>

namespace platform::echo {

constexpr int kResolveBoundMs = 2000;

// The target of a host text (surrounding blanks removed) that is an address
// itself: an IPv4 address (base/ip_literal.h), or an IPv6 address as
// inet_pton reads it, optionally followed by "%zone" (an interface name or
// index) and optionally in brackets ("[::1]", "[fe80::1%eth0]"); a zone that
// names no interface makes it UnknownZone. A numeric text that is no IPv4
// address ("127.1", "0x7f.0.0.1") is Unresolved: it is never looked up, as
// the resolver would read it as an address. Nothing for any other text (a
// name).
std::optional<sweep::Target> literalTarget(QByteArrayView host);

// The target of each host text: literalTarget where it is an address, else
// the first IPv4 address its name resolves to or, for a name without one,
// its first IPv6 address. Empty or unresolvable names are Unresolved; names
// still being looked up after boundMs are ResolveTimeout. Names are resolved
// concurrently, at most maxConcurrent at a time, each distinct name once.
std::vector<sweep::Target> resolveHosts(const sweep::HostList& hosts, int boundMs = kResolveBoundMs,
                                        int maxConcurrent = 32);

} // namespace platform::echo
