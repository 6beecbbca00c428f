// The SMTP session against a scripted server on 127.0.0.1:25 (inside the
// test's own network namespace): the exact bytes sent for every branch.
#include "mail/smtp_client.h"
#include "platform/codepage.h"
#include "tests/support/scripted_server.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace mailtest;
using mail::ConnectError;
using mail::MailError;
using Text = QByteArray; // bytes as they go on the wire
using platform::codepage::gbk;

namespace {

constexpr int kTimeoutMs = 300;
const Text kServer = "127.0.0.1";

// The tests write their texts as the code page's bytes, which the client
// reads back from the wire; the client takes them as the program holds them.
QString text(const Text& bytes) {
    return platform::codepage::toUnicode(bytes);
}

mail::SmtpClient::Seams fixedSeams() {
    mail::SmtpClient::Seams s;
    s.clock = [] { return platform::LocalTime{2026, 12, 11, 5, 9, 5, 7, 480}; };
    s.hostName = [] { return Text("tester.example"); };
    s.uniqueToken = [] { return Text("tok"); };
    return s;
}

std::unique_ptr<mail::SmtpClient> makeClient() {
    return std::make_unique<mail::SmtpClient>(fixedSeams());
}

Text b64(const Text& t) {
    return t.toBase64();
}

// Greeting and HELO, for the sending tests that need an open session without a login.
Script helloThen(Script rest) {
    Script s = {send("220 ready\r\n"), expect(), send("250 hello\r\n")};
    s.insert(s.end(), rest.begin(), rest.end());
    return s;
}

const Text kHelo = "HELO tester.example\r\n";

} // namespace

struct ConnectCase {
    const char* name;
    Text account, password;
    Script script;
    int result;
    Text transcript; // everything the server received, the closing QUIT included
    ConnectError error = ConnectError::None;
    Text reason = {}; // the operator's reason line, where the case pins it
};

class MailConnectTest : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(MailConnectTest, SendsExactlyAndDecides) {
    const ConnectCase& c = GetParam();
    ScriptedServer server({c.script});
    ASSERT_TRUE(server.listening());
    {
        auto client = makeClient();
        EXPECT_EQ(client->MailConnect(text(kServer), 25, text(c.account), text(c.password), kTimeoutMs), c.result);
        EXPECT_EQ(client->connected(), c.result == 1);
        EXPECT_EQ(client->lastConnect().error, c.error);
        EXPECT_EQ(client->lastConnect().text.isEmpty(), c.result == 1);
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(client->lastConnect().text, text(c.reason));
        }
    }
    server.finish();
    EXPECT_EQ(server.received(0), c.transcript);
}

const Text kLoginSteps = "EHLO tester.example\r\nAUTH LOGIN\r\n" + b64("me@x.cn") + "\r\n" + b64("secret") + "\r\n";
const Script kLoginReplies = {send("334 VXNlcm5hbWU6\r\n"), expect(), send("334 UGFzc3dvcmQ6\r\n"), expect(),
                              send("235 ok\r\n"),           expect(), send("221 bye\r\n")};

