/*
 * Words what the monitor says about hosts: notes for list lines, durations, desktop notices and
 * event-log lines, all built from the HostState, HostEvent and DownHost values it is handed.
 * Announcer holds the only state. afterCheck must see every check in order, because it gathers
 * recoveries and unstable hosts across single checks and turns them into steps only on an
 * announcing tick, and it compares the set of hosts down with the set it last put on screen. The
 * two log functions share forEachLogLine, which words each Down or Up event as one tab-separated
 * line.
 */
#include "monitor/alerts.h"

#include "base/utf8.h"

#include <QDateTime>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>

namespace monitor {

namespace {

using base::u;

QDateTime localTime(qint64 wallMs) {
    return QDateTime::fromMSecsSinceEpoch(wallMs, Qt::LocalTime);
}

// Text typed by the operator, on one line: control characters become blanks.
QString oneLine(QString s) {
    // Only Unicode category Cc (tabs, line breaks and the like) is replaced, so the text's length
    // and the other characters stay as they are.
    for (QChar& c : s)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return s;
}

// "host：text" lines, at most kNoticeHosts of them, then how many more.
QString listing(size_t count, const std::function<QString(size_t)>& line) {
    // For example, 13 lines give the first 10, joined by line breaks, then "还有 3 台".
    QString body;
    for (size_t i = 0; i < count && i < size_t(kNoticeHosts); ++i) {
        if (i > 0)
            body += QLatin1Char('\n');
        body += line(i);
    }
    if (count > size_t(kNoticeHosts))
        body += u(u8"\n还有 %1 台").arg(count - size_t(kNoticeHosts));
    return body;
}

// Only the host's shown text is flattened; `text` is taken as it is.
QString hostLine(const QString& shown, const QString& text) {
    return oneLine(shown) + u(u8"：") + text;
}

// A time of day, with the date when it is not that of `now`.
QString timeOfDay(qint64 wallMs, qint64 nowWallMs) {
    // The two times are compared by local calendar date, so an outage that began before midnight
    // shows its date.
    const QDateTime at = localTime(wallMs);
    return at.date() == localTime(nowWallMs).date() ? at.toString(QStringLiteral("HH:mm:ss"))
                                                    : at.toString(u(u8"M月d日 HH:mm:ss"));
}

} // namespace

QString faultNote(const QString& reason, const HostState& state, const CheckTime& now) {
    QString note =
        u(u8" · 自 %1 起，连续 %2 次").arg(timeOfDay(state.firstFailureWallMs, now.wallMs)).arg(state.failures);
    if (state.unstable)
        note += u(u8" · 不稳定");
    return reason + note;
}

QString addressNote(std::span<const HostState> hosts, const HostStates& states) {
    // Gives no note before any check, or for a line with no hosts.
    if (hosts.empty() || !states.lastCheck())
        return {};
    if (hosts.size() == 1) {
        const HostState& s = hosts.front();
        if (s.failures > 0)
            return faultNote(states.reason(s), s, *states.lastCheck());
        // A negative round trip is taken as not measured, so only "正常" is shown.
        if (s.rttUs < 0)
            return u(u8"正常");
        // Under 100 µs would print as 0.0 ms, so it gets its own wording.
        if (s.rttUs < 100)
            return u(u8"正常，往返不到 0.1 毫秒");
        // Microseconds are shown as milliseconds with one decimal; for example, 2360 µs gives
        // "2.4".
        return u(u8"正常，往返 %1 毫秒").arg(QString::number(double(s.rttUs) / 1000.0, 'f', 1));
    }
    const auto failed = std::count_if(hosts.begin(), hosts.end(), [](const HostState& s) { return s.failures > 0; });
    // For a range, failed counts the hosts with at least one failure, and the rest count as
    // answering.
    return u(u8"%1 个地址中 %2 个正常，%3 个故障").arg(hosts.size()).arg(qsizetype(hosts.size()) - failed).arg(failed);
}

QString durationText(qint64 ms) {
    // Negative lengths count as 0 s. Past an hour the seconds are dropped and past a day the
    // minutes; for example, 3,725,000 ms is 3725 s, which gives "1 小时 2 分".
    const qint64 s = std::max<qint64>(ms, 0) / 1000;
    if (s < 60)
        return u(u8"%1 秒").arg(s);
    if (s < 3600)
        return u(u8"%1 分 %2 秒").arg(s / 60).arg(s % 60);
    if (s < 86400)
        return u(u8"%1 小时 %2 分").arg(s / 3600).arg(s % 3600 / 60);
    return u(u8"%1 天 %2 小时").arg(s / 86400).arg(s % 86400 / 3600);
}

std::vector<Announcer::Step> Announcer::afterCheck(std::span<const HostEvent> events, std::span<const DownHost> down,
                                                   size_t hosts, CheckTime now, bool announce, const ShownOf& shownOf,
                                                   quint64 downRevision) {
    // First pass: how many hosts went down in this check, whether any came back, and the longest
    // outage among those that came back, quiet ones included.
    size_t confirmed = 0;
    bool back = false;
    qint64 backAfterMs = 0;
    for (const HostEvent& e : events) {
        if (e.kind == HostEvent::Kind::Down)
            ++confirmed;
        if (e.kind == HostEvent::Kind::Up) {
            back = true;
            backAfterMs = std::max(backAfterMs, e.downForMs);
        }
    }
    // A whole list gone in one check is this computer's network, not the
    // hosts; the first host that answers again brings the network back.
    bool networkBack = false;
    // Needs no network outage already recorded, at least kNetworkHosts hosts, and every host both
    // going down in this check and being down now. The outage starts at the earliest first failure
    // of those hosts.
    if (!m_networkSinceWallMs && hosts >= kNetworkHosts && confirmed == hosts && down.size() == hosts) {
        qint64 since = std::numeric_limits<qint64>::max();
        for (const DownHost& d : down)
            since = std::min(since, d.firstFailureWallMs);
        m_networkSinceWallMs = since;
    } else if (m_networkSinceWallMs && (back || down.empty())) {
        // The return is announced only if the notice blamed the network; a later return keeps the
        // longest gone-for time still waiting to be announced.
        networkBack = back && m_shownNetwork;
        if (networkBack)
            m_networkBack = {*m_networkSinceWallMs, std::max(m_networkBack ? m_networkBack->second : 0, backAfterMs)};
        m_networkSinceWallMs.reset();
    }

    // Takes a host out of those that may still be announced as recovered.
    auto recoverable = [this](quint64 key) {
        // A key shown n times in the outage notice can be taken n times; the count is erased when
        // it reaches zero.
        const auto at = m_recoverable.find(key);
        if (at == m_recoverable.end())
            return false;
        if (--*at == 0)
            m_recoverable.erase(at);
        // Marks the set as taken from, so it is rebuilt from the notice at the next announcing
        // check.
        m_recoverableTaken = true;
        return true;
    };
    for (const HostEvent& e : events) {
        switch (e.kind) {
        case HostEvent::Kind::Down:
            break; // the outage notice is made from the hosts down now
        case HostEvent::Kind::Up:
            // A quiet return of an unstable host only records when it was last up; that time
            // becomes its outage length if it later turns steady up.
            if (e.quiet) {
                const auto t = m_trouble.find(e.key);
                if (t != m_trouble.end())
                    t->lastUpSteadyMs = e.at.steadyMs;
            } else if (recoverable(e.key) && !networkBack) {
                m_recovered.emplace_back(e.shown, e.downForMs);
            }
            break;
        case HostEvent::Kind::Unstable: {
            // An unstable host loses its recovery line; its trouble starts at its first failed
            // check, and insert replaces any earlier record.
            recoverable(e.key);
            m_trouble.insert(e.key, {e.at.steadyMs - e.downForMs, -1});
            // Once per host between two ticks, however often single checks found it.
            const auto known = m_unstableAt.constFind(e.key);
            if (known == m_unstableAt.constEnd()) {
                m_unstableAt.insert(e.key, m_unstable.size());
                m_unstable.emplace_back(e.shown, e.changes);
            } else {
                m_unstable[*known].second = e.changes;
            }
            break;
        }
        case HostEvent::Kind::SteadyUp: {
            // A host with no trouble record gives the default record, whose lastUpSteadyMs of -1
            // makes the length 0.
            const Trouble t = m_trouble.take(e.key);
            m_recovered.emplace_back(e.shown, t.lastUpSteadyMs >= 0 ? t.lastUpSteadyMs - t.sinceSteadyMs : 0);
            break;
        }
        case HostEvent::Kind::SteadyDown:
            m_trouble.remove(e.key);
            break;
        }
    }
    // Single checks stop here, so recoveries and unstable hosts wait in the members for the next
    // tick.
    if (!announce)
        return {};
    // The same hosts down as at the last tick, and nothing else to tell: a
    // long list down for hours is not sorted and compared on every check.
    if (downRevision != 0 && downRevision == m_downRevision && events.empty() && !m_networkBack &&
        m_recovered.empty() && m_unstable.empty())
        return {};
    // Stored only on announcing checks, so that the revision comparison is against what was last
    // put on screen.
    m_downRevision = downRevision;

    std::vector<Step> steps;
    std::vector<const DownHost*> live;
    for (const DownHost& d : down)
        if (!d.unstable)
            live.push_back(&d);
    // Newest outage first; stable_sort keeps the list's order among hosts that first failed at the
    // same time.
    std::stable_sort(live.begin(), live.end(), [](const DownHost* a, const DownHost* b) {
        return a->firstFailureWallMs > b->firstFailureWallMs;
    });
    std::vector<quint64> shown;
    shown.reserve(live.size());
    for (const DownHost* d : live)
        shown.push_back(d->key);
    // The network wording is used only while live hosts are left to name.
    const bool network = m_networkSinceWallMs.has_value() && !live.empty();
    const bool changed = shown != m_shown;
    if (live.empty()) {
        // Every shown host is unstable or back, so the critical notice in kOutageSlot is closed
        // instead of replaced.
        if (!m_shown.empty())
            steps.push_back({true, {{}, {}, platform::Urgency::Critical, kOutageSlot}});
    } else if (changed || network != m_shownNetwork) {
        Step step;
        step.notice.urgency = platform::Urgency::Critical;
        step.notice.slot = kOutageSlot;
        if (network) {
            step.notice.summary = u(u8"全部 %1 台主机无回应").arg(live.size());
            step.notice.body = u(u8"可能是本机网络中断\n自 %1 起").arg(timeOfDay(*m_networkSinceWallMs, now.wallMs));
        } else {
            step.notice.summary = u(u8"%1 台主机故障").arg(live.size());
            step.notice.body =
                listing(live.size(), [&](size_t i) { return hostLine(shownOf(*live[i]), live[i]->reason); });
        }
        steps.push_back(std::move(step));
    }
    // Made afresh only when the notice or what was taken from it changed: a
    // whole list down stays down for many ticks.
    if (m_recoverableTaken || changed) {
        // Keys are counted, so duplicates in the notice can each be recovered.
        m_recoverable.clear();
        for (quint64 host : shown)
            ++m_recoverable[host];
        m_recoverableTaken = false;
    }
    m_shown = std::move(shown);
    m_shownNetwork = network;

    if (m_networkBack) {
        // This notice carries no slot, unlike the outage notice.
        steps.push_back({false,
                         {u(u8"网络已恢复"),
                          u(u8"本机网络中断了 %1（自 %2 起）")
                              .arg(durationText(m_networkBack->second), timeOfDay(m_networkBack->first, now.wallMs)),
                          platform::Urgency::Normal}});
        // Each pending announcement is cleared once it becomes a step, so it is told once.
        m_networkBack.reset();
    }
    if (!m_recovered.empty()) {
        steps.push_back({false,
                         {u(u8"主机恢复"),
                          listing(m_recovered.size(),
                                  [&](size_t i) {
                                      return hostLine(m_recovered[i].first,
                                                      u(u8"故障持续 ") + durationText(m_recovered[i].second));
                                  }),
                          platform::Urgency::Normal}});
        m_recovered.clear();
    }
    if (!m_unstable.empty()) {
        steps.push_back(
            {false,
             {u(u8"主机不稳定"),
              listing(m_unstable.size(),
                      [&](size_t i) {
                          return hostLine(
                              m_unstable[i].first,
                              u(u8"最近 %1 次检测中变化 %2 次").arg(HostStates::kFlapChecks).arg(m_unstable[i].second));
                      }),
              platform::Urgency::Normal}});
        m_unstable.clear();
        // Both are cleared together, because m_unstableAt holds indexes into m_unstable.
        m_unstableAt.clear();
    }
    return steps;
}

namespace {

// Each line of the events' changes, in order, to `line`.
template <typename Line> void forEachLogLine(std::span<const HostEvent> events, Line line) {
    // The events of one check share their time and mostly their reason: each is worded once.
    qint64 second = std::numeric_limits<qint64>::min();
    // A cache of the formatted time, rebuilt only when the event's wall-clock second changes.
    QString time;
    QString reasonWorded; // the reason `reason` was made from
    QString reason;
    for (const HostEvent& e : events) {
        if (e.kind != HostEvent::Kind::Down && e.kind != HostEvent::Kind::Up)
            continue;
        // The time.isEmpty() test makes sure the first event is formatted whatever its second.
        if (e.at.wallMs / 1000 != second || time.isEmpty()) {
            second = e.at.wallMs / 1000;
            const QDateTime at = localTime(e.at.wallMs);
            const int offset = at.offsetFromUtc();
            // The offset is in seconds; for example, 28800 s gives 480 min and "+08:00", and
            // -12600 s gives "-03:30".
            const int minutes = std::abs(offset) / 60;
            time = at.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
                   QStringLiteral("%1%2:%3")
                       .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                       .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                       .arg(minutes % 60, 2, 10, QLatin1Char('0'));
        }
        const bool down = e.kind == HostEvent::Kind::Down;
        // Compares the shared data pointer and the size instead of the text, so events holding the
        // same shared string are worded once; an equal copy with other data is only worded again.
        if (down && (e.reason.constData() != reasonWorded.constData() || e.reason.size() != reasonWorded.size())) {
            reasonWorded = e.reason;
            reason = oneLine(e.reason);
        }
        // Control characters in the host's text become blanks, so a tab cannot add a field. An Up
        // line ends with whole seconds down, negatives as 0; for example, 65,400 ms gives "65".
        line(time + (down ? QStringLiteral("\tdown\t") : QStringLiteral("\tup\t")) + oneLine(e.shown) +
             QLatin1Char('\t') + (down ? reason : QString::number(std::max<qint64>(e.downForMs, 0) / 1000)));
    }
}

} // namespace

QStringList eventLogLines(std::span<const HostEvent> events) {
    QStringList lines;
    lines.reserve(qsizetype(events.size()));
    // The list holds one entry per Down or Up event; the reservation covers every event.
    forEachLogLine(events, [&](const QString& line) { lines.append(line); });
    return lines;
}

QByteArray eventLogText(std::span<const HostEvent> events) {
    // A whole list going down is tens of thousands of lines: made straight
    // into the bytes, with room for a typical line each from the start.
    QByteArray text;
    // About 96 bytes per event are reserved from the start, so the array is rarely regrown.
    text.reserve(qsizetype(events.size()) * 96);
    forEachLogLine(events, [&](const QString& line) {
        text += line.toUtf8();
        text += '\n';
    });
    return text;
}

} // namespace monitor
