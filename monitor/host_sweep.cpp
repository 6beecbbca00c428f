#include "monitor/host_sweep.h"

#include "monitor/fault_reason.h"
#include "monitor/host_range.h"
#include "platform/codepage.h"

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

Sweeper::Sweeper(platform::Controls& controls) : Sweeper(controls, platform::echo::makeSystemEchoChecker()) {}

Sweeper::Sweeper(platform::Controls& controls, std::unique_ptr<platform::echo::EchoChecker> echo)
    : m_controls(controls), m_echo(std::move(echo)) {}

namespace {

// One entry of the sweep: a host or an address of a range, or a line that
// names neither and is a fault by itself.
struct Entry {
    platform::Text shown;     // as it appears in the fault list
    size_t target = SIZE_MAX; // its place in the echo list, SIZE_MAX for none
    LineKind kind = LineKind::Host;
};

} // namespace

void Sweeper::HostSweep() {
    const std::vector<platform::Text> lines = SplitText(m_controls.编辑框1->text(), "\r\n");
    m_faultCount = 0;
    if (lines.empty()) {
        m_controls.编辑框6->setText({});
        return;
    }

    // Ranges are expanded in place, so the echo list keeps the list's order.
    std::vector<Entry> entries;
    std::vector<platform::Text> targets;
    for (const platform::Text& line : lines) {
        const HostLine parsed = classifyLine(line);
        switch (parsed.kind) {
        case LineKind::Host:
            entries.push_back({line, targets.size(), parsed.kind});
            targets.push_back(line);
            break;
        case LineKind::Range:
            for (quint32 a = parsed.first;; ++a) {
                entries.push_back({dottedAddress(a), targets.size(), parsed.kind});
                targets.push_back(entries.back().shown);
                if (a == parsed.last)
                    break;
            }
            break;
        case LineKind::Malformed:
        case LineKind::TooLarge:
            entries.push_back({line, SIZE_MAX, parsed.kind});
            break;
        }
    }

    // The window stays on screen while the hosts are checked: the list is
    // cleared only once the answers are in, so it never shows blank between.
    platform::echo::EchoResult result;
    if (!targets.empty())
        result = m_echo->checkHosts(targets, kEchoTimeoutMs);
    m_controls.编辑框6->setText({});
    if (!targets.empty() && result.service == platform::echo::EchoService::None && !m_toldNoService) {
        m_toldNoService = true;
        m_controls.messageBox->show(platform::echo::noServiceMessage());
    }

    // The list is written once: the window could not show the steps between.
    // Each fault is appended as if to the box itself: to an empty list it is
    // the whole text, so a blank entry at the head leaves no empty line (and
    // its note goes with the next line).
    platform::Text faults;
    std::vector<platform::Text> notes;
    FaultReasons reasons(kEchoTimeoutMs);
    for (const Entry& e : entries) {
        if (e.target != SIZE_MAX && result.answered(e.target))
            continue;
        platform::Text note;
        if (e.target == SIZE_MAX) {
            note = lineFaultReason(e.kind);
        } else {
            note = reasons(e.target < result.verdicts.size() ? result.verdicts[e.target] : platform::echo::Verdict{},
                           e.shown);
        }
        if (faults.isEmpty() && !notes.empty())
            notes.pop_back(); // that line vanished
        if (!notes.empty())
            faults += "\r\n";
        faults += e.shown;
        notes.push_back(note);
    }
    m_faultCount = int(notes.size());
    if (!notes.empty()) {
        m_controls.编辑框6->setTextColour(platform::kRed);
        m_controls.编辑框6->setText(faults);
        m_controls.编辑框6->setLineNotes(notes);
    }
}

void Sweeper::singleCheck() {
    HostSweep();
    if (m_controls.编辑框6->text().isEmpty()) {
        m_controls.编辑框6->setTextColour(platform::kGreen);
        m_controls.编辑框6->setText(platform::codepage::gbk(u8"所有主机正常"));
    }
}

} // namespace monitor
