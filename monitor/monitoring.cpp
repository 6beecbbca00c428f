#include "monitor/monitoring.h"

#include "base/steady_clock.h"
#include "platform/codepage.h"

#include <algorithm>

namespace monitor {

Monitoring::Monitoring(platform::Controls& controls, Sweep hostSweep, MailSender& mail, Clock clock)
    : m_controls(controls), m_hostSweep(std::move(hostSweep)), m_mail(mail),
      m_clock(clock ? std::move(clock) : Clock(base::steadyMs)) {}

platform::Text Monitoring::AlertBody(const platform::Text& faultList) {
    static const platform::Text heading = platform::codepage::gbk(u8"测试故障IP列表\r\n");
    static const platform::Text closing =
        platform::codepage::gbk(u8"\r\n\r\n为避免邮件发送过于频繁，已为您关闭邮件通知");
    return heading + faultList + closing;
}

qint64 Monitoring::retryWaitMs(int failures) {
    if (failures <= 0)
        return 0;
    // 3 s, 6 s, 12 s ... doubling up to the cap (reached on the ninth).
    const int doublings = std::min(failures - 1, 20);
    return std::min<qint64>(qint64(kPeriodMs) << doublings, kMaxRetryWaitMs);
}

// Writing the period it already has leaves a running countdown alone, so a
// second click, or a click after 按钮5 before the last tick, causes no gap.
void Monitoring::start() {
    m_controls.时钟1->setPeriod(kPeriodMs);
    m_monitoringActive = 1;
}

// The timer goes on: the tick that comes next still sweeps, and does not re-arm.
void Monitoring::stop() {
    m_monitoringActive = 0;
}

void Monitoring::mailSwitchedOn() {
    m_failedTries = 0;
    m_nextTryAt = 0;
}

void Monitoring::tick() {
    const qint64 startedAt = m_clock();
    if (m_controls.选择框1->checked() == 1)
        m_mailPending = 1;
    m_controls.时钟1->setPeriod(0);
    m_hostSweep();
    // Re-armed before the mail, so that the countdown runs while it is sent.
    if (m_monitoringActive == 1)
        m_controls.时钟1->setPeriod(kPeriodMs);
    if (m_mailPending != 1 || m_mail.busy() || m_controls.messageBox->isOpen())
        return;
    if (m_failedTries > 0 && startedAt < m_nextTryAt)
        return;
    sendMail(startedAt);
}

void Monitoring::sendMail(qint64 startedAt) {
    m_mailOnItsWay = true;
    m_mail.send(AlertBody(m_controls.编辑框6->text()), [this, startedAt](const MailAttempt& attempt) {
        m_mailOnItsWay = false;
        if (attempt.sent) {
            m_mailPending = 0;
            m_controls.选择框1->setChecked(0);
            m_failedTries = 0;
            m_lastFailure.clear();
            return;
        }
        ++m_failedTries;
        m_lastFailure = attempt.reason;
        m_nextTryAt = startedAt + retryWaitMs(m_failedTries);
    });
}

} // namespace monitor
