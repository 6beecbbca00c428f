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

#include "app/box_queue.h"
#include "app/fault_list_view.h"
#include "app/main_window.h"
#include "app/tray_icon.h"
#include "app/window_title.h"
#include "mail/mail_notification.h"
#include "monitor/alerts.h"
#include "monitor/host_sweep.h"
#include "monitor/monitoring.h"
#include "platform/event_log.h"
#include "platform/notifier.h"
#include "platform/wait.h"
#include "settings/settings.h"
#include "sweep/echo_checker.h"

#include <QString>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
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
    TrayIcon& tray() { return m_tray; }
    const platform::EventLog& eventLog() const { return m_eventLog; }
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
    class MonitoringMail;
    struct Deferred {
        std::string_view name;
        std::function<void()> handler;
        bool oneMailAtATime = false;
    };

    static platform::Controls withBoxQueue(platform::Controls controls, BoxQueue& boxes);
    void handle(std::string_view name, const std::function<void()>& handler, const void* key = nullptr);
    void handleAfterBox(std::string_view name, const std::function<void()>& handler, bool oneMailAtATime = false);
    void runAfterBox();
    void mailEnded();
    void traced(std::string_view name, const std::function<void()>& handler);
    void sweep();
    // What a check found, into the fault list; the box when there is no echo service.
    void showCheck(const monitor::Sweeper::Outcome& outcome);
    void noteCheck(); // the caption after a check
    // The hosts confirmed down or back since the last check go to the event
    // log; what the desktop is told follows after a tick (monitor::Announcer),
    // never after a single check.
    void reportEvents(bool announce);
    void showStatus();
    mail::MailSettings mailSettings() const;
    void showBox(const std::optional<QString>& box); // through the queue of boxes
    std::array<platform::TextBox*, 5> settingsBoxes() const;

    QString m_programDirectory;
    settings::LoadedValues m_loadedSettings; // what set.ini put into the boxes
    MainWindow m_window;
    BoxQueue m_boxes;
    platform::Controls m_controls; // the window's, with its boxes one at a time
    platform::HandlerGate m_handlers;
    monitor::Monitoring::Clock m_clock;
    mail::MailNotifier m_mail; // declared after the window: closes its session first at exit
    std::unique_ptr<MonitoringMail> m_monitoringMail;
    monitor::Sweeper m_sweeper;
    FaultListView m_faultList;
    monitor::Monitoring m_monitoring;
    std::unique_ptr<platform::Notifier> m_notifier;
    monitor::Announcer m_announcer;
    platform::EventLog m_eventLog;
    TrayIcon m_tray;
    bool m_toldLogFailure = false;
    std::optional<LastCheck> m_lastCheck;
    std::deque<Deferred> m_afterBox;  // waiting until the open box is dismissed, in arrival order
    std::deque<Deferred> m_afterMail; // test mails waiting for the mail on its way
};

} // namespace app
