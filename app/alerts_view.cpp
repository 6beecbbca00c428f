#include "app/alerts_view.h"

namespace app {

AlertsView::AlertsView(MainWindow& window, Sources sources, std::unique_ptr<platform::Notifier> notifier)
    : m_window(window), m_sweeper(sources.sweeper), m_monitoring(sources.monitoring),
      m_mailBusy(std::move(sources.mailBusy)), m_clock(sources.clock), m_notifier(std::move(notifier)),
      m_eventLog(platform::EventLog::defaultPath()), m_tray(&m_window) {}

void AlertsView::noteCheck() {
    m_lastCheck = LastCheck{QTime::currentTime(), m_sweeper.faultCount()};
    showStatus();
}

void AlertsView::reportEvents(bool announce) {
    const std::vector<monitor::HostEvent> events = m_sweeper.takeEvents();
    // One append for the whole check: the log moves aside before it, never in
    // the middle, so a large outage lands whole. A log that cannot be written
    // costs the log alone: monitoring goes on and no box opens.
    if (!events.empty() && !m_eventLog.appendText(monitor::eventLogText(events))) {
        if (!m_toldLogFailure)
            qWarning("hostwatch: cannot write the event log %s", qPrintable(m_eventLog.path()));
        m_toldLogFailure = true;
    }
    const auto& states = m_sweeper.states();
    const monitor::CheckTime now = states.lastCheck().value_or(monitor::CheckTime{});
    for (const monitor::Announcer::Step& step : m_announcer.afterCheck(
             events, m_sweeper.downHosts(), states.hostCount(), now, announce,
             [this](const monitor::DownHost& d) { return m_sweeper.shownOf(d); }, m_sweeper.downRevision())) {
        if (step.close)
            m_notifier->close(step.notice.slot);
        else
            m_notifier->notify(step.notice);
    }
}

void AlertsView::showStatus() {
    const bool monitoring = m_monitoring.monitoringActive() == 1;
    MailNote mail;
    mail.sending = m_mailBusy();
    mail.pending = m_monitoring.mailPending() == 1;
    mail.failure = m_monitoring.lastFailure();
    // The schedule runs on its own clock; the caption shows the wall clock.
    if (m_monitoring.failedTries() > 0 && monitoring) {
        const qint64 wait = m_monitoring.nextTryAt() - m_clock();
        if (wait > 0)
            mail.retryAt = QTime::currentTime().addMSecs(int(wait));
        else
            mail.retryDue = true;
    }
    const QString title = windowTitle(monitoring, m_lastCheck, mail);
    if (title != m_window.windowTitle())
        m_window.setWindowTitle(title);
    m_tray.show(monitoring, m_lastCheck, m_sweeper.states().downCount());
}

} // namespace app
