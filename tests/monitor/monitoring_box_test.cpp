// The failure box of the monitoring mail on the real window: while it is
// open, ticks keep sweeping and updating the fault list, the mail waits, and
// no second box opens; once it is dismissed, the next tick tries the mail
// again. The ticks are delivered by hand, as 时钟1 delivers them; an empty
// 编辑框2 makes the mail fail before any connection, and the echo service is
// a fake, so this needs no network and no waiting for the clock; the mail
// runs beside the window, so its end is awaited.

#include "app/application.h"
#include "tests/support/fake_echo.h"
#include "tests/support/message_boxes.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

TEST(MonitoringFailureBox, TicksSweepWhileItIsOpenAndTheMailIsTriedAgainAfterItCloses) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto echo = std::make_shared<fakes::EchoChecker::State>();
    echo->silent = {"127.0.0.2"};
    app::Seams seams;
    seams.echo = std::make_unique<fakes::EchoChecker>(echo);
    qint64 now = 0; // the clock of the mail's retries
    seams.monotonicMs = [&now] { return now; };
    app::Application program(dir.path(), std::move(seams));
    app::MainWindow& w = program.window();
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
    EXPECT_EQ(program.monitoring().mailPending(), 1);

    echo->silent = {"127.0.0.1", "127.0.0.2"};
    w.时钟1.onTick();
    w.时钟1.onTick();
    EXPECT_EQ(echo->checks.load(), 3) << "every tick sweeps while the box is open";
    EXPECT_EQ(w.编辑框6->toPlainText(), QStringLiteral("127.0.0.1\n127.0.0.2"));
    EXPECT_EQ(openMessageBoxes().size(), 1) << "the mail waits, so no second box";
    EXPECT_EQ(program.monitoring().mailPending(), 1);
    EXPECT_TRUE(w.选择框1->isChecked());

    EXPECT_EQ(dismissMessageBoxes(), QStringList{QStringLiteral("连接发信服务器失败\n未填写发信服务器")});
    now += 2999;
    w.时钟1.onTick();
    EXPECT_EQ(echo->checks.load(), 4);
    EXPECT_FALSE(program.mailOnItsWay()) << "a retry waits one period from the start of the tick that tried";
    now += 1;
    w.时钟1.onTick();
    EXPECT_EQ(echo->checks.load(), 5);
    EXPECT_TRUE(program.mailOnItsWay());
    ASSERT_TRUE(waitFor([] { return !openMessageBoxes().isEmpty(); }, 5000))
        << "the next tick after the box closed tried the mail again";
    EXPECT_EQ(dismissMessageBoxes(), QStringList{QStringLiteral("连接发信服务器失败\n未填写发信服务器")});
    EXPECT_EQ(program.monitoring().mailPending(), 1);
    w.按钮5->click();
}

} // namespace
