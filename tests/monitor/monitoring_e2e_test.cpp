// Monitoring with mail, end to end: the real window offscreen, the real
// sweep, answering and silent loopback hosts, and a real SMTP server on
// 127.0.0.1:25. The ticks are delivered by hand on a clock of the test's own
// (HandTicks), except in the test that shows the real timer's rhythm while a
// mail waits. Runs only inside the network namespace that ctest makes for it
// (tests/support/in_netns.sh).

#include "app/application.h"
#include "tests/support/message_boxes.h"
#include "tests/support/nft.h"
#include "tests/support/run_program.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

const QString kAccount = QStringLiteral("watcher@example.test");
const QString kPassword = QStringLiteral("s3cret");
const QString kRecipient = QStringLiteral("ops@example.test");

// Echo requests to these addresses are dropped on the way in, so they never answer.
bool silence(const QStringList& addresses) {
    return nft(QStringLiteral("table ip hw_monitoring_e2e { chain input { type filter hook input priority 0; "
                              "icmp type echo-request ip daddr { %1 } drop; }; }\n")
                   .arg(addresses.join(QStringLiteral(", "))));
}

// Counts the echo requests that arrive, in the namespace's own firewall.
class EchoCounter {
public:
    EchoCounter() {
        m_ok = nft(QStringLiteral("table ip hw_echo_count {\n counter requests { }\n chain input { type filter hook "
                                  "input priority 0; icmp type echo-request counter name \"requests\"; }\n}\n"));
    }
    ~EchoCounter() { nft(QStringLiteral("delete table ip hw_echo_count\n")); }
    bool ok() const { return m_ok; }
    // -1 when it cannot be read.
    qint64 requests() const {
        const ProgramRun list = runProgram({"nft", "-j", "list", "counter", "ip", "hw_echo_count", "requests"});
        if (list.exitCode != 0)
            return -1;
        for (const QJsonValue item : QJsonDocument::fromJson(list.output)[u"nftables"].toArray())
            if (item[u"counter"].isObject())
                return item[u"counter"][u"packets"].toInteger(-1);
        return -1;
    }

private:
    bool m_ok = false;
};

// The mail tests' aiosmtpd sink on 127.0.0.1:25. Each start gets a fresh
// directory, since the sink numbers its messages from 0 on every run.
class SmtpSink {
public:
    ~SmtpSink() { stop(); }

    bool start(const QStringList& options = {}) {
        const QString dir = m_root.path() + QStringLiteral("/run%1").arg(m_runs.size());
        if (!QDir().mkpath(dir))
            return false;
        m_runs.append(dir);
        const QString script = qEnvironmentVariable("HW_SOURCE_DIR") + QStringLiteral("/tests/mail/smtp_sink.py");
        if (!m_process.start(QStringLiteral("/usr/bin/python3"),
                             QStringList{script, dir, QStringLiteral("25"), kAccount, kPassword} + options))
            return false;
        // Waits without running the event loop, so that no tick runs meanwhile.
        for (int i = 0; i < 300 && m_process.running(); ++i) {
            if (QFile::exists(dir + QStringLiteral("/ready")))
                return true;
            m_process.running(50);
        }
        return false;
    }
    void stop() { m_process.stop(); }

    // When each refused recipient was refused, in seconds on the server's monotonic clock.
    std::vector<double> refusals() const {
        std::vector<double> at;
        for (const QString& dir : m_runs) {
            QFile f(dir + QStringLiteral("/refused.log"));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    at.push_back(line.toDouble());
        }
        return at;
    }

    std::vector<QJsonObject> mails() const {
        std::vector<QJsonObject> all;
        for (const QString& dir : m_runs)
            for (int n = 0;; ++n) {
                QFile f(dir + QStringLiteral("/msg-%1.json").arg(n));
                if (!f.open(QIODevice::ReadOnly))
                    break;
                all.push_back(QJsonDocument::fromJson(f.readAll()).object());
            }
        return all;
    }

private:
    QTemporaryDir m_root;
    QStringList m_runs;
    ChildProcess m_process;
};

