// Mail over TLS through real servers (aiosmtpd) inside the test's own network
// namespace, with a CA and certificates made for the test (make_certs.sh) and
// trusted through SSL_CERT_FILE; mx.hostwatch.test and other.hostwatch.test
// name 127.0.0.1 in the namespace's hosts file.
#include "base/utf8.h"
#include "mail/mail_notification.h"
#include "mail_calls.h"
#include "platform/codepage.h"
#include "tests/support/nft.h"
#include "tests/support/wait_for.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>

using mail::ConnectError;
using mailtest::Operator;
using mailtest::sendMonitorMail;
using mailtest::testMail;
using platform::TlsError;

using base::u;

namespace {

QString sourceFile(const char* path) {
    return qEnvironmentVariable("HW_SOURCE_DIR") + QLatin1Char('/') + QLatin1String(path);
}

// One aiosmtpd, stopped when it goes out of scope.
class Sink {
public:
    Sink(const QString& certDir, const QString& mode, int port, const QString& cert, const QString& host,
         const QString& idleTimeoutSeconds = {}) {
        QStringList args{sourceFile("tests/mail/smtp_sink.py"),
                         m_dir.path(),
                         QString::number(port),
                         QStringLiteral("me@x.cn"),
                         QStringLiteral("s3cret"),
                         QStringLiteral("--tls"),
                         mode,
                         QStringLiteral("--host"),
                         host};
        if (!idleTimeoutSeconds.isEmpty())
            args << QStringLiteral("--idle-timeout") << idleTimeoutSeconds;
        if (!cert.isEmpty())
            args << QStringLiteral("--cert") << certDir + QLatin1Char('/') + cert + QStringLiteral(".pem")
                 << QStringLiteral("--key") << certDir + QLatin1Char('/') + cert + QStringLiteral(".key");
        // Its complaints about the failed handshakes the tests provoke stay in its own folder.
        m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("stderr.log")));
        m_process.start(QStringLiteral("/usr/bin/python3"), args);
        m_ready = waitFor([this] { return QFile::exists(m_dir.filePath(QStringLiteral("ready"))); }, 15000);
    }
    ~Sink() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    bool ready() const { return m_ready; }
    // The n-th message the server accepted; empty when there is none.
    QJsonObject message(int n = 0) const {
        QFile f(m_dir.filePath(QStringLiteral("msg-%1.json").arg(n)));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // Waits until the server has ended `count` sessions that carried a message.
    bool waitForEndedSessions(int count) const {
        return waitFor([&] { return QFile::exists(m_dir.filePath(QStringLiteral("ended-%1").arg(count - 1))); }, 10000);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_ready = false;
};

class TlsMail : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_certs = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(s_certs->isValid());
        ASSERT_EQ(QProcess::execute(QStringLiteral("bash"), {sourceFile("tests/mail/make_certs.sh"), s_certs->path()}),
                  0);
        // The CA of this test is the only one trusted.
        qputenv("SSL_CERT_FILE", QFile::encodeName(s_certs->filePath(QStringLiteral("ca.pem"))));
        qputenv("SSL_CERT_DIR", QFile::encodeName(s_certs->path()));
    }
    static void TearDownTestSuite() { s_certs.reset(); }

    static std::unique_ptr<QTemporaryDir> s_certs;
};

std::unique_ptr<QTemporaryDir> TlsMail::s_certs;

struct TlsRow {
    const char* name;
    const char* mode; // smtp_sink.py --tls
    int port;
    const char* cert; // "" for none
    const char* listen;
    const char* typed; // the server box
    ConnectError error;
    TlsError tls;
    const char8_t* reason;  // the box's second line; empty when the mail goes
    bool encrypted;         // the mail went inside TLS
    const char* serverName; // the SNI the server saw; "" for none
};

class TlsMailRows : public TlsMail, public ::testing::WithParamInterface<TlsRow> {};

