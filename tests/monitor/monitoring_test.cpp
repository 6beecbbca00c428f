// The monitoring state table, the one-shot mail beside the sweeps, and the
// pace of its retries, on a hand-driven clock.

#include "monitor/host_sweep.h"
#include "monitor/monitoring.h"
#include "platform/controls.h"
#include "platform/echo_service.h"
#include "tests/monitor/monitoring_fakes.h"

#include <gtest/gtest.h>

#include <string>

using monitoring_test::Clock;
using monitoring_test::FakeMail;
using monitoring_test::FakeTimer;
using monitoring_test::refused;

namespace {

QString body(const QString& faultList) {
    return QStringLiteral("测试故障IP列表\r\n") + faultList +
           QStringLiteral("\r\n\r\n为避免邮件发送过于频繁，已为您关闭邮件通知");
}

QString body(const char8_t* faultList) {
    return body(QString::fromUtf8(faultList));
}

QString list(const char* text) {
    return QString::fromUtf8(text);
}

// The timer, what the window holds for monitoring (选择框1, whether a box is
// open, the fault list), the monitoring, a sweep that records when it ran and
// a mail facility that records what it was asked to send. A sweep takes 400 ms
// and rewrites the fault list as the real one does; a mail ends at once and
// goes out, unless the test says otherwise. Ticks so come every 3400 ms, and a
// tick's mail starts 400 ms after it.
struct Rig {
    Clock clock;
    FakeTimer timer{clock};
    FakeMail mail{clock};
    bool mailChecked = false;
    bool boxOpen = false;
    QStringList boxes; // shown by the mail facility
    QString faultList;
    qint64 sweepMs = 400;
    std::function<QString(int sweepNo)> faults = [](int) { return QString(); };

    struct Sweep {
        qint64 at;
        int period;
    };
    std::vector<Sweep> sweeps;

    monitor::Monitoring mon{timer,
                            {[this] { return faultList; }, [this] { mailChecked = false; }, [this] { return boxOpen; }},
                            [this] { sweep(); },
                            mail,
                            [this] { return clock.now; }};

    Rig() {
        timer.onTick = [this] { mon.tick({mailChecked}); };
    }

    void sweep() {
        sweeps.push_back({clock.now, timer.period()});
        faultList = faults(int(sweeps.size()));
        clock.now += sweepMs;
    }

    void at(qint64 t) { timer.runUntil(t); }

