#include "monitor/host_sweep.h"

#include "base/ip_literal.h"
#include "base/steady_clock.h"
#include "monitor/alerts.h"
#include "monitor/fault_reason.h"
#include "monitor/host_line.h"
#include "platform/codepage.h"

#include <QDateTime>
#include <algorithm>
#include <cstdint>

namespace monitor {

namespace {

constexpr int kEchoTimeoutMs = 1000;

// The elements of SplitText as (start, length) in the text.
template <typename Add> void splitSpans(QStringView text, QStringView delimiter, Add add) {
    if (delimiter.isEmpty()) {
        if (!text.isEmpty())
            add(0, text.size());
        return;
    }
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == delimiter[0] && text.sliced(i).startsWith(delimiter)) {
            add(start, i - start);
            i += delimiter.size();
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        add(start, text.size() - start);
}

const QStringView kLineBreak = u"\r\n";

} // namespace

std::vector<QString> SplitText(QStringView text, QStringView delimiter) {
    std::vector<QString> out;
    splitSpans(text, delimiter,
               [&](qsizetype start, qsizetype length) { out.emplace_back(text.sliced(start, length).toString()); });
    return out;
}

CheckTime systemCheckTime() {
    return {base::steadyMs(), QDateTime::currentMSecsSinceEpoch()};
}

// What the sweeps read from one address list, kept while the list's text
// stays the same. 16 bytes per entry and a few per checked host: no text of
// its own but the list's, and the hosts as the echo facility takes them.
struct Sweeper::Plan {
    // One entry of the sweep: a host line, an address of a range, or a line
    // that is listed without being checked.
    struct Entry {
        quint32 line;
        quint32 address;  // its place in its range
        quint32 target;   // Echo: its place among the hosts handed to the echo facility
        FaultCause cause; // Echo for an entry that is checked
        bool range;       // an address of a range line
    };
    // The lines that name hosts, in order, for the hosts' states.
    struct Checked {
        quint64 key; // lineKey of the line
        quint32 hosts;
    };

    QString list;
    std::vector<std::pair<quint32, quint32>> lines; // (start, length) of each line in `list`
    std::vector<Entry> entries;
    std::vector<Checked> checked;
    sweep::HostList hosts;        // the hosts to check, as the echo facility takes them
    std::vector<quint32> entryOf; // target -> its entry
    std::vector<quint64> keyOf;   // target -> the key of its line of the fault list

    QStringView line(size_t i) const { return QStringView(list).sliced(lines[i].first, lines[i].second); }
    size_t targets() const { return entryOf.size(); }

    // An entry as the fault list shows it: its line as typed, or for an
    // address of a range the address, then the range's description as typed.
    QString shown(const Entry& e) const {
        if (!e.range)
            return line(e.line).toString();
        const HostLine l = readHostLine(line(e.line));
        QString shown = QString::fromLatin1(base::ip::ipv4Text(l.first + e.address));
        if (!l.description().isEmpty())
            shown += l.rest;
        return shown;
    }