Script ehloThen(const Text& ehloReply, Script rest) {
    Script s = {send("220 ready\r\n"), expect(), send(ehloReply), expect()};
    s.insert(s.end(), rest.begin(), rest.end());
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Branches, MailConnectTest,
    ::testing::Values(
        ConnectCase{"GreetingRefused",
                    "me@x.cn",
                    "secret",
                    {send("554 go away\r\n"), expect(), send("221 bye\r\n")},
                    0,
                    "QUIT\r\n",
                    ConnectError::GreetingRefused,
                    gbk(u8"服务器拒绝服务：554 go away")},
        ConnectCase{"GreetingMalformed",
                    "me@x.cn",
                    "secret",
                    {send("hello there\r\n"), expect()},
                    0,
                    "QUIT\r\n",
                    ConnectError::Malformed},
        ConnectCase{"LoginPreferredOverPlain", "me@x.cn", "secret",
                    ehloThen("250-mx.test\r\n250-SIZE 1000\r\n250 AUTH PLAIN LOGIN\r\n", kLoginReplies), 1,
                    kLoginSteps + "QUIT\r\n"},
        ConnectCase{"LoginCaseBlind", "me@x.cn", "secret", ehloThen("250-mx\r\n250 auth Login\r\n", kLoginReplies), 1,
                    kLoginSteps + "QUIT\r\n"},
        ConnectCase{"OldAuthEqualsLoginLine", "me@x.cn", "secret",
                    ehloThen("250-mx\r\n250-AUTH=LOGIN\r\n250 8BITMIME\r\n", kLoginReplies), 1,
                    kLoginSteps + "QUIT\r\n"},
        ConnectCase{"BareCodeEndsReply", "me@x.cn", "secret",
                    ehloThen("250-mx\r\n250-AUTH LOGIN\r\n250\r\n", kLoginReplies), 1, kLoginSteps + "QUIT\r\n"},
        ConnectCase{
            "Plain", "me@x.cn", "secret",
            ehloThen("250-mx\r\n250 AUTH PLAIN CRAM-MD5\r\n",
                     {send("334 \r\n"), expect(), send("235 ok\r\n"), expect(), send("221 bye\r\n")}),
            1, "EHLO tester.example\r\nAUTH PLAIN\r\n" + b64(QByteArray("\0me@x.cn\0secret", 15)) + "\r\nQUIT\r\n"},
        ConnectCase{"NoAuthLineNoLogin", "me@x.cn", "secret",
                    ehloThen("250-mx\r\n250 8BITMIME\r\n", {send("221 bye\r\n")}), 1,
                    "EHLO tester.example\r\nQUIT\r\n"},
        ConnectCase{"NoKnownMechanism", "me@x.cn", "secret",
                    ehloThen("250-mx\r\n250 AUTH CRAM-MD5 XOAUTH2\r\n", {send("221 bye\r\n")}), 1,
                    "EHLO tester.example\r\nQUIT\r\n"},
        ConnectCase{"EhloRefusedFallsBackToHelo", "me@x.cn", "secret",
                    ehloThen("502 no\r\n", {send("250 hi\r\n"), expect(), send("221 bye\r\n")}), 1,
                    "EHLO tester.example\r\nHELO tester.example\r\nQUIT\r\n"},
        ConnectCase{"HeloRefused", "me@x.cn", "secret",
                    ehloThen("502 no\r\n", {send("550 no\r\n"), expect(), send("221 bye\r\n")}), 0,
                    "EHLO tester.example\r\nHELO tester.example\r\nQUIT\r\n", ConnectError::HeloRefused,
                    gbk(u8"HELO 被拒绝：550 no")},
        ConnectCase{"EmptyPasswordHeloOnly",
                    "me@x.cn",
                    "",
                    {send("220 ready\r\n"), expect(), send("250 hi\r\n"), expect(), send("221 bye\r\n")},
                    1,
                    "HELO tester.example\r\nQUIT\r\n"},
        ConnectCase{"EmptyAccountHeloOnly",
                    "",
                    "secret",
                    {send("220 ready\r\n"), expect(), send("250 hi\r\n"), expect(), send("221 bye\r\n")},
                    1,
                    "HELO tester.example\r\nQUIT\r\n"},
        ConnectCase{"AuthLoginRefused", "me@x.cn", "secret",
                    ehloThen("250 AUTH LOGIN\r\n", {send("504 no\r\n"), expect(), send("221 bye\r\n")}), 0,
                    "EHLO tester.example\r\nAUTH LOGIN\r\nQUIT\r\n", ConnectError::LoginRefused,
                    gbk(u8"登录被拒绝：504 no")},
        ConnectCase{"AccountRefused", "me@x.cn", "secret",
                    ehloThen("250 AUTH LOGIN\r\n", {send("334 VXNlcm5hbWU6\r\n"), expect(), send("535 no\r\n"),
                                                    expect(), send("221 bye\r\n")}),
                    0, "EHLO tester.example\r\nAUTH LOGIN\r\n" + b64("me@x.cn") + "\r\nQUIT\r\n",
                    ConnectError::LoginRefused},
        ConnectCase{
            "PasswordRefused", "me@x.cn", "secret",
            ehloThen("250 AUTH LOGIN\r\n", {send("334 VXNlcm5hbWU6\r\n"), expect(), send("334 UGFzc3dvcmQ6\r\n"),
                                            expect(), send("535 bad\r\n"), expect(), send("221 bye\r\n")}),
            0, kLoginSteps + "QUIT\r\n", ConnectError::LoginRefused, gbk(u8"登录被拒绝：535 bad")},
        ConnectCase{"EarlyAcceptEndsExchange", "me@x.cn", "secret",
                    ehloThen("250 AUTH LOGIN\r\n", {send("235 fine\r\n"), expect(), send("221 bye\r\n")}), 1,
                    "EHLO tester.example\r\nAUTH LOGIN\r\nQUIT\r\n"},
        ConnectCase{"PlainRefused", "me@x.cn", "secret",
                    ehloThen("250 AUTH PLAIN\r\n",
                             {send("334 \r\n"), expect(), send("535 no\r\n"), expect(), send("221 bye\r\n")}),
                    0,
                    "EHLO tester.example\r\nAUTH PLAIN\r\n" + b64(QByteArray("\0me@x.cn\0secret", 15)) + "\r\nQUIT\r\n",
                    ConnectError::LoginRefused},
        // No 334 ever comes: the wait fails, and QUIT is still sent and awaited.
        ConnectCase{"ChallengeNeverComes", "me@x.cn", "secret", ehloThen("250 AUTH LOGIN\r\n", {}), 0,
                    "EHLO tester.example\r\nAUTH LOGIN\r\nQUIT\r\n", ConnectError::Timeout, gbk(u8"服务器响应超时")},
        ConnectCase{"SilentGreeting", "me@x.cn", "secret", {}, 0, "QUIT\r\n", ConnectError::Timeout},
        ConnectCase{"TrickledReplies",
                    "me@x.cn",
                    "",
                    {trickle("220-mx ready\r\n220 go\r\n", 25), expect(), trickle("250 hi\r\n", 60), expect(),
                     send("221 bye\r\n")},
                    1,
                    "HELO tester.example\r\nQUIT\r\n"},
        // The server hangs up: nothing can be awaited, so no QUIT is sent.
        ConnectCase{"ClosedAfterEhlo",
                    "me@x.cn",
                    "secret",
                    {send("220 ready\r\n"), expect(), hangUp()},
                    0,
                    "EHLO tester.example\r\n",
                    ConnectError::Closed,
                    gbk(u8"服务器关闭了连接")}),
    [](const auto& row) { return std::string(row.param.name); });

// The end of the stream ends the wait: it is not mistaken for a timeout.
TEST(MailConnect, EndOfStreamFailsAtOnce) {
    ScriptedServer server({{send("220 ready\r\n"), expect(), hangUp()}});
    auto client = makeClient();
    EXPECT_EQ(client->MailConnect(text(kServer), 25, text("a"), text("b"), 60000), 0);
    EXPECT_EQ(client->lastConnect().error, ConnectError::Closed);
}

TEST(MailConnect, NoConnectionCases) {
    struct {
        Text server;
        ConnectError error;
        const char8_t* reason;
    } const cases[] = {
        {"", ConnectError::NoServer, u8"未填写发信服务器"},
        {"127.0.0.1:2600", ConnectError::Refused, u8"服务器拒绝连接（端口未开放）"}, // nobody listens
        {"127.0.0.1:70000", ConnectError::BadServer, u8"发信服务器格式错误，应为“主机”或“主机:端口”"},
        {"127.0.0.1 25", ConnectError::BadServer, u8"发信服务器格式错误，应为“主机”或“主机:端口”"},
        // Names resolve through the hosts file of the test's namespace only.
        {"nosuch.hostwatch.test", ConnectError::Unresolved, u8"无法解析服务器名称"},
    };
    auto client = makeClient();
    for (const auto& c : cases) {
        EXPECT_EQ(client->MailConnect(text(c.server), 25, text("a"), text("b"), kTimeoutMs), 0) << c.server.constData();
        EXPECT_EQ(client->lastConnect().error, c.error) << c.server.constData();
        EXPECT_EQ(client->lastConnect().text, text(gbk(c.reason))) << c.server.constData();
        EXPECT_FALSE(client->connected());
    }
}

