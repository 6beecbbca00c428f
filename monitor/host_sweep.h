#pragma once
// The sweep over the address list and the single check.
//
// The sweep takes the address list as a value and keeps what it gives the
// window as values: the fault list's lines, each line's note (made when it
// is asked for, from the hosts' states as they are then), and whether the
// list differs from the last check's. The window (app/) shows them.
//
// A long list is checked every few seconds for days, mostly unchanged: the
// list is read and planned again only when its text changed, and a check
// keeps one small record per fault, not its texts.
//
// Error contract: nothing fails here as a whole. A host that cannot be
// checked for any reason is a fault in the list; when the system has no echo
// service at all, the operator is told once per run (HostSweep's result).

#include "monitor/fault_reason.h"
#include "monitor/host_state.h"
#include "sweep/echo.h"
#include "sweep/echo_checker.h"

#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <vector>

namespace monitor {

// Splits text at each delimiter. Every delimiter ends an element (empty ones
// included); the rest after the last one is an element only if not empty, so
// "" gives none and "a\r\n" gives just "a".
std::vector<QString> SplitText(QStringView text, QStringView delimiter);

// One line of the fault list, whole (Sweeper::fault).
struct Fault {
    size_t line = 0;     // its line in the address list (an element of SplitText)
    quint32 address = 0; // for an address of a range: its place in the range, from 0
    FaultCause cause = FaultCause::Echo;
    sweep::Verdict verdict; // Echo: what the echo facility found
    QString shown;          // the line of the fault list
    QString reason;         // the line's note, for the operator
};

// The steady and the wall clock, read when a sweep's answers are in.
using CheckClock = std::function<CheckTime()>;
CheckTime systemCheckTime();

// Owns the echo service and the hosts' states for the life of the process.
class Sweeper {
public:
    explicit Sweeper(std::unique_ptr<sweep::EchoChecker> echo, CheckClock clock = systemCheckTime);
    ~Sweeper();

    // What one check asks of the window beyond the fault list.
    struct Outcome {
        bool tellNoService = false; // show platform::echo::noServiceMessage(), once per run
        bool allClear = false;      // a single check found no fault: "所有主机正常", in green
    };

    // Checks the host of every line of the address list once
    // (monitor/host_line.h), each address of a range in its place, records
    // the results in the hosts' states, and lists, in list order, each line
    // whose host did not answer as typed, description included, and each
    // silent address of a range on a line of its own followed by the range's
    // description; each line has its reason as its note, with since when and
    // how many checks in a row it failed. Blank and comment lines are neither
    // checked nor listed; a line that names no host, and every host line past
    // kMaxSweepAddresses, is listed without being checked.
    Outcome HostSweep(const QString& addressList);
    // The click handler of 按钮2 "单次检测": a sweep, which is all clear when it found no fault.
    Outcome singleCheck(const QString& addressList);

    // The fault list after the last sweep: its lines in order, joined with "\r\n".
    int faultCount() const { return int(m_faults.size()); }
    QString faultLine(size_t i) const;
    QString faultListText() const;
    // The note of line i, from the hosts' states as they are now: the same
    // words as after the sweep, while no other check has run.
    QString faultNote(size_t i) const;
    // Changes when the fault list's lines or their reasons change; the same
    // number means the same lines with the same reasons (only the notes'
    // counts and times may have moved).
    quint64 faultListRevision() const { return m_revision; }
    // Line i whole, for tests and tools.
    Fault fault(size_t i) const;
    std::vector<Fault> faults() const;

    const HostStates& states() const { return m_states; }
    // The hosts confirmed down or recovered by the sweeps since the last call.
    std::vector<HostEvent> takeEvents() { return std::exchange(m_events, {}); }
    // The hosts confirmed down after the last sweep, in the list's order, made
    // afresh when the set may have changed (an event, another list); a host
    // down since then keeps the reason it had then.
    const std::vector<DownHost>& downHosts() const { return m_down; }
    // Changes when downHosts() was made afresh.
    quint64 downRevision() const { return m_downRevision; }
    // A host of the last sweep as its line of the fault list shows it.
    QString shownOf(const DownHost& host) const;
    // The last result of line `line` (from 0) of the address list `list`, in words.
    QString addressNote(QStringView list, int line) const;

private:
    struct Plan;
    struct Listed {
        quint32 entry;  // of the plan
        quint32 reason; // into m_reasons; unchecked entries have kUnchecked
    };
    static constexpr quint32 kUnchecked = ~0u;

    void replan(const QString& list);
    quint32 reasonId(const sweep::Verdict& verdict);
    QString shownOfEntry(size_t entry) const;

    std::unique_ptr<sweep::EchoChecker> m_echo;
    CheckClock m_clock;
    std::unique_ptr<Plan> m_plan;
    HostStates m_states;
    std::vector<HostEvent> m_events;
    bool m_toldNoService = false;
    std::vector<Listed> m_faults;
    std::vector<DownHost> m_down;
    quint64 m_downRevision = 0;
    quint64 m_revision = 0;
    // Every distinct verdict of a fault, with its words, across checks: the
    // ids stay the same while the reason does, so that lists can be compared.
    std::vector<std::pair<sweep::Verdict, QString>> m_reasons;
};

} // namespace monitor