    // Ranges are expanded in place, so the echo list keeps the list's order.
    // Once a line's addresses would pass the bound, it and every host line
    // after it are listed unchecked.
    explicit Plan(const QString& text) : list(text) {
        // Sized before they are filled: a long list's plan is never held twice over while it grows.
        size_t count = 0;
        splitSpans(list, kLineBreak, [&](qsizetype, qsizetype) { ++count; });
        lines.reserve(count);
        splitSpans(list, kLineBreak, [&](qsizetype start, qsizetype length) { lines.emplace_back(start, length); });
        size_t total = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const HostLine l = readHostLine(line(i));
            total += l.kind == LineKind::Range ? rangeSize(l) : 1;
        }
        total = std::min(total, lines.size() + kMaxSweepAddresses);
        entries.reserve(total);
        hosts.reserve(std::min(total, kMaxSweepAddresses));
        entryOf.reserve(std::min(total, kMaxSweepAddresses));
        keyOf.reserve(entryOf.capacity());
        bool pastBound = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            const HostLine l = readHostLine(line(i));
            const size_t addresses = l.kind == LineKind::Host ? 1 : rangeSize(l);
            if (l.kind == LineKind::Blank || l.kind == LineKind::Comment)
                continue;
            const auto at = quint32(i);
            pastBound = pastBound || targets() + addresses > kMaxSweepAddresses;
            if (pastBound) {
                entries.push_back({at, 0, 0, FaultCause::PastBound, false});
                continue;
            }
            switch (l.kind) {
            case LineKind::Host: {
                // An address goes as its number, read once here; any other
                // host as the bytes in the code page its lookups are given.
                QByteArray host = platform::codepage::fromUnicode(l.host);
                if (const std::optional<quint32> v4 = base::ip::readIpv4(host))
                    hosts.addIpv4(*v4);
                else
                    hosts.addText(std::move(host));
                check(at, 0, false);
                checked.push_back({lineKey(line(i)), 1});
                break;
            }
            case LineKind::Range:
                for (quint32 k = 0; k < addresses; ++k) {
                    hosts.addIpv4(l.first + k);
                    check(at, k, true);
                }
                checked.push_back({lineKey(line(i)), quint32(addresses)});
                break;
            case LineKind::Malformed:
                entries.push_back({at, 0, 0, FaultCause::Malformed, false});
                break;
            case LineKind::TooLarge:
                entries.push_back({at, 0, 0, FaultCause::TooLarge, false});
                break;
            case LineKind::Blank:
            case LineKind::Comment:
                break;
            }
        }
        entries.shrink_to_fit();
        entryOf.shrink_to_fit();
        keyOf.shrink_to_fit();
    }

    void check(quint32 lineAt, quint32 address, bool inRange) {
        const Entry e{lineAt, address, quint32(targets()), FaultCause::Echo, inRange};
        entryOf.push_back(quint32(entries.size()));
        entries.push_back(e);
        keyOf.push_back(inRange ? lineKey(shown(e)) : lineKey(line(lineAt)));
    }
};

Sweeper::Sweeper(std::unique_ptr<sweep::EchoChecker> echo, CheckClock clock)
    : m_echo(std::move(echo)), m_clock(std::move(clock)), m_plan(std::make_unique<Plan>(QString())) {}

Sweeper::~Sweeper() = default;

void Sweeper::replan(const QString& list) {
    m_plan.reset(); // the old plan goes first: a long list is not held twice
    m_plan = std::make_unique<Plan>(list);
}

quint32 Sweeper::reasonId(const sweep::Verdict& verdict) {
    for (size_t i = 0; i < m_reasons.size(); ++i)
        if (sameReason(m_reasons[i].first, verdict))
            return quint32(i);
    sweep::Verdict kept = verdict;
    kept.rttUs = -1;
    m_reasons.emplace_back(kept, faultReason(verdict, kEchoTimeoutMs));
    return quint32(m_reasons.size() - 1);
}