// Dismisses every message box soon after it opens, and notes its text.
class BoxDismisser {
public:
    BoxDismisser() {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) {
                    texts.push_back(b->text());
                    b->button(QMessageBox::Ok)->click();
                }
        });
        m_poll.start(100);
    }
    std::vector<QString> texts;

private:
    QTimer m_poll;
};

// What every tick did: when it came, and whether it started a mail.
class TickLog {
public:
    explicit TickLog(app::Application& program) : m_program(program) {
        m_clock.start();
        auto tick = program.window().时钟1.onTick;
        program.window().时钟1.onTick = [this, tick] {
            const bool before = m_program.mailOnItsWay();
            const qint64 at = m_clock.elapsed();
            tick();
            ticks.push_back({at, !before && m_program.mailOnItsWay()});
        };
    }
    struct Tick {
        qint64 atMs;
        bool startedMail;
    };
    std::vector<Tick> ticks;
    // The ticks, counted from 0, that started a mail.
    std::vector<size_t> mailTicks() const {
        std::vector<size_t> out;
        for (size_t i = 0; i < ticks.size(); ++i)
            if (ticks[i].startedMail)
                out.push_back(i);
        return out;
    }

private:
    app::Application& m_program;
    QElapsedTimer m_clock;
};

// Takes the ticks from 时钟1: the ones its real timer delivers do nothing,
// and the test delivers each by hand, moving the mail's retry clock (`now`)
// on by the period first, as the real timer would.
class HandTicks {
public:
    HandTicks(app::MainWindow& w, qint64& now) : m_tick(std::move(w.时钟1.onTick)), m_now(now) {
        w.时钟1.onTick = [] {};
    }
    void tick() {
        m_now += 3000;
        m_tick();
    }

private:
    std::function<void()> m_tick;
    qint64& m_now;
};

void fillMail(app::MainWindow& w, const QString& recipient = kRecipient) {
    w.编辑框2->setText(QStringLiteral("127.0.0.1"));
    w.编辑框3->setText(kAccount);
    w.编辑框4->setText(kPassword);
    w.编辑框5->setText(recipient);
}

class MonitoringEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("HW_NETNS_NAME"))
            GTEST_SKIP() << "sends echo requests and mail on loopback: runs only in its own namespace, through ctest";
        ASSERT_TRUE(programDir.isValid());
    }
    void TearDown() override {
        if (!qEnvironmentVariableIsEmpty("HW_NETNS_NAME"))
            nft(QStringLiteral("flush ruleset\n"));
    }
    // The retries' clock of HandTicks.
    app::Seams handClock() {
        app::Seams seams;
        seams.monotonicMs = [this] { return now; };
        return seams;
    }
    QTemporaryDir programDir;
    qint64 now = 0;
};

