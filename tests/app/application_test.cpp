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

// The program with a fake echo service and a mail whose blocking steps wait,
// on the worker thread, until the test releases them. An empty 编辑框2 makes
// the mail fail at once after that, without a connection.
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
        program = std::make_unique<app::Application>(dir.path(), std::move(seams));
        program->handlerTrace = [this](std::string_view name, bool entering) {
            trace.push_back((entering ? "+" : "-") + std::string(name));
        };
    }
    app::MainWindow& w() { return program->window(); }

    QTemporaryDir dir;
    std::shared_ptr<fakes::EchoChecker::State> echo = std::make_shared<fakes::EchoChecker::State>();
    std::promise<void> releaseMail;
    std::shared_future<void> mailGate = releaseMail.get_future().share();
    std::atomic<int> mailSteps{0};
    std::atomic<bool> mailOnGuiThread{false};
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

// 按钮2 comes over the accessibility interface during the mail, 按钮3 is
// clicked after it: 按钮3 runs once the mail is done, and the single check,
// which could open a box of its own, once the mail's box is dismissed.
TEST(Handlers, ClicksArrivingDuringAMailRunAfterItNeverInsideIt) {
    Rig r;
    r.w().show();
    r.w().编辑框1->setPlainText(QStringLiteral("127.0.0.1"));
    QSignalSpy clicks2(r.w().按钮2, &QPushButton::clicked);
    QSignalSpy clicks3(r.w().按钮3, &QPushButton::clicked);
    std::vector<std::string> traceWhenReleased;
    // While the test mail waits: 按钮2 pressed over the accessibility
    // interface, then 按钮3 clicked; the mail goes on once both have arrived.
    QTimer::singleShot(0, [&] { pressThroughAccessibility(r.w().按钮2); });
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (clicks2.count() == 1 && clicks3.count() == 0)
            r.w().按钮3->click();
        if (clicks2.count() == 1 && clicks3.count() == 1 && traceWhenReleased.empty()) {
            traceWhenReleased = r.trace;
            r.releaseMail.set_value();
        }
    });
    during.start(5);

    r.w().按钮1->click();
    during.stop();

    EXPECT_EQ(traceWhenReleased, (std::vector<std::string>{"+按钮1"})) << "nothing ran inside the waiting mail";
    EXPECT_EQ(r.trace, (std::vector<std::string>{"+按钮1", "-按钮1", "+按钮3", "-按钮3"}));
    EXPECT_EQ(r.mailSteps.load(), 1);
    EXPECT_FALSE(r.mailOnGuiThread.load()) << "the mail's blocking step runs off the GUI thread";
    EXPECT_EQ(r.program->monitoring().monitoringActive(), 1);
    EXPECT_EQ(dismissMessageBoxes(), QStringList{u("连接发信服务器失败\n未填写发信服务器")});
    ASSERT_TRUE(waitFor([&] { return r.trace.size() == 6; }, 5000)) << "the single check waited for the box";
    EXPECT_EQ(r.trace, (std::vector<std::string>{"+按钮1", "-按钮1", "+按钮3", "-按钮3", "+按钮2", "-按钮2"}));
    EXPECT_EQ(r.echo->checks.load(), 1);
    EXPECT_FALSE(r.echo->onCallingThread.load()) << "the sweep's echo check runs off the GUI thread";
    EXPECT_EQ(r.w().编辑框6->toPlainText(), u("所有主机正常"));
    r.w().按钮5->click();
}

// The modal box keeps clicks away, not the accessibility interface. An action
// that can open a box of its own waits until the open box is dismissed, then
// runs, in arrival order; one that opens a box again holds the rest back once
// more. Ticks sweep behind the box all the while. One box at a time.
TEST(Handlers, ActionsThatCanOpenABoxWaitForTheOpenOne) {
    Rig r;
    r.releaseMail.set_value();
    r.w().show();
    r.w().编辑框1->setPlainText(QStringLiteral("127.0.0.1"));
    r.w().按钮3->click();
    r.w().按钮1->click(); // no server: the failure box
    ASSERT_EQ(openMessageBoxes().size(), 1);
    r.trace.clear();

    pressThroughAccessibility(r.w().按钮1);
    pressThroughAccessibility(r.w().按钮2);
    pressThroughAccessibility(r.w().按钮4);
    r.w().时钟1.onTick();
    EXPECT_EQ(r.trace, (std::vector<std::string>{"+时钟1", "-时钟1"}));
    EXPECT_EQ(r.echo->checks.load(), 1) << "the tick swept behind the box";
    EXPECT_EQ(r.mailSteps.load(), 1);
    EXPECT_EQ(openMessageBoxes().size(), 1);
    const QString saved = settings::settingsPath(r.dir.path());
    EXPECT_FALSE(QFile::exists(saved));

    EXPECT_EQ(dismissMessageBoxes(), QStringList{u("连接发信服务器失败\n未填写发信服务器")});
    ASSERT_TRUE(waitFor([&] { return r.trace.size() == 4; }, 5000)) << "the test mail ran after the box";
    EXPECT_EQ(r.mailSteps.load(), 2);
    EXPECT_EQ(openMessageBoxes().size(), 1) << "the test mail's own box; the others wait for it";

    EXPECT_EQ(dismissMessageBoxes().size(), 1);
    ASSERT_TRUE(waitFor([&] { return r.trace.size() == 8; }, 5000)) << "the single check and the save ran";
    EXPECT_EQ(r.trace, (std::vector<std::string>{"+时钟1", "-时钟1", "+按钮1", "-按钮1", "+按钮2", "-按钮2", "+按钮4",
                                                 "-按钮4"}));
    EXPECT_EQ(r.echo->checks.load(), 2);
    EXPECT_EQ(r.w().编辑框6->toPlainText(), u("所有主机正常"));
    EXPECT_TRUE(QFile::exists(saved));
    EXPECT_TRUE(openMessageBoxes().isEmpty());
    r.w().按钮5->click();
}

TEST(Handlers, TicksDueDuringALongSweepRunOnceAfterIt) {
    Rig r;
    r.releaseMail.set_value();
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
    r.releaseMail.set_value();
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

// The count is the number of lines the fault list shows: blank lines and
// comments are none, each silent address of a range is one.
TEST(Caption, CountsTheLinesOfTheFaultList) {
    Rig r;
    r.releaseMail.set_value();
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
    const struct {
        bool monitoring;
        std::optional<app::LastCheck> last;
        const char* title;
    } cases[] = {
        {false, std::nullopt, "hostwatch"},
        {true, std::nullopt, "hostwatch — 循环监控中"},
        {true, app::LastCheck{at, 3}, "hostwatch — 循环监控中 · 14:03:05 检测，3 台故障"},
        {true, app::LastCheck{at, 0}, "hostwatch — 循环监控中 · 14:03:05 检测，无故障"},
        {false, app::LastCheck{at, 1}, "hostwatch — 14:03:05 检测，1 台故障"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::windowTitle(c.monitoring, c.last), u(c.title));
}

} // namespace
