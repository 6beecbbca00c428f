#pragma once
// What the program says about hosts across checks (monitor/host_state.h):
// the notes on the lines of the two lists, the desktop notices and the lines
// of the event log. What to say is decided here; how it is shown or stored
// belongs to platform/notifier.h and platform/event_log.h.
//
// Errors: nothing here fails.

#include "monitor/host_state.h"
#include "platform/notifier.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace monitor {

// How many hosts a notice names before it only counts the rest.
inline constexpr int kNoticeHosts = 10;

// A fault line's note: the reason, since when and how many checks in a row
// ("1000 毫秒内无回应 · 自 14:03:05 起，连续 12 次"), then " · 不稳定" while
// the host is unstable; the date goes before the time when the outage began
// on another day than `now`.
QString faultNote(const QString& reason, const HostState& state, const CheckTime& now);

// The last result of a line of the address list: for one host "正常，往返
// 0.3 毫秒" or its fault note, for a range how many of its addresses answered
// and how many failed. Empty for a line the last check did not have.
QString addressNote(std::span<const HostState> hosts, const HostStates& states);

// Lengths as the operator reads them: "45 秒", "3 分 5 秒", "2 小时 3 分", "1 天 2 小时".
QString durationText(qint64 ms);

// What the desktop is told, check by check. While hosts are confirmed down,
// one critical notice in kOutageSlot lists them, newest outage first; a
// change to that set replaces it, and it is closed when none is left. Each
// check's recoveries share one notice "主机恢复", and hosts that become
// unstable one "主机不稳定"; an unstable host is left out of the outage
// notice and raises neither until it is steady again, when it is announced
// as down (in the outage notice) or up (a recovery) as usual. When every
// host of a list of kNetworkHosts or more is confirmed down in one check,
// the outage notice blames this computer's network, and their return is one
// notice that the network is back.
//
// A single check counts like a tick but announces nothing: what it found is
// announced on the next tick. Only hosts that were in the outage notice get
// a recovery line.
class Announcer {
public:
    static constexpr int kOutageSlot = 1;
    static constexpr size_t kNetworkHosts = 3;

    // One step for the notifier: show `notice`, or with `close` take its slot's notice back.
    struct Step {
        bool close = false;
        platform::Notice notice;
    };

    // After every check: its events, the hosts confirmed down after it in the
    // list's order (Sweeper::downHosts) and how many hosts the list has.
    // Returns the steps for the desktop after a tick (`announce`), none after
    // a single check.
    // `shown` gives a down host's text, asked for the hosts a notice names.
    using ShownOf = std::function<QString(const DownHost&)>;
    // downRevision: Sweeper::downRevision() for `down`; with the one of the
    // last announcing check and no events since, nothing has changed to
    // tell, and the hosts down are not looked at again (0: always look).
    std::vector<Step> afterCheck(std::span<const HostEvent> events, std::span<const DownHost> down, size_t hosts,
                                 CheckTime now, bool announce, const ShownOf& shown, quint64 downRevision = 0);

private:
    struct Trouble {
        qint64 sinceSteadyMs = 0; // the first failed check of its outages while unstable
        qint64 lastUpSteadyMs = -1;
    };
    // Hosts are told apart by their keys (HostEvent::key, DownHost::key).
    std::vector<quint64> m_shown;      // the hosts of the outage notice on screen; empty: none
    quint64 m_downRevision = 0;        // of the hosts down at the last announcing check
    bool m_shownNetwork = false;       // it blames the network
    QHash<quint64, int> m_recoverable; // hosts of the notice on screen that have not recovered since
    bool m_recoverableTaken = false;
    std::optional<qint64> m_networkSinceWallMs;
    std::optional<std::pair<qint64, qint64>> m_networkBack; // (since wall ms, gone for ms), to announce
    std::vector<std::pair<QString, qint64>> m_recovered;    // (host, down for ms), to announce
    std::vector<std::pair<QString, qint32>> m_unstable;     // (host, changes), to announce
    QHash<quint64, size_t> m_unstableAt;                    // where each host is in m_unstable
    QHash<quint64, Trouble> m_trouble;                      // unstable hosts
};

// The lines of the event log for the events' changes (Down, Up; the other
// kinds have none), without line breaks: each event's
// local time in ISO 8601 with the UTC offset, "down" or "up", the host, then
// the reason or the outage's whole seconds, separated by tabs. Control
// characters of the host's text (a tab typed into the list) become blanks, so
// that a line always has four fields.
QStringList eventLogLines(std::span<const HostEvent> events);
// The same lines as the event log stores them: UTF-8, each ended by "\n".
QByteArray eventLogText(std::span<const HostEvent> events);

} // namespace monitor
