/*
 * Keeps each host's state from check to check and turns its changes into events. beginCheck resets
 * the per-check fields. beginLine then finds the states of each line: in place while the lines
 * match the last check's in order, otherwise in a new list that rebuildFrom starts and that draws
 * old states by key. record updates the line's next host and queues its events, and endCheck drops
 * the old copies, counts the hosts down and hands the events out. Failure texts are interned per
 * check in m_reasons, and HostState keeps only an index into it.
 */
#include "monitor/host_state.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace monitor {

quint64 lineKey(QStringView line) {
    // 64 bits: two lines of one list share a key by chance about once in 10^10 lists of 65,536 lines.
    return quint64(qHash(line, size_t(0)));
}

void HostStates::beginCheck(CheckTime at, size_t lines, size_t hosts) {
    m_now = at;
    m_expectedLines = lines;
    m_expectedHosts = hosts;
    m_nextLine = 0;
    // With both at 0, record before any beginLine returns the empty state instead of touching
    // m_hosts.
    m_nextHost = m_lineEnd = 0;
    m_recorded = 0;
    m_rebuilding = false;
    m_events.clear();
    // Every host that stays is recorded afresh, so the reasons start afresh too.
    m_reasons.clear();
    m_reasonIndex.clear();
    m_lastReason.clear();
}

void HostStates::beginLine(quint64 key, quint32 hosts) {
    if (!m_rebuilding) {
        // Same key and same host count at the same place means the line is unchanged, so its
        // states are updated where they stand. The first mismatch switches the rest of the check
        // to rebuilding.
        if (m_nextLine < m_lines.size() && m_lines[m_nextLine].key == key && m_lines[m_nextLine].count == hosts) {
            m_nextHost = m_lines[m_nextLine].first;
            m_lineEnd = m_nextHost + hosts;
            ++m_nextLine;
            return;
        }
        rebuildFrom(m_nextLine);
    }
    const quint32 first = quint32(m_hosts.size());
    // Sorting by (key, old index) puts the copies of a line in their old order. A line typed twice
    // therefore takes the earlier check's copies in turn. A copy whose count differs, such as an
    // edited range, is passed over.
    auto at = std::lower_bound(m_oldByKey.begin(), m_oldByKey.end(), std::pair<quint64, quint32>(key, 0));
    for (; at != m_oldByKey.end() && at->first == key; ++at) {
        const Line& old = m_oldLines[at->second];
        if (m_oldTaken[at->second] || old.count != hosts)
            continue;
        m_oldTaken[at->second] = 1;
        m_hosts.insert(m_hosts.end(), m_oldHosts.begin() + old.first, m_oldHosts.begin() + old.first + old.count);
        break;
    }
    if (m_hosts.size() == first)
        m_hosts.resize(first + size_t(hosts));
    m_lines.push_back({key, first, hosts});
    m_nextHost = first;
    m_lineEnd = first + hosts;
}

void HostStates::rebuildFrom(size_t line) {
    m_rebuilding = true;
    m_oldLines = std::move(m_lines);
    m_oldHosts = std::move(m_hosts);
    const size_t keptHosts = line == 0 ? 0 : m_oldLines[line - 1].first + m_oldLines[line - 1].count;
    // Room for a list as long as the last one at once: a long list is not
    // held several times over while it grows.
    m_lines.reserve(std::max(m_oldLines.size(), m_expectedLines));
    m_hosts.reserve(std::max(m_oldHosts.size(), m_expectedHosts));
    m_lines.assign(m_oldLines.begin(), m_oldLines.begin() + qsizetype(line));
    m_hosts.assign(m_oldHosts.begin(), m_oldHosts.begin() + qsizetype(keptHosts));
    // Only the lines from `line` on go into the index; m_oldTaken keeps one old line from being
    // given out twice.
    m_oldTaken.assign(m_oldLines.size(), 0);
    m_oldByKey.clear();
    m_oldByKey.reserve(m_oldLines.size() - line);
    for (size_t i = line; i < m_oldLines.size(); ++i)
        m_oldByKey.emplace_back(m_oldLines[i].key, quint32(i));
    std::sort(m_oldByKey.begin(), m_oldByKey.end());
}

quint32 HostStates::reasonIndex(const QString& reason) {
    // A sweep words each distinct reason once, so most hosts hand in the very same text.
    if (!m_reasons.empty() && reason.constData() == m_lastReason.constData() && reason.size() == m_lastReason.size())
        return m_lastReasonIndex;
    auto found = m_reasonIndex.constFind(reason);
    if (found == m_reasonIndex.constEnd()) {
        found = m_reasonIndex.insert(reason, quint32(m_reasons.size()));
        m_reasons.push_back(reason);
    }
    m_lastReason = reason;
    m_lastReasonIndex = *found;
    return m_lastReasonIndex;
}

