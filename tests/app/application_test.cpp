// The program's handlers while they wait on the network: one at a time, in
// arrival order, the work off the GUI thread; and the caption that tells what
// the program is doing. Offscreen, with the echo service and the mail's wait
// in the test's hands.
#include "app/application.h"
#include "settings/settings.h"
#include "tests/support/fake_echo.h"
#include "tests/support/message_boxes.h"
#include "tests/support/wait_for.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace {

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The program with a fake echo service, a mail whose session waits on the
// worker thread until the test releases it, and a clock of the mail's retries
// in the test's hands. An empty 编辑框2 makes the mail fail at once after
// that, without a connection.
struct Rig {
    Rig() {
        auto echoState = echo;
        app::Seams seams;
        seams.echo = std::make_unique<fakes::EchoChecker>(echoState);
        seams.mailStep = [this](const std::function<void()>& step) {
            ++mailSteps;
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                mailOnGuiThread = true;
            mailGate.wait_for(std::chrono::seconds(10));
            step();
        };
        seams.monotonicMs = [this] { return now; };
        program = std::make_unique<app::Application>(dir.path(), std::move(seams));
        program->handlerTrace = [this](std::string_view name, bool entering) {
            std::string step(1, entering ? '+' : '-');
            trace.push_back(step.append(name));
        };
    }
    ~Rig() {
        release();
        program.reset();
    }
    app::MainWindow& w() { return program->window(); }
    void release() {
        if (!released) {
            released = true;
            releaseMail.set_value();
        }
    }
    bool mailEnded() {
        return waitFor([this] { return !program->mailOnItsWay(); }, 5000);
    }

    QTemporaryDir dir;
    std::shared_ptr<fakes::EchoChecker::State> echo = std::make_shared<fakes::EchoChecker::State>();
    std::promise<void> releaseMail;
    bool released = false;
    std::shared_future<void> mailGate = releaseMail.get_future().share();
    std::atomic<int> mailSteps{0};
    std::atomic<bool> mailOnGuiThread{false};
    qint64 now = 0;
    std::unique_ptr<app::Application> program;
    std::vector<std::string> trace;
};

// As an assistive tool presses a button: over the accessibility interface.
void pressThroughAccessibility(QPushButton* button) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// A test mail on its way holds nothing up: a single check pressed over the
// accessibility interface, a save and a tick run at once. A second test mail
// waits for the first, and then for the box the first one opened. The mail's
// end is a handler of its own, never inside another.
TEST(Handlers, AMailOnItsWayHoldsNoHandlerButASecondTestMail) {
    Rig r;
    r.w().show();
    r.w().编辑框1->setPlainText(QStringLiteral("127.0.0.1"));
    r.w().按钮3->click();
    r.w().按钮1->click();
    ASSERT_TRUE(waitFor([&] { return r.mailSteps.load() == 1; }, 5000));
    EXPECT_TRUE(r.program->mailOnItsWay());

    pressThroughAccessibility(r.w().按钮2); // an animated click: it lands a moment later
    ASSERT_TRUE(waitFor([&] { return r.echo->checks.load() == 1; }, 5000));
    r.w().按钮4->click();
    r.w().按钮1->click();
    r.w().时钟1.onTick();
    EXPECT_EQ(r.trace, (std::vector<std::string>{"+按钮3", "-按钮3", "+按钮1", "-按钮1", "+按钮2", "-按钮2", "+按钮4",
                                                 "-按钮4", "+时钟1", "-时钟1"}))
        << "the second 按钮1 waits for the first mail";
    EXPECT_EQ(r.echo->checks.load(), 2) << "the single check and the tick swept";
    EXPECT_EQ(r.w().编辑框6->toPlainText(), QString()) << "the tick's sweep came last";
    EXPECT_TRUE(QFile::exists(settings::settingsPath(r.dir.path())));
    EXPECT_EQ(r.mailSteps.load(), 1);
    EXPECT_FALSE(r.mailOnGuiThread.load()) << "the mail's session runs off the GUI thread";
    EXPECT_TRUE(openMessageBoxes().isEmpty());

    r.release();
    ASSERT_TRUE(waitFor([&] { return !openMessageBoxes().isEmpty(); }, 5000));
    EXPECT_EQ(r.trace.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(r.trace.begin() + 10, r.trace.end()),
              (std::vector<std::string>{"+mail", "-mail"}));
    EXPECT_EQ(dismissMessageBoxes(), QStringList{u("连接发信服务器失败\n未填写发信服务器")});
    ASSERT_TRUE(waitFor([&] { return r.mailSteps.load() == 2; }, 5000)) << "the second test mail ran after the box";
    ASSERT_TRUE(waitFor([&] { return !openMessageBoxes().isEmpty(); }, 5000));
    EXPECT_EQ(std::vector<std::string>(r.trace.begin() + 12, r.trace.end()),
              (std::vector<std::string>{"+按钮1", "-按钮1", "+mail", "-mail"}));
    EXPECT_EQ(dismissMessageBoxes(), QStringList{u("连接发信服务器失败\n未填写发信服务器")});
    r.w().按钮5->click();
}

