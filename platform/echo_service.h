#pragma once
// The system's ICMP echo service for whole host lists, after the name
// lookups of platform/resolve.h.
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
// another request (see sweep/echo_run.cpp). It blocks the calling thread and runs on
// it. Name resolution runs on short-lived helper threads and waits at most
// its bound (2000 ms for a sweep); a lookup still running then is left to
// finish on its own and its name is ResolveTimeout.

#include "sweep/echo.h"
#include "sweep/echo_checker.h"
#include "sweep/echo_sockets.h"

#include <QString>
#include <memory>
#include <vector>

namespace platform::echo {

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
sweep::EchoResult echoAll(const std::vector<sweep::Target>& targets, int timeoutMs, const EchoTuning& tuning = {},
                          sweep::EchoStats* stats = nullptr);

// For the operator, when echoAll reported EchoService::None: why, and what
// the system's administrator can do about it.
QString noServiceMessage();

// Resolves (platform/resolve.h) and checks every host of a list.
std::unique_ptr<sweep::EchoChecker> makeSystemEchoChecker();

} // namespace platform::echo