const HostState& HostStates::record(bool answered, const QString& reason, qint32 rttUs) {
    static_assert(kFlapChecks <= 32 && kSteadyChecks <= kFlapChecks);
    static const HostState none;
    if (m_nextHost >= m_lineEnd)
        return none; // more hosts than the line was begun with
    HostState& s = m_hosts[m_nextHost++];
    const quint32 host = m_recorded++;
    const bool wasDown = s.down;
    if (answered) {
        s.down = false;
        s.failures = 0;
        s.rttUs = rttUs >= 0 ? rttUs : -1;
    } else {
        if (s.failures == 0) {
            s.firstFailureSteadyMs = m_now.steadyMs;
            s.firstFailureWallMs = m_now.wallMs;
        }
        if (s.failures < std::numeric_limits<qint32>::max())
            ++s.failures;
        s.reason = reasonIndex(reason);
        // With kConfirmAfter at 2, the second failure in a row confirms the host down; an answer
        // clears failures and down together.
        if (s.failures >= kConfirmAfter)
            s.down = true;
    }
    const bool changed = s.down != wasDown;
    s.changes = (s.changes << 1) | (changed ? 1u : 0u);
    constexpr quint32 window = kFlapChecks == 32 ? ~0u : (1u << kFlapChecks) - 1;
    // Bits 0 to 8 clear means nine checks without a change. The change now at bit 9 counts as the
    // first of the kSteadyChecks checks.
    constexpr quint32 steady = (1u << (kSteadyChecks - 1)) - 1;
    const int changes = std::popcount(s.changes & window);
    // Four changes within the last 20 checks, counting this one, make the host unstable.
    const bool becameUnstable = changed && !s.unstable && changes >= kFlapChanges;
    const bool becameSteady = !changed && s.unstable && (s.changes & steady) == 0;
    if (becameUnstable)
        s.unstable = true;
    if (becameSteady)
        s.unstable = false;
    // Unstable before the change that made it so: that change is quiet already.
    if (becameUnstable) {
        // For a host that is up, firstFailureSteadyMs is still that of its last outage, so this
        // measures from the start of that outage.
        HostEvent e{HostEvent::Kind::Unstable, {}, {}, m_now.steadyMs - s.firstFailureSteadyMs, m_now};
        e.quiet = true;
        e.changes = changes;
        e.host = host;
        m_events.push_back(std::move(e));
    }
    if (changed) {
        HostEvent e{s.down ? HostEvent::Kind::Down : HostEvent::Kind::Up, {}, {}, 0, m_now};
        e.host = host;
        if (s.down)
            e.reason = reason;
        else
            e.downForMs = m_now.steadyMs - s.firstFailureSteadyMs;
        // unstable is set above before this event is made, so the change that made the host
        // unstable is already quiet.
        e.quiet = s.unstable;
        m_events.push_back(std::move(e));
    }
    if (becameSteady) {
        HostEvent e{s.down ? HostEvent::Kind::SteadyDown : HostEvent::Kind::SteadyUp,
                    {},
                    s.down ? reason : QString(),
                    0,
                    m_now};
        e.host = host;
        m_events.push_back(std::move(e));
    }
    return s;
}

std::vector<HostEvent> HostStates::endCheck() {
    if (m_rebuilding) {
        m_oldLines = {};
        m_oldHosts = {};
        m_oldByKey = {};
        m_oldTaken = {};
        // Memory is given back only when the spare room passes a quarter: 1000 hosts keep a
        // capacity up to 1250.
        if (m_hosts.capacity() > m_hosts.size() + m_hosts.size() / 4)
            m_hosts.shrink_to_fit();
    } else if (m_nextLine < m_lines.size()) { // lines gone from the end of the list
        m_lines.resize(m_nextLine);
        // The remaining lines keep their places, so the hosts end where the last kept line's hosts
        // end.
        m_hosts.resize(m_lines.empty() ? 0 : m_lines.back().first + m_lines.back().count);
    }
    m_rebuilding = false;
    m_downCount = int(std::count_if(m_hosts.begin(), m_hosts.end(), [](const HostState& s) { return s.down; }));
    m_last = m_now;
    // beginCheck clears the moved-from vector before it is filled again.
    return std::move(m_events);
}

std::span<const HostState> HostStates::hostsOf(QStringView line, int occurrence) const {
    const quint64 key = lineKey(line);
    for (const Line& l : m_lines)
        if (l.key == key && occurrence-- == 0)
            return {m_hosts.data() + l.first, l.count};
    return {};
}

const QString& HostStates::reason(const HostState& state) const {
    static const QString none;
    // A host that answered keeps its old index, so failures decides whether that index is read. An
    // index past the table yields the empty text.
    return state.failures > 0 && state.reason < m_reasons.size() ? m_reasons[state.reason] : none;
}

} // namespace monitor
