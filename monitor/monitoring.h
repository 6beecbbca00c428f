#pragma once
// Continuous monitoring: a sweep on every tick of 时钟1, and the one-shot mail.
//
// The mail runs beside the sweeps: a tick starts it after its sweep and
// returns; its result is applied when it ends. A tick that finds a mail on
// its way (this one or the test mail) skips its mail step, and so does one
// that finds a message box open: a server that stays unreachable never
// stacks a second box on the first.
//
// Errors: nothing here fails or throws. A mail that does not go out stays
// pending and is tried again on a later tick: on the next one first, then
// after waits that double from kPeriodMs up to kMaxRetryWaitMs, counted from
// the start of the tick that made the failed try (so a wait of n periods
// always lands on the n-th tick after it, or later), until a mail goes out.
// The sender reports its own failures; the last one's reason is kept for the
// caption.
//
// The window is the caller's: a tick is given what it holds (whether 选择框1
// is checked, whether a message box is open), the fault list is asked for
// when a mail goes, and the box is unchecked through Window::switchMailOff.
// Only the clock, 时钟1, is driven from here.

#include "platform/timer.h"

#include <QString>
#include <QtGlobal>
#include <functional>

namespace monitor {

// What became of one try of the monitoring mail.
struct MailAttempt {
    bool sent = false;
    QString reason; // why it did not go, for the operator; empty when it went
};

// The mail facility as monitoring sees it.
class MailSender {
public:
    virtual ~MailSender() = default;
    // A mail, the monitoring mail or another one, is on its way.
    virtual bool busy() const = 0;
    // Starts the mail and returns; `done` runs once, when it has ended, on
    // this thread (possibly within this call).
    virtual void send(const QString& body, std::function<void(const MailAttempt&)> done) = 0;
};

class Monitoring {
public:
    using Sweep = std::function<void()>;
    using Clock = std::function<qint64()>; // monotonic milliseconds

    static constexpr int kPeriodMs = 3000;
    static constexpr int kMaxRetryWaitMs = 10 * 60 * 1000;

    // What monitoring asks of the window.
    struct Window {
        std::function<QString()> faultList;  // the text of 编辑框6, when a mail goes
        std::function<void()> switchMailOff; // unchecks 选择框1, once a mail went out
        std::function<bool()> boxOpen;       // a message box is open, or waits to open (asked after the sweep)
    };
    // What a tick is given, as the window holds it when the tick comes.
    struct TickInput {
        bool mailChecked = false; // 选择框1
    };

    // clock: the schedule's time; the system's steady clock when empty.
    Monitoring(platform::Timer& timer, Window window, Sweep hostSweep, MailSender& mail, Clock clock = {});

    void start();                   // 按钮3 "循环监控"
    void stop();                    // 按钮5 "停止监控"
    void tick(const TickInput& in); // 时钟1
    // The operator has checked 选择框1: a pending mail's retries start afresh
    // (the next tick tries it). Unchecking it cancels nothing.
    void mailSwitchedOn();

    int monitoringActive() const { return m_monitoringActive; }
    int mailPending() const { return m_mailPending; }
    bool mailOnItsWay() const { return m_mailOnItsWay; }
    // Failed tries since the mail last went out or the box was checked again.
    int failedTries() const { return m_failedTries; }
    const QString& lastFailure() const { return m_lastFailure; }
    // When the pending mail may be tried again, on the schedule's clock; a tick
    // from then on tries it. Meaningful while failedTries() > 0.
    qint64 nextTryAt() const { return m_nextTryAt; }

    // The mail for the fault list as it stands.
    static QString AlertBody(const QString& faultList);
    // The wait before the next try after `failures` failed tries in a row.
    static qint64 retryWaitMs(int failures);

private:
    void sendMail(qint64 tickStartedAt);

    platform::Timer& m_timer;
    Window m_window;
    Sweep m_hostSweep;
    MailSender& m_mail;
    Clock m_clock;
    int m_monitoringActive = 0;
    int m_mailPending = 0;
    bool m_mailOnItsWay = false;
    int m_failedTries = 0;
    qint64 m_nextTryAt = 0;
    QString m_lastFailure;
};

} // namespace monitor
