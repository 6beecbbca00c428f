#include "monitor/monitoring.h"

#include "base/steady_clock.h"

#include <algorithm>

namespace monitor {

Monitoring::Monitoring(platform::Timer& timer, Window window, Sweep hostSweep, MailSender& mail, Clock clock)
    : m_timer(timer), m_window(std::move(window)), m_hostSweep(std::move(hostSweep)), m_mail(mail),
      m_clock(clock ? std::move(clock) : Clock(base::steadyMs)) {}

QString Monitoring::AlertBody(const QString& faultList) {
    return QStringLiteral("测试故障IP列表\r\n") + faultList +
           QStringLiteral("\r\n\r\n为避免邮件发送过于频繁，已为您关闭邮件通知");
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
    m_timer.setPeriod(kPeriodMs);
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

void Monitoring::tick(const TickInput& in) {
    const qint64 startedAt = m_clock();
    if (in.mailChecked)
        m_mailPending = 1;
    m_timer.setPeriod(0);
    m_hostSweep();
    // Re-armed before the mail, so that the countdown runs while it is sent.
    if (m_monitoringActive == 1)
        m_timer.setPeriod(kPeriodMs);
    if (m_mailPending != 1 || m_mail.busy() || (m_window.boxOpen && m_window.boxOpen()))
        return;
    if (m_failedTries > 0 && startedAt < m_nextTryAt)
        return;
    sendMail(startedAt);
}

void Monitoring::sendMail(qint64 startedAt) {
    m_mailOnItsWay = true;
    m_mail.send(AlertBody(m_window.faultList()), [this, startedAt](const MailAttempt& attempt) {
        m_mailOnItsWay = false;
        if (attempt.sent) {
            m_mailPending = 0;
            m_window.switchMailOff();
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
