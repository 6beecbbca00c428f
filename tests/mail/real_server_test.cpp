// The monitoring mail and the test mail through a real SMTP server (aiosmtpd,
// started inside the test's own network namespace), checked with Python's
// email package.
#include "mail/mail_notification.h"
#include "mail_calls.h"
#include "platform/codepage.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using mailtest::Operator;
using mailtest::sendMonitorMail;
using mailtest::testMail;

namespace {

using base::u;

class RealServer : public ::testing::Test {
protected:
    void start(const QStringList& excluded = {}, const QString& password = QStringLiteral("s3cret")) {
        ASSERT_TRUE(m_dir.isValid());
        const QString script = qEnvironmentVariable("HW_SOURCE_DIR") + QStringLiteral("/tests/mail/smtp_sink.py");
        m_server.setProcessChannelMode(QProcess::ForwardedChannels);
        m_server.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{script, m_dir.path(), QStringLiteral("25"), QStringLiteral("me@x.cn"), password} +
                           excluded);
        ASSERT_TRUE(waitFor([this] { return QFile::exists(m_dir.filePath(QStringLiteral("ready"))); }, 10000))
            << "aiosmtpd did not start";
    }

    void TearDown() override {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000))
                m_server.kill();
            m_server.waitForFinished(2000);
        }
    }

    // The n-th message the server accepted, as its decoder saw it.
    QJsonObject message(int n) {
        // The server writes the file before it answers the message with 250.
        QFile f(m_dir.filePath(QStringLiteral("msg-%1.json").arg(n)));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    int messageCount() const {
        return int(QDir(m_dir.path()).entryList({QStringLiteral("msg-*.json")}, QDir::Files).size());
    }

    QTemporaryDir m_dir;
    QProcess m_server;
    Operator m_operator;
};

QStringList strings(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue& item : v.toArray())
        out.append(item.toString());
    return out;
}

} // namespace

TEST_F(RealServer, TestMailWithLoginToSeveralRecipients) {
    start();
    m_operator.setMail("127.0.0.1", "me@x.cn", "s3cret", "a@x.cn, Bob <b@x.cn>;c@x.cn");
    {
        mail::MailNotifier notifier;
        testMail(notifier, m_operator);
    }
    ASSERT_EQ(m_operator.boxes, QStringList{QStringLiteral("邮件发送成功")});
    const QJsonObject m = message(0);
    ASSERT_FALSE(m.isEmpty());
    EXPECT_EQ(m[u"mail_from"].toString(), QStringLiteral("me@x.cn"));
    EXPECT_EQ(strings(m[u"rcpt_tos"]),
              (QStringList{QStringLiteral("a@x.cn"), QStringLiteral("b@x.cn"), QStringLiteral("c@x.cn")}));
    const QJsonArray logins = m[u"logins"].toArray();
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].toObject()[u"mechanism"].toString(), QStringLiteral("LOGIN"));
    EXPECT_EQ(m[u"subject"].toString(), u(u8"网络监控邮件"));
    EXPECT_EQ(m[u"subject_raw"].toString(), QStringLiteral("=?gb2312?B?zfjC57zgv9jTyrz+?="));
    EXPECT_EQ(m[u"from"].toString(), QStringLiteral("me@x.cn"));
    EXPECT_EQ(m[u"reply_to"].toString(), QStringLiteral("me@x.cn"));
    EXPECT_EQ(m[u"to"].toString(), QStringLiteral("a@x.cn,Bob <b@x.cn>,c@x.cn"));
    EXPECT_TRUE(m[u"date_parsed"].toBool()) << m[u"date"].toString().toStdString();
    EXPECT_EQ(m[u"mime_version"].toString(), QStringLiteral("1.0"));
    EXPECT_EQ(m[u"content_type"].toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(m[u"charset"].toString(), QStringLiteral("gb2312"));
    EXPECT_EQ(m[u"cte"].toString(), QStringLiteral("base64"));
    EXPECT_EQ(m[u"body"].toString(), u(u8"这是一封测试邮件"));
    EXPECT_EQ(
        strings(m[u"header_names"]),
        (QStringList{QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Subject"), QStringLiteral("Date"),
                     QStringLiteral("Message-ID"), QStringLiteral("Reply-To"), QStringLiteral("MIME-Version"),
                     QStringLiteral("Content-type"), QStringLiteral("Content-Transfer-Encoding")}));
}

