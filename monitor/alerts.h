#pragma once
// What the program says about hosts across checks (monitor/host_state.h):
// the notes on the lines of the two lists, the desktop notices and the lines
// of the event log. What to say is decided here; how it is shown or stored
// belongs to platform/notifier.h and platform/event_log.h.
//
// Errors: nothing here fails.

#include "monitor/host_state.h"
#include "platform/controls.h"
#include "platform/notifier.h"

#include <QString>
#include <QStringList>
#include <span>
#include <vector>

namespace monitor {

// How many hosts a notice names before it only counts the rest.
inline constexpr int kNoticeHosts = 10;

// A fault line's note: the reason, since when and how many checks in a row
// ("1000 毫秒内无回应 · 自 14:03:05 起，连续 12 次"); the date goes before the
// time when the outage began on another day than `now`.
platform::Text faultNote(const platform::Text& reason, const HostState& state, const CheckTime& now);

// faultNote for the lines of one check. Hosts that went down together share
// their note, so each distinct one is worded once and the texts are shared.
class FaultNotes {
public:
    explicit FaultNotes(CheckTime now) : m_now(now) {}
    platform::Text operator()(const platform::Text& reason, const HostState& state);

private:
    CheckTime m_now;
    platform::Text m_reason, m_note;
    qint64 m_since = -1;
    qint32 m_failures = -1;
};

// The last result of a line of the address list: for one host "正常，往返
// 0.3 毫秒" or its fault note, for a range how many of its addresses answered
// and how many failed. Empty for a line the last check did not have.
platform::Text addressNote(std::span<const HostState> hosts, const HostStates& states);

// Lengths as the operator reads them: "45 秒", "3 分 5 秒", "2 小时 3 分", "1 天 2 小时".
QString durationText(qint64 ms);

// The desktop notices for one check's events: one for the hosts that went
// down, one for those that came back; none when there were no such events.
std::vector<platform::Notice> notices(const std::vector<HostEvent>& events);

// The events' lines of the event log, without line breaks: each event's
// local time in ISO 8601 with the UTC offset, "down" or "up", the host, then
// the reason or the outage's whole seconds, separated by tabs. Control
// characters of the host's text (a tab typed into the list) become blanks, so
// that a line always has four fields.
QStringList eventLogLines(std::span<const HostEvent> events);

} // namespace monitor
