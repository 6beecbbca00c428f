#include "monitor/host_sweep.h"

#include "base/ip_literal.h"
#include "base/steady_clock.h"
#include "monitor/alerts.h"
#include "monitor/fault_reason.h"
#include "monitor/host_line.h"
#include "platform/codepage.h"
#include "platform/echo_service.h"

#include <QDateTime>
#include <algorithm>
#include <cstdint>

namespace monitor {

namespace {
constexpr int kEchoTimeoutMs = 1000;
}

std::vector<platform::Text> SplitText(QByteArrayView text, QByteArrayView delimiter) {
    std::vector<platform::Text> out;
    if (delimiter.isEmpty()) {
        if (!text.isEmpty())
            out.emplace_back(text.toByteArray());
        return out;
    }
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.sliced(i).startsWith(delimiter)) {
            out.emplace_back(text.sliced(start, i - start).toByteArray());
            i += delimiter.size();
            start = i;
        } else if (platform::codepage::isLeadByte(text[i])) {
            i = std::min(i + 2, text.size());
        } else {
            ++i;
        }
    }
    if (start < text.size())
        out.emplace_back(text.sliced(start).toByteArray());
    return out;
}

CheckTime systemCheckTime() {
    return {base::steadyMs(), QDateTime::currentMSecsSinceEpoch()};
}

Sweeper::Sweeper(platform::Controls& controls, std::unique_ptr<sweep::EchoChecker> echo, CheckClock clock)
    : m_controls(controls), m_echo(std::move(echo)), m_clock(std::move(clock)) {}

namespace {

// One entry of the sweep: a host line, an address of a range, or a line that
// is listed without being checked.
struct Entry {
    size_t line;
    quint32 address;          // its place in its range
    FaultCause cause;         // Echo for an entry that is checked
    size_t target = SIZE_MAX; // Echo: its place in the list handed to the echo facility
};

// What one sweep reads from the list: every line, the entries it lists or
// checks, the hosts it hands to the echo facility, and how many of them each
// line names.
struct SweepPlan {
    std::vector<HostLine> read;
    std::vector<Entry> entries;
    std::vector<platform::Text> targets;
    std::vector<quint32> hostsOfLine;
};

// Ranges are expanded in place, so the echo list keeps the list's order.
// Once a line's addresses would pass the bound, it and every host line
// after it are listed unchecked.
SweepPlan planSweep(const std::vector<platform::Text>& lines) {
    SweepPlan plan;
    plan.read.reserve(lines.size());
    plan.hostsOfLine.assign(lines.size(), 0);
    bool pastBound = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const HostLine& l = plan.read.emplace_back(readHostLine(lines[i]));
        const size_t addresses = l.kind == LineKind::Host ? 1 : rangeSize(l);
        if (l.kind == LineKind::Blank || l.kind == LineKind::Comment)
            continue;
        pastBound = pastBound || plan.targets.size() + addresses > kMaxSweepAddresses;
        if (pastBound) {
            plan.entries.push_back({i, 0, FaultCause::PastBound});
            continue;
        }
        switch (l.kind) {
        case LineKind::Host:
            plan.entries.push_back({i, 0, FaultCause::Echo, plan.targets.size()});
            plan.targets.push_back(l.host.toByteArray());
            plan.hostsOfLine[i] = 1;
            break;
        case LineKind::Range:
            for (quint32 k = 0; k < addresses; ++k) {
                plan.entries.push_back({i, k, FaultCause::Echo, plan.targets.size()});
                plan.targets.push_back(base::ip::ipv4Text(l.first + k));
            }
            plan.hostsOfLine[i] = quint32(addresses);
            break;
        case LineKind::Malformed:
            plan.entries.push_back({i, 0, FaultCause::Malformed});
            break;
        case LineKind::TooLarge:
            plan.entries.push_back({i, 0, FaultCause::TooLarge});
            break;
        case LineKind::Blank:
        case LineKind::Comment:
            break;
        }
    }
    return plan;
}

// An entry as the fault list shows it: its line as typed, or for an address
// of a range the address, then the range's description as typed.
platform::Text shownOf(const SweepPlan& plan, const std::vector<platform::Text>& lines, const Entry& e) {
    const HostLine& l = plan.read[e.line];
    if (e.cause != FaultCause::Echo || l.kind != LineKind::Range)
        return lines[e.line];
    platform::Text shown = plan.targets[e.target];
    if (!l.description().isEmpty())
        shown += l.rest;
    return shown;
}