// The modal box keeps clicks away, not the accessibility interface. An action
// that can open a box of its own waits until the open box is dismissed, then
// runs, in arrival order: the test mail first, which opens its box only when
// it ends, so the single check and the save run meanwhile. Ticks sweep behind
// the box all the while. One box at a time.
TEST(Handlers, ActionsThatCanOpenABoxWaitForTheOpenOne) {
    Rig r;
    r.release();
    r.w().show();
    r.w().编辑框1->setPlainText(QStringLiteral("127.0.0.1"));
    r.w().按钮3->click();
    r.w().按钮1->click(); // no server: the failure box
    ASSERT_TRUE(waitFor([] { return openMessageBoxes().size() == 1; }, 5000));
    r.trace.clear();

    QSignalSpy clicks1(r.w().按钮1, &QPushButton::clicked);
    QSignalSpy clicks2(r.w().按钮2, &QPushButton::clicked);
    QSignalSpy clicks4(r.w().按钮4, &QPushButton::clicked);
    pressThroughAccessibility(r.w().按钮1);
    pressThroughAccessibility(r.w().按钮2);
    pressThroughAccessibility(r.w().按钮4);
    r.w().时钟1.onTick();
    // Animated clicks: they land a moment later, and wait for the box.
    ASSERT_TRUE(waitFor([&] { return clicks1.count() == 1 && clicks2.count() == 1 && clicks4.count() == 1; }, 5000));
    EXPECT_EQ(r.trace, (std::vector<std::string>{"+时钟1", "-时钟1"}));
    EXPECT_EQ(r.echo->checks.load(), 1) << "the tick swept behind the box";
    EXPECT_EQ(r.mailSteps.load(), 1);
    EXPECT_EQ(openMessageBoxes().size(), 1);
    const QString saved = settings::settingsPath(r.dir.path());
    EXPECT_FALSE(QFile::exists(saved));

    EXPECT_EQ(dismissMessageBoxes(), QStringList{u("连接发信服务器失败\n未填写发信服务器")});
    ASSERT_TRUE(waitFor([&] { return openMessageBoxes().size() == 1; }, 5000)) << "the test mail ran after the box";
    EXPECT_EQ(r.mailSteps.load(), 2);
    EXPECT_EQ(r.trace, (std::vector<std::string>{"+时钟1", "-时钟1", "+按钮1", "-按钮1", "+按钮2", "-按钮2", "+按钮4",
                                                 "-按钮4", "+mail", "-mail"}));
    EXPECT_EQ(r.echo->checks.load(), 2);
    EXPECT_EQ(r.w().编辑框6->toPlainText(), u("所有主机正常"));
    EXPECT_TRUE(QFile::exists(saved));
    EXPECT_EQ(dismissMessageBoxes(), QStringList{u("连接发信服务器失败\n未填写发信服务器")});
    EXPECT_TRUE(openMessageBoxes().isEmpty());
    r.w().按钮5->click();
}

