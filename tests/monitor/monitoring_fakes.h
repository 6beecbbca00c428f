#pragma once
// A timer on a hand-driven clock and a mail that ends when the test says so,
// for the monitoring tests.

#include "monitor/monitoring.h"

#include <QtGlobal>
#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

namespace monitoring_test {

struct Clock {
    qint64 now = 0;
};

// Follows the three period rules of platform::Timer. Time only moves when the
// test says so, or when a tick handler moves the clock (a sweep taking time).
class FakeTimer final : public platform::Timer {
public:
    explicit FakeTimer(Clock& clock) : m_clock(clock) {}

    void setPeriod(int ms) override {
        if (ms == m_period)
            return;
        m_period = ms;
        m_armed = ms > 0;
        if (m_armed)
            m_due = m_clock.now + ms;
    }
    int period() const override { return m_period; }

    // Delivers every tick that comes due up to `until`. A tick that came due
    // while an earlier one was still running is delivered as soon as it returns.
    void runUntil(qint64 until) {
        for (int guard = 0; m_armed && m_due <= until && guard < 100000; ++guard) {
            m_clock.now = std::max(m_clock.now, m_due);
            m_due += m_period;
            if (onTick)
                onTick();
        }
        m_clock.now = std::max(m_clock.now, until);
    }

private:
    Clock& m_clock;
    int m_period = 0;
    bool m_armed = false;
    qint64 m_due = 0;
};

// The mail facility as monitoring sees it. A mail ends at once with the next
// of `results` (sent when there are none left), or, with `hold`, stays on its
// way until the test calls end().
class FakeMail final : public monitor::MailSender {
public:
    explicit FakeMail(Clock& clock) : m_clock(clock) {}

    struct Sent {
        qint64 at;
        QString body;
    };
    std::vector<Sent> sent;
    std::deque<monitor::MailAttempt> results;
    bool hold = false;
    bool otherMail = false;          // the test mail is on its way
    std::function<void()> onFailure; // what the facility does on a failure besides reporting it

    bool busy() const override { return otherMail || bool(m_onItsWay); }
    void send(const QString& body, std::function<void(const monitor::MailAttempt&)> done) override {
        sent.push_back({m_clock.now, body});
        m_onItsWay = std::move(done);
        if (!hold)
            end(next());
    }
    // Ends the mail on its way with `attempt`.
    void end(const monitor::MailAttempt& attempt) {
        auto done = std::move(m_onItsWay);
        m_onItsWay = nullptr;
        if (!attempt.sent && onFailure)
            onFailure();
        done(attempt);
    }
    void end() { end(next()); }

private:
    monitor::MailAttempt next() {
        if (results.empty())
            return {true, {}};
        const monitor::MailAttempt a = results.front();
        results.pop_front();
        return a;
    }

    Clock& m_clock;
    std::function<void(const monitor::MailAttempt&)> m_onItsWay;
};

inline monitor::MailAttempt refused(const char* reason = "5.1.1 no such user here") {
    return {false, QString::fromUtf8(reason)};
}

} // namespace monitoring_test
