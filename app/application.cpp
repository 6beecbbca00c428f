#include "app/application.h"

#include "monitor/alerts.h"
#include "settings/settings.h"

#include <QPushButton>
#include <QTimer>

namespace app {
namespace {

// The sweep's echo checks run on a worker thread while the window stays
// alive; the sweep reads 编辑框1 before and writes 编辑框6 after, on the GUI
// thread.
class WaitingEchoChecker final : public platform::echo::EchoChecker {
public:
    explicit WaitingEchoChecker(std::unique_ptr<platform::echo::EchoChecker> inner) : m_inner(std::move(inner)) {}

    platform::echo::EchoResult checkHosts(const std::vector<platform::Text>& hosts, int timeoutMs) override {
        return platform::runAndWait([&] { return m_inner->checkHosts(hosts, timeoutMs); });
    }

private:
    std::unique_ptr<platform::echo::EchoChecker> m_inner;
};

mail::MailNotifier::Blocking waitingMailStep(mail::MailNotifier::Blocking wrapper) {
    return [wrapper = std::move(wrapper)](const std::function<void()>& step) {
        platform::runAndWait([&] { wrapper ? wrapper(step) : step(); });
    };
}

} // namespace

Application::Application(const QString& programDirectory, Seams seams)
    : m_programDirectory(programDirectory), m_mail(m_window.controls(), waitingMailStep(std::move(seams.mailStep))),
      m_sweeper(m_window.controls(),
                std::make_unique<WaitingEchoChecker>(seams.echo ? std::move(seams.echo)
                                                                : platform::echo::makeSystemEchoChecker()),
                seams.clock ? std::move(seams.clock) : monitor::systemCheckTime),
      m_monitoring(
          m_window.controls(), [this] { sweep(); },
          [this](const platform::Text& body) { return m_mail.SendMonitorMail(body); }),
      m_notifier(seams.notifier ? std::move(seams.notifier) : platform::makeDesktopNotifier()),
      m_eventLog(platform::EventLog::defaultPath()), m_tray(&m_window) {
    QObject::connect(m_window.按钮1, &QPushButton::clicked,
                     [this] { handleAfterBox("按钮1", [this] { on按钮1Clicked(); }); });
    QObject::connect(m_window.按钮2, &QPushButton::clicked,
                     [this] { handleAfterBox("按钮2", [this] { on按钮2Clicked(); }); });
    QObject::connect(m_window.按钮3, &QPushButton::clicked, [this] { handle("按钮3", [this] { on按钮3Clicked(); }); });
    QObject::connect(m_window.按钮4, &QPushButton::clicked,
                     [this] { handleAfterBox("按钮4", [this] { on按钮4Clicked(); }); });
    QObject::connect(m_window.按钮5, &QPushButton::clicked, [this] { handle("按钮5", [this] { on按钮5Clicked(); }); });
    // Ticks that come due during a long handler run once after it, as for a
    // blocked thread; a tick whose clock was stopped meanwhile is void.
    m_window.时钟1.onTick = [this] {
        handle(
            "时钟1",
            [this] {
                if (m_window.时钟1.period() > 0)
                    on时钟1Tick();
            },
            &m_window.时钟1);
    };
    // Not from inside the box's own click: the deferred actions run once the
    // event loop is back.
    m_window.controls().messageBox->onClosed = [this] { QTimer::singleShot(0, &m_window, [this] { runAfterBox(); }); };
    m_window.setAddressNotes(
        [this](int line) { return m_sweeper.addressNote(m_window.controls().编辑框1->text(), line); });
    showStatus();
    onCreated();
}

void Application::traced(std::string_view name, const std::function<void()>& handler) {
    if (handlerTrace)
        handlerTrace(name, true);
    handler();
    if (handlerTrace)
        handlerTrace(name, false);
}

void Application::handle(std::string_view name, const std::function<void()>& handler, const void* key) {
    m_handlers.run([this, name, handler] { traced(name, handler); }, key);
}

// Decided when the handler's turn comes, not when it arrives: an action
// queued behind one that opens a box waits for that box too, and one that
// arrives while earlier ones wait goes after them.
void Application::handleAfterBox(std::string_view name, const std::function<void()>& handler) {
    m_handlers.run([this, name, handler] {
        if (m_window.controls().messageBox->isOpen() || !m_afterBox.empty()) {
            m_afterBox.push_back({name, handler});
            return;
        }
        traced(name, handler);
    });
}

// The waiting actions in arrival order, until one of them opens a box again.
void Application::runAfterBox() {
    m_handlers.run([this] {
        while (!m_afterBox.empty() && !m_window.controls().messageBox->isOpen()) {
            const Deferred next = std::move(m_afterBox.front());
            m_afterBox.pop_front();
            traced(next.name, next.handler);
        }
    });
}

void Application::sweep() {
    m_sweeper.HostSweep();
    noteCheck();
    reportEvents(true);
}

void Application::noteCheck() {
    m_lastCheck = LastCheck{QTime::currentTime(), m_sweeper.faultCount()};
    showStatus();
}

void Application::reportEvents(bool announce) {
    const std::vector<monitor::HostEvent> events = m_sweeper.takeEvents();
    if (events.empty())
        return;
    // In slices: a long list that goes down at once needs no second copy of
    // itself in memory. A log that cannot be written costs the log alone:
    // monitoring goes on and no box opens.
    constexpr size_t kSlice = 1024;
    const std::span<const monitor::HostEvent> all(events);
    for (size_t at = 0; at < all.size(); at += kSlice) {
        if (!m_eventLog.append(monitor::eventLogLines(all.subspan(at, std::min(kSlice, all.size() - at))))) {
            if (!m_toldLogFailure)
                qWarning("hostwatch: cannot write the event log %s", qPrintable(m_eventLog.path()));
            m_toldLogFailure = true;
            break;
        }
    }
    if (announce)
        for (const platform::Notice& notice : monitor::notices(events))
            m_notifier->notify(notice);
}

void Application::showStatus() {
    const bool monitoring = m_monitoring.monitoringActive() == 1;
    m_window.setWindowTitle(windowTitle(monitoring, m_lastCheck));
    m_tray.show(monitoring, m_lastCheck, m_sweeper.states().downCount());
}

void Application::onCreated() {
    settings::loadSettings(m_window.controls(), m_programDirectory);
}

void Application::on按钮1Clicked() {
    m_mail.testMail();
}

void Application::on按钮2Clicked() {
    m_sweeper.singleCheck();
    noteCheck();
    reportEvents(false);
}

void Application::on按钮3Clicked() {
    m_monitoring.start();
    showStatus();
}

void Application::on按钮4Clicked() {
    settings::saveSettings(m_window.controls(), m_programDirectory);
}

void Application::on按钮5Clicked() {
    m_monitoring.stop();
    showStatus();
}

void Application::on时钟1Tick() {
    m_monitoring.tick();
    showStatus(); // a draining tick ends the monitoring
}

} // namespace app
