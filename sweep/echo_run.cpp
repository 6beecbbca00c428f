// The run of one sweep: it ties the sockets (echo_sockets.h, the system's
// behind a seam), the schedule (echo_schedule) and the codec (echo_codec)
// together.
//
// A reply counts only when it is an echo reply to one of this call's
// requests: the socket (on a raw socket the identifier) names the channel,
// the sequence number the request, and the source must be the address it
// was sent to (with its scope, for a link-local one). ICMP and ICMPv6
// errors about a request (which the sockets hand on already read, or on a
// raw socket as datagrams) settle it as IcmpError. IPv4 and IPv6 targets share one schedule: the positions of the
// IPv4 ones come first, and no channel holds both.

#include "sweep/echo.h"

#include "sweep/echo_codec.h"
#include "sweep/echo_schedule.h"
#include "sweep/echo_sockets.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace sweep {
namespace {

// Raw identifiers move on with every call, so that a late reply to an
// earlier sweep cannot pass for one of this sweep.
uint16_t nextRawIdentifier(size_t channels) {
    static uint16_t next = uint16_t(getpid() * 2654435761u >> 16);
    const uint16_t id = next;
    next = uint16_t(next + channels);
    return id;
}

class EchoRun final : public Receiver {
    using Family = IpAddress::Family;

public:
    EchoRun(const std::vector<Target>& targets, int timeoutMs)
        : m_targets(targets), m_timeoutNs(int64_t(std::max(timeoutMs, 0)) * 1000000) {}

    EchoResult run(const OpenEchoSockets& openSockets, EchoStats* stats) {
        EchoResult result;
        result.verdicts.resize(m_targets.size());
        keepFailures(result);
        if (m_targets.empty())
            return result;
        const std::array<size_t, 2> count = countByFamily();
        // IPv4 sockets are opened even when no target has an address: the
        // caller learns whether there is an echo service at all.
        m_sockets = openSockets(count[0], count[1]);
        orderByFamily(result);
        if (!m_sockets)
            return result;
        result.service = serviceShown(count[1] > 0);
        if (m_order.empty())
            return result;
        plan();
        exchange();
        for (size_t p = 0; p < m_order.size(); ++p)
            result.verdicts[m_order[p]] = m_schedule->verdict(p);
        if (stats)
            report(*stats);
        return result;
    }

private:
    // Targets without an address keep why they have none.
    void keepFailures(EchoResult& result) const {
        for (size_t i = 0; i < m_targets.size(); ++i)
            if (!m_targets[i].address)
                result.verdicts[i].outcome = m_targets[i].failure;
    }

    std::array<size_t, 2> countByFamily() const {
        std::array<size_t, 2> count{0, 0};
        for (const Target& t : m_targets)
            if (t.address)
                ++count[t.address->family == Family::V6];
        return count;
    }

    // The positions: the IPv4 targets first, then the IPv6 ones; a target of
    // a family without sockets is NoService instead.
    void orderByFamily(EchoResult& result) {
        for (const Family f : {Family::V4, Family::V6}) {
            const bool open = m_sockets && m_sockets->count(f) > 0;
            m_familyBegin[f == Family::V6] = m_order.size();
            for (size_t i = 0; i < m_targets.size(); ++i)
                if (m_targets[i].address && m_targets[i].address->family == f) {
                    if (open)
                        m_order.push_back(i);
                    else
                        result.verdicts[i].outcome = Outcome::NoService;
                }
        }
    }

    // The IPv4 kind, or the IPv6 kind for a list of IPv6 targets alone
    // where IPv4 has no sockets.
    EchoService serviceShown(bool anyV6) const {
        const Family shown = m_sockets->count(Family::V4) > 0 || !anyV6 ? Family::V4 : Family::V6;
        return m_sockets->count(shown) == 0 ? EchoService::None
               : m_sockets->raw(shown)      ? EchoService::Raw
                                            : EchoService::Ping;
    }

    void report(EchoStats& stats) const {
        stats.sockets = m_sockets->size();
        stats.replyCapacity = 0;
        for (size_t s = 0; s < m_sockets->size(); ++s)
            stats.replyCapacity += m_sockets->capacity(s);
        stats.droppedReplies = m_sockets->droppedDatagrams();
    }

