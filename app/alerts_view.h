#pragma once
// What the operator is told besides the boxes: the caption and the tray after
// every change of state, and after a check the event log and the desktop's
// notices. The hosts confirmed down or back since the last check go to the
// event log; what the desktop is told follows after a tick
// (monitor::Announcer), never after a single check.

#include "app/main_window.h"
#include "app/tray_icon.h"
#include "app/window_title.h"
#include "monitor/alerts.h"
#include "monitor/host_sweep.h"
#include "monitor/monitoring.h"
#include "platform/event_log.h"
#include "platform/notifier.h"

#include <functional>
#include <memory>
#include <optional>

namespace app {

class AlertsView {
public:
    // What the caption and the notices are made of.
    struct Sources {
        monitor::Sweeper& sweeper;
        const monitor::Monitoring& monitoring;
        std::function<bool()> mailBusy;
        const monitor::Monitoring::Clock& clock; // the schedule's
    };

    AlertsView(MainWindow& window, Sources sources, std::unique_ptr<platform::Notifier> notifier);

    void noteCheck(); // the caption after a check
    void reportEvents(bool announce);
    void showStatus();

    TrayIcon& tray() { return m_tray; }
    const platform::EventLog& eventLog() const { return m_eventLog; }

private:
    MainWindow& m_window;
    monitor::Sweeper& m_sweeper;
    const monitor::Monitoring& m_monitoring;
    std::function<bool()> m_mailBusy;
    const monitor::Monitoring::Clock& m_clock;
    std::unique_ptr<platform::Notifier> m_notifier;
    monitor::Announcer m_announcer;
    platform::EventLog m_eventLog;
    TrayIcon m_tray;
    bool m_toldLogFailure = false;
    std::optional<LastCheck> m_lastCheck;
};

} // namespace app
