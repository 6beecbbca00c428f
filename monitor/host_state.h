#pragma once
// What the program knows of each host across checks, for the life of the
// process: whether it is down, since when it fails, how many checks in a row
// it failed, and the round trip of its last reply. Every check counts, a tick's
// or a single check's. A host is confirmed down on its kConfirmAfter-th failed
// check in a row, and recovers with its first answer after that; each of the
// two is an event. A host that fails fewer checks in a row and answers again
// raises none.
//
// A host whose confirmed state changed kFlapChanges times within its last
// kFlapChecks checks is unstable until it has kept one state for
// kSteadyChecks checks in a row (the check that changed it the first of
// them). Its changes are events as ever, marked quiet while it is unstable;
// becoming unstable and steady again are events of their own.
//
// A host is an entry of the address list: a line naming one host, or one
// address of a range line. Lines are told apart by their text (lineKey); a
// line typed twice is two lines, matched to the earlier check's in order. A
// line edited away takes its hosts' states with it and raises no event; typed
// again, it starts afresh.
//
// Errors: nothing here fails.

#include <QHash>
#include <QString>
#include <QStringView>
#include <optional>
#include <span>
#include <vector>

namespace monitor {

// When a check ended: the steady clock for lengths, the wall clock for the operator.
struct CheckTime {
    qint64 steadyMs = 0;
    qint64 wallMs = 0; // since the epoch, UTC
};

// Kept small: a list may hold hundreds of thousands of hosts.
struct HostState {
    qint64 firstFailureSteadyMs = 0; // the first failed check of the current run of failures
    qint64 firstFailureWallMs = 0;
    qint32 failures = 0; // failed checks in a row; 0 once it answers
    qint32 rttUs = -1;   // the round trip of its last reply, in µs; -1 before any (or unknown)
    quint32 reason = 0;  // why the last check failed, while failures > 0: see HostStates::reason()
    quint32 changes = 0; // bit i: its confirmed state changed i checks ago (bit 0: the last check)
    bool down = false;   // confirmed
    bool unstable = false;
};

struct HostEvent {
    // Down, Up: its confirmed state changed. Unstable: it became unstable.
    // SteadyDown, SteadyUp: an unstable host has kept this state long enough.
    enum class Kind : quint8 { Down, Up, Unstable, SteadyDown, SteadyUp };
    Kind kind = Kind::Down;
    QString shown;        // the host as its line of the fault list shows it
    QString reason;       // Down, SteadyDown: why this check failed
    qint64 downForMs = 0; // Up: from the first failed check of the outage to this check; Unstable: to the
                          // first failed check of its last outage from this check
    CheckTime at;         // the check that raised it
    bool quiet = false;   // Down, Up: the host is unstable
    qint32 changes = 0;   // Unstable: changes within its last kFlapChecks checks
    quint32 host = 0;     // its place among the hosts of the check (HostStates::record's count)
    quint64 key = 0;      // lineKey of `shown`: the same host in every check
};

// A host confirmed down after a check. Its text is made when it is needed
// (Sweeper::shownOf); the key tells hosts apart across checks.
struct DownHost {
    quint64 key = 0;               // lineKey of the host's line of the fault list
    quint32 host = 0;              // its place among the hosts of the check
    QString reason;                // why the check failed
    qint64 firstFailureWallMs = 0; // the first failed check of its outage
    qint64 firstFailureSteadyMs = 0;
    bool unstable = false;
};

// The key that tells lines apart: the line as typed. One function, so that
// what counts as the same line can change in one place.
quint64 lineKey(QStringView line);

class HostStates {
public:
    static constexpr int kConfirmAfter = 2;
    static constexpr int kFlapChanges = 4;
    static constexpr int kFlapChecks = 20;
    static constexpr int kSteadyChecks = 10;

    // One check: beginCheck, then every line that names hosts in the list's
    // order, each followed by its hosts in order, then endCheck for the events.
    // `lines` and `hosts`: how many the check will have, where known, so that
    // the states are made at their size.
    void beginCheck(CheckTime at, size_t lines = 0, size_t hosts = 0);
    void beginLine(QStringView line, quint32 hosts) { beginLine(lineKey(line), hosts); }
    void beginLine(quint64 key, quint32 hosts); // key: lineKey of the line
    // The next host of the line: whether it answered, why not (the text is
    // kept only while it fails) and the reply's round trip. Returns its state
    // after this check. Its events name it by its place among the hosts of
    // the check (HostEvent::host), for the caller to fill in its text.
    const HostState& record(bool answered, const QString& reason, qint32 rttUs);
    std::vector<HostEvent> endCheck();
    // The state of the host at `place` among the hosts of the last check.
    const HostState& host(size_t place) const { return m_hosts[place]; }

    // The hosts of a line after the last check: the occurrence-th line (from 0)
    // with this text. Empty when the last check had no such line.
    std::span<const HostState> hostsOf(QStringView line, int occurrence) const;
    const QString& reason(const HostState& state) const;
    int downCount() const { return m_downCount; }
    size_t hostCount() const { return m_hosts.size(); }
    std::optional<CheckTime> lastCheck() const { return m_last; }

private:
    struct Line {
        quint64 key;
        quint32 first; // its first host in m_hosts
        quint32 count;
    };
    void rebuildFrom(size_t line);
    quint32 reasonIndex(const QString& reason);

    std::vector<Line> m_lines;
    std::vector<HostState> m_hosts;
    int m_downCount = 0;
    std::optional<CheckTime> m_last;
    std::vector<QString> m_reasons; // the last check's distinct reasons

    // During a check. While its lines are those of the last check, one by
    // one, the states are updated where they are; from the first line that
    // differs they are copied into a new list, each line finding its old
    // states by key.
    CheckTime m_now;
    size_t m_nextLine = 0;
    size_t m_nextHost = 0; // the current line's next host
    size_t m_lineEnd = 0;
    quint32 m_recorded = 0; // hosts recorded in this check
    size_t m_expectedLines = 0, m_expectedHosts = 0;
    bool m_rebuilding = false;
    std::vector<Line> m_oldLines;
    std::vector<HostState> m_oldHosts;
    std::vector<std::pair<quint64, quint32>> m_oldByKey; // (key, old line), sorted
    std::vector<char> m_oldTaken;
    std::vector<HostEvent> m_events;
    QHash<QString, quint32> m_reasonIndex;
    QString m_lastReason;
    quint32 m_lastReasonIndex = 0;
};

} // namespace monitor
