/*
 * Tracks each position of a sweep through the states unsent, sent, answered, ICMP error and send
 * failure. Positions are cut into contiguous channel ranges, each tied to a socket whose requests
 * in flight are capped by its capacity. The run asks sendable and toSend, reports what left
 * through sent or sendFailed, feeds in replies and errors by position, and calls expire and
 * nextDeadline to free the slots of requests past the timeout. Resends queue per channel ahead of
 * the unsent range, and a per-position round makes older log entries stale.
 */
#include "sweep/echo_schedule.h"

#include <algorithm>

namespace sweep {

Schedule::Schedule(size_t positions, std::vector<size_t> channelEnd, std::vector<size_t> socketOfChannel,
                   std::vector<size_t> socketCapacity, int64_t timeoutNs)
    : m_timeoutNs(timeoutNs), m_socketOfChannel(std::move(socketOfChannel)), m_capacity(std::move(socketCapacity)),
      m_unsettled(m_capacity.size(), 0), m_state(positions, State::Unsent), m_released(positions, 0),
      m_sentMono(positions, 0), m_rtt(positions, 0), m_round(positions, 0), m_unsent(positions) {
    cut(positions, channelEnd);
    m_again.resize(m_socketOfChannel.size());
    m_sentOrder.reserve(positions);
}

void Schedule::cut(size_t positions, const std::vector<size_t>& channelEnd) {
    size_t begin = 0;
    for (size_t c = 0; c < m_socketOfChannel.size(); ++c) {
        // The last channel always ends at positions, and clamp keeps the ends non-decreasing: with
        // 10 positions and ends {4, 2}, channel 1 becomes [4,4), which is empty, and channel 2
        // becomes [4,10).
        const size_t end = c + 1 == m_socketOfChannel.size()
                               ? positions
                               : std::clamp(c < channelEnd.size() ? channelEnd[c] : positions, begin, positions);
        m_channelBegin.push_back(begin);
        m_channelNext.push_back(begin);
        m_channelEnd.push_back(end);
        begin = end;
    }
}

size_t Schedule::channelOf(size_t position) const {
    // The last channel that begins at or before it: empty channels begin
    // where the next one does.
    const auto after = std::upper_bound(m_channelBegin.begin(), m_channelBegin.end(), position);
    // With begins {0,4,4}, position 4 gives upper_bound at index 3, so it belongs to channel 2 and
    // never to the empty channel 1.
    return size_t(after - m_channelBegin.begin()) - 1;
}

size_t Schedule::sendable(size_t channel) const {
    const size_t s = m_socketOfChannel[channel];
    // Room is 0, not a wrapped value, when a socket holds more unsettled requests than its
    // capacity.
    const size_t room = m_capacity[s] > m_unsettled[s] ? m_capacity[s] - m_unsettled[s] : 0;
    return std::min(room, m_again[channel].size() + (m_channelEnd[channel] - m_channelNext[channel]));
}

size_t Schedule::toSend(size_t channel, size_t k) const {
    const std::deque<size_t>& again = m_again[channel];
    // Queued resends come first, then fresh positions in order, which is the same order that sent
    // and sendFailed consume them in.
    return k < again.size() ? again[k] : m_channelNext[channel] + (k - again.size());
}

void Schedule::sent(size_t channel, size_t count, int64_t monoNs) {
    // Any send that goes through ends a spell of refusals.
    m_refusedSince.reset();
    std::deque<size_t>& again = m_again[channel];
    // A count above what remains stops early instead of running past the channel's end.
    for (size_t k = 0; k < count && (!again.empty() || m_channelNext[channel] < m_channelEnd[channel]); ++k) {
        size_t p;
        if (!again.empty()) {
            p = again.front();
            again.pop_front();
            // A resent position holds a socket slot again, so its released flag is cleared.
            m_released[p] = 0;
        } else {
            p = m_channelNext[channel]++;
        }
        m_state[p] = State::Sent;
        m_sentMono[p] = monoNs;
        m_sentOrder.push_back({p, m_round[p]});
        ++m_unsettled[m_socketOfChannel[channel]];
        --m_unsent;
    }
}

void Schedule::sendFailed(size_t channel, int error) {
    std::deque<size_t>& again = m_again[channel];
    size_t p;
    if (!again.empty()) {
        p = again.front();
        again.pop_front();
    } else if (m_channelNext[channel] < m_channelEnd[channel]) {
        p = m_channelNext[channel]++;
    } else {
        return;
    }
    m_state[p] = State::SendFailed;
    // The failed position never holds a slot, so it is marked released and a later release leaves
    // the counts alone.
    m_released[p] = 1;
    m_details[p] = Verdict{Outcome::SendFailed, 0, 0, {}, error};
    --m_unsent;
}

void Schedule::refused(int64_t monoNs, int error) {
    if (!m_refusedSince)
        m_refusedSince = monoNs;
    // Transient refusals are tolerated for up to the timeout after the first one; after that,
    // every position still queued or unsent fails with that errno.
    if (monoNs - *m_refusedSince <= m_timeoutNs)
        return;
    for (size_t c = 0; c < channels(); ++c)
        while (!m_again[c].empty() || m_channelNext[c] < m_channelEnd[c])
            sendFailed(c, error);
}

std::optional<size_t> Schedule::position(size_t channel, uint16_t seq) const {
    if (channel >= channels())
        return std::nullopt;
    // seq is the offset from the channel's start, and only a position already handed out counts:
    // with a start of 300 and seq 5, position 305 is returned only once next has passed it.
    const size_t p = m_channelBegin[channel] + seq;
    if (p >= m_channelNext[channel])
        return std::nullopt;
    return p;
}

void Schedule::replied(size_t p, int64_t receivedMonoNs) {
    if (m_state[p] != State::Sent)
        return;
    // Judged by the kernel's receive time, so a late read never turns a
    // timely reply into a fault.
    const int64_t rtt = receivedMonoNs - m_sentMono[p];
    // A reply later than the timeout still frees the slot, but the position stays Sent, so its
    // verdict stays empty.
    if (rtt <= m_timeoutNs) {
        m_state[p] = State::Answered;
        // The send time is read once the batch has left, after a loopback
        // reply may already have been stamped: a round trip never counts below 0.
        m_rtt[p] = std::max<int64_t>(rtt, 0);
    }
    release(p);
}

void Schedule::icmpError(size_t p, uint8_t type, uint8_t code, const IpAddress& from) {
    if (m_state[p] != State::Sent)
        return;
    m_state[p] = State::IcmpError;
    m_details[p] = Verdict{Outcome::IcmpError, type, code, from.toText(), 0};
    release(p);
}

void Schedule::sendAgain(size_t p) {
    if (m_state[p] != State::Sent)
        return;
    release(p);
    m_state[p] = State::Unsent;
    ++m_round[p]; // its departure so far no longer sets a deadline
    ++m_unsent;
    m_again[channelOf(p)].push_back(p);
}

void Schedule::failedAfterSend(size_t p, int error) {
    if (m_state[p] != State::Sent)
        return;
    m_state[p] = State::SendFailed;
    m_details[p] = Verdict{Outcome::SendFailed, 0, 0, {}, error};
    release(p);
}

void Schedule::release(size_t p) {
    if (m_released[p])
        return;
    m_released[p] = 1;
    // The slot goes back to the socket of the position's channel, and the released flag makes this
    // happen once.
    --m_unsettled[m_socketOfChannel[channelOf(p)]];
}

void Schedule::expire(int64_t monoNs) {
    while (m_expired < m_sentOrder.size()) {
        const Departure d = m_sentOrder[m_expired];
        // The log is in send order, so the first current entry that is still out and not yet due
        // stops the scan; entries from an older round are skipped.
        if (d.round == m_round[d.position]) {
            if (m_state[d.position] == State::Sent && m_sentMono[d.position] + m_timeoutNs > monoNs)
                break;
            release(d.position);
        }
        ++m_expired;
    }
}

std::optional<int64_t> Schedule::nextDeadline() const {
    for (size_t k = m_expired; k < m_sentOrder.size(); ++k)
        if (m_sentOrder[k].round == m_round[m_sentOrder[k].position])
            return m_sentMono[m_sentOrder[k].position] + m_timeoutNs;
    return std::nullopt;
}

Verdict Schedule::verdict(size_t p) const {
    switch (m_state[p]) {
    case State::Answered:
        // The round trip is reported in microseconds, so 1500000 ns becomes 1500, capped at
        // INT32_MAX.
        return Verdict{Outcome::Answered, 0, 0, {}, 0, qint32(std::min<int64_t>(m_rtt[p] / 1000, INT32_MAX))};
    case State::IcmpError:
    case State::SendFailed:
        return m_details.at(p);
    case State::Unsent:
    case State::Sent:
        break;
    }
    // Positions never sent, or sent and never settled, get the default verdict.
    return Verdict{};
}

} // namespace sweep
