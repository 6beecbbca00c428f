#pragma once
// What the run needs from the sockets of one sweep, and nothing of how a
// system opens them: a set of ICMP sockets per address family, sending a
// batch of requests, waiting for input, handing on what came in, and the
// clocks that stamp it. platform/linux/echo_sockets.h is the system's body;
// tests give the run a fake.

#include "sweep/echo.h"
#include "sweep/echo_codec.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace sweep {

// What a call did below its results: for tests and benchmarks.
struct EchoStats {
    size_t sockets = 0;          // ICMP sockets the call used
    size_t replyCapacity = 0;    // replies its receive buffers hold at once, in all
    uint64_t droppedReplies = 0; // datagrams the kernel dropped for want of buffer room
};

constexpr size_t kSeqSpace = 65536; // requests one identifier can tell apart
constexpr int64_t kNs = 1000000000;

// One request to send: the codec's bytes and the destination.
struct Outgoing {
    std::span<const uint8_t> bytes;
    IpAddress to;
};

// What the sockets hand on to whoever reads them.
class Receiver {
public:
    virtual ~Receiver() = default;
    // A datagram as read; `realNs` is the kernel's receive time (CLOCK_REALTIME).
    virtual void datagram(size_t socket, std::span<const uint8_t> bytes, IpAddress peer, int64_t realNs) = 0;
    // An ICMP error about a request sent on `socket` that the system kept
    // for the socket rather than passing it on as a datagram.
    virtual void icmpError(size_t socket, const codec::ErrorReport& error) = 0;
    // A request that a send counted but that the system gave back later
    // without sending it: with a transient errno (ENOBUFS, EAGAIN) it is
    // sent again, its timeout counted from then; with any other errno it
    // failed for good. Where the system says at the send what it takes,
    // nothing comes here.
    virtual void notSent(size_t socket, uint16_t id, uint16_t seq, int error) = 0;
};

class EchoSockets {
public:
    using Family = IpAddress::Family;
    static constexpr unsigned kBatch = 256; // requests per send

    virtual ~EchoSockets() = default;

    // The sockets of a family are [first(f), first(f) + count(f)); a raw
    // family has one socket, whose identifiers the run chooses.
    virtual size_t first(Family f) const = 0;
    virtual size_t count(Family f) const = 0;
    virtual bool raw(Family f) const = 0;
    virtual Family family(size_t socket) const = 0;
    bool raw(size_t socket) const { return raw(family(socket)); }
    virtual size_t size() const = 0;
    // The identifier the system gave a ping socket.
    virtual uint16_t identifier(size_t socket) const = 0;
    // How many replies the socket's receive buffer holds at once.
    virtual size_t capacity(size_t socket) const = 0;

    // Sends as many as the system takes at once: their number, or -errno
    // when the first is refused.
    virtual int send(size_t socket, std::span<const Outgoing> requests) = 0;
    // Whether the system would route a request to `to`: 0, or the errno of
    // a send that it refuses; 0 too where it cannot tell. Nothing is sent.
    virtual int routeError(const IpAddress& to) const = 0;

    // Waits up to leftNs for input on any socket.
    virtual void wait(int64_t leftNs) = 0;
    // Hands on whatever is queued on every socket.
    virtual void receive(Receiver& receiver) = 0;

    // Datagrams the system dropped on these sockets for want of room.
    virtual uint64_t droppedDatagrams() const = 0;

    // The clocks: monotonic for deadlines, real time as replies are stamped.
    virtual int64_t monotonicNs() const = 0;
    virtual int64_t realtimeNs() const = 0;
};

// Opens the sockets for `v4` IPv4 and `v6` IPv6 requests (see SocketSet::open);
// nothing when neither family has any.
using OpenEchoSockets = std::function<std::unique_ptr<EchoSockets>(size_t v4, size_t v6)>;

// One sweep of the targets over the sockets `open` gives (see echoAll).
EchoResult runEcho(const std::vector<Target>& targets, int timeoutMs, const OpenEchoSockets& open,
                   EchoStats* stats = nullptr);

} // namespace sweep
