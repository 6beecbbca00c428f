// 按钮1 "发件测试" through the real window, offscreen, against a scripted
// server inside the test's own network namespace.
#include "app/application.h"
#include "base/utf8.h"
#include "tests/support/message_boxes.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wait_for.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mailtest;

namespace {

using base::u;

// Clicks 按钮1, waits for the mail to end, and answers every box it opened,
// returning their texts.
QStringList clickTestButton(app::Application& application) {
    application.window().按钮1->click();
    EXPECT_TRUE(waitFor([&] { return !application.mailOnItsWay(); }, 15000)) << "the test mail did not end";
    waitFor([] { return !openMessageBoxes().isEmpty(); }, 1000);
    for (QMessageBox* box : openMessageBoxes())
        EXPECT_EQ(box->windowTitle(), u(u8"信息："));
    return dismissMessageBoxes();
}

void fill(app::MainWindow& w, const char* server, const char* recipient) {
    w.编辑框2->setText(QString::fromLatin1(server));
    w.编辑框3->setText(QStringLiteral("me@x.cn"));
    w.编辑框4->setText(QString());
    w.编辑框5->setText(QString::fromLatin1(recipient));
}

const Script kAccepting = {send("220 ready\r\n"), expect(), send("250 hi\r\n"),     expect(),
                           send("250 ok\r\n"),    expect(), send("250 ok\r\n"),     expect(),
                           send("354 go\r\n"),    expect(), send("250 queued\r\n"), expect(),
                           send("221 bye\r\n")};

} // namespace

TEST(TestMailWindow, Boxes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ScriptedServer server({kAccepting, kAccepting});
    {
        app::Application application(dir.path());

        fill(application.window(), "127.0.0.1", "ops@x.cn");
        EXPECT_EQ(clickTestButton(application), QStringList{u(u8"邮件发送成功")});

        // An empty server field: no connection is made, the failure box shows;
        // the session of the previous mail is still closed first.
        fill(application.window(), "", "ops@x.cn");
        EXPECT_EQ(clickTestButton(application), QStringList{u(u8"连接发信服务器失败\n未填写发信服务器")});
        EXPECT_EQ(server.accepted(), 1);

        // An empty recipient: the session opens, the mail is refused, and the button says why.
        fill(application.window(), "127.0.0.1", "");
        EXPECT_EQ(clickTestButton(application), QStringList{u(u8"邮件发送失败\n未指定发送地址!")});
        EXPECT_EQ(server.accepted(), 2);
    }
    server.finish();
    EXPECT_TRUE(server.received(0).startsWith("HELO "));
    EXPECT_TRUE(server.received(0).endsWith("\r\n.\r\nQUIT\r\n"));
    // The session left open by the refused mail is closed at exit.
    EXPECT_TRUE(server.received(1).endsWith("\r\nQUIT\r\n"));
    EXPECT_FALSE(server.received(1).contains("MAIL FROM"));
}

// Nobody listens on the server's port.
TEST(TestMailWindow, ConnectionFailure) {
    QTemporaryDir dir;
    app::Application application(dir.path());
    fill(application.window(), "127.0.0.1", "ops@x.cn");
    EXPECT_EQ(clickTestButton(application), QStringList{u(u8"连接发信服务器失败\n服务器拒绝连接（端口未开放）")});
}

// A server that takes four seconds to accept the message (a content scan):
// the mail goes once, and the window's handlers run meanwhile.
TEST(TestMailWindow, ASlowServerGetsTheMailOnceAndHoldsNoHandler) {
    QTemporaryDir dir;
    ScriptedServer server({{send("220 ready\r\n"), expect(), send("250 hi\r\n"), expect(), send("250 ok\r\n"), expect(),
                            send("250 ok\r\n"), expect(), send("354 go\r\n"), expect(), pause(4000),
                            send("250 queued\r\n"), expect(), send("221 bye\r\n")}});
    {
        app::Application application(dir.path());
        app::MainWindow& w = application.window();
        fill(w, "127.0.0.1", "ops@x.cn");
        w.按钮1->click();
        ASSERT_TRUE(application.mailOnItsWay());
        // The single check runs at once, beside the mail.
        w.按钮2->click();
        EXPECT_TRUE(application.mailOnItsWay());
        EXPECT_EQ(w.编辑框6->toPlainText(), u(u8"所有主机正常"));
        ASSERT_TRUE(waitFor([&] { return !openMessageBoxes().isEmpty(); }, 15000));
        EXPECT_EQ(dismissMessageBoxes(), QStringList{u(u8"邮件发送成功")});
    }
    server.finish();
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_EQ(server.received(0).count("\r\n.\r\n"), 1);
    EXPECT_TRUE(server.received(0).endsWith("\r\n.\r\nQUIT\r\n"));
}

// The window closed while the server sits on the message: the program ends
// at once, and the server still gets its QUIT.
TEST(TestMailWindow, ClosingTheWindowEndsAMailOnItsWayAtOnce) {
    QTemporaryDir dir;
    ScriptedServer server({{send("220 ready\r\n"), expect(), send("250 hi\r\n"), expect(), send("250 ok\r\n"), expect(),
                            send("250 ok\r\n"), expect(), send("354 go\r\n"), expect()}});
    QElapsedTimer ending;
    {
        app::Application application(dir.path());
        fill(application.window(), "127.0.0.1", "ops@x.cn");
        application.window().show();
        application.window().按钮1->click();
        // Until the whole message is with the server (HELO, MAIL, RCPT, DATA, the
        // message), whose reply then never comes.
        ASSERT_TRUE(waitFor([&] { return server.expectsMet() == 5; }, 5000));
        ASSERT_TRUE(application.mailOnItsWay());
        application.window().close();
        ending.start();
    }
    const qint64 endedMs = ending.elapsed();
    server.finish();
    EXPECT_LT(endedMs, 5000) << "the end of the program waited for the server";
    EXPECT_TRUE(server.received(0).endsWith("\r\n.\r\nQUIT\r\n")) << server.received(0).right(40).constData();
    EXPECT_TRUE(openMessageBoxes().isEmpty()) << "a mail ended by the end of the program says nothing";
    std::printf("program ended %lld ms after the window closed during the mail\n", static_cast<long long>(endedMs));
}
