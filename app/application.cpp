#include "app/application.h"

#include "monitor/alerts.h"
#include "platform/echo_service.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QPushButton>
#include <algorithm>
#include <chrono>

namespace app {
namespace {

// The sweep's echo checks run on a worker thread while the window stays
// alive; the sweep reads 编辑框1 before and writes 编辑框6 after, on the GUI
// thread.
class WaitingEchoChecker final : public platform::echo::EchoChecker {
public:
    explicit WaitingEchoChecker(std::unique_ptr<platform::echo::EchoChecker> inner) : m_inner(std::move(inner)) {}

    platform::echo::EchoResult checkHosts(const std::vector<QByteArray>& hosts, int timeoutMs) override {
        return platform::runAndWait([&] { return m_inner->checkHosts(hosts, timeoutMs); });
    }

private:
    std::unique_ptr<platform::echo::EchoChecker> m_inner;
};

qint64 steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// The monitoring mail through the program's one mail facility.
class Application::MonitoringMail final : public monitor::MailSender {
public:
    explicit MonitoringMail(Application& app) : m_app(app) {}

    bool busy() const override { return m_app.m_mail.busy(); }
    void send(const QString& body, std::function<void(const monitor::MailAttempt&)> done) override {
        m_app.m_mail.SendMonitorMail(m_app.mailSettings(), body,
                                     [this, done = std::move(done)](const mail::MailOutcome& outcome) {
                                         m_app.showBox(outcome.box);
                                         done(monitor::MailAttempt{outcome.sent(), outcome.reason()});
                                     });
    }

private:
    Application& m_app;
};

platform::Controls Application::withBoxQueue(platform::Controls controls, BoxQueue& boxes) {
    controls.messageBox = &boxes;
    return controls;
}

Application::Application(const QString& programDirectory, Seams seams)
    : m_programDirectory(programDirectory), m_boxes(*m_window.controls().messageBox),
      m_controls(withBoxQueue(m_window.controls(), m_boxes)),
      m_clock(seams.monotonicMs ? std::move(seams.monotonicMs) : monitor::Monitoring::Clock(steadyMs)),
      m_mail({platform::BackgroundWork::Mode::Beside, std::move(seams.mailStep),
              [this](const std::function<void()>& end) {
                  handle("mail", [this, end] {
                      end();
                      mailEnded();
                  });
              }}),
      m_monitoringMail(std::make_unique<MonitoringMail>(*this)),
      m_sweeper(std::make_unique<WaitingEchoChecker>(seams.echo ? std::move(seams.echo)
                                                                : platform::echo::makeSystemEchoChecker()),
                seams.clock ? std::move(seams.clock) : monitor::systemCheckTime),
      m_faultList(*m_controls.编辑框6),
      m_monitoring(
          m_window.时钟1,
          {[this] { return m_controls.编辑框6->text(); }, [this] { m_controls.选择框1->setChecked(0); },
           [this] { return m_controls.messageBox->isOpen(); }},
          [this] { sweep(); }, *m_monitoringMail, m_clock),
      m_notifier(seams.notifier ? std::move(seams.notifier) : platform::makeDesktopNotifier()),
      m_eventLog(platform::EventLog::defaultPath()), m_tray(&m_window) {
    QObject::connect(m_window.按钮1, &QPushButton::clicked, [this] {
        handleAfterBox(
            "按钮1", [this] { on按钮1Clicked(); }, true);
    });
    QObject::connect(m_window.按钮2, &QPushButton::clicked,
                     [this] { handleAfterBox("按钮2", [this] { on按钮2Clicked(); }); });
    QObject::connect(m_window.按钮3, &QPushButton::clicked, [this] { handle("按钮3", [this] { on按钮3Clicked(); }); });
    QObject::connect(m_window.按钮4, &QPushButton::clicked,
                     [this] { handleAfterBox("按钮4", [this] { on按钮4Clicked(); }); });
    QObject::connect(m_window.按钮5, &QPushButton::clicked, [this] { handle("按钮5", [this] { on按钮5Clicked(); }); });
    // Checking the box again gives a mail that keeps failing a fresh start.
    QObject::connect(m_window.选择框1, &QCheckBox::toggled, [this](bool checked) {
        if (checked) {
            m_monitoring.mailSwitchedOn();
            showStatus();
        }
    });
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
    m_boxes.onClosed = [this] { runAfterBox(); };
    m_window.setAddressNotes([this](int line) { return m_sweeper.addressNote(m_controls.编辑框1->text(), line); });
    showStatus();
    onCreated();
}

Application::~Application() = default;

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
// arrives while earlier ones wait goes after them. A test mail also waits
// for a mail on its way.
void Application::handleAfterBox(std::string_view name, const std::function<void()>& handler, bool oneMailAtATime) {
    m_handlers.run([this, name, handler, oneMailAtATime] {
        if (m_controls.messageBox->isOpen() || !m_afterBox.empty()) {
            m_afterBox.push_back({name, handler, oneMailAtATime});
            return;
        }
        if (oneMailAtATime && m_mail.busy()) {
            m_afterMail.push_back({name, handler, oneMailAtATime});
            return;
        }
        traced(name, handler);
    });
}

// The waiting actions in arrival order, until one of them opens a box again.
void Application::runAfterBox() {
    m_handlers.run([this] {
        while (!m_afterBox.empty() && !m_controls.messageBox->isOpen()) {
            const Deferred next = std::move(m_afterBox.front());
            m_afterBox.pop_front();
            if (next.oneMailAtATime && m_mail.busy())
                m_afterMail.push_back(next);
            else
                traced(next.name, next.handler);
        }
    });
}

// Within the mail's own handler: a test mail that waited for it goes next,
// after the box this mail may have opened.
void Application::mailEnded() {
    showStatus();
    if (m_afterMail.empty())
        return;
    const Deferred next = std::move(m_afterMail.front());
    m_afterMail.pop_front();
    handleAfterBox(next.name, next.handler, next.oneMailAtATime);
}

void Application::sweep() {
    showCheck(m_sweeper.HostSweep(m_controls.编辑框1->text()));
    noteCheck();
    reportEvents(true);
}

void Application::showCheck(const monitor::Sweeper::Outcome& outcome) {
    if (outcome.tellNoService)
        m_controls.messageBox->show(platform::echo::noServiceMessage());
    m_faultList.show(m_sweeper, outcome.allClear);
}

void Application::noteCheck() {
    m_lastCheck = LastCheck{QTime::currentTime(), m_sweeper.faultCount()};
    showStatus();
}

void Application::reportEvents(bool announce) {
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
    for (const monitor::Announcer::Step& step :
         m_announcer.afterCheck(events, m_sweeper.downHosts(), states.hostCount(), now, announce,
                                [this](const monitor::DownHost& d) { return m_sweeper.shownOf(d); })) {
        if (step.close)
            m_notifier->close(step.notice.slot);
        else
            m_notifier->notify(step.notice);
    }
}

void Application::showStatus() {
    const bool monitoring = m_monitoring.monitoringActive() == 1;
    MailNote mail;
    mail.sending = m_mail.busy();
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

// The mail's boxes as they stand, read in the order 编辑框2 to 编辑框5.
mail::MailSettings Application::mailSettings() const {
    return {m_controls.编辑框2->text(), m_controls.编辑框3->text(), m_controls.编辑框4->text(),
            m_controls.编辑框5->text()};
}

void Application::showBox(const std::optional<QString>& box) {
    if (box)
        m_controls.messageBox->show(*box);
}

// 编辑框1 to 编辑框5, in the order of the settings' table.
std::array<platform::TextBox*, 5> Application::settingsBoxes() const {
    return {m_controls.编辑框1, m_controls.编辑框2, m_controls.编辑框3, m_controls.编辑框4, m_controls.编辑框5};
}

void Application::onCreated() {
    settings::Loaded loaded = settings::loadSettings(m_programDirectory);
    const settings::Values& v = loaded.values;
    const QString* values[] = {&v.addressList, &v.server, &v.account, &v.password, &v.recipients};
    const auto boxes = settingsBoxes();
    for (qsizetype i = 0; i < loaded.stored.size(); ++i) {
        boxes[i]->setText(*values[i]);
        // What the box gives back (a multi-line box ends its lines its own way)
        // is what a save will find there while the operator leaves it alone.
        loaded.stored[i].shown = boxes[i]->text();
    }
    m_loadedSettings = std::move(loaded.stored);
}

void Application::on按钮1Clicked() {
    m_mail.testMail(mailSettings(), [this](const mail::MailOutcome& outcome) { showBox(outcome.box); });
    showStatus();
}

void Application::on按钮2Clicked() {
    showCheck(m_sweeper.singleCheck(m_controls.编辑框1->text()));
    noteCheck();
    reportEvents(false);
}

void Application::on按钮3Clicked() {
    m_monitoring.start();
    showStatus();
}

void Application::on按钮4Clicked() {
    const auto boxes = settingsBoxes();
    const settings::Values texts{boxes[0]->text(), boxes[1]->text(), boxes[2]->text(), boxes[3]->text(),
                                 boxes[4]->text()};
    showBox(settings::saveSettings(texts, m_programDirectory, &m_loadedSettings).box);
}

void Application::on按钮5Clicked() {
    m_monitoring.stop();
    showStatus();
}

void Application::on时钟1Tick() {
    m_monitoring.tick({m_controls.选择框1->checked() == 1});
    showStatus(); // a draining tick ends the monitoring; a mail may have started
}

} // namespace app
