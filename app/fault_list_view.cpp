/*
 * Writes the fault-list box after a check, either the green all-clear or the sweeper's faults in
 * red with a note per line, and skips the rewrite when the box already shows that state and nobody
 * has edited it.
 */
#include "app/fault_list_view.h"

namespace app {

void FaultListView::show(const monitor::Sweeper& sweeper, bool allClear) {
    const bool untouched = !m_box.edited();
    if (allClear) {
        if (m_showing == Showing::AllClear && untouched)
            return;
        m_box.setTextColour(platform::kGreen);
        m_box.setText(QStringLiteral("所有主机正常"));
        m_showing = Showing::AllClear;
        return;
    }
    // Same mode, same revision and no edit: the text stands, and only the line notes are
    // refreshed.
    if (m_showing == Showing::Faults && m_revision == sweeper.faultListRevision() && untouched) {
        m_box.notesChanged();
        return;
    }
    // The list is written once: the window could not show the steps between.
    if (sweeper.faultCount() > 0)
        m_box.setTextColour(platform::kRed);
    m_box.setText(sweeper.faultListText());
    // With no faults the text is written without a colour change or notes, so the box keeps its
    // earlier colour.
    if (sweeper.faultCount() > 0)
        m_box.setLineNotes(sweeper.faultCount(), [&sweeper](int line) { return sweeper.faultNote(size_t(line)); });
    m_showing = Showing::Faults;
    m_revision = sweeper.faultListRevision();
}

} // namespace app