    std::string state() const {
        const int p = timer.period(), a = mon.monitoringActive();
        if (p == 0 && a == 0)
            return "Idle";
        if (p == 3000 && a == 1)
            return "Armed";
        if (p == 3000 && a == 0)
            return "Draining";
        return "period " + std::to_string(p) + ", active " + std::to_string(a);
    }
    std::vector<qint64> sweepTimes() const {
        std::vector<qint64> t;
        for (const auto& s : sweeps)
            t.push_back(s.at);
        return t;
    }
    std::vector<qint64> mailTimes() const {
        std::vector<qint64> t;
        for (const auto& m : mail.sent)
            t.push_back(m.at);
        return t;
    }
};

struct Step {
    qint64 at;
    char button; // '3' start, '5' stop
};

struct TransitionCase {
    const char* name;
    std::vector<Step> steps;
    const char* stateAfterSteps;
    std::vector<qint64> sweepsBy10s;
    const char* stateAt10s;
};

TEST(MonitoringStateTable, Transitions) {
    const TransitionCase cases[] = {
        {"idle, 按钮5: stays idle", {{0, '5'}}, "Idle", {}, "Idle"},
        {"idle, 按钮3: armed, first tick a full period later, the next a period after each re-arm",
         {{0, '3'}},
         "Armed",
         {3000, 6400, 9800},
         "Armed"},
        {"armed, 按钮3 before and between ticks: the countdown goes on",
         {{0, '3'}, {2500, '3'}, {5000, '3'}},
         "Armed",
         {3000, 6400, 9800},
         "Armed"},
        {"armed, 按钮5: draining, one more full tick, then idle", {{0, '3'}, {1000, '5'}}, "Draining", {3000}, "Idle"},
        {"armed, 按钮5 after some ticks", {{0, '3'}, {4000, '5'}}, "Draining", {3000, 6400}, "Idle"},
        {"draining, 按钮3 before the tick: armed without a gap",
         {{0, '3'}, {1000, '5'}, {2000, '3'}},
         "Armed",
         {3000, 6400, 9800},
         "Armed"},
        {"draining, 按钮5: stays draining", {{0, '3'}, {1000, '5'}, {2000, '5'}}, "Draining", {3000}, "Idle"},
        {"idle again, 按钮3: a fresh countdown", {{0, '3'}, {1000, '5'}, {5000, '3'}}, "Armed", {3000, 8000}, "Armed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        for (const Step& s : c.steps) {
            r.at(s.at);
            s.button == '3' ? r.mon.start() : r.mon.stop();
        }
        EXPECT_EQ(r.state(), c.stateAfterSteps);
        r.at(10000);
        EXPECT_EQ(r.sweepTimes(), c.sweepsBy10s);
        EXPECT_EQ(r.state(), c.stateAt10s);
        for (const auto& s : r.sweeps)
            EXPECT_EQ(s.period, 0) << "the timer runs during the sweep at " << s.at;
        EXPECT_TRUE(r.mail.sent.empty());
    }
}

TEST(MonitoringMail, OneMailWithTheFaultListAsTheSweepLeftItThenTheBoxIsUnchecked) {
    struct {
        const char* name;
        const char* faults;
        const char8_t* faultText;
    } cases[] = {
        {"faults", "127.0.0.2\r\n127.0.0.4", u8"127.0.0.2\r\n127.0.0.4"},
        {"no faults: the two fixed pieces alone", "", u8""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.faultList = list("left from an earlier check");
        r.faults = [&](int) { return list(c.faults); };
        r.mailChecked = true;
        r.mon.start();
        r.at(3000);
        EXPECT_EQ(r.mon.mailPending(), 0);
        ASSERT_EQ(r.mail.sent.size(), 1u);
        EXPECT_EQ(r.mail.sent[0].at, 3400);
        EXPECT_EQ(r.mail.sent[0].body, body(c.faultText));
        EXPECT_FALSE(r.mailChecked);
        r.at(20000);
        EXPECT_EQ(r.mail.sent.size(), 1u) << "no mail until the box is checked again";
        EXPECT_EQ(r.sweeps.size(), 6u);
        EXPECT_EQ(r.state(), "Armed");
    }
}

// A server that takes its time over the message: ticks keep their rhythm, the
// list stays current, no tick starts a second mail, and the result counts once,
// when the mail ends.
TEST(MonitoringMail, AMailOnItsWayHoldsNoTickAndGoesOutOnce) {
    Rig r;
    r.mail.hold = true;
    r.faults = [](int n) { return list("127.0.0.") + QString::number(n); };
    r.mailChecked = true;
    r.mon.start();
    r.at(3000);
    ASSERT_EQ(r.mail.sent.size(), 1u);
    EXPECT_TRUE(r.mon.mailOnItsWay());

    r.at(12000);
    EXPECT_EQ(r.sweepTimes(), (std::vector<qint64>{3000, 6400, 9800})) << "3000 ms after the end of each sweep";
    EXPECT_EQ(r.faultList, list("127.0.0.3")) << "every sweep updates the fault list";
    EXPECT_EQ(r.mail.sent.size(), 1u) << "ticks that find the mail on its way skip their mail step";
    EXPECT_EQ(r.mon.mailPending(), 1);
    EXPECT_TRUE(r.mailChecked);

    r.mail.end({true, {}});
    EXPECT_FALSE(r.mon.mailOnItsWay());
    EXPECT_EQ(r.mon.mailPending(), 0) << "applied when the mail ends, not at a tick";
    EXPECT_FALSE(r.mailChecked);
    EXPECT_EQ(r.mail.sent[0].body, body(u8"127.0.0.1")) << "the list as it stood when the mail started";
    r.at(30000);
    EXPECT_EQ(r.mail.sent.size(), 1u);
    EXPECT_EQ(r.state(), "Armed");
}

// The test mail on its way: one mail at a time, so the tick's mail waits for the next tick.
TEST(MonitoringMail, ATickFindingTheTestMailOnItsWaySkipsItsMailStep) {
    Rig r;
    r.mail.otherMail = true;
    r.mailChecked = true;
    r.mon.start();
    r.at(3000);
    EXPECT_TRUE(r.mail.sent.empty());
    EXPECT_EQ(r.mon.mailPending(), 1);
    r.mail.otherMail = false;
    r.at(6400);
    EXPECT_EQ(r.mailTimes(), (std::vector<qint64>{6800}));
    EXPECT_EQ(r.mon.mailPending(), 0);
}

TEST(MonitoringMail, RetryWaitsDoubleFromOnePeriodUpToTenMinutes) {
    const struct {
        int failures;
        qint64 waitMs;
    } rows[] = {{0, 0},      {1, 3000},   {2, 6000},    {3, 12000},   {4, 24000},
                {8, 384000}, {9, 600000}, {10, 600000}, {64, 600000}, {1000, 600000}};
    for (const auto& row : rows)
        EXPECT_EQ(monitor::Monitoring::retryWaitMs(row.failures), row.waitMs) << row.failures << " failures";
}

// A server that refuses the mail after every login: it sees the next tick's
// try first, then tries at waits that double, up to ten minutes, until one
// goes out; each try carries the list as it stands; nothing shows a box.
TEST(MonitoringMail, ARefusedMailIsTriedAtGrowingIntervalsUntilItGoesOut) {
    Rig r;
    for (int i = 0; i < 14; ++i)
        r.mail.results.push_back(refused());
    r.faults = [](int n) { return list("127.0.0.") + QString::number(n % 250); };
    r.mailChecked = true;
    r.mon.start();
    r.at(3 * 3600 * 1000);

    const std::vector<qint64> t = r.mailTimes();
    ASSERT_EQ(t.size(), 15u) << "fourteen refusals, then the mail that went";
    // Ticks every 3400 ms, a mail 400 ms after its tick: the waits from each
    // try's tick (3 s, 6 s, 12 s) land on the next tick, the second, the fourth.
    EXPECT_EQ(std::vector<qint64>(t.begin(), t.begin() + 4), (std::vector<qint64>{3400, 6800, 13600, 27200}));
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        const qint64 wait = monitor::Monitoring::retryWaitMs(int(i) + 1);
        EXPECT_GE(t[i + 1] - t[i], wait) << "try " << i + 2;
        EXPECT_LT(t[i + 1] - t[i], wait + 3400) << "try " << i + 2 << ": on the first tick once the wait is over";
    }
    EXPECT_GE(t[14] - t[13], 600000) << "the cap";
    for (size_t i = 0; i < t.size(); ++i) {
        const int sweepNo = int((t[i] - 3400) / 3400) + 1;
        EXPECT_EQ(r.mail.sent[i].body, body(list("127.0.0.") + QString::number(sweepNo % 250))) << "try " << i + 1;
    }
    EXPECT_EQ(r.mon.mailPending(), 0);
    EXPECT_FALSE(r.mailChecked);
    EXPECT_EQ(r.mon.failedTries(), 0);
    EXPECT_TRUE(r.mon.lastFailure().isEmpty());
    EXPECT_TRUE(r.boxes.isEmpty());
}

TEST(MonitoringMail, TheLastFailureAndTheNextTryAreKeptForTheCaption) {
    Rig r;
    r.mail.hold = true;
    r.mailChecked = true;
    r.mon.start();
    r.at(3000); // the mail starts at 3400
    r.at(5000);
    r.mail.end(refused("5.7.1 relay denied"));
    EXPECT_EQ(r.mon.failedTries(), 1);
    EXPECT_EQ(r.mon.lastFailure(), list("5.7.1 relay denied"));
    EXPECT_EQ(r.mon.nextTryAt(), 6000) << "one period after the tick that tried it began";
    r.at(6400); // the retry starts at 6800
    r.at(7000);
    r.mail.end(refused("4.7.0 try later"));
    EXPECT_EQ(r.mon.failedTries(), 2);
    EXPECT_EQ(r.mon.lastFailure(), list("4.7.0 try later"));
    EXPECT_EQ(r.mon.nextTryAt(), 6400 + 6000);
}

// A mail that ends after the next tick has come and gone: that tick skipped its
// mail step, so the first tick after the failure tries again.
TEST(MonitoringMail, AFailureThatEndsLateIsRetriedOnTheFirstTickAfterIt) {
    Rig r;
    r.mail.hold = true;
    r.mailChecked = true;
    r.mon.start();
    r.at(8000); // the mail started at 3400; the tick at 6400 skipped its mail step
    r.mail.hold = false;
    r.mail.results = {refused()};
    r.mail.end(refused());
    r.at(9800);
    EXPECT_EQ(r.mailTimes(), (std::vector<qint64>{3400, 10200}));
    EXPECT_EQ(r.mon.mailPending(), 1) << "that try was refused as well";
    EXPECT_EQ(r.mon.nextTryAt(), 9800 + 6000);
}

// Checking 选择框1 again starts the schedule afresh; unchecking it cancels nothing.
TEST(MonitoringMail, CheckingTheBoxAgainStartsTheRetriesAfreshUncheckingCancelsNothing) {
    Rig r;
    for (int i = 0; i < 6; ++i)
        r.mail.results.push_back(refused());
    r.mailChecked = true;
    r.mon.start();
    r.at(100000);
    // Tries by the ticks at 3000, 6400, 13200, 26800, 54000: the next wait is 48 s.
    ASSERT_EQ(r.mail.sent.size(), 5u);
    ASSERT_EQ(r.mon.nextTryAt(), 54000 + 48000);

    r.mailChecked = false; // by hand: the mail stays pending, on its schedule
    r.at(101600);          // a tick before the wait is over
    EXPECT_EQ(r.mail.sent.size(), 5u);
    r.at(105000);
    ASSERT_EQ(r.mail.sent.size(), 6u);
    EXPECT_EQ(r.mail.sent.back().at, 105400);
    EXPECT_EQ(r.mon.mailPending(), 1);
    ASSERT_EQ(r.mon.nextTryAt(), 105000 + 96000);

    r.mailChecked = true;
    r.mon.mailSwitchedOn();
    EXPECT_EQ(r.mon.failedTries(), 0);
    r.at(108400);
    ASSERT_EQ(r.mail.sent.size(), 7u) << "the next tick tries it";
    EXPECT_EQ(r.mail.sent.back().at, 108800);
    EXPECT_EQ(r.mon.mailPending(), 0);
    EXPECT_FALSE(r.mailChecked);
}

TEST(MonitoringMail, WhileTheFailureBoxIsOpenTicksSweepOnScheduleAndTheMailWaitsForTheBoxToClose) {
    Rig r;
    r.mail.onFailure = [&r] {
        r.boxes.append(QStringLiteral("连接发信服务器失败"));
        r.boxOpen = true; // until the operator dismisses it
    };
    r.mail.results = {refused()};
    r.faults = [](int n) { return list("127.0.0.") + QString::number(n); };
    r.mailChecked = true;
    r.mon.start();
    r.at(3000);
    ASSERT_TRUE(r.boxOpen);
    r.at(12000);
    EXPECT_EQ(r.sweepTimes(), (std::vector<qint64>{3000, 6400, 9800})) << "the open box holds no tick back";
    EXPECT_EQ(r.faultList, list("127.0.0.3")) << "every sweep updates the fault list";
    EXPECT_EQ(r.mail.sent.size(), 1u) << "no mail while the box is open";
    EXPECT_EQ(r.boxes.size(), 1) << "so never a second box";
    EXPECT_EQ(r.mon.mailPending(), 1);
    EXPECT_TRUE(r.mailChecked);
    EXPECT_EQ(r.state(), "Armed");

    r.boxOpen = false; // the operator dismisses it
    r.at(13200);
    ASSERT_EQ(r.mail.sent.size(), 2u) << "the next tick tries the pending mail again";
    EXPECT_EQ(r.mail.sent[1].at, 13600);
    EXPECT_EQ(r.mail.sent[1].body, body(u8"127.0.0.4"));
    EXPECT_EQ(r.mon.mailPending(), 0);
    EXPECT_FALSE(r.mailChecked);
    EXPECT_EQ(r.boxes.size(), 1);
}

TEST(MonitoringMail, APendingMailSurvivesStopAndGoesOutAfterTheNextStart) {
    Rig r;
    r.mail.results = {refused()};
    r.mailChecked = true;
    r.mon.start();
    r.at(1000);
    r.mon.stop();
    r.at(3000);
    ASSERT_EQ(r.mail.sent.size(), 1u);
    EXPECT_EQ(r.state(), "Idle") << "the draining tick does not re-arm";
    EXPECT_EQ(r.mon.mailPending(), 1);
    EXPECT_TRUE(r.mailChecked);
    r.at(30000);
    EXPECT_EQ(r.mail.sent.size(), 1u);
    EXPECT_EQ(r.sweeps.size(), 1u);
    r.mon.start();
    r.at(33000);
    ASSERT_EQ(r.mail.sent.size(), 2u);
    EXPECT_EQ(r.mail.sent[1].at, 33400);
    EXPECT_EQ(r.mon.mailPending(), 0);
    EXPECT_FALSE(r.mailChecked);
}

// A mail that ends after the draining tick is applied all the same.
TEST(MonitoringMail, AMailOnItsWayWhenMonitoringStopsStillCounts) {
    Rig r;
    r.mail.hold = true;
    r.mailChecked = true;
    r.mon.start();
    r.at(1000);
    r.mon.stop();
    r.at(20000);
    EXPECT_EQ(r.state(), "Idle");
    ASSERT_TRUE(r.mon.mailOnItsWay());
    r.mail.end({true, {}});
    EXPECT_EQ(r.mon.mailPending(), 0);
    EXPECT_FALSE(r.mailChecked);
}

TEST(MonitoringMail, CheckingTheBoxTakesEffectAtTheNextTickOnly) {
    Rig r;
    r.mailChecked = true; // while stopped
    r.at(10000);
    EXPECT_EQ(r.mon.mailPending(), 0);
    EXPECT_TRUE(r.mail.sent.empty());
    r.mon.start();
    r.at(13000);
    ASSERT_EQ(r.mail.sent.size(), 1u);
    EXPECT_EQ(r.mail.sent[0].at, 13400);

    r.mailChecked = true; // while armed, between ticks
    EXPECT_EQ(r.mon.mailPending(), 0);
    r.at(16399);
    EXPECT_EQ(r.mail.sent.size(), 1u);
    r.at(16400);
    ASSERT_EQ(r.mail.sent.size(), 2u);
    EXPECT_EQ(r.mail.sent[1].at, 16800);
}

// With the real sweep over an empty list, which sends nothing. The fault
// list is kept as the window would show it; monitoring reads it from there.
TEST(MonitoringMail, ASingleCheckBetweenTicksTouchesNeitherTheFlagsNorTheTimer) {
    Clock clock;
    FakeTimer timer{clock};
    FakeMail mail{clock};
    monitor::Sweeper sweeper(platform::echo::makeSystemEchoChecker());
    const QString addressList;
    // The window: 编辑框6's text and colour, 选择框1.
    struct {
        QString faults;
        quint32 colour = 0;
        bool mailChecked = false;
    } w;
    // What the window makes of a sweep: the fault list, or the single check's all-clear.
    const auto show = [&](const monitor::Sweeper::Outcome& outcome) {
        if (outcome.allClear) {
            w.colour = platform::kGreen;
            w.faults = QStringLiteral("所有主机正常");
        } else {
            w.faults = sweeper.faultListText();
        }
    };
    monitor::Monitoring mon(
        timer, {[&] { return w.faults; }, [&] { w.mailChecked = false; }, [] { return false; }},
        [&] { show(sweeper.HostSweep(addressList)); }, mail, [&] { return clock.now; });
    timer.onTick = [&] { mon.tick({w.mailChecked}); };

    mon.start();
    timer.runUntil(1000);
    w.mailChecked = true;
    timer.runUntil(1500);
    show(sweeper.singleCheck(addressList));
    EXPECT_EQ(w.faults, QStringLiteral("所有主机正常"));
    EXPECT_EQ(w.colour, platform::kGreen);
    EXPECT_EQ(mon.mailPending(), 0);
    EXPECT_EQ(mon.monitoringActive(), 1);
    EXPECT_EQ(timer.period(), 3000);
    EXPECT_TRUE(mail.sent.empty());

    timer.runUntil(2999);
    EXPECT_TRUE(mail.sent.empty()) << "the single check must not postpone or bring forward the tick";
    timer.runUntil(3000);
    ASSERT_EQ(mail.sent.size(), 1u);
    EXPECT_EQ(mail.sent[0].body, body(u8""));
    EXPECT_EQ(w.faults, QString()) << "a tick has no all-clear step";
    EXPECT_EQ(w.colour, platform::kGreen) << "and leaves the colour as it was";
}

} // namespace