// A mail that ends while the box of another action is open: its result
// counts at once, its box opens once the other one has been dismissed.
TEST(Handlers, AMailEndingWhileABoxIsOpenOpensItsBoxAfterIt) {
    Rig r;
    r.w().show();
    r.w().编辑框1->setPlainText(QStringLiteral("127.0.0.1"));
    r.w().按钮3->click();
    r.w().选择框1->setChecked(true);
    r.w().时钟1.onTick(); // the monitoring mail, held on its way
    ASSERT_TRUE(r.program->mailOnItsWay());
    // A line break pasted into a single-line box: the save is refused with a box.
    r.w().编辑框5->setText(QStringLiteral("ops@x.cn\nduty@x.cn"));
    r.w().按钮4->click();
    ASSERT_EQ(openMessageBoxes().size(), 1);
    const QString saveBox = openMessageBoxes()[0]->text();
    EXPECT_TRUE(saveBox.contains(u("设置没有保存"))) << saveBox.toStdString();

    r.release();
    ASSERT_TRUE(r.mailEnded());
    EXPECT_EQ(r.program->monitoring().failedTries(), 1) << "the result counts when the mail ends";
    EXPECT_EQ(openMessageBoxes().size(), 1) << "never two boxes";
    EXPECT_EQ(dismissMessageBoxes(), QStringList{saveBox});
    ASSERT_TRUE(waitFor([] { return !openMessageBoxes().isEmpty(); }, 5000)) << "the mail's box after it";
    EXPECT_EQ(dismissMessageBoxes(), QStringList{u("连接发信服务器失败\n未填写发信服务器")});
    r.w().按钮5->click();
}

// The failure box of the monitoring mail: while it is open, ticks keep
// sweeping and updating the fault list, the mail waits, and no second box
// opens; once it is dismissed, the next tick tries the mail again, one
// period after the start of the tick that tried it last.
TEST(Handlers, TicksSweepBehindTheMonitoringMailsBoxAndTheMailWaitsUntilItCloses) {
    Rig r;
    r.release(); // an empty 编辑框2: the mail fails before any connection
    r.echo->silent = {"127.0.0.2"};
    app::MainWindow& w = r.w();
    w.show();
    w.编辑框1->setPlainText(QStringLiteral("127.0.0.1\n127.0.0.2"));
    w.选择框1->setChecked(true);
    w.按钮3->click();

    w.时钟1.onTick();
    ASSERT_TRUE(waitFor([] { return !openMessageBoxes().isEmpty(); }, 5000)) << "the failed mail's box opens";
    ASSERT_EQ(openMessageBoxes().size(), 1);
    QMessageBox* box = openMessageBoxes()[0];
    EXPECT_EQ(box->text(), QStringLiteral("连接发信服务器失败\n未填写发信服务器"));
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(w.时钟1.period(), 3000) << "and the clock runs on";
    EXPECT_EQ(r.program->monitoring().mailPending(), 1);

    r.echo->silent = {"127.0.0.1", "127.0.0.2"};
    w.时钟1.onTick();
    w.时钟1.onTick();
    EXPECT_EQ(r.echo->checks.load(), 3) << "every tick sweeps while the box is open";
    EXPECT_EQ(w.编辑框6->toPlainText(), QStringLiteral("127.0.0.1\n127.0.0.2"));
    EXPECT_EQ(openMessageBoxes().size(), 1) << "the mail waits, so no second box";
    EXPECT_EQ(r.program->monitoring().mailPending(), 1);
    EXPECT_TRUE(w.选择框1->isChecked());

    EXPECT_EQ(dismissMessageBoxes(), QStringList{QStringLiteral("连接发信服务器失败\n未填写发信服务器")});
    r.now += 2999;
    w.时钟1.onTick();
    EXPECT_EQ(r.echo->checks.load(), 4);
    EXPECT_FALSE(r.program->mailOnItsWay()) << "a retry waits one period from the start of the tick that tried";
    r.now += 1;
    w.时钟1.onTick();
    EXPECT_EQ(r.echo->checks.load(), 5);
    EXPECT_TRUE(r.program->mailOnItsWay());
    ASSERT_TRUE(waitFor([] { return !openMessageBoxes().isEmpty(); }, 5000))
        << "the next tick after the box closed tried the mail again";
    EXPECT_EQ(dismissMessageBoxes(), QStringList{QStringLiteral("连接发信服务器失败\n未填写发信服务器")});
    EXPECT_EQ(r.program->monitoring().mailPending(), 1);
    w.按钮5->click();
}

TEST(Handlers, TicksDueDuringALongSweepRunOnceAfterIt) {
    Rig r;
    r.release();
    std::promise<void> releaseSweep;
    r.echo->hold = releaseSweep.get_future().share();
    r.w().编辑框1->setPlainText(QStringLiteral("127.0.0.1"));
    r.w().按钮3->click();
    ASSERT_EQ(r.w().时钟1.period(), 3000);

    // Three ticks come due while the single check waits on the network.
    int ticksDelivered = 0;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (ticksDelivered < 3) {
            ++ticksDelivered;
            r.w().时钟1.onTick();
        } else if (ticksDelivered == 3) {
            ++ticksDelivered;
            releaseSweep.set_value();
        }
    });
    during.start(5);
    r.w().按钮2->click();
    during.stop();

    EXPECT_EQ(r.trace, (std::vector<std::string>{"+按钮3", "-按钮3", "+按钮2", "-按钮2", "+时钟1", "-时钟1"}));
    EXPECT_EQ(r.echo->checks.load(), 2) << "the single check and one tick's sweep";
    r.w().按钮5->click();
}

