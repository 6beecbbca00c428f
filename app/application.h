#pragma once
// The program: the window, the facilities behind it, and the wiring of the
// window's events to their handlers.
//
// Handlers run one at a time, each to completion (platform/wait.h): a click,
// a key or a tick that arrives while one runs is handled after it. While a
// handler waits on the network (a sweep, a name lookup), the window stays
// alive: it repaints and answers the desktop, and takes no new input.
//
// A mail holds no handler: it runs beside them, and its end comes back as a
// handler of its own ("mail"), which applies its result and says what became
// of it. Ticks, single checks and saves go on meanwhile; a second test mail
// waits until the mail on its way has ended. One mail at a time.
//
// The message box is modal, so no click reaches the window while it is open,
// but the accessibility interface can still press a button. An operator's
// action that can open a box of its own (test mail, single check, save) then
// waits until the open box is dismissed and runs after it, as the operator
// would have had to; a mail that ends while a box is open opens its box after
// it (BoxQueue). So at most one box is ever open. Ticks do not wait: they
// sweep behind the box.

#include "app/alerts_view.h"
#include "app/box_queue.h"
#include "app/fault_list_view.h"
#include "app/handlers.h"
#include "app/mail_glue.h"
#include "app/main_window.h"
#include "app/tray_icon.h"
#include "monitor/host_sweep.h"
#include "monitor/monitoring.h"
#include "platform/event_log.h"
#include "platform/notifier.h"
#include "settings/settings.h"
#include "sweep/echo_checker.h"

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string_view>

namespace app {

// What tests put in place of the system: the echo service, a wrapper around
// a mail's blocking session (it runs on the worker thread), the clock of the
// mail's retries, the desktop's notifications and the clocks a check reads.
struct Seams {
    std::unique_ptr<sweep::EchoChecker> echo;     // the system's when empty
    mail::MailNotifier::Session mailStep;         // the session itself when empty
    monitor::Monitoring::Clock monotonicMs;       // the system's steady clock when empty
    std::unique_ptr<platform::Notifier> notifier; // the desktop's when empty
    monitor::CheckClock clock;                    // the system's when empty
};

class Application {
public:
    // Creates the window (hidden) and raises its creation event, which loads
    // the settings from programDirectory.
    explicit Application(const QString& programDirectory, Seams seams = {});
    // A mail on its way ends at once.
    ~Application();

    MainWindow& window() { return m_window; }
    monitor::Monitoring& monitoring() { return m_monitoring; }
    bool mailOnItsWay() const { return m_mail.busy(); }
    const monitor::Sweeper& sweeper() const { return m_sweeper; }
    TrayIcon& tray() { return m_alerts.tray(); }
    const platform::EventLog& eventLog() const { return m_alerts.eventLog(); }
    const QString& programDirectory() const { return m_programDirectory; }

    // The event handlers, one per wired event.
    void onCreated();      // MainWindow created
    void on按钮1Clicked(); // test mail
    void on按钮2Clicked(); // single check
    void on按钮3Clicked(); // start monitoring
    void on按钮4Clicked(); // save settings
    void on按钮5Clicked(); // stop monitoring
    void on时钟1Tick();    // monitoring tick

    // For tests: told when a wired handler starts (true) and ends (false).
    std::function<void(std::string_view handler, bool entering)> handlerTrace;

private:
    static platform::Controls withBoxQueue(platform::Controls controls, BoxQueue& boxes);
    void wireButtons();
    void wireMonitoring();
    void mailEnded();
    void sweep();
    // What a check found, into the fault list; the box when there is no echo service.
    void showCheck(const monitor::Sweeper::Outcome& outcome);
    std::array<platform::TextBox*, 5> settingsBoxes() const;

    QString m_programDirectory;
    settings::LoadedValues m_loadedSettings; // what set.ini put into the boxes
    MainWindow m_window;
    BoxQueue m_boxes;
    platform::Controls m_controls; // the window's, with its boxes one at a time
    Handlers m_handlers;
    monitor::Monitoring::Clock m_clock;
    MailGlue m_mail; // declared after the window: closes its session first at exit
    monitor::Sweeper m_sweeper;
    FaultListView m_faultList;
    monitor::Monitoring m_monitoring;
    AlertsView m_alerts;
};

} // namespace app
