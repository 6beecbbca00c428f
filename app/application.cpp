#include "app/application.h"

#include "app/show_box.h"
#include "base/steady_clock.h"
#include "platform/echo_service.h"
#include "platform/wait.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QPushButton>
#include <algorithm>

namespace app {
namespace {

// The sweep's echo checks run on a worker thread while the window stays
// alive; the sweep reads 编辑框1 before and writes 编辑框6 after, on the GUI
// thread.
class WaitingEchoChecker final : public sweep::EchoChecker {
public:
    explicit WaitingEchoChecker(std::unique_ptr<sweep::EchoChecker> inner) : m_inner(std::move(inner)) {}

    sweep::EchoResult checkHosts(const sweep::HostList& hosts, int timeoutMs) override {
        return platform::runAndWait([&] { return m_inner->checkHosts(hosts, timeoutMs); });
    }

private:
    std::unique_ptr<sweep::EchoChecker> m_inner;
};

} // namespace

platform::Controls Application::withBoxQueue(platform::Controls controls, BoxQueue& boxes) {
    controls.messageBox = &boxes;
    return controls;
}

Application::Application(const QString& programDirectory, Seams seams)
    : m_programDirectory(programDirectory), m_boxes(*m_window.controls().messageBox),
      m_controls(withBoxQueue(m_window.controls(), m_boxes)),
      m_handlers({[this] { return m_controls.messageBox->isOpen(); }, [this] { return m_mail.busy(); }}, handlerTrace),
      m_clock(seams.monotonicMs ? std::move(seams.monotonicMs) : monitor::Monitoring::Clock(base::steadyMs)),
      m_mail(m_controls, std::move(seams.mailStep),
             [this](const std::function<void()>& end) {
                 m_handlers.handle("mail", [this, end] {
                     end();
                     mailEnded();
                 });
             }),
      m_sweeper(std::make_unique<WaitingEchoChecker>(seams.echo ? std::move(seams.echo)
                                                                : platform::echo::makeSystemEchoChecker()),
                seams.clock ? std::move(seams.clock) : monitor::systemCheckTime),
      m_faultList(*m_controls.编辑框6),
      m_monitoring(
          m_window.时钟1,
          {[this] { return m_controls.编辑框6->text(); }, [this] { m_controls.选择框1->setChecked(0); },
           [this] { return m_controls.messageBox->isOpen(); }},
          [this] { sweep(); }, m_mail, m_clock),
      m_alerts(m_window, {m_sweeper, m_monitoring, [this] { return m_mail.busy(); }, m_clock},
               seams.notifier ? std::move(seams.notifier) : platform::makeDesktopNotifier()) {
    wireButtons();
    wireMonitoring();
    m_boxes.onClosed = [this] { m_handlers.runAfterBox(); };
    m_window.setAddressNotes([this](int line) { return m_sweeper.addressNote(m_controls.编辑框1->text(), line); });
    m_alerts.showStatus();
    onCreated();
}

Application::~Application() = default;

void Application::wireButtons() {
    QObject::connect(m_window.按钮1, &QPushButton::clicked, [this] {
        m_handlers.handleAfterBox(
            "按钮1", [this] { on按钮1Clicked(); }, true);
    });
    QObject::connect(m_window.按钮2, &QPushButton::clicked,
                     [this] { m_handlers.handleAfterBox("按钮2", [this] { on按钮2Clicked(); }); });
    QObject::connect(m_window.按钮3, &QPushButton::clicked,
                     [this] { m_handlers.handle("按钮3", [this] { on按钮3Clicked(); }); });
    QObject::connect(m_window.按钮4, &QPushButton::clicked,
                     [this] { m_handlers.handleAfterBox("按钮4", [this] { on按钮4Clicked(); }); });
    QObject::connect(m_window.按钮5, &QPushButton::clicked,
                     [this] { m_handlers.handle("按钮5", [this] { on按钮5Clicked(); }); });
}

void Application::wireMonitoring() {
    // Checking the box again gives a mail that keeps failing a fresh start.
    QObject::connect(m_window.选择框1, &QCheckBox::toggled, [this](bool checked) {
        if (checked) {
            m_monitoring.mailSwitchedOn();
            m_alerts.showStatus();
        }
    });
    // Ticks that come due during a long handler run once after it, as for a
    // blocked thread; a tick whose clock was stopped meanwhile is void.
    m_window.时钟1.onTick = [this] {
        m_handlers.handle(
            "时钟1",
            [this] {
                if (m_window.时钟1.period() > 0)
                    on时钟1Tick();
            },
            &m_window.时钟1);
    };
}

// Within the mail's own handler: the caption, then the hand-over to a test
// mail that waited for it.
void Application::mailEnded() {
    m_alerts.showStatus();
    m_handlers.mailEnded();
}

void Application::sweep() {
    showCheck(m_sweeper.HostSweep(m_controls.编辑框1->text()));
    m_alerts.noteCheck();
    m_alerts.reportEvents(true);
}

void Application::showCheck(const monitor::Sweeper::Outcome& outcome) {
    if (outcome.tellNoService)
        m_controls.messageBox->show(platform::echo::noServiceMessage());
    m_faultList.show(m_sweeper, outcome.allClear);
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
    m_mail.testMail();
    m_alerts.showStatus();
}

void Application::on按钮2Clicked() {
    showCheck(m_sweeper.singleCheck(m_controls.编辑框1->text()));
    m_alerts.noteCheck();
    m_alerts.reportEvents(false);
}

void Application::on按钮3Clicked() {
    m_monitoring.start();
    m_alerts.showStatus();
}

void Application::on按钮4Clicked() {
    const auto boxes = settingsBoxes();
    const settings::Values texts{boxes[0]->text(), boxes[1]->text(), boxes[2]->text(), boxes[3]->text(),
                                 boxes[4]->text()};
    showBox(*m_controls.messageBox, settings::saveSettings(texts, m_programDirectory, &m_loadedSettings).box);
}

void Application::on按钮5Clicked() {
    m_monitoring.stop();
    m_alerts.showStatus();
}

void Application::on时钟1Tick() {
    m_monitoring.tick({m_controls.选择框1->checked() == 1});
    m_alerts.showStatus(); // a draining tick ends the monitoring; a mail may have started
}

} // namespace app