// A port in the server text reaches that port; a name from the namespace's hosts file resolves.
TEST(MailConnect, PortAndNameInServerText) {
    const Script open = {send("220 a\r\n"), expect(), send("250 hi\r\n"), expect(), send("221 bye\r\n")};
    ScriptedServer server({open}, 2525);
    ASSERT_TRUE(server.listening());
    {
        auto client = makeClient();
        EXPECT_EQ(client->MailConnect(text("mx.hostwatch.test:2525"), 25, {}, {}, kTimeoutMs), 1)
            << client->lastConnect().text.toStdString();
    }
    server.finish();
    // Port 2525 is not 25: EHLO even without a login, and no STARTTLS offered: plain.
    EXPECT_EQ(server.received(0), "EHLO tester.example\r\nQUIT\r\n");
}

// Every new connect first ends the session left open by the previous mail,
// even when the new server name is empty.
TEST(MailConnect, QuitsOpenSessionFirst) {
    const Script open = {send("220 a\r\n"), expect(), send("250 hi\r\n"), expect(), send("221 bye\r\n")};
    ScriptedServer server({open, open});
    {
        auto client = makeClient();
        ASSERT_EQ(client->MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
        ASSERT_EQ(client->MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
        EXPECT_EQ(server.accepted(), 2);
        EXPECT_EQ(client->MailConnect({}, 25, {}, {}, kTimeoutMs), 0);
        EXPECT_FALSE(client->connected());
    }
    server.finish();
    EXPECT_EQ(server.received(0), kHelo + "QUIT\r\n");
    EXPECT_EQ(server.received(1), kHelo + "QUIT\r\n");
}

// ---- MailSend ----

struct SendCase {
    const char* name;
    Script afterHelo; // what the server does once the session is open
    MailError error;
    Text text;
    Text transcript; // after HELO, to the end
};

class MailSendTest : public ::testing::TestWithParam<SendCase> {};

TEST_P(MailSendTest, EnvelopeAndFailures) {
    const SendCase& c = GetParam();
    ScriptedServer server({helloThen(c.afterHelo)});
    {
        auto client = makeClient();
        ASSERT_EQ(client->MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
        const mail::MailResult r =
            client->MailSend(text("hi"), text("x"), text("a@x.cn;b@x.cn"), {}, {}, text("me@x.cn"));
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.text, text(c.text));
    }
    server.finish();
    EXPECT_EQ(server.received(0), kHelo + c.transcript);
}

const Text kEnvelope = "MAIL FROM:<me@x.cn>\r\nRCPT TO:<a@x.cn>\r\nRCPT TO:<b@x.cn>\r\n";

INSTANTIATE_TEST_SUITE_P(
    Branches, MailSendTest,
    ::testing::Values(SendCase{"SenderRefused",
                               {expect(), send("550  sender not welcome \r\n"), expect(), send("250 reset\r\n")},
                               MailError::Refused,
                               "sender not welcome",
                               "MAIL FROM:<me@x.cn>\r\nRSET\r\nQUIT\r\n"},
                      SendCase{"SecondRecipientRefused",
                               {expect(), send("250 ok\r\n"), expect(), send("250 ok\r\n"), expect(),
                                send("550-no such\r\n550 user b\r\n"), expect(), send("250 reset\r\n")},
                               MailError::Refused,
                               "user b",
                               kEnvelope + "RSET\r\nQUIT\r\n"},
                      SendCase{"DataRefused",
                               {expect(), send("250 ok\r\n"), expect(), send("250 ok\r\n"), expect(),
                                send("250 ok\r\n"), expect(), send("554 no data\r\n"), expect(), send("250 reset\r\n")},
                               MailError::Refused,
                               "no data",
                               kEnvelope + "DATA\r\nRSET\r\nQUIT\r\n"},
                      SendCase{"BareCodeRefusal",
                               {expect(), send("550\r\n"), expect(), send("250 reset\r\n")},
                               MailError::Refused,
                               "550",
                               "MAIL FROM:<me@x.cn>\r\nRSET\r\nQUIT\r\n"},
                      // Silence after MAIL FROM: the wait fails, RSET is still sent and its reply awaited.
                      SendCase{"SilentAfterMailFrom",
                               {expect()},
                               MailError::Timeout,
                               gbk(u8"接收数据超时!"),
                               "MAIL FROM:<me@x.cn>\r\nRSET\r\nQUIT\r\n"},
                      SendCase{"ClosedAfterMailFrom",
                               {expect(), hangUp()},
                               MailError::ReceiveFailed,
                               gbk(u8"接收数据失败!"),
                               "MAIL FROM:<me@x.cn>\r\n"},
                      SendCase{"GarbledReply",
                               {expect(), send("what?\r\n"), expect(), send("250 reset\r\n")},
                               MailError::ReceiveFailed,
                               gbk(u8"接收数据失败!"),
                               "MAIL FROM:<me@x.cn>\r\nRSET\r\nQUIT\r\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// The whole message, byte for byte, with Cc, Bcc, display names and a Chinese subject.
TEST(MailSend, MessageBytes) {
    Script rest = {expect(), send("250 ok\r\n")};
    for (int i = 0; i < 4; ++i)
        rest.insert(rest.end(), {expect(), send("250 ok\r\n")});
    rest.insert(rest.end(), {expect(), send("354 go\r\n"), expect(), send("250 queued\r\n")});
    ScriptedServer server({helloThen(rest)});
    const Text subject = gbk(u8"网络监控邮件");
    const Text body = gbk(u8"主机 127.0.0.1 无响应");
    {
        auto client = makeClient();
        ASSERT_EQ(client->MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
        const mail::MailResult r =
            client->MailSend(text(subject), text(body), QStringLiteral(" 张三 <a@x.cn> ; b@x.cn"), text("Ops <c@x.cn>"),
                             text("d@x.cn"), text(" me@x.cn "), text("Desk <r@x.cn> trailing"));
        EXPECT_TRUE(r.ok()) << r.text.toStdString();
        EXPECT_TRUE(r.text.isEmpty());
    }
    server.finish();
    const Text expected =
        kHelo +
        "MAIL FROM:<me@x.cn>\r\nRCPT TO:<a@x.cn>\r\nRCPT TO:<b@x.cn>\r\nRCPT TO:<c@x.cn>\r\nRCPT TO:<d@x.cn>\r\n"
        "DATA\r\n"
        "From: me@x.cn\r\n"
        "To: =?gb2312?B?" +
        gbk(u8"张三").toBase64() +
        "?= <a@x.cn>,b@x.cn\r\n"
        "Cc: Ops <c@x.cn>\r\n"
        "Subject: =?gb2312?B?" +
        subject.toBase64() +
        "?=\r\n"
        "Date: Fri, 11 Dec 2026 09:05:07 +0800\r\n"
        "Message-ID: <20261211090507.tok@x.cn>\r\n"
        "Reply-To: Desk <r@x.cn>\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-type: text/plain; charset=\"gb2312\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n" +
        body.toBase64() +
        "\r\n"
        "\r\n.\r\n"
        "QUIT\r\n";
    EXPECT_EQ(server.received(0), expected);
}

// An empty sender: nothing between the brackets, no Reply-To; an ASCII body is us-ascii.
TEST(MailSend, EmptySender) {
    ScriptedServer server({helloThen({expect(), send("250 ok\r\n"), expect(), send("250 ok\r\n"), expect(),
                                      send("354 go\r\n"), expect(), send("250 ok\r\n")})});
    {
        auto client = makeClient();
        ASSERT_EQ(client->MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
        EXPECT_TRUE(client->MailSend(text("Hi"), {}, text("a@x.cn"), {}, {}, {}).ok());
    }
    server.finish();
    EXPECT_EQ(server.received(0), kHelo + "MAIL FROM:<>\r\nRCPT TO:<a@x.cn>\r\nDATA\r\n"
                                          "From: \r\nTo: a@x.cn\r\nSubject: Hi\r\n"
                                          "Date: Fri, 11 Dec 2026 09:05:07 +0800\r\n"
                                          "Message-ID: <20261211090507.tok@tester.example>\r\n"
                                          "MIME-Version: 1.0\r\nContent-type: text/plain; charset=\"us-ascii\"\r\n"
                                          "Content-Transfer-Encoding: base64\r\n\r\n\r\n\r\n.\r\nQUIT\r\n");
}

// Checks made before anything is sent, in their order.
TEST(MailSend, RefusedBeforeTheWire) {
    ScriptedServer server({helloThen({send("221 bye\r\n")})});
    {
        auto client = makeClient();
        struct {
            Text to, from, replyTo;
            MailError error;
            const char8_t* text;
        } const offline[] = {
            {"a@x.cn", "me@x.cn", {}, MailError::NotConnected, u8"未连接到SMTP服务器!"},
            {"a@x.cn, <b@x.cn", "me@x.cn", {}, MailError::BadRecipient, u8"目的邮件地址格式错误!"},
            {"a@x.cn", "Me <me@x.cn", {}, MailError::BadSender, u8"发信人邮件地址格式错误!"},
            {"a@x.cn", "me@x.cn", "<r", MailError::BadReplyTo, u8"回复邮件地址格式错误!"},
            {"a@x.cn>\r\nRCPT TO:<evil@x.cn", "me@x.cn", {}, MailError::BadRecipient, u8"目的邮件地址格式错误!"},
            {"a@x.cn", "me@x.cn\r\nBcc: evil@x.cn", {}, MailError::BadSender, u8"发信人邮件地址格式错误!"},
            {"a@x.cn", "me@x.cn", QByteArray("r@x.cn\0x", 8), MailError::BadReplyTo, u8"回复邮件地址格式错误!"},
            // A blank for a separator, or parameters smuggled into the envelope.
            {"a@office.test b@office.test", "me@x.cn", {}, MailError::BadRecipient, u8"目的邮件地址格式错误!"},
            {"<a@x.cn> NOTIFY=NEVER,<b@x.cn NOTIFY=NEVER>",
             "me@x.cn",
             {},
             MailError::BadRecipient,
             u8"目的邮件地址格式错误!"},
            {"a@x.cn", "me@x.cn SIZE=1", {}, MailError::BadSender, u8"发信人邮件地址格式错误!"},
        };
        for (const auto& c : offline) {
            const mail::MailResult r =
                client->MailSend(text("s"), text("b"), text(c.to), {}, {}, text(c.from), text(c.replyTo));
            EXPECT_EQ(r.error, c.error) << c.to.constData();
            EXPECT_EQ(r.text, text(gbk(c.text)));
        }
        ASSERT_EQ(client->MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
        const mail::MailResult r = client->MailSend(text("s"), text("b"), text(" ; ,  <> "), {}, {}, text("me@x.cn"));
        EXPECT_EQ(r.error, MailError::NoRecipient);
        EXPECT_EQ(r.text, QStringLiteral("未指定发送地址!"));
    }
    server.finish();
    EXPECT_EQ(server.received(0), kHelo + "QUIT\r\n");
}

// The envelope of one recipient up to the server's "354"; what the server does
// with the message comes after.
Script envelopeThen(Script rest) {
    Script s =
        helloThen({expect(), send("250 ok\r\n"), expect(), send("250 ok\r\n"), expect(), send("354 go\r\n"), expect()});
    s.insert(s.end(), rest.begin(), rest.end());
    return s;
}

// A server that scans the message before it takes it, for longer than the
// dialogue's silence bound: the reply to the message has a bound of its own,
// so the mail counts as sent, and it went once.
TEST(MailSend, TheReplyToTheMessageMayTakeLongerThanTheDialoguesSilence) {
    ScriptedServer server(
        {envelopeThen({pause(4 * kTimeoutMs), send("250 queued\r\n"), expect(), send("221 bye\r\n")})});
    {
        auto client = makeClient();
        ASSERT_EQ(client->MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
        const mail::MailResult r = client->MailSend(text("s"), text("b"), text("a@x.cn"), {}, {}, text("me@x.cn"));
        EXPECT_EQ(r.error, MailError::None) << r.text.toStdString();
    }
    server.finish();
    EXPECT_EQ(server.received(0).count("\r\n.\r\n"), 1);
    EXPECT_TRUE(server.received(0).endsWith("\r\n.\r\nQUIT\r\n"));
}

// However slowly it trickles, the reply to the message is given up after
// kDataReplyMs in all: once the server has the message, the clock moves a
// minute each time it is read, so the dialogue's 30 s would end the wait at the
// first read, the message's ten minutes after about ten.
TEST(MailSend, TheReplyToTheMessageIsBoundedInAll) {
    ScriptedServer server({envelopeThen({trickle(QByteArray(100, 'x'), 20)})});
    auto seams = fixedSeams();
    qint64 now = 0;
    // HELO, MAIL FROM, RCPT TO, DATA and the message met.
    seams.monotonicMs = [&now, &server] { return now += server.expectsMet() >= 5 ? 60000 : 1; };
    mail::SmtpClient client(std::move(seams));
    ASSERT_EQ(client.MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
    const quint64 before = client.socket().bytesReceived();
    EXPECT_EQ(client.MailSend(text("s"), text("b"), text("a@x.cn"), {}, {}, text("me@x.cn")).error, MailError::Timeout);
    const quint64 trickled = client.socket().bytesReceived() - before - 3 * 8; // less the three "250 ok"/"354 go" lines
    EXPECT_GE(now, mail::SmtpClient::kDataReplyMs);
    EXPECT_GE(trickled, 5u) << "it outlasted the dialogue's bound";
    EXPECT_LT(trickled, 100u) << "it gave up before the server stopped";
}

// The program's end while the server sits on the message: the wait ends at
// once, the mail reports Cancelled, and the server gets nothing more than QUIT.
TEST(MailSend, AbortEndsTheWaitForTheReplyAtOnce) {
    ScriptedServer server({envelopeThen({})});
    auto client = makeClient();
    ASSERT_EQ(client->MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
    std::thread stopper([&] {
        // HELO, MAIL FROM, RCPT TO, DATA and the message are with the server.
        for (int i = 0; i < 1000 && server.expectsMet() < 5; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        client->abort();
    });
    const mail::MailResult r = client->MailSend(text("s"), text("b"), text("a@x.cn"), {}, {}, text("me@x.cn"));
    stopper.join();
    EXPECT_EQ(r.error, MailError::Cancelled);
    client.reset(); // QUIT, without waiting for its reply
    server.finish();
    EXPECT_TRUE(server.received(0).endsWith("\r\n.\r\nQUIT\r\n")) << server.received(0).right(30).constData();
}

// A slow link: the loopback of our namespace with an Ethernet MTU, so that the
// kernel holds back as little as on a real link, and a server that takes 32 KiB
// a second. The writes of a large message wait on every step of the way.
namespace {

bool setLoopbackMtu(int mtu) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    req.ifr_mtu = mtu;
    const bool ok = fd >= 0 && ::ioctl(fd, SIOCSIFMTU, &req) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

struct SlowLink {
    SlowLink() : ok(setLoopbackMtu(1500)) {}
    ~SlowLink() { setLoopbackMtu(65536); }
    bool ok;
};

// A fault list of 40,000 lines, as the monitoring mail carries it.
Text largeFaultList() {
    Text list;
    for (int i = 0; i < 40000; ++i)
        list += "10." + Text::number(i / 65536) + "." + Text::number(i / 256 % 256) + "." + Text::number(i % 256) +
                gbk(u8" 机房服务器") + "\r\n";
    return list;
}

} // namespace

TEST(MailSend, ALargeMessageGoesOutOverASlowLinkWholeAndOnce) {
    SlowLink link;
    if (!link.ok)
        GTEST_SKIP() << "cannot set the namespace's loopback MTU";
    ScriptedServer server(
        {helloThen({expect(), send("250 ok\r\n"), expect(), send("250 ok\r\n"), expect(), send("354 go\r\n"),
                    expectSlowly(32 * 1024), send("250 queued\r\n"), expect(), send("221 bye\r\n")})},
        25, 120);
    const Text body = largeFaultList();
    const auto start = std::chrono::steady_clock::now();
    {
        auto client = makeClient();
        ASSERT_EQ(client->MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
        const mail::MailResult r = client->MailSend(text("s"), text(body), text("a@x.cn"), {}, {}, text("me@x.cn"));
        EXPECT_TRUE(r.ok()) << r.text.toStdString();
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        std::printf("a body of %lld bytes went %s after %lld s\n", static_cast<long long>(body.size()),
                    r.ok() ? "out" : "nowhere", static_cast<long long>(seconds));
    }
    server.finish();
    const Text received = server.received(0);
    Text encoded;
    for (qsizetype at = 0; at < body.size(); at += 57)
        encoded += body.mid(at, 57).toBase64() + "\r\n";
    EXPECT_EQ(received.count(encoded), 1);
    EXPECT_EQ(received.count("\r\n.\r\n"), 1);
    EXPECT_FALSE(received.contains("RSET"));
    EXPECT_TRUE(received.endsWith(encoded + "\r\n.\r\nQUIT\r\n")) << received.right(60).constData();
}

// A server that stops reading in the middle of the message: the write fails
// once the link has taken nothing for the connection's bound, and the
// connection is closed as it stands. A command now would land inside the
// message, and the server would take it, and whatever follows, for its text.
TEST(MailSend, AMessageThatStopsGoingOutEndsTheConnection) {
    SlowLink link;
    if (!link.ok)
        GTEST_SKIP() << "cannot set the namespace's loopback MTU";
    ScriptedServer server({helloThen({expect(), send("250 ok\r\n"), expect(), send("250 ok\r\n"), expect(),
                                      send("354 go\r\n"), pause(14000), send("250 reset\r\n")})},
                          25, 60);
    auto client = makeClient();
    ASSERT_EQ(client->MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
    const mail::MailResult r =
        client->MailSend(text("s"), text(largeFaultList()), text("a@x.cn"), {}, {}, text("me@x.cn"));
    EXPECT_EQ(r.error, MailError::SendFailed);
    EXPECT_FALSE(client->connected());
    client.reset();
    server.finish();
    const Text received = server.received(0);
    const qsizetype data = received.indexOf("DATA\r\n");
    ASSERT_GE(data, 0);
    EXPECT_FALSE(received.contains("\r\n.\r\n"));
    EXPECT_FALSE(received.mid(data).contains("RSET")) << received.right(60).constData();
    EXPECT_FALSE(received.mid(data).contains("QUIT")) << received.right(60).constData();
}

// Any positive completion reply to RCPT takes the recipient: 251 (will
// forward) and 252 (cannot verify, will try) as well as 250.
TEST(MailSend, AnyPositiveReplyAcceptsARecipient) {
    ScriptedServer server({helloThen({expect(), send("250 ok\r\n"), expect(), send("251 will forward\r\n"), expect(),
                                      send("252 cannot verify, will try\r\n"), expect(), send("354 go\r\n"), expect(),
                                      send("250 queued\r\n"), expect(), send("221 bye\r\n")})});
    {
        auto client = makeClient();
        ASSERT_EQ(client->MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
        const mail::MailResult r =
            client->MailSend(text("s"), text("b"), text("a@x.cn;b@x.cn"), {}, {}, text("me@x.cn"));
        EXPECT_TRUE(r.ok()) << r.text.toStdString();
    }
    server.finish();
    EXPECT_TRUE(server.received(0).contains("DATA\r\n"));
    EXPECT_FALSE(server.received(0).contains("RSET"));
}

// Header lines stay within 78 characters (RFC 5322 2.1.1): a long list of
// recipients and a long Chinese subject are folded, and unfold to what they were.
TEST(MailSend, LongHeaderLinesAreFolded) {
    Script rest = {expect(), send("250 ok\r\n")};
    Text to, cc;
    QList<Text> toItems, ccItems;
    for (int i = 0; i < 12; ++i) {
        const Text item = "ops" + Text::number(i) + "@monitoring.example.com";
        to += item + ";";
        toItems.append(item);
        rest.insert(rest.end(), {expect(), send("250 ok\r\n")});
    }
    for (int i = 0; i < 3; ++i) {
        const Text name = gbk(u8"值班工程师") + Text::number(i);
        cc += name + " <duty" + Text::number(i) + "@x.cn>,";
        ccItems.append("=?gb2312?B?" + name.toBase64() + "?= <duty" + Text::number(i) + "@x.cn>");
        rest.insert(rest.end(), {expect(), send("250 ok\r\n")});
    }
    rest.insert(rest.end(), {expect(), send("354 go\r\n"), expect(), send("250 queued\r\n")});
    ScriptedServer server({helloThen(rest)});
    const Text subject = gbk(u8"网络监控邮件：机房一号楼三层全部交换机与服务器在本次检测中均无回应，请立即处理");
    {
        auto client = makeClient();
        ASSERT_EQ(client->MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
        const mail::MailResult r = client->MailSend(text(subject), text("b"), text(to), text(cc), {}, text("me@x.cn"));
        EXPECT_TRUE(r.ok()) << r.text.toStdString();
    }
    server.finish();
    const Text received = server.received(0);
    const qsizetype begin = received.indexOf("DATA\r\n") + 6;
    const qsizetype end = received.indexOf("\r\n\r\n", begin);
    ASSERT_GT(begin, 6);
    ASSERT_GT(end, begin);
    const Text header = received.mid(begin, end - begin);
    for (const Text& line : header.split('\n'))
        EXPECT_LE(line.size() - (line.endsWith('\r') ? 1 : 0), 78) << line.constData();
    // Unfolded: a line break before a blank goes.
    Text unfolded = header;
    unfolded.replace("\r\n ", " ");
    const QList<Text> fields = unfolded.split('\n');
    const auto field = [&fields](const Text& name) -> Text {
        for (const Text& f : fields)
            if (f.startsWith(name + ": "))
                return f.mid(name.size() + 2).trimmed();
        return {};
    };
    const auto items = [](Text value) {
        QList<Text> out;
        for (const Text& item : value.split(','))
            out.append(item.trimmed());
        return out;
    };
    EXPECT_EQ(items(field("To")), toItems);
    EXPECT_EQ(items(field("Cc")), ccItems);
    Text words = field("Subject");
    Text decoded;
    for (const Text& word : words.split(' '))
        if (word.startsWith("=?gb2312?B?") && word.endsWith("?="))
            decoded += QByteArray::fromBase64(word.mid(11, word.size() - 13));
    EXPECT_EQ(decoded, subject);
}

// EHLO and HELO give the machine's fully qualified name where it has one;
// a bare name (no domain) tells the server nothing, so the address literal of
// our end of the connection stands in for it (RFC 5321 4.1.4).
TEST(MailConnect, GreetsWithTheFullNameOrTheAddressLiteral) {
    const struct {
        Text hostName;
        Text greeting;
    } cases[] = {{"mx1.example.org", "mx1.example.org"}, {"tester", "[127.0.0.1]"}, {"", "[127.0.0.1]"}};
    for (const auto& c : cases) {
        ScriptedServer server({{send("220 ready\r\n"), expect(), send("250 hi\r\n"), expect(), send("221 bye\r\n")}});
        {
            auto seams = fixedSeams();
            seams.hostName = [&c] { return c.hostName; };
            mail::SmtpClient client(std::move(seams));
            EXPECT_EQ(client.MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
        }
        server.finish();
        EXPECT_EQ(server.received(0), "HELO " + c.greeting + "\r\nQUIT\r\n") << c.hostName.constData();
    }
}

// The machine's own name, as the system gives it: the canonical name of its
// host name (here from the namespace's hosts file), or, for a host name that
// has none, the address literal. The test's thread gets a host name of its own
// (a UTS namespace) and goes back to the machine's afterwards.
TEST(MailConnect, GreetsWithTheCanonicalNameOfTheHostName) {
    const int machine = ::open("/proc/thread-self/ns/uts", O_RDONLY | O_CLOEXEC);
    if (machine < 0 || ::unshare(CLONE_NEWUTS) != 0) {
        if (machine >= 0)
            ::close(machine);
        GTEST_SKIP() << "cannot give the thread a host name of its own (needs root)";
    }
    const struct {
        const char* hostName;
        Text greeting;
    } cases[] = {{"watcher", "watcher.hostwatch.test"}, {"lonely", "[127.0.0.1]"}};
    for (const auto& c : cases) {
        ASSERT_EQ(::sethostname(c.hostName, std::strlen(c.hostName)), 0);
        ScriptedServer server({{send("220 ready\r\n"), expect(), send("250 hi\r\n"), expect(), send("221 bye\r\n")}});
        {
            auto seams = fixedSeams();
            seams.hostName = nullptr; // the system's own
            mail::SmtpClient client(std::move(seams));
            EXPECT_EQ(client.MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
        }
        server.finish();
        EXPECT_EQ(server.received(0), "HELO " + c.greeting + "\r\nQUIT\r\n") << c.hostName;
    }
    EXPECT_EQ(::setns(machine, CLONE_NEWUTS), 0);
    ::close(machine);
}

// The end of the program waits on the server for at most a second: the QUIT
// of an idle session is not awaited for a reply's full bound.
TEST(MailConnect, ClosingAtTheEndWaitsASecondAtMost) {
    ScriptedServer server({helloThen({expect(), trickle(QByteArray(1000, 'x'), 2)})});
    auto seams = fixedSeams();
    qint64 now = 0;
    bool closing = false;
    seams.monotonicMs = [&now, &closing] { return now += closing ? 100 : 1; };
    {
        mail::SmtpClient client(std::move(seams));
        ASSERT_EQ(client.MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
        closing = true;
        now = 0;
    }
    EXPECT_LE(now, 1200) << "the wait for the reply to QUIT";
    server.finish();
    EXPECT_TRUE(server.received(0).endsWith("QUIT\r\n"));
}

// A session closed by the server between mails: the next mail fails without
// killing the process, the one after finds no session, and a reconnect works.
TEST(MailSend, StaleSession) {
    ScriptedServer server({{send("220 a\r\n"), expect(), send("250 hi\r\n"), hangUp()},
                           {send("220 b\r\n"), expect(), send("250 hi\r\n"), expect(), send("221 bye\r\n")}});
    auto client = makeClient();
    ASSERT_EQ(client->MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
    // Whether the server's close or our MAIL FROM comes first, the mail fails.
    const mail::MailResult first = client->MailSend(text("s"), text("b"), text("a@x.cn"), {}, {}, text("me@x.cn"));
    EXPECT_TRUE(first.error == MailError::ReceiveFailed || first.error == MailError::SendFailed);
    EXPECT_EQ(client->MailSend(text("s"), text("b"), text("a@x.cn"), {}, {}, text("me@x.cn")).error,
              MailError::NotConnected);
    EXPECT_EQ(client->MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 1);
}

// ---- TLS: the order of the conversation, with a stream whose "TLS" stays plain ----

namespace {

// Records where the client asked for TLS and answers as told, without encrypting:
// the scripted server then sees every command in plain text.
class PlainTls final : public platform::TcpSocket {
public:
    explicit PlainTls(platform::TlsStatus result) : m_result(result) {}
    platform::TlsStatus startTls(const Text& host, int) override {
        hosts.append(host);
        sentBefore.append(bytesSent());
        if (!m_result.ok())
            close();
        return m_result;
    }
    QList<Text> hosts;
    QList<quint64> sentBefore; // bytes we had sent when each handshake began

private:
    platform::TlsStatus m_result;
};

const Text kStartTls = "EHLO tester.example\r\nSTARTTLS\r\n";
const Text kPlainAuth = "AUTH PLAIN\r\n" + b64(QByteArray("\0me@x.cn\0secret", 15)) + "\r\n";
const Script kPlainLogin = {send("334 \r\n"), expect(), send("235 ok\r\n"), expect(), send("221 bye\r\n")};

Script concat(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

struct TlsCase {
    const char* name;
    quint16 port;
    Text password; // the account is me@x.cn
    Script script;
    platform::TlsStatus handshake; // what the stream's handshake gives
    int result;
    Text transcript;
    QList<quint64> tlsAfter; // bytes sent before each handshake
    ConnectError error = ConnectError::None;
    Text reason = {};
};

class TlsOrderTest : public ::testing::TestWithParam<TlsCase> {};

TEST_P(TlsOrderTest, NothingSecretBeforeTls) {
    const TlsCase& c = GetParam();
    ScriptedServer server({c.script}, c.port);
    ASSERT_TRUE(server.listening());
    PlainTls* stream = nullptr;
    {
        auto seams = fixedSeams();
        auto socket = std::make_unique<PlainTls>(c.handshake);
        stream = socket.get();
        seams.socket = std::move(socket);
        mail::SmtpClient client(std::move(seams));
        EXPECT_EQ(client.MailConnect(text(kServer + ":" + QByteArray::number(c.port)), 25, text("me@x.cn"),
                                     text(c.password), kTimeoutMs),
                  c.result);
        EXPECT_EQ(client.lastConnect().error, c.error);
        EXPECT_EQ(client.lastConnect().tls.error, c.handshake.error);
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(client.lastConnect().text, text(c.reason));
        }
        EXPECT_EQ(stream->sentBefore, c.tlsAfter);
        for (const Text& host : stream->hosts)
            EXPECT_EQ(host, kServer);
    }
    server.finish();
    EXPECT_EQ(server.received(0), c.transcript);
}

const platform::TlsStatus kTlsOk{};

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsOrderTest,
    ::testing::Values(
        // The capabilities that count are those offered inside TLS (PLAIN here, not LOGIN).
        TlsCase{"StartTlsOn25",
                25,
                "secret",
                concat(ehloThen("250-mx\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n",
                                {send("220 go ahead\r\n"), expect(), send("250-mx\r\n250 AUTH PLAIN\r\n"), expect()}),
                       kPlainLogin),
                kTlsOk,
                1,
                kStartTls + "EHLO tester.example\r\n" + kPlainAuth + "QUIT\r\n",
                {quint64(kStartTls.size())}},
        // Bytes that came with the 220, before the handshake, are not taken for the next reply.
        TlsCase{"BytesBeforeHandshakeDropped",
                25,
                "secret",
                concat(ehloThen("250-mx\r\n250 STARTTLS\r\n", {send("220 go ahead\r\n250 AUTH LOGIN\r\n"), expect(),
                                                               send("250-mx\r\n250 AUTH PLAIN\r\n"), expect()}),
                       kPlainLogin),
                kTlsOk,
                1,
                kStartTls + "EHLO tester.example\r\n" + kPlainAuth + "QUIT\r\n",
                {quint64(kStartTls.size())}},
        TlsCase{"ImplicitOn465",
                465,
                "secret",
                ehloThen("250-mx\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n", kPlainLogin),
                kTlsOk,
                1,
                "EHLO tester.example\r\n" + kPlainAuth + "QUIT\r\n",
                {0}},
        TlsCase{"Submission587WithoutOffer",
                587,
                "secret",
                ehloThen("250-mx\r\n250 AUTH PLAIN LOGIN\r\n", {send("221 bye\r\n")}),
                kTlsOk,
                0,
                "EHLO tester.example\r\nQUIT\r\n",
                {},
                ConnectError::StartTlsMissing,
                gbk(u8"服务器不支持 STARTTLS，未发送密码")},
        TlsCase{"Submission587EhloRefused",
                587,
                "secret",
                ehloThen("502 what\r\n", {send("221 bye\r\n")}),
                kTlsOk,
                0,
                "EHLO tester.example\r\nQUIT\r\n",
                {},
                ConnectError::StartTlsMissing},
        // No login to protect, yet the mail itself goes inside TLS.
        TlsCase{"Submission587NoPassword",
                587,
                "",
                ehloThen("250-mx\r\n250 STARTTLS\r\n",
                         {send("220 go\r\n"), expect(), send("250 mx\r\n"), expect(), send("221 bye\r\n")}),
                kTlsOk,
                1,
                kStartTls + "EHLO tester.example\r\nQUIT\r\n",
                {quint64(kStartTls.size())}},
        TlsCase{"StartTlsRefused",
                25,
                "secret",
                ehloThen("250-mx\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n",
                         {send("454 4.7.0 TLS not available\r\n"), expect(), send("221 bye\r\n")}),
                kTlsOk,
                0,
                kStartTls + "QUIT\r\n",
                {},
                ConnectError::StartTlsRefused,
                gbk(u8"服务器拒绝 STARTTLS：454 4.7.0 TLS not available")},
        // A failed handshake ends the connection: no login, not even a QUIT in plain text.
        TlsCase{"HandshakeFailsNoFallback",
                25,
                "secret",
                ehloThen("250-mx\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n", {send("220 go\r\n")}),
                {platform::TlsError::Untrusted, 18},
                0,
                kStartTls,
                {quint64(kStartTls.size())},
                ConnectError::Tls,
                gbk(u8"服务器证书不受信任")},
        TlsCase{"HandshakeFailsOn465",
                465,
                "secret",
                {send("220 ready\r\n")},
                {platform::TlsError::HandshakeFailed, 0},
                0,
                "",
                {0},
                ConnectError::Tls,
                gbk(u8"TLS 握手失败")}),
    [](const auto& row) { return std::string(row.param.name); });

// A reply that trickles in a byte at a time, never ending its line, holds the
// thread for kReplyTotalMs in all: here a clock that moves a second each time it is read.
TEST(MailConnect, TricklingReplyBoundedInAll) {
    ScriptedServer server({{trickle(QByteArray(600, 'x'), 2)}});
    auto seams = fixedSeams();
    qint64 now = 0;
    seams.monotonicMs = [&now] { return now += 1000; };
    {
        mail::SmtpClient client(std::move(seams));
        EXPECT_EQ(client.MailConnect(text(kServer), 25, {}, {}, kTimeoutMs), 0);
        EXPECT_EQ(client.lastConnect().error, ConnectError::Timeout);
        // The greeting's wait and the closing QUIT's wait each gave up after about 30 reads.
        EXPECT_LT(client.socket().bytesReceived(), 200u);
        EXPECT_GE(now, 2 * mail::SmtpClient::kReplyTotalMs);
    }
}

// A server on 465 that accepts the connection and never answers the handshake:
// the handshake is bounded by the reply timeout, and nothing is sent in plain text.
TEST(MailConnect, SilentTlsServerTimesOut) {
    ScriptedServer server({{}}, 465);
    ASSERT_TRUE(server.listening());
    {
        auto client = makeClient();
        EXPECT_EQ(client->MailConnect(text("127.0.0.1:465"), 25, text("me@x.cn"), text("secret"), kTimeoutMs), 0);
        EXPECT_EQ(client->lastConnect().error, ConnectError::Tls);
        EXPECT_EQ(client->lastConnect().tls.error, platform::TlsError::Timeout);
        EXPECT_EQ(client->lastConnect().text, QStringLiteral("TLS 握手超时"));
        EXPECT_FALSE(client->connected());
    }
    server.finish();
    // Only the ClientHello went out: no SMTP command in plain text.
    EXPECT_FALSE(server.received(0).contains("EHLO"));
    EXPECT_FALSE(server.received(0).contains("QUIT"));
    EXPECT_TRUE(server.received(0).startsWith('\x16')); // a TLS handshake record
}