// PLAIN when LOGIN is not offered; a long Chinese fault list in lines of 76;
// the second mail closes the first session and opens its own.
TEST_F(RealServer, MonitoringMailsWithPlain) {
    start({QStringLiteral("LOGIN")});
    m_operator.setMail("127.0.0.1", "me@x.cn", "s3cret", "ops@x.cn");
    QString faults;
    for (int i = 1; i <= 12; ++i)
        faults += u(u8"主机 127.0.0.%1 无应答\r\n").arg(i);
    const QByteArray body = platform::codepage::fromUnicode(faults);
    mail::MailNotifier notifier;
    EXPECT_EQ(sendMonitorMail(notifier, m_operator, faults), 1);
    EXPECT_EQ(sendMonitorMail(notifier, m_operator, QStringLiteral("第二封")), 1);
    EXPECT_TRUE(m_operator.boxes.isEmpty());

    const QJsonObject first = message(0);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first[u"logins"].toArray()[0].toObject()[u"mechanism"].toString(), QStringLiteral("PLAIN"));
    EXPECT_EQ(first[u"body"].toString(), faults);
    const QJsonArray lengths = first[u"body_line_lengths"].toArray();
    const qsizetype encoded = (body.size() + 2) / 3 * 4;
    // The full lines, the short one, the empty line before the final ".", what follows the last break.
    ASSERT_EQ(lengths.size(), encoded / 76 + 3);
    for (qsizetype i = 0; i + 3 < lengths.size(); ++i)
        EXPECT_EQ(lengths[i].toInt(), 76);
    EXPECT_EQ(lengths[lengths.size() - 3].toInt(), encoded % 76);
    EXPECT_EQ(lengths[lengths.size() - 2].toInt(), 0);
    EXPECT_EQ(message(1)[u"body"].toString(), u(u8"第二封"));
    // Each mail its own Message-ID.
    const QString firstId = first[u"message_id"].toString();
    EXPECT_TRUE(firstId.startsWith(QLatin1Char('<')) && firstId.endsWith(QStringLiteral("@x.cn>")))
        << firstId.toStdString();
    EXPECT_NE(firstId, message(1)[u"message_id"].toString());
}

TEST_F(RealServer, FailuresReachTheCaller) {
    start();
    mail::MailNotifier notifier;

    m_operator.setMail("127.0.0.1", "me@x.cn", "wrong", "a@x.cn");
    EXPECT_EQ(sendMonitorMail(notifier, m_operator, QStringLiteral("x")), 0);
    EXPECT_EQ(m_operator.boxes, QStringList{QStringLiteral(
                                    "连接发信服务器失败\n登录被拒绝：535 5.7.8 Authentication credentials invalid")});

    // A refused mail shows no box of its own from the monitoring mail: an empty
    // recipient, a malformed one, one the server refuses.
    m_operator.boxes.clear();
    m_operator.setMail("127.0.0.1", "me@x.cn", "s3cret", "");
    EXPECT_EQ(sendMonitorMail(notifier, m_operator, QStringLiteral("x")), 0);
    m_operator.setMail("127.0.0.1", "me@x.cn", "s3cret", "Bob <b@x.cn");
    EXPECT_EQ(sendMonitorMail(notifier, m_operator, QStringLiteral("x")), 0);
    m_operator.setMail("127.0.0.1", "me@x.cn", "s3cret", "a@office.test b@office.test");
    EXPECT_EQ(sendMonitorMail(notifier, m_operator, QStringLiteral("x")), 0);
    EXPECT_TRUE(m_operator.boxes.isEmpty());
    // The test button, started by the operator, says why.
    testMail(notifier, m_operator);
    EXPECT_EQ(m_operator.boxes, QStringList{QStringLiteral("邮件发送失败\n目的邮件地址格式错误!")});
    m_operator.boxes.clear();
    m_operator.setMail("127.0.0.1", "me@x.cn", "s3cret", "refused@x.cn");
    testMail(notifier, m_operator);
    EXPECT_EQ(m_operator.boxes, QStringList{QStringLiteral("邮件发送失败\n5.1.1 no such user here")});

    // Without a password: HELO, no login, and this server takes the mail.
    m_operator.setMail("127.0.0.1", "me@x.cn", "", "a@x.cn");
    EXPECT_EQ(sendMonitorMail(notifier, m_operator, QStringLiteral("x")), 1);
    const QJsonObject m = message(0);
    EXPECT_TRUE(m[u"logins"].toArray().isEmpty());
    EXPECT_EQ(m[u"charset"].toString(), QStringLiteral("us-ascii"));
    EXPECT_EQ(messageCount(), 1);
}