TEST(Caption, TellsWhetherMonitoringRunsAndTheLastCheck) {
    Rig r;
    r.release();
    r.echo->silent = {"127.0.0.2", "127.0.0.3"};
    app::MainWindow& w = r.w();
    const auto accessibleName = [&] { return QAccessible::queryAccessibleInterface(&w)->text(QAccessible::Name); };
    EXPECT_EQ(w.windowTitle(), u("hostwatch"));

    w.按钮3->click();
    EXPECT_EQ(w.windowTitle(), u("hostwatch — 循环监控中"));

    w.编辑框1->setPlainText(QStringLiteral("127.0.0.1\n127.0.0.2\n127.0.0.3"));
    w.时钟1.onTick();
    const QRegularExpression running(u("^hostwatch — 循环监控中 · \\d\\d:\\d\\d:\\d\\d 检测，2 台故障$"));
    EXPECT_TRUE(running.match(w.windowTitle()).hasMatch()) << w.windowTitle().toStdString();
    EXPECT_EQ(accessibleName(), w.windowTitle()) << "assistive tools read the caption too";

    w.按钮5->click();
    w.编辑框1->setPlainText(QStringLiteral("127.0.0.1"));
    w.时钟1.onTick(); // the last tick after stop
    const QRegularExpression stopped(u("^hostwatch — \\d\\d:\\d\\d:\\d\\d 检测，无故障$"));
    EXPECT_TRUE(stopped.match(w.windowTitle()).hasMatch()) << w.windowTitle().toStdString();

    w.编辑框1->setPlainText(QString());
    w.按钮2->click();
    EXPECT_TRUE(stopped.match(w.windowTitle()).hasMatch()) << "an empty list is a check too";
}

// What the mail is doing, in the caption: on its way, then why it did not go
// and when it is tried again (one period after the failed try began, on the
// retries' clock), then nothing once it went.
TEST(Caption, TellsWhatTheMailIsDoing) {
    Rig r;
    app::MainWindow& w = r.w();
    w.编辑框1->setPlainText(QStringLiteral("127.0.0.1"));
    w.按钮3->click();
    w.选择框1->setChecked(true);
    w.时钟1.onTick();
    const QRegularExpression sending(u("^hostwatch — 循环监控中 · \\d\\d:\\d\\d:\\d\\d 检测，无故障 · 邮件发送中$"));
    EXPECT_TRUE(sending.match(w.windowTitle()).hasMatch()) << w.windowTitle().toStdString();

    r.now = 100000; // on the retries' clock the wait is over by the time the mail ends
    r.release();
    ASSERT_TRUE(r.mailEnded());
    ASSERT_EQ(r.program->monitoring().nextTryAt(), 3000) << "the try began at 0 on the retries' clock";
    EXPECT_TRUE(w.windowTitle().endsWith(u(" · 邮件未发出：未填写发信服务器 · 下次检测时重试")))
        << w.windowTitle().toStdString();
    dismissMessageBoxes();

    r.now = 0; // the retry is due in 3 s on its clock, so it shows about 3 s from now on the wall clock
    w.按钮5->click();
    EXPECT_FALSE(w.windowTitle().contains(u("重试"))) << "no retry time while monitoring is stopped";
    w.按钮3->click();
    const QRegularExpression failed(
        u("^hostwatch — 循环监控中 · \\d\\d:\\d\\d:\\d\\d 检测，无故障 · 邮件未发出：未填写发信服务器 · "
          "(\\d\\d:\\d\\d:\\d\\d) 重试$"));
    const QRegularExpressionMatch m = failed.match(w.windowTitle());
    ASSERT_TRUE(m.hasMatch()) << w.windowTitle().toStdString();
    const QTime shown = QTime::fromString(m.captured(1), QStringLiteral("HH:mm:ss"));
    const int ahead = QTime::currentTime().secsTo(shown);
    EXPECT_TRUE(ahead >= 1 && ahead <= 4) << ahead << " s ahead";

    w.编辑框2->setText(QStringLiteral("mx example")); // malformed: the mail fails again, with no connection
    w.选择框1->setChecked(false);
    w.选择框1->setChecked(true); // checked again: the next tick tries it
    w.时钟1.onTick();
    EXPECT_TRUE(r.program->mailOnItsWay());
    ASSERT_TRUE(r.mailEnded());
    EXPECT_TRUE(w.windowTitle().contains(u("邮件未发出：发信服务器格式错误，应为“主机”或“主机:端口” · ")))
        << w.windowTitle().toStdString();
    dismissMessageBoxes();
    w.按钮5->click();
}

