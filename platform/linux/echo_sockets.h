#pragma once
// The ICMP sockets of one sweep. Datagram ("ping") sockets need no privilege
// where net.ipv4.ping_group_range admits the process; each has a receive
// buffer of its own, and the kernel hands a reply to the socket whose
// identifier it carries. So a sweep spreads over as many of them as it takes
// for every reply of a burst to find room, and no reply is lost to a small
// net.core.rmem_max. Where no ping socket can be opened, one raw socket
// serves a process that already has the privilege; all its replies share
// one buffer, so the schedule holds back what it could not take.
// Each address family has sockets of its own, of either kind, chosen the
// same way: ICMPv6 ping sockets are admitted by the same
// net.ipv4.ping_group_range.

#include "platform/echo_service.h"
#include "sweep/echo_sockets.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform::echo {

inline int64_t nanoseconds(const timespec& ts) {
    return int64_t(ts.tv_sec) * sweep::kNs + ts.tv_nsec;
}

inline int64_t nowNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return nanoseconds(ts);
}

class SocketSet final : public sweep::EchoSockets {
public:
    // Sockets for `v4` IPv4 requests and `v6` IPv6 requests. IPv4 sockets
    // are opened even for none (the caller learns the service), IPv6 ones
    // only for some. A family whose sockets do not open has none;
    // nothing when neither has any.
    static std::optional<SocketSet> open(size_t v4, size_t v6, const EchoTuning& tuning);

    SocketSet(SocketSet&&) noexcept;
    SocketSet& operator=(SocketSet&&) = delete;
    ~SocketSet();

    using sweep::EchoSockets::raw;
    size_t first(Family f) const override { return m_families[index(f)].first; }
    size_t count(Family f) const override { return m_families[index(f)].count; }
    bool raw(Family f) const override { return m_families[index(f)].raw; }
    Family family(size_t socket) const override { return m_sockets[socket].family; }
    size_t size() const override { return m_sockets.size(); }
    // The identifier the kernel gave a ping socket (raw sockets choose their own).
    uint16_t identifier(size_t socket) const override { return m_sockets[socket].id; }
    size_t capacity(size_t socket) const override { return m_sockets[socket].capacity; }

    // Sends as many as the kernel takes at once: their number, or -errno
    // when the first is refused. A pending socket error (an ICMP error's
    // errno, see IP_RECVERR) is cleared first, so that the send reports its
    // own result.
    int send(size_t socket, std::span<const sweep::Outgoing> requests) override;

    // Whether the system would route a datagram to `to`: 0, or the errno
    // of a send that it refuses (ENETUNREACH, EHOSTUNREACH, EACCES for a
    // broadcast address, ...); 0 too where it cannot tell. Nothing is sent.
    int routeError(const sweep::IpAddress& to) const override;

    // Waits up to leftNs for input on any socket.
    void wait(int64_t leftNs) override;
    // Reads whatever is queued on every socket that has input.
    void receive(sweep::Receiver& receiver) override;

    // Datagrams the kernel dropped on these sockets for want of room.
    uint64_t droppedDatagrams() const override;

    int64_t monotonicNs() const override { return nowNs(CLOCK_MONOTONIC); }
    int64_t realtimeNs() const override { return nowNs(CLOCK_REALTIME); }

private:
    struct Socket {
        int fd = -1;
        uint16_t id = 0;
        size_t capacity = 0;
        Family family = Family::V4;
    };
    struct FamilySockets {
        size_t first = 0, count = 0;
        bool raw = false;
    };

    SocketSet() = default;
    static size_t index(Family f) { return f == Family::V4 ? 0 : 1; }
    bool openFamily(Family f, size_t requests, const EchoTuning& tuning);
    bool add(int fd, Family f, bool raw, size_t replies, const EchoTuning& tuning);
    void drainDatagrams(size_t socket, sweep::Receiver& receiver, bool& pendingError);
    void resetReceiveSlot(unsigned k);
    void handOn(size_t socket, unsigned k, sweep::Receiver& receiver);
    void drainErrors(size_t socket, sweep::Receiver& receiver);

    struct Buffers;
    FamilySockets m_families[2];
    int m_epoll = -1;
    std::unique_ptr<Buffers> m_buffers;
    std::vector<Socket> m_sockets;
};

} // namespace platform::echo