// Text that GBK cannot hold (ß, emoji, CJK extension B) beside text that it
// can: the login, the names of the recipients and the body reach the server
// as typed, and Python's email package reads them back; GBK-only text keeps
// the "gb2312" label.
TEST_F(RealServer, EveryCharacterArrives) {
    const QString password = u(u8"pä😀ß𠀀密");
    start({QStringLiteral("LOGIN")}, password);
    const QString recipients = u(u8"Straße 😀 <a@x.cn>, 𠀀先生 <b@x.cn>, 张三 <c@x.cn>");
    m_operator.setMail("127.0.0.1", "me@x.cn", password, recipients);
    const QString body = u(u8"主机 127.0.0.2 无应答 😀\r\nStraße 𠀀𪚥\r\n") + QString(40, QChar(u'é'));
    mail::MailNotifier notifier;
    EXPECT_EQ(sendMonitorMail(notifier, m_operator, body), 1);
    EXPECT_EQ(sendMonitorMail(notifier, m_operator, QStringLiteral("主机 127.0.0.2 无应答 é〇")), 1);
    EXPECT_TRUE(m_operator.boxes.isEmpty());

    const QJsonObject m = message(0);
    ASSERT_FALSE(m.isEmpty());
    const QJsonArray logins = m[u"logins"].toArray();
    ASSERT_EQ(logins.size(), 1);
    EXPECT_TRUE(logins[0].toObject()[u"ok"].toBool());
    EXPECT_EQ(m[u"charset"].toString(), QStringLiteral("gb18030"));
    EXPECT_EQ(m[u"body"].toString(), body);
    // Python sets a blank between a plain piece of a header and an encoded word.
    EXPECT_EQ(m[u"to"].toString(), u(u8"Straße 😀 <a@x.cn>, 𠀀先生 <b@x.cn>, 张三 <c@x.cn>"))
        << m[u"to"].toString().toStdString();
    const QByteArray raw = QByteArray::fromBase64(m[u"raw_base64"].toString().toLatin1());
    EXPECT_TRUE(raw.contains("charset=\"GB18030\"")) << raw.constData();
    EXPECT_TRUE(raw.contains("=?GB18030?B?")) << raw.constData();
    EXPECT_TRUE(raw.contains("=?gb2312?B?")) << "the subject and a name that GBK holds keep their label";
    EXPECT_EQ(m[u"subject"].toString(), u(u8"网络监控邮件"));

    const QJsonObject second = message(1);
    EXPECT_EQ(second[u"charset"].toString(), QStringLiteral("gb2312"));
    EXPECT_EQ(second[u"body"].toString(), u(u8"主机 127.0.0.2 无应答 é〇"));
}