    // Per family: on a raw socket, channels of up to one sequence space;
    // on ping sockets, one channel each, sharing the family's requests.
    void plan() {
        const size_t n = m_order.size();
        std::vector<size_t> channelEnd, socketOfChannel, capacity;
        for (size_t s = 0; s < m_sockets->size(); ++s)
            capacity.push_back(m_sockets->capacity(s));
        m_channelOfSocket.assign(m_sockets->size(), SIZE_MAX);
        size_t rawChannels = 0;
        for (const Family f : {Family::V4, Family::V6}) {
            const size_t begin = m_familyBegin[f == Family::V6];
            const size_t end = f == Family::V4 ? m_familyBegin[1] : n;
            const size_t m = end - begin;
            if (m == 0)
                continue;
            const size_t first = m_sockets->first(f);
            if (m_sockets->raw(f)) {
                for (size_t at = begin; at < end; at += kSeqSpace) {
                    channelEnd.push_back(std::min(end, at + kSeqSpace));
                    socketOfChannel.push_back(first);
                    ++rawChannels;
                }
                continue;
            }
            const size_t k = m_sockets->count(f);
            const size_t slice = (m + k - 1) / k;
            for (size_t s = 0; s < k; ++s) {
                m_channelOfSocket[first + s] = socketOfChannel.size();
                channelEnd.push_back(std::min(end, begin + (s + 1) * slice));
                socketOfChannel.push_back(first + s);
            }
        }
        if (rawChannels > 0)
            m_rawBase = nextRawIdentifier(socketOfChannel.size());
        m_schedule.emplace(n, std::move(channelEnd), std::move(socketOfChannel), std::move(capacity), m_timeoutNs);
    }

    uint16_t identifierOf(size_t channel) const {
        const size_t socket = m_schedule->socketOf(channel);
        return m_sockets->raw(socket) ? uint16_t(m_rawBase + channel) : m_sockets->identifier(socket);
    }

    const IpAddress& addressAt(size_t position) const { return *m_targets[m_order[position]].address; }

    // Sends, reading replies in between, until every request has left and
    // settled or passed its deadline.
    void exchange() {
        Schedule& s = *m_schedule;
        while (!s.done()) {
            const bool progressed = sendOne();
            m_sockets->receive(*this);
            const int64_t now = m_sockets->monotonicNs();
            s.expire(now);
            // Room that the replies just read made is used at once.
            if (progressed || s.done() || (!m_refused && anySendable()))
                continue;
            // Nothing can leave: wait for replies, the next deadline, or
            // (after a refusal) a moment.
            int64_t left = m_refused ? 1000000 : kNs;
            if (const auto deadline = s.nextDeadline())
                left = std::min(left, *deadline - now);
            m_refused = false;
            m_sockets->wait(left);
        }
        m_sockets->receive(*this); // a reply stamped in time may still sit in the queue
    }

    bool anySendable() const {
        for (size_t c = 0; c < m_schedule->channels(); ++c)
            if (m_schedule->sendable(c) > 0)
                return true;
        return false;
    }

    // Sends a batch. An ICMP error about an earlier request also leaves its
    // errno as the socket's pending error, which the next call on the socket
    // returns; on a ping socket that call may be a send, which then sends
    // nothing. The socket set takes a pending error off just before it
    // sends, but one can still come in between, the more often the more
    // errors come in. So a send that fails with an errno that an ICMP error
    // leaves is the batch's own only where the system has no route for its
    // first request either (no route, a prohibited one, a broadcast address);
    // otherwise it is sent again. Every try but the first needs an ICMP error
    // that came in since the one before, so the tries are few; the bound only
    // keeps a flood of errors from holding the sweep.
    int send(size_t socket, size_t count) {
        constexpr int kTries = 64;
        int r = 0;
        for (int tried = 0; tried < kTries; ++tried) {
            r = m_sockets->send(socket, std::span<const Outgoing>(m_outgoing, count));
            if (r > 0 || !leftByIcmp(-r) || m_sockets->routeError(m_outgoing[0].to) != 0)
                break;
        }
        return r;
    }

    // The errnos the kernel turns ICMP and ICMPv6 errors into.
    static bool leftByIcmp(int error) {
        switch (error) {
        case ENETUNREACH:
        case EHOSTUNREACH:
#ifdef ENONET // Linux's own; Windows has neither
        case EHOSTDOWN:
        case ENONET:
#endif
        case ECONNREFUSED:
        case ENOPROTOOPT:
        case EOPNOTSUPP:
        case EMSGSIZE:
        case EPROTO:
        case EACCES:
            return true;
        default:
            return false;
        }
    }

    static bool transient(int error) {
        return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == EINTR;
    }

