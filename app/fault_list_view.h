#pragma once
// The fault list (编辑框6) after a check: the sweep's lines in red, each with
// its note, or the single check's all-clear in green; a tick without faults
// leaves it empty in its colour.
//
// A long list checked every few seconds mostly finds what it found before: a
// list whose lines and reasons are those on screen, and that nobody edited
// since, is left as it is, and only its notes (their counts and times) are
// asked for again where they are read.

#include "monitor/host_sweep.h"
#include "platform/controls.h"

namespace app {

class FaultListView {
public:
    explicit FaultListView(platform::NotedTextBox& box) : m_box(box) {}

    // After a sweep; allClear: a single check that found no fault.
    void show(const monitor::Sweeper& sweeper, bool allClear);

private:
    enum class Showing { Unknown, Faults, AllClear };
    platform::NotedTextBox& m_box;
    Showing m_showing = Showing::Unknown;
    quint64 m_revision = 0;
};

} // namespace app