TEST_P(TlsMailRows, SendOrSayWhy) {
    const TlsRow& r = GetParam();
    Sink sink(s_certs->path(), QLatin1String(r.mode), r.port, QLatin1String(r.cert), QLatin1String(r.listen));
    ASSERT_TRUE(sink.ready()) << "aiosmtpd did not start";
    Operator op;
    op.setMail(r.typed, "me@x.cn", "s3cret", "ops@x.cn");
    mail::MailNotifier notifier;
    const int sent = sendMonitorMail(notifier, op, QStringLiteral("x"));
    EXPECT_EQ(notifier.client().lastConnect().error, r.error);
    EXPECT_EQ(notifier.client().lastConnect().tls.error, r.tls);
    if (r.error != ConnectError::None) {
        EXPECT_EQ(sent, 0);
        // A protocol failure says what the library found, after the reason of our own.
        QString reason = u(r.reason);
        if (r.tls == TlsError::HandshakeFailed) {
            const QByteArray library = notifier.client().lastConnect().tls.reason;
            EXPECT_FALSE(library.isEmpty()) << "the library's reason is missing";
            reason += QStringLiteral("：") + QString::fromLatin1(library);
        }
        EXPECT_EQ(op.boxes, QStringList{QStringLiteral("连接发信服务器失败\n") + reason});
        EXPECT_TRUE(sink.message().isEmpty());
        return;
    }
    ASSERT_EQ(sent, 1);
    EXPECT_TRUE(op.boxes.isEmpty());
    const QJsonObject m = sink.message();
    ASSERT_FALSE(m.isEmpty());
    EXPECT_EQ(m[u"tls"].toBool(), r.encrypted);
    const QJsonArray logins = m[u"logins"].toArray();
    ASSERT_EQ(logins.size(), 1);
    EXPECT_TRUE(logins[0].toObject()[u"ok"].toBool());
    EXPECT_EQ(logins[0].toObject()[u"tls"].toBool(), r.encrypted);
    if (r.encrypted) {
        // The last handshake is ours (under implicit TLS aiosmtpd makes one of its own at start).
        const QJsonArray names = m[u"server_names"].toArray();
        ASSERT_FALSE(names.isEmpty());
        EXPECT_EQ(names.last().toString(), QLatin1String(r.serverName));
        EXPECT_EQ(names.last().isNull(), *r.serverName == '\0');
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TlsMailRows,
    ::testing::Values(TlsRow{"StartTlsOn25", "starttls", 25, "server", "127.0.0.1", "mx.hostwatch.test",
                             ConnectError::None, TlsError::None, u8"", true, "mx.hostwatch.test"},
                      TlsRow{"ImplicitOn465", "implicit", 465, "server", "127.0.0.1", "mx.hostwatch.test:465",
                             ConnectError::None, TlsError::None, u8"", true, "mx.hostwatch.test"},
                      // An address is checked against the certificate's IP names, and sent without SNI.
                      TlsRow{"RequiredStartTlsOn587ByAddress", "require-starttls", 587, "server", "127.0.0.1",
                             "127.0.0.1:587", ConnectError::None, TlsError::None, u8"", true, ""},
                      // Leading zeros are decimal here as in the address list: 127.0.0.1, its IP name.
                      TlsRow{"AddressWithLeadingZeros", "require-starttls", 587, "server", "127.0.0.1",
                             "127.000.000.001:587", ConnectError::None, TlsError::None, u8"", true, ""},
                      TlsRow{"PlainOnOtherPortWithoutOffer", "plain", 2525, "", "127.0.0.1", "mx.hostwatch.test:2525",
                             ConnectError::None, TlsError::None, u8"", false, ""},
                      TlsRow{"Ipv6WithPort", "plain", 2525, "", "::1", "[::1]:2525", ConnectError::None, TlsError::None,
                             u8"", false, ""},
                      TlsRow{"NoOfferOn587", "plain", 587, "", "127.0.0.1", "mx.hostwatch.test:587",
                             ConnectError::StartTlsMissing, TlsError::None, u8"服务器不支持 STARTTLS，未发送密码",
                             false, ""},
                      TlsRow{"UntrustedCertificate", "starttls", 25, "rogue", "127.0.0.1", "mx.hostwatch.test",
                             ConnectError::Tls, TlsError::Untrusted, u8"服务器证书不受信任", false, ""},
                      TlsRow{"WrongName", "starttls", 25, "server", "127.0.0.1", "other.hostwatch.test",
                             ConnectError::Tls, TlsError::NameMismatch, u8"服务器证书与服务器名称不符", false, ""},
                      TlsRow{"WrongAddress", "implicit", 465, "server", "127.0.0.2", "127.0.0.2:465", ConnectError::Tls,
                             TlsError::NameMismatch, u8"服务器证书与服务器名称不符", false, ""},
                      TlsRow{"Expired", "implicit", 465, "expired", "127.0.0.1", "mx.hostwatch.test:465",
                             ConnectError::Tls, TlsError::Expired, u8"服务器证书已过期", false, ""},
                      TlsRow{"PlainServerOn465", "plain", 465, "", "127.0.0.1", "mx.hostwatch.test:465",
                             ConnectError::Tls, TlsError::HandshakeFailed, u8"TLS 握手失败", false, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// Servers end a session that has been idle for a while; the program keeps its
// session open between mails, so the next mail first closes a connection whose
// far end is gone: QUIT, and under TLS a close_notify, go to a closed socket.
// One notifier, as the running program keeps it: a test mail, then two
// monitoring mails, the server ending the session before each. SIGPIPE keeps
// its default action in this test, so a write that raised it would end it.
struct EndedRow {
    const char* name;
    const char* mode;
    int port;
    const char* cert;
    const char* typed;
    bool encrypted;
};

class SessionEndedByServer : public TlsMail, public ::testing::WithParamInterface<EndedRow> {};

TEST_P(SessionEndedByServer, NextMailsGoOut) {
    // Qt ignores SIGPIPE in the whole process once a QProcess's input has
    // been written to (an earlier test may have done so): its default action
    // goes back for this test, and must still be in force at its end.
    struct sigaction pipe {};
    pipe.sa_handler = SIG_DFL;
    ASSERT_EQ(::sigaction(SIGPIPE, &pipe, nullptr), 0);
    const auto stillDefault = [] {
        struct sigaction now {};
        return ::sigaction(SIGPIPE, nullptr, &now) == 0 && now.sa_handler == SIG_DFL;
    };
    const EndedRow& r = GetParam();
    Sink sink(s_certs->path(), QLatin1String(r.mode), r.port, QLatin1String(r.cert), QStringLiteral("127.0.0.1"),
              QStringLiteral("2"));
    ASSERT_TRUE(sink.ready()) << "aiosmtpd did not start";
    Operator op;
    op.setMail(r.typed, "me@x.cn", "s3cret", "ops@x.cn");
    mail::MailNotifier notifier;

    testMail(notifier, op);
    EXPECT_EQ(op.boxes, QStringList{QStringLiteral("邮件发送成功")});
    ASSERT_TRUE(sink.waitForEndedSessions(1)) << "the server did not end the first session";
    bool sent2 = false;
    notifier.SendMonitorMail(op.mail, QStringLiteral("主机 127.0.0.2 无应答"), [&](const mail::MailOutcome& o) {
        op.record(o);
        sent2 = o.sent();
    });
    EXPECT_TRUE(sent2);
    ASSERT_TRUE(sink.waitForEndedSessions(2)) << "the server did not end the second session";
    bool sent3 = false;
    notifier.SendMonitorMail(op.mail, QStringLiteral("主机 127.0.0.3 无应答"), [&](const mail::MailOutcome& o) {
        op.record(o);
        sent3 = o.sent();
    });
    EXPECT_TRUE(sent3);
    EXPECT_EQ(op.boxes.size(), 1);

    EXPECT_TRUE(stillDefault()) << "with SIGPIPE ignored this test proves nothing";

    const char8_t* const bodies[] = {u8"这是一封测试邮件", u8"主机 127.0.0.2 无应答", u8"主机 127.0.0.3 无应答"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject m = sink.message(i);
        EXPECT_EQ(m[u"body"].toString(), base::u(bodies[i])) << i;
        EXPECT_EQ(m[u"tls"].toBool(), r.encrypted) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SessionEndedByServer,
    ::testing::Values(EndedRow{"ImplicitOn465", "implicit", 465, "server", "mx.hostwatch.test:465", true},
                      EndedRow{"StartTlsOn25", "starttls", 25, "server", "mx.hostwatch.test", true},
                      EndedRow{"PlainOn2525", "plain", 2525, "", "mx.hostwatch.test:2525", false}),
    [](const auto& row) { return std::string(row.param.name); });

// The reasons that come before any TLS, each on the box's second line.
TEST_F(TlsMail, ReasonsBeforeTls) {
    Sink sink(s_certs->path(), QStringLiteral("starttls"), 25, QStringLiteral("server"), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(sink.ready());
    struct {
        const char* typed;
        const char* password;
        const char8_t* reason;
    } const rows[] = {
        {"nosuch.hostwatch.test", "s3cret", u8"无法解析服务器名称"},
        {"mx.hostwatch.test:2600", "s3cret", u8"服务器拒绝连接（端口未开放）"},
        {"mx.hostwatch.test", "wrong", u8"登录被拒绝：535 5.7.8 Authentication credentials invalid"},
    };
    Operator op;
    mail::MailNotifier notifier;
    for (const auto& r : rows) {
        op.boxes.clear();
        op.setMail(r.typed, "me@x.cn", r.password, "ops@x.cn");
        EXPECT_EQ(sendMonitorMail(notifier, op, QStringLiteral("x")), 0) << r.typed;
        EXPECT_EQ(op.boxes, QStringList{QStringLiteral("连接发信服务器失败\n") + u(r.reason)}) << r.typed;
    }
}

// A server that completes the handshake and then sends plain text where TLS
// records belong: the reason says the session failed and what the library
// found, not that the server closed the connection.
TEST_F(TlsMail, ProtocolErrorAfterTheHandshakeIsReportedAsSuch) {
    const char* const script = R"(
import os, socket, ssl, sys, time
ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 465))
listener.listen(1)
listener.settimeout(20)
print("ready", flush=True)
conn = ctx.wrap_socket(listener.accept()[0], server_side=True)
os.write(conn.fileno(), b"220 plain text inside TLS\\r\\n")
time.sleep(5)
)";
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(script), s_certs->filePath(QStringLiteral("server.pem")),
                  s_certs->filePath(QStringLiteral("server.key"))});
    ASSERT_TRUE(server.waitForReadyRead(10000) && server.readLine().startsWith("ready"));
    Operator op;
    op.setMail("mx.hostwatch.test:465", "me@x.cn", "s3cret", "ops@x.cn");
    mail::MailNotifier notifier;
    EXPECT_EQ(sendMonitorMail(notifier, op, QStringLiteral("x")), 0);
    const mail::ConnectResult& r = notifier.client().lastConnect();
    EXPECT_EQ(r.error, ConnectError::Tls);
    EXPECT_EQ(r.tls.error, TlsError::SessionFailed);
    EXPECT_FALSE(r.tls.reason.isEmpty());
    EXPECT_EQ(op.boxes,
              QStringList{QStringLiteral("连接发信服务器失败\nTLS 连接出错：") + QString::fromLatin1(r.tls.reason)});
    server.kill();
    server.waitForFinished(3000);
}

// mx.hostwatch.test names 127.0.0.1 first, then ::1, where the only server
// listens: with nobody at the first address, and then with the first address
// silent (its connection requests dropped), the mail goes through the second,
// and the certificate is checked against the name all the same.
TEST_F(TlsMail, ANameWhoseFirstAddressIsDeadDeliversThroughItsSecond) {
    Sink sink(s_certs->path(), QStringLiteral("starttls"), 25, QStringLiteral("server"), QStringLiteral("::1"));
    ASSERT_TRUE(sink.ready());
    Operator op;
    op.setMail("mx.hostwatch.test", "me@x.cn", "s3cret", "ops@x.cn");
    mail::MailNotifier notifier;
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(sendMonitorMail(notifier, op, QStringLiteral("refused first")), 1) << op.boxes.value(0).toStdString();
    const qint64 refusedMs = took.elapsed();

    ASSERT_TRUE(nft(QStringLiteral("table ip hw_tls_failover { chain input { type filter hook input priority 0; "
                                   "ip daddr 127.0.0.1 tcp dport 25 tcp flags & (syn | ack) == syn drop; }; }\n")));
    took.restart();
    EXPECT_EQ(sendMonitorMail(notifier, op, QStringLiteral("silent first")), 1) << op.boxes.value(0).toStdString();
    const qint64 silentMs = took.elapsed();
    nft(QStringLiteral("delete table ip hw_tls_failover\n"));

    EXPECT_TRUE(op.boxes.isEmpty());
    for (int n : {0, 1}) {
        const QJsonObject m = sink.message(n);
        ASSERT_FALSE(m.isEmpty()) << "message " << n;
        EXPECT_TRUE(m[u"tls"].toBool());
        EXPECT_EQ(m[u"server_names"].toArray().last().toString(), QStringLiteral("mx.hostwatch.test"));
    }
    std::printf("through the second address: %lld ms with the first refusing, %lld ms with it silent "
                "(connect bound %d ms)\n",
                static_cast<long long>(refusedMs), static_cast<long long>(silentMs),
                mail::SmtpClient::kConnectTimeoutMs);
}

// A refused mail: the test button says so, the monitoring mail stays silent.
TEST_F(TlsMail, RefusedMail) {
    Sink sink(s_certs->path(), QStringLiteral("implicit"), 465, QStringLiteral("server"), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(sink.ready());
    Operator op;
    op.setMail("mx.hostwatch.test:465", "me@x.cn", "s3cret", "refused@x.cn");
    mail::MailNotifier notifier;
    testMail(notifier, op);
    EXPECT_EQ(op.boxes, QStringList{QStringLiteral("邮件发送失败\n5.1.1 no such user here")});
    op.boxes.clear();
    EXPECT_EQ(sendMonitorMail(notifier, op, QStringLiteral("x")), 0);
    EXPECT_TRUE(op.boxes.isEmpty());
}

} // namespace