// Records every checked host in its state, so that a fault's note can tell
// since when it fails, and returns the entries that did not answer, each
// with its text and note.
std::vector<Fault> recordAndFindFaults(const SweepPlan& plan, const std::vector<platform::Text>& lines,
                                       const sweep::EchoResult& result, HostStates& states, CheckTime now,
                                       std::vector<DownHost>& down) {
    std::vector<Fault> faults;
    down.clear();
    FaultReasons reasons(kEchoTimeoutMs);
    FaultNotes notes(now);
    states.beginCheck(now);
    size_t stateLine = SIZE_MAX;
    for (const Entry& e : plan.entries) {
        platform::Text shown = shownOf(plan, lines, e);
        if (e.cause != FaultCause::Echo) {
            faults.push_back({e.line, e.address, e.cause, {}, std::move(shown), uncheckedReason(e.cause)});
            continue;
        }
        if (e.line != stateLine) {
            stateLine = e.line;
            states.beginLine(lines[e.line], plan.hostsOfLine[e.line]);
        }
        sweep::Verdict verdict;
        if (e.target < result.verdicts.size())
            verdict = result.verdicts[e.target];
        const bool answered = verdict.outcome == sweep::Outcome::Answered;
        const platform::Text reason = answered ? platform::Text() : reasons(verdict);
        const HostState& state = states.record(answered, reason, verdict.rttUs, shown);
        if (state.down)
            down.push_back({shown, reason, state.firstFailureWallMs, state.firstFailureSteadyMs, state.unstable});
        if (!answered)
            faults.push_back({e.line, e.address, e.cause, verdict, std::move(shown), notes(reason, state)});
    }
    return faults;
}

// The list is written once: the window could not show the steps between.
void showFaults(platform::Controls& controls, const std::vector<Fault>& faults) {
    if (faults.empty())
        return;
    platform::Text list;
    std::vector<platform::Text> notes;
    notes.reserve(faults.size());
    for (const Fault& f : faults) {
        if (!notes.empty())
            list += "\r\n";
        list += f.shown;
        notes.push_back(f.reason);
    }
    controls.编辑框6->setTextColour(platform::kRed);
    controls.编辑框6->setText(list);
    controls.编辑框6->setLineNotes(notes);
}

} // namespace

void Sweeper::HostSweep() {
    const std::vector<platform::Text> lines = SplitText(m_controls.编辑框1->text(), "\r\n");
    m_faults.clear();
    const SweepPlan plan = planSweep(lines);

    // The window stays on screen while the hosts are checked: the list is
    // cleared only once the answers are in, so it never shows blank between.
    sweep::EchoResult result;
    if (!plan.targets.empty())
        result = m_echo->checkHosts(plan.targets, kEchoTimeoutMs);
    const CheckTime now = m_clock();
    m_controls.编辑框6->setText({});
    if (!plan.targets.empty() && result.service == sweep::EchoService::None && !m_toldNoService) {
        m_toldNoService = true;
        m_controls.messageBox->show(platform::echo::noServiceMessage());
    }

    m_faults = recordAndFindFaults(plan, lines, result, m_states, now, m_down);
    std::vector<HostEvent> events = m_states.endCheck();
    if (m_events.empty())
        m_events = std::move(events); // a whole list going down at once is not copied
    else
        m_events.insert(m_events.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    showFaults(m_controls, m_faults);
}

platform::Text Sweeper::addressNote(const platform::Text& list, int line) const {
    const std::vector<platform::Text> lines = SplitText(list, "\r\n");
    if (line < 0 || size_t(line) >= lines.size())
        return {};
    const int occurrence = int(std::count(lines.begin(), lines.begin() + line, lines[size_t(line)]));
    return monitor::addressNote(m_states.hostsOf(lines[size_t(line)], occurrence), m_states);
}

void Sweeper::singleCheck() {
    HostSweep();
    if (m_controls.编辑框6->text().isEmpty()) {
        m_controls.编辑框6->setTextColour(platform::kGreen);
        m_controls.编辑框6->setText(platform::codepage::gbk(u8"所有主机正常"));
    }
}

} // namespace monitor
