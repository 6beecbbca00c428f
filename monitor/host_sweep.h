#pragma once
// The sweep over the address list and the single check.
//
// Error contract: nothing fails here as a whole. A host that cannot be
// checked for any reason is a fault in the list; when the system has no echo
// service at all, the operator is told once per run through the message box.

#include "monitor/fault_reason.h"
#include "monitor/host_state.h"
#include "platform/controls.h"
#include "sweep/echo.h"
#include "sweep/echo_checker.h"

#include <QByteArrayView>
#include <functional>
#include <memory>
#include <vector>

namespace monitor {

// Splits GBK text at each delimiter. A byte from 0x81 to 0xFE starts a
// double-byte character and is stepped over with the byte after it, so the
// delimiter never matches inside one (a GB18030 four-byte character is two
// such pairs). 0x80, the euro sign in our code page, and 0xFF stand alone, so
// a line ending in "€" keeps its line break. Every delimiter ends an element (empty
// ones included); the rest after the last one is an element only if not
// empty, so "" gives none and "a\r\n" gives just "a".
std::vector<platform::Text> SplitText(QByteArrayView text, QByteArrayView delimiter);

// One line of the fault list.
struct Fault {
    size_t line = 0;     // its line in the address list (an element of SplitText)
    quint32 address = 0; // for an address of a range: its place in the range, from 0
    FaultCause cause = FaultCause::Echo;
    sweep::Verdict verdict; // Echo: what the echo facility found
    platform::Text shown;   // the line of the fault list
    platform::Text reason;  // the line's note, for the operator
};

// The steady and the wall clock, read when a sweep's answers are in.
using CheckClock = std::function<CheckTime()>;
CheckTime systemCheckTime();

// Owns the echo service and the hosts' states for the life of the process.
class Sweeper {
public:
    Sweeper(platform::Controls& controls, std::unique_ptr<sweep::EchoChecker> echo, CheckClock clock = systemCheckTime);

    // Checks the host of every line of 编辑框1 once (monitor/host_line.h),
    // each address of a range in its place, records the results in the
    // hosts' states, and lists in 编辑框6, in list order, each line whose
    // host did not answer as typed, description included, and each silent
    // address of a range on a line of its own followed by the range's
    // description; each line has its reason as its note, with since when and
    // how many checks in a row it failed. Blank and comment lines are neither
    // checked nor listed; a line that names no host, and every host line past
    // kMaxSweepAddresses, is listed without being checked.
    void HostSweep();
    void singleCheck(); // the click handler of 按钮2 "单次检测"

    // The lines of the fault list after the last sweep, in its order.
    const std::vector<Fault>& faults() const { return m_faults; }
    int faultCount() const { return int(m_faults.size()); }
    const HostStates& states() const { return m_states; }
    // The hosts confirmed down or recovered by the sweeps since the last call.
    std::vector<HostEvent> takeEvents() { return std::exchange(m_events, {}); }
    // The hosts confirmed down after the last sweep, in the list's order.
    const std::vector<DownHost>& downHosts() const { return m_down; }
    // The last result of line `line` (from 0) of the address list `list`, in words.
    platform::Text addressNote(const platform::Text& list, int line) const;

private:
    platform::Controls& m_controls;
    std::unique_ptr<sweep::EchoChecker> m_echo;
    CheckClock m_clock;
    HostStates m_states;
    std::vector<HostEvent> m_events;
    bool m_toldNoService = false;
    std::vector<Fault> m_faults;
    std::vector<DownHost> m_down;
};

} // namespace monitor
