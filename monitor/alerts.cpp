#include "monitor/alerts.h"

#include "platform/codepage.h"

#include <QDateTime>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>

namespace monitor {

namespace {

QString u(const char8_t* utf8) {
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8));
}

QDateTime localTime(qint64 wallMs) {
    return QDateTime::fromMSecsSinceEpoch(wallMs, Qt::LocalTime);
}

// Text typed by the operator, on one line: control characters become blanks.
QString oneLine(const platform::Text& typed) {
    QString s = platform::codepage::toUnicode(typed);
    for (QChar& c : s)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return s;
}

// "host：text" lines, at most kNoticeHosts of them, then how many more.
QString listing(const std::vector<const HostEvent*>& events, const std::function<QString(const HostEvent&)>& text) {
    QString body;
    int named = 0;
    for (const HostEvent* e : events) {
        if (named == kNoticeHosts)
            break;
        if (named++ > 0)
            body += QLatin1Char('\n');
        body += oneLine(e->shown) + u(u8"：") + text(*e);
    }
    if (events.size() > size_t(kNoticeHosts))
        body += u(u8"\n还有 %1 台").arg(events.size() - size_t(kNoticeHosts));
    return body;
}

} // namespace

platform::Text faultNote(const platform::Text& reason, const HostState& state, const CheckTime& now) {
    const QDateTime since = localTime(state.firstFailureWallMs);
    const QString when = since.date() == localTime(now.wallMs).date() ? since.toString(QStringLiteral("HH:mm:ss"))
                                                                      : since.toString(u(u8"M月d日 HH:mm:ss"));
    return reason + platform::codepage::fromUnicode(u(u8" · 自 %1 起，连续 %2 次").arg(when).arg(state.failures));
}

platform::Text FaultNotes::operator()(const platform::Text& reason, const HostState& state) {
    const qint64 since = state.firstFailureWallMs / 1000;
    if (since != m_since || state.failures != m_failures || reason != m_reason) {
        m_note = faultNote(reason, state, m_now);
        m_reason = reason;
        m_since = since;
        m_failures = state.failures;
    }
    return m_note;
}

platform::Text addressNote(std::span<const HostState> hosts, const HostStates& states) {
    if (hosts.empty() || !states.lastCheck())
        return {};
    if (hosts.size() == 1) {
        const HostState& s = hosts.front();
        if (s.failures > 0)
            return faultNote(states.reason(s), s, *states.lastCheck());
        if (s.rttUs < 0)
            return platform::codepage::gbk(u8"正常");
        if (s.rttUs < 100)
            return platform::codepage::gbk(u8"正常，往返不到 0.1 毫秒");
        return platform::codepage::fromUnicode(
            u(u8"正常，往返 %1 毫秒").arg(QString::number(double(s.rttUs) / 1000.0, 'f', 1)));
    }
    const auto failed = std::count_if(hosts.begin(), hosts.end(), [](const HostState& s) { return s.failures > 0; });
    return platform::codepage::fromUnicode(
        u(u8"%1 个地址中 %2 个正常，%3 个故障").arg(hosts.size()).arg(qsizetype(hosts.size()) - failed).arg(failed));
}

QString durationText(qint64 ms) {
    const qint64 s = std::max<qint64>(ms, 0) / 1000;
    if (s < 60)
        return u(u8"%1 秒").arg(s);
    if (s < 3600)
        return u(u8"%1 分 %2 秒").arg(s / 60).arg(s % 60);
    if (s < 86400)
        return u(u8"%1 小时 %2 分").arg(s / 3600).arg(s % 3600 / 60);
    return u(u8"%1 天 %2 小时").arg(s / 86400).arg(s % 86400 / 3600);
}

std::vector<platform::Notice> notices(const std::vector<HostEvent>& events) {
    std::vector<const HostEvent*> down, up;
    for (const HostEvent& e : events)
        (e.kind == HostEvent::Kind::Down ? down : up).push_back(&e);
    std::vector<platform::Notice> out;
    if (!down.empty())
        out.push_back({u(u8"%1 台主机故障").arg(down.size()),
                       listing(down, [](const HostEvent& e) { return platform::codepage::toUnicode(e.reason); }),
                       platform::Urgency::Critical});
    if (!up.empty())
        out.push_back({u(u8"主机恢复"),
                       listing(up, [](const HostEvent& e) { return u(u8"故障持续 ") + durationText(e.downForMs); }),
                       platform::Urgency::Normal});
    return out;
}

QStringList eventLogLines(std::span<const HostEvent> events) {
    // The events of one check share their time and mostly their reason: each is worded once.
    qint64 second = std::numeric_limits<qint64>::min();
    QString time;
    platform::Text reasonBytes;
    QString reason;
    QStringList lines;
    lines.reserve(qsizetype(events.size()));
    for (const HostEvent& e : events) {
        if (e.at.wallMs / 1000 != second || time.isEmpty()) {
            second = e.at.wallMs / 1000;
            const QDateTime at = localTime(e.at.wallMs);
            const int offset = at.offsetFromUtc();
            const int minutes = std::abs(offset) / 60;
            time = at.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
                   QStringLiteral("%1%2:%3")
                       .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                       .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                       .arg(minutes % 60, 2, 10, QLatin1Char('0'));
        }
        const bool down = e.kind == HostEvent::Kind::Down;
        if (down && (e.reason.constData() != reasonBytes.constData() || e.reason.size() != reasonBytes.size())) {
            reasonBytes = e.reason;
            reason = oneLine(e.reason);
        }
        lines.append(time + (down ? QStringLiteral("\tdown\t") : QStringLiteral("\tup\t")) + oneLine(e.shown) +
                     QLatin1Char('\t') + (down ? reason : QString::number(std::max<qint64>(e.downForMs, 0) / 1000)));
    }
    return lines;
}

} // namespace monitor