// The count is the number of lines the fault list shows: blank lines and
// comments are none, each silent address of a range is one.
TEST(Caption, CountsTheLinesOfTheFaultList) {
    Rig r;
    r.release();
    r.echo->silent = {"127.0.0.2", "127.0.0.9", "127.0.0.10"};
    app::MainWindow& w = r.w();
    const QRegularExpression noFaults(u("检测，无故障$"));

    w.编辑框1->setPlainText(u("# 一楼\n127.0.0.1 本机\n\n127.0.0.3\n\n# 二楼\n"));
    w.按钮2->click();
    EXPECT_EQ(w.编辑框6->toPlainText(), u("所有主机正常"));
    EXPECT_TRUE(noFaults.match(w.windowTitle()).hasMatch()) << w.windowTitle().toStdString();

    w.编辑框1->setPlainText(u("\n127.0.0.2 打印机\n\n127.0.0.8/29 机房\n# 127.0.0.2\n127.1\n"));
    w.按钮2->click();
    const QStringList lines = w.编辑框6->toPlainText().split(QLatin1Char('\n'));
    EXPECT_EQ(lines, (QStringList{u("127.0.0.2 打印机"), u("127.0.0.9 机房"), u("127.0.0.10 机房"), u("127.1")}));
    EXPECT_TRUE(w.windowTitle().endsWith(u("检测，%1 台故障").arg(lines.size()))) << w.windowTitle().toStdString();
}

TEST(Caption, Wording) {
    const QTime at(14, 3, 5);
    app::MailNote sending;
    sending.sending = true;
    app::MailNote waiting;
    waiting.pending = true;
    app::MailNote refused;
    refused.pending = true;
    refused.failure = QStringLiteral("5.1.1 no such user here");
    refused.retryAt = QTime(14, 5, 12);
    app::MailNote refusedStopped = refused;
    refusedStopped.retryAt.reset();
    app::MailNote due = refused;
    due.retryDue = true;
    app::MailNote longReason = refused;
    longReason.failure = QString(60, QLatin1Char('x'));
    const struct {
        bool monitoring;
        std::optional<app::LastCheck> last;
        app::MailNote mail;
        const char* title;
    } cases[] = {
        {false, std::nullopt, {}, "hostwatch"},
        {true, std::nullopt, {}, "hostwatch — 循环监控中"},
        {true, app::LastCheck{at, 3}, {}, "hostwatch — 循环监控中 · 14:03:05 检测，3 台故障"},
        {true, app::LastCheck{at, 0}, {}, "hostwatch — 循环监控中 · 14:03:05 检测，无故障"},
        {false, app::LastCheck{at, 1}, {}, "hostwatch — 14:03:05 检测，1 台故障"},
        {false, std::nullopt, sending, "hostwatch — 邮件发送中"},
        {true, app::LastCheck{at, 1}, waiting, "hostwatch — 循环监控中 · 14:03:05 检测，1 台故障 · 邮件待发送"},
        {true, app::LastCheck{at, 1}, refused,
         "hostwatch — 循环监控中 · 14:03:05 检测，1 台故障 · 邮件未发出：5.1.1 no such user here · 14:05:12 重试"},
        {true, app::LastCheck{at, 1}, due,
         "hostwatch — 循环监控中 · 14:03:05 检测，1 台故障 · 邮件未发出：5.1.1 no such user here · 下次检测时重试"},
        {false, app::LastCheck{at, 1}, refusedStopped,
         "hostwatch — 14:03:05 检测，1 台故障 · 邮件未发出：5.1.1 no such user here"},
        {true, std::nullopt, longReason,
         "hostwatch — 循环监控中 · 邮件未发出：xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx... · 14:05:12 重试"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::windowTitle(c.monitoring, c.last, c.mail), u(c.title));
}

} // namespace