Sweeper::Outcome Sweeper::HostSweep(const QString& addressList) {
    Outcome outcome;
    const bool replanned = addressList != m_plan->list;
    if (replanned)
        replan(addressList);
    bool changed = replanned;
    const Plan& plan = *m_plan;

    sweep::EchoResult result;
    if (plan.targets() > 0)
        result = m_echo->checkHosts(plan.hosts, kEchoTimeoutMs);
    const CheckTime now = m_clock();
    if (plan.targets() > 0 && result.service == sweep::EchoService::None && !m_toldNoService) {
        m_toldNoService = true;
        outcome.tellNoService = true;
    }

    // A list whose routers send errors from ever new addresses would grow
    // the table of reasons without end: it starts afresh (and the list is
    // written afresh) once it is large.
    if (m_reasons.size() > 4096) {
        m_reasons.clear();
        changed = true;
    }

    // Every checked host is recorded in its state, so that a fault's note can
    // tell since when it fails.
    std::vector<Listed> faults;
    faults.reserve(m_faults.size());
    m_states.beginCheck(now, plan.checked.size(), plan.targets());
    size_t nextChecked = 0;
    size_t lineEnd = 0; // the first target after the current line's
    for (size_t i = 0; i < plan.entries.size(); ++i) {
        const Plan::Entry& e = plan.entries[i];
        if (e.cause != FaultCause::Echo) {
            faults.push_back({quint32(i), kUnchecked});
            continue;
        }
        if (e.target >= lineEnd) {
            const Plan::Checked& c = plan.checked[nextChecked++];
            m_states.beginLine(c.key, c.hosts);
            lineEnd = e.target + c.hosts;
        }
        const sweep::Verdict* verdict = e.target < result.verdicts.size() ? &result.verdicts[e.target] : nullptr;
        const sweep::Verdict noReply;
        const sweep::Verdict& v = verdict ? *verdict : noReply;
        const bool answered = v.outcome == sweep::Outcome::Answered;
        const quint32 reason = answered ? 0 : reasonId(v);
        m_states.record(answered, answered ? QString() : m_reasons[reason].second, v.rttUs);
        if (!answered)
            faults.push_back({quint32(i), reason});
    }
    std::vector<HostEvent> events = m_states.endCheck();
    // The hosts down change only with an event or with the list: a long list
    // down for hours is not listed again on every check.
    if (replanned || !events.empty() || m_downRevision == 0) {
        ++m_downRevision;
        m_down.clear();
        m_down.reserve(size_t(m_states.downCount()));
        for (size_t t = 0; t < plan.targets(); ++t) {
            const HostState& state = m_states.host(t);
            if (state.down)
                m_down.push_back({plan.keyOf[t], quint32(t), m_states.reason(state), state.firstFailureWallMs,
                                  state.firstFailureSteadyMs, state.unstable});
        }
    }
    for (HostEvent& e : events) {
        e.key = plan.keyOf[e.host];
        e.shown = shownOfEntry(plan.entryOf[e.host]);
    }
    if (m_events.empty())
        m_events = std::move(events); // a whole list going down at once is not copied
    else
        m_events.insert(m_events.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));

    changed = changed || faults.size() != m_faults.size() ||
              !std::equal(faults.begin(), faults.end(), m_faults.begin(),
                          [](const Listed& a, const Listed& b) { return a.entry == b.entry && a.reason == b.reason; });
    m_faults = std::move(faults);
    if (changed)
        ++m_revision;
    return outcome;
}

Sweeper::Outcome Sweeper::singleCheck(const QString& addressList) {
    Outcome outcome = HostSweep(addressList);
    outcome.allClear = m_faults.empty();
    return outcome;
}

QString Sweeper::shownOfEntry(size_t entry) const {
    return m_plan->shown(m_plan->entries[entry]);
}

QString Sweeper::shownOf(const DownHost& host) const {
    return shownOfEntry(m_plan->entryOf[host.host]);
}

QString Sweeper::faultLine(size_t i) const {
    return shownOfEntry(m_faults[i].entry);
}

QString Sweeper::faultListText() const {
    QString list;
    for (size_t i = 0; i < m_faults.size(); ++i) {
        if (i > 0)
            list += kLineBreak;
        list += faultLine(i);
    }
    return list;
}

QString Sweeper::faultNote(size_t i) const {
    if (i >= m_faults.size())
        return {};
    const Listed& f = m_faults[i];
    const Plan::Entry& e = m_plan->entries[f.entry];
    if (f.reason == kUnchecked)
        return uncheckedReason(e.cause);
    const std::optional<CheckTime> last = m_states.lastCheck();
    return monitor::faultNote(m_reasons[f.reason].second, m_states.host(e.target), last.value_or(CheckTime{}));
}

Fault Sweeper::fault(size_t i) const {
    const Listed& f = m_faults[i];
    const Plan::Entry& e = m_plan->entries[f.entry];
    Fault out{e.line, e.address, e.cause, {}, faultLine(i), faultNote(i)};
    if (f.reason != kUnchecked)
        out.verdict = m_reasons[f.reason].first;
    return out;
}

std::vector<Fault> Sweeper::faults() const {
    std::vector<Fault> out;
    for (size_t i = 0; i < m_faults.size(); ++i)
        out.push_back(fault(i));
    return out;
}

QString Sweeper::addressNote(QStringView list, int line) const {
    std::vector<QStringView> lines;
    splitSpans(list, kLineBreak,
               [&](qsizetype start, qsizetype length) { lines.push_back(list.sliced(start, length)); });
    if (line < 0 || size_t(line) >= lines.size())
        return {};
    const int occurrence = int(std::count(lines.begin(), lines.begin() + line, lines[size_t(line)]));
    return monitor::addressNote(m_states.hostsOf(lines[size_t(line)], occurrence), m_states);
}

} // namespace monitor