TEST_F(MonitoringEndToEnd, OneMailForTheSilentHostsAndAPendingMailThatWaitsForTheServer) {
    ASSERT_TRUE(silence({QStringLiteral("127.0.0.7"), QStringLiteral("127.0.0.3")}));
    SmtpSink server;
    ASSERT_TRUE(server.start()) << "python3-aiosmtpd is needed";

    app::Application program(programDir.path(), handClock());
    app::MainWindow& w = program.window();
    w.show();
    w.编辑框1->setPlainText(QStringLiteral("127.0.0.1\n127.0.0.7\n127.0.0.2\n127.0.0.3"));
    fillMail(w);
    TickLog log(program);
    HandTicks ticks(w, now);
    BoxDismisser boxes;
    const auto mailEnded = [&] { return waitFor([&] { return !program.mailOnItsWay(); }, 15000); };
    const auto mailCount = [&] { return server.mails().size(); };
    const QString expectedBody =
        QStringLiteral("测试故障IP列表\r\n127.0.0.7\r\n127.0.0.3\r\n\r\n为避免邮件发送过于频繁，已为您关闭邮件通知");

    w.选择框1->setChecked(true);
    w.按钮3->click();
    ticks.tick();
    ASSERT_TRUE(mailEnded());
    ASSERT_EQ(mailCount(), 1u);
    const QJsonObject first = server.mails()[0];
    EXPECT_EQ(first[u"body"].toString(), expectedBody);
    EXPECT_EQ(first[u"mail_from"].toString(), kAccount);
    EXPECT_EQ(first[u"rcpt_tos"].toArray(), QJsonArray{kRecipient});
    EXPECT_EQ(first[u"logins"].toArray().size(), 1);
    EXPECT_EQ(w.编辑框6->toPlainText(), QStringLiteral("127.0.0.7\n127.0.0.3"));
    EXPECT_FALSE(w.选择框1->isChecked());
    EXPECT_EQ(program.monitoring().mailPending(), 0);

    ticks.tick();
    ASSERT_TRUE(mailEnded());
    ticks.tick();
    ASSERT_TRUE(mailEnded());
    ASSERT_EQ(log.ticks.size(), 3u);
    EXPECT_EQ(mailCount(), 1u) << "no second mail until the box is checked again";
    EXPECT_EQ(log.mailTicks(), std::vector<size_t>{0});
    EXPECT_TRUE(boxes.texts.empty());

    server.stop();
    w.选择框1->setChecked(true);
    ticks.tick();
    ASSERT_TRUE(waitFor([&] { return !boxes.texts.empty(); }, 10000));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("连接发信服务器失败\n服务器拒绝连接（端口未开放）"));
    EXPECT_EQ(program.monitoring().mailPending(), 1);
    EXPECT_TRUE(w.选择框1->isChecked());
    EXPECT_EQ(mailCount(), 1u);
    const size_t failedAt = log.mailTicks().back();

    ASSERT_TRUE(waitFor([&] { return !program.mailOnItsWay() && openMessageBoxes().isEmpty(); }, 10000));
    ASSERT_TRUE(server.start());
    ticks.tick();
    ASSERT_TRUE(waitFor([&] { return mailCount() == 2u && !program.mailOnItsWay(); }, 10000));
    EXPECT_EQ(log.mailTicks().back(), failedAt + 1) << "sent on the first tick after the failure";
    EXPECT_EQ(server.mails()[1][u"body"].toString(), expectedBody);
    EXPECT_FALSE(w.选择框1->isChecked());
    EXPECT_EQ(program.monitoring().mailPending(), 0);
    EXPECT_EQ(boxes.texts.size(), 1u);

    w.按钮5->click();
    ticks.tick(); // the last tick after stop
    EXPECT_EQ(w.时钟1.period(), 0);
    EXPECT_EQ(program.monitoring().monitoringActive(), 0);
}