    // One batch on the next channel that may send. False when none could.
    bool sendOne() {
        Schedule& s = *m_schedule;
        if (s.unsent() == 0)
            return false;
        const size_t channels = s.channels();
        for (size_t tried = 0; tried < channels; ++tried, m_cursor = (m_cursor + 1) % channels) {
            const size_t count = std::min<size_t>(s.sendable(m_cursor), EchoSockets::kBatch);
            if (count == 0)
                continue;
            const uint16_t id = identifierOf(m_cursor);
            const bool v6 = m_sockets->family(s.socketOf(m_cursor)) == Family::V6;
            for (size_t k = 0; k < count; ++k) {
                const size_t p = s.toSend(m_cursor, k);
                m_requests[k] = v6 ? codec::echoRequestV6(id, s.seqOf(p)) : codec::echoRequestV4(id, s.seqOf(p));
                m_outgoing[k] = Outgoing{m_requests[k], addressAt(p)};
            }
            const int r = send(s.socketOf(m_cursor), count);
            if (r > 0) {
                s.sent(m_cursor, size_t(r), m_sockets->monotonicNs());
                return true;
            }
            const int error = -r;
            if (transient(error)) {
                s.refused(m_sockets->monotonicNs(), error);
                m_refused = true;
                return false;
            }
            s.sendFailed(m_cursor, error); // refused for good: no route, dropped on output, ...
            return true;
        }
        return false;
    }

    std::optional<size_t> channelOf(size_t socket, uint16_t id) const {
        if (!m_sockets->raw(socket)) {
            const size_t channel = m_channelOfSocket[socket];
            return channel != SIZE_MAX && id == m_sockets->identifier(socket) ? std::optional<size_t>(channel)
                                                                              : std::nullopt;
        }
        const size_t channel = uint16_t(id - m_rawBase);
        return channel < m_schedule->channels() && m_schedule->socketOf(channel) == socket
                   ? std::optional<size_t>(channel)
                   : std::nullopt;
    }

    template <typename Message> std::optional<size_t> ours(size_t socket, const Message& m) const {
        const auto channel = channelOf(socket, m.id);
        if (!channel)
            return std::nullopt;
        const auto p = m_schedule->position(*channel, m.seq);
        if (!p || !codec::refersTo(m, identifierOf(*channel), m_schedule->seqOf(*p), addressAt(*p)))
            return std::nullopt;
        return p;
    }

    // The kernel stamps a datagram on the wall clock, which NTP may step while
    // requests are out. Only the stamp's age is taken from it, read against
    // the wall clock now, and carried over to the monotonic clock that every
    // round trip and deadline is judged on; a step between the stamp and this
    // read (an age below 0) counts the reply as read now.
    int64_t monotonicOf(int64_t realNs) const {
        const int64_t age = m_sockets->realtimeNs() - realNs;
        return m_sockets->monotonicNs() - std::max<int64_t>(age, 0);
    }

    void datagram(size_t socket, std::span<const uint8_t> bytes, IpAddress peer, int64_t realNs) override {
        const codec::Incoming in = m_sockets->family(socket) == Family::V6
                                       ? codec::parseV6(bytes, peer)
                                       : codec::parseV4(bytes, m_sockets->raw(socket), peer);
        if (const auto* reply = std::get_if<codec::EchoReply>(&in)) {
            if (const auto p = ours(socket, *reply))
                m_schedule->replied(*p, monotonicOf(realNs));
        } else if (const auto* error = std::get_if<codec::ErrorReport>(&in)) {
            icmpError(socket, *error);
        }
    }

    void icmpError(size_t socket, const codec::ErrorReport& e) override {
        if (const auto p = ours(socket, e))
            m_schedule->icmpError(*p, e.type, e.code, e.from);
    }

    void notSent(size_t socket, uint16_t id, uint16_t seq, int error) override {
        const auto channel = channelOf(socket, id);
        const auto p = channel ? m_schedule->position(*channel, seq) : std::nullopt;
        if (!p)
            return;
        if (transient(error))
            m_schedule->sendAgain(*p);
        else
            m_schedule->failedAfterSend(*p, error);
    }

    const std::vector<Target>& m_targets;
    const int64_t m_timeoutNs;
    std::vector<size_t> m_order;           // position -> target index
    size_t m_familyBegin[2] = {0, 0};      // the first position of each family
    std::vector<size_t> m_channelOfSocket; // ping sockets: their one channel
    std::unique_ptr<EchoSockets> m_sockets;
    std::optional<Schedule> m_schedule;
    uint16_t m_rawBase = 0;
    size_t m_cursor = 0;
    bool m_refused = false;
    std::array<uint8_t, codec::kEchoHeaderSize> m_requests[EchoSockets::kBatch];
    Outgoing m_outgoing[EchoSockets::kBatch];
};

} // namespace

EchoResult runEcho(const std::vector<Target>& targets, int timeoutMs, const OpenEchoSockets& open, EchoStats* stats) {
    try {
        return std::make_unique<EchoRun>(targets, timeoutMs)->run(open, stats);
    } catch (...) { // out of memory for a huge list
        EchoResult none;
        try {
            none.verdicts.resize(targets.size());
        } catch (...) {
        }
        return none;
    }
}

} // namespace sweep
