#include "monitor/host_sweep.h"

#include "monitor/alerts.h"
#include "monitor/fault_reason.h"
#include "monitor/host_range.h"
#include "platform/codepage.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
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
        } else if (const auto byte = static_cast<unsigned char>(text[i]); byte >= 0x81 && byte <= 0xFE) {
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
    return {std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count(),
            QDateTime::currentMSecsSinceEpoch()};
}

Sweeper::Sweeper(platform::Controls& controls) : Sweeper(controls, platform::echo::makeSystemEchoChecker()) {}

Sweeper::Sweeper(platform::Controls& controls, std::unique_ptr<platform::echo::EchoChecker> echo, CheckClock clock)
    : m_controls(controls), m_echo(std::move(echo)), m_clock(std::move(clock)) {}

namespace {

// One entry of the sweep: a host or an address of a range, or a line that
// names neither and is a fault by itself.
struct Entry {
    platform::Text shown;     // as it appears in the fault list
    size_t target = SIZE_MAX; // its place in the echo list, SIZE_MAX for none
    LineKind kind = LineKind::Host;
    quint32 line = 0; // the line of the list it comes from
};

} // namespace

void Sweeper::HostSweep() {
    const std::vector<platform::Text> lines = SplitText(m_controls.编辑框1->text(), "\r\n");
    m_faultCount = 0;
    if (lines.empty()) {
        m_states.beginCheck(m_clock());
        m_states.endCheck(); // nothing listed: every state goes, without an event
        m_controls.编辑框6->setText({});
        return;
    }

    // Ranges are expanded in place, so the echo list keeps the list's order.
    std::vector<Entry> entries;
    std::vector<platform::Text> targets;
    std::vector<quint32> hostsOfLine(lines.size(), 0);
    for (quint32 i = 0; i < lines.size(); ++i) {
        const platform::Text& line = lines[i];
        const HostLine parsed = classifyLine(line);
        switch (parsed.kind) {
        case LineKind::Host:
            entries.push_back({line, targets.size(), parsed.kind, i});
            targets.push_back(line);
            hostsOfLine[i] = 1;
            break;
        case LineKind::Range:
            for (quint32 a = parsed.first;; ++a) {
                entries.push_back({dottedAddress(a), targets.size(), parsed.kind, i});
                targets.push_back(entries.back().shown);
                if (a == parsed.last)
                    break;
            }
            hostsOfLine[i] = parsed.last - parsed.first + 1;
            break;
        case LineKind::Malformed:
        case LineKind::TooLarge:
            entries.push_back({line, SIZE_MAX, parsed.kind, i});
            break;
        }
    }

    // The window stays on screen while the hosts are checked: the list is
    // cleared only once the answers are in, so it never shows blank between.
    platform::echo::EchoResult result;
    if (!targets.empty())
        result = m_echo->checkHosts(targets, kEchoTimeoutMs);
    const CheckTime now = m_clock();
    m_controls.编辑框6->setText({});
    if (!targets.empty() && result.service == platform::echo::EchoService::None && !m_toldNoService) {
        m_toldNoService = true;
        m_controls.messageBox->show(platform::echo::noServiceMessage());
    }

    // The list is written once: the window could not show the steps between.
    // Each fault is appended as if to the box itself: to an empty list it is
    // the whole text, so a blank entry at the head leaves no empty line (and
    // its note goes with the next line).
    // Every checked host is recorded in its state on the way, so that a
    // fault's note can tell since when it fails.
    static const platform::echo::Verdict kNoVerdict;
    platform::Text faults;
    std::vector<platform::Text> notes;
    FaultReasons reasons(kEchoTimeoutMs);
    FaultNotes faultNotes(now);
    m_states.beginCheck(now);
    quint32 stateLine = UINT32_MAX;
    for (const Entry& e : entries) {
        platform::Text note;
        if (e.target == SIZE_MAX) {
            note = lineFaultReason(e.kind);
        } else {
            if (e.line != stateLine) {
                stateLine = e.line;
                m_states.beginLine(lines[e.line], hostsOfLine[e.line]);
            }
            const platform::echo::Verdict& verdict =
                e.target < result.verdicts.size() ? result.verdicts[e.target] : kNoVerdict;
            const bool answered = verdict.outcome == platform::echo::Outcome::Answered;
            const platform::Text reason = answered ? platform::Text() : reasons(verdict, e.shown);
            const HostState& state = m_states.record(answered, reason, verdict.rttUs, e.shown);
            if (answered)
                continue;
            note = faultNotes(reason, state);
        }
        if (faults.isEmpty() && !notes.empty())
            notes.pop_back(); // that line vanished
        if (!notes.empty())
            faults += "\r\n";
        faults += e.shown;
        notes.push_back(note);
    }
    std::vector<HostEvent> events = m_states.endCheck();
    if (m_events.empty())
        m_events = std::move(events); // a whole list going down at once is not copied
    else
        m_events.insert(m_events.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    m_faultCount = int(notes.size());
    if (!notes.empty()) {
        m_controls.编辑框6->setTextColour(platform::kRed);
        m_controls.编辑框6->setText(faults);
        m_controls.编辑框6->setLineNotes(notes);
    }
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