// On the real timer. A server that takes four seconds over each message (a
// content scan): it gets exactly one mail, and while the mail waits for its
// reply the ticks keep their rhythm, each the period after the check before:
// every sweep's echo requests arrive, and the caption says so.
TEST_F(MonitoringEndToEnd, AServerThatTakesFourSecondsGetsOneMailWhileTheSweepsGoOn) {
    EchoCounter echoes;
    ASSERT_TRUE(echoes.ok()) << "nft could not install the counter";
    SmtpSink server;
    ASSERT_TRUE(server.start({QStringLiteral("--data-delay"), QStringLiteral("4")}));

    app::Application program(programDir.path());
    app::MainWindow& w = program.window();
    w.show();
    w.编辑框1->setPlainText(QStringLiteral("127.0.0.1\n127.0.0.2"));
    fillMail(w);
    TickLog log(program);
    BoxDismisser boxes;

    w.选择框1->setChecked(true);
    w.按钮3->click();
    ASSERT_TRUE(waitFor([&] { return program.mailOnItsWay(); }, 10000));
    QElapsedTimer mailTook;
    mailTook.start();
    const size_t ticksBefore = log.ticks.size();
    const qint64 echoesBefore = echoes.requests();
    EXPECT_TRUE(w.windowTitle().endsWith(QStringLiteral(" · 邮件发送中"))) << w.windowTitle().toStdString();
    ASSERT_TRUE(waitFor([&] { return !program.mailOnItsWay(); }, 20000));
    const qint64 mailMs = mailTook.elapsed();
    const size_t ticksDuring = log.ticks.size() - ticksBefore;
    const qint64 echoesDuring = echoes.requests() - echoesBefore;

    EXPECT_GE(mailMs, 3500) << "the server's four seconds";
    ASSERT_GE(ticksDuring, 1u) << "no tick swept while the mail waited";
    EXPECT_EQ(echoesDuring, qint64(2 * ticksDuring)) << "each of those sweeps sent its two echo requests";
    EXPECT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(program.monitoring().mailPending(), 0);
    EXPECT_FALSE(w.选择框1->isChecked());
    EXPECT_TRUE(boxes.texts.empty());

    const size_t ended = log.ticks.size();
    ASSERT_TRUE(waitFor([&] { return log.ticks.size() >= ended + 2; }, 10000));
    EXPECT_EQ(server.mails().size(), 1u) << "never a second copy";
    EXPECT_EQ(log.mailTicks(), std::vector<size_t>{0});
    for (size_t i = 1; i < log.ticks.size(); ++i) {
        EXPECT_GE(log.ticks[i].atMs - log.ticks[i - 1].atMs, 2990) << "tick " << i << " came before its period";
        std::printf("tick %zu at %lld ms, %lld ms after the one before\n", i, static_cast<long long>(log.ticks[i].atMs),
                    static_cast<long long>(log.ticks[i].atMs - log.ticks[i - 1].atMs));
    }
    std::printf("the mail took %lld ms; %zu ticks swept meanwhile, %lld echo requests arrived\n",
                static_cast<long long>(mailMs), ticksDuring, static_cast<long long>(echoesDuring));
    w.按钮5->click();
}

// A server that refuses the recipient after every login sees the tries at
// growing intervals: on the next tick after the first, then after a tick
// left out. The caption tells why the mail did not go and when it goes next.
TEST_F(MonitoringEndToEnd, ARefusingServerSeesTriesAtGrowingIntervals) {
    SmtpSink server;
    ASSERT_TRUE(server.start());

    app::Application program(programDir.path(), handClock());
    app::MainWindow& w = program.window();
    w.show();
    w.编辑框1->setPlainText(QStringLiteral("127.0.0.1"));
    fillMail(w, QStringLiteral("refused@example.test"));
    TickLog log(program);
    HandTicks ticks(w, now);
    BoxDismisser boxes;

    w.选择框1->setChecked(true);
    w.按钮3->click();
    for (int i = 0; i < 4; ++i) {
        ticks.tick();
        ASSERT_TRUE(waitFor([&] { return !program.mailOnItsWay(); }, 10000));
    }
    const std::vector<size_t> tries = log.mailTicks();
    ASSERT_EQ(tries.size(), 3u);
    EXPECT_EQ(tries, (std::vector<size_t>{0, 1, 3})) << "the next tick, then one tick left out";
    EXPECT_EQ(server.refusals().size(), 3u);
    EXPECT_TRUE(server.mails().empty());
    EXPECT_TRUE(boxes.texts.empty()) << "a refused monitoring mail shows no box";
    EXPECT_EQ(program.monitoring().mailPending(), 1);
    EXPECT_TRUE(w.选择框1->isChecked());
    const QRegularExpression caption(
        QStringLiteral("· 邮件未发出：5\\.1\\.1 no such user here · \\d\\d:\\d\\d:\\d\\d 重试$"));
    EXPECT_TRUE(caption.match(w.windowTitle()).hasMatch()) << w.windowTitle().toStdString();
    w.按钮5->click();
}

} // namespace
