#pragma once
// What one sweep sends when, and when each request's wait ends; no sockets
// and no clock of its own (times are passed in, in ns), so that it can be
// driven step by step.
//
// The requests are numbered by position 0..n-1 and cut into channels of
// consecutive positions, at most 65,536 each; a channel is one identifier,
// and a request's place within its channel is its sequence number. Each channel belongs to a
// socket, and a socket takes a new request only while fewer of its requests
// are unsettled than its buffer holds replies: a reply still to come always
// has room. A request settles when its reply or an ICMP error about it has
// been read, or when its deadline (timeout after it left) has passed.
// Sends the kernel refuses for the moment are retried; only when no send has
// gone through for a timeout since the first refusal has every request not
// yet sent failed. A long list on a busy link keeps going as long as it
// moves at all.

#include "sweep/echo.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

namespace sweep {

class Schedule {
public:
    enum class State : uint8_t { Unsent, Sent, Answered, IcmpError, SendFailed };

    // Channel c holds the positions [channelEnd[c - 1], channelEnd[c]) (from 0
    // for the first); the last one ends at `positions`.
    Schedule(size_t positions, std::vector<size_t> channelEnd, std::vector<size_t> socketOfChannel,
             std::vector<size_t> socketCapacity, int64_t timeoutNs);

    size_t channels() const { return m_channelNext.size(); }
    size_t socketOf(size_t channel) const { return m_socketOfChannel[channel]; }
    uint16_t seqOf(size_t position) const { return uint16_t(position - m_channelBegin[channelOf(position)]); }
    size_t channelOf(size_t position) const;

    // The positions the channel may send next, [first, first + count).
    size_t nextOf(size_t channel) const { return m_channelNext[channel]; }
    size_t sendable(size_t channel) const;

    // The k-th position (k < sendable) the channel sends next: the ones the
    // system gave back first, then nextOf(channel) + ... in order.
    size_t toSend(size_t channel, size_t k) const;

    void sent(size_t channel, size_t count, int64_t monoNs);
    void sendFailed(size_t channel, int error); // the next request of the channel, for good
    void refused(int64_t monoNs, int error);    // the kernel asks to wait
    // A sent request that the system gave back unsent for want of room: it
    // goes out again before the channel's next, with a full timeout from
    // then. (Where the system has no room at all, its socket set refuses
    // sends, and refused() decides when they fail.)
    void sendAgain(size_t position);
    // A sent request that the system could not send after all.
    void failedAfterSend(size_t position, int error);

    // The sent position a reply or error refers to, if any.
    std::optional<size_t> position(size_t channel, uint16_t seq) const;
    // receivedMonoNs: when the reply came in, on the monotonic clock of sent().
    void replied(size_t position, int64_t receivedMonoNs);
    void icmpError(size_t position, uint8_t type, uint8_t code, const IpAddress& from);

    void expire(int64_t monoNs);
    size_t unsent() const { return m_unsent; }
    bool done() const { return m_unsent == 0 && m_expired == m_sentOrder.size(); }
    // When the next request's wait ends (monotonic ns), or nothing.
    std::optional<int64_t> nextDeadline() const;

    State state(size_t position) const { return m_state[position]; }
    Verdict verdict(size_t position) const;

private:
    void cut(size_t positions, const std::vector<size_t>& channelEnd);
    void release(size_t position);

    int64_t m_timeoutNs;
    std::vector<size_t> m_socketOfChannel;
    std::vector<size_t> m_channelNext; // per channel: the next position to send
    std::vector<size_t> m_channelBegin, m_channelEnd;
    std::vector<size_t> m_capacity, m_unsettled; // per socket
    std::vector<State> m_state;
    std::vector<char> m_released;
    std::vector<int64_t> m_sentMono, m_rtt; // m_rtt: the round trip (ns) once answered
    struct Departure {
        size_t position;
        uint32_t round; // m_round of the position when it left; a request sent again leaves a new one
    };
    std::vector<Departure> m_sentOrder;      // in the order they left
    std::vector<uint32_t> m_round;           // per position: how often it was given back
    std::vector<std::deque<size_t>> m_again; // per channel: positions given back, to send first
    size_t m_expired = 0;                    // m_sentOrder below this has settled or passed its deadline
    size_t m_unsent;
    std::optional<int64_t> m_refusedSince;         // the first refusal since the last send that went through
    std::unordered_map<size_t, Verdict> m_details; // errors and failures, by position
};

} // namespace sweep
