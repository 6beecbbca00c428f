// Mail over Schannel, under Wine inside the test's own network namespace,
// through real servers (aiosmtpd) that tls_servers.sh started there with a
// test CA's certificates; mx.hostwatch.test and other.hostwatch.test name
// 127.0.0.1 in the namespace's hosts file. The CA goes into the Wine prefix's
// CurrentUser\Root store, the one store the certificate check trusts here
// (the prefix is the test's own and deleted afterwards).
#include "base/utf8.h"
#include "mail/mail_notification.h"
#include "platform/codepage.h"
#include "platform/tcp.h"
#include "tests/mail/mail_calls.h"
#include "tests/support/wait_for.h"

#include <windows.h>
// wincrypt.h needs windows.h's types first.
#include <wincrypt.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using mail::ConnectError;
using mailtest::Operator;
using mailtest::sendMonitorMail;
using mailtest::testMail;
using platform::TlsError;

namespace {

QString tlsDir() {
    return qEnvironmentVariable("HW_TLS_DIR");
}

// The CA of the test, trusted by the current user, as an administrator of a
// private mail server would have it.
bool trustTestCa(const QString& pemPath) {
    QFile pem(pemPath);
    if (!pem.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = pem.readAll();
    DWORD size = 0;
    if (!::CryptStringToBinaryA(text.constData(), DWORD(text.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                nullptr, nullptr))
        return false;
    QByteArray der(qsizetype(size), '\0');
    if (!::CryptStringToBinaryA(text.constData(), DWORD(text.size()), CRYPT_STRING_BASE64HEADER,
                                reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr))
        return false;
    const HCERTSTORE root = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!root)
        return false;
    const bool added =
        ::CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.constData()),
                                           size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    ::CertCloseStore(root, 0);
    return added;
}

// What one of tls_servers.sh's servers took: its messages in order.
class Sink {
public:
    explicit Sink(const char* name) : m_dir(tlsDir() + QStringLiteral("/sinks/") + QLatin1String(name)) {}
    int count() const { return int(m_dir.entryList({QStringLiteral("msg-*.json")}, QDir::Files).size()); }
    // Waits until the server has ended `count` sessions that carried a message.
    bool waitForEndedSessions(int count) const {
        return waitFor([&] { return m_dir.exists(QStringLiteral("ended-%1").arg(count - 1)); }, 10000);
    }
    QJsonObject message(int n) const {
        QFile f(m_dir.filePath(QStringLiteral("msg-%1.json").arg(n)));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

private:
    QDir m_dir;
};

class SchannelMail : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (tlsDir().isEmpty())
            return;
        s_trusted = trustTestCa(tlsDir() + QStringLiteral("/certs/ca.pem"));
    }
    void SetUp() override {
        if (tlsDir().isEmpty())
            GTEST_SKIP() << "no servers (HW_TLS_DIR); run it through ctest";
        ASSERT_TRUE(s_trusted) << "the test CA could not be added to CurrentUser\\Root";
    }
    static bool s_trusted;
};

bool SchannelMail::s_trusted = false;

struct Row {
    const char* name;
    const char* sink;  // tls_servers.sh's name of the server
    const char* typed; // the server box
    ConnectError error;
    TlsError tls;
    const char8_t* reason;  // the box's second line; empty when the mail goes
    const char* serverName; // the SNI the server saw; "" for none
};

class SchannelMailRows : public SchannelMail, public ::testing::WithParamInterface<Row> {};

TEST_P(SchannelMailRows, SendOrSayWhy) {
    const Row& r = GetParam();
    const Sink sink(r.sink);
    const int before = sink.count();
    Operator op;
    op.setMail(r.typed, "me@x.cn", "s3cret", "ops@x.cn");
    mail::MailNotifier notifier;
    const int sent = sendMonitorMail(notifier, op, QStringLiteral("x"));
    const mail::ConnectResult& connect = notifier.client().lastConnect();
    EXPECT_EQ(connect.error, r.error) << connect.text.toStdString();
    EXPECT_EQ(connect.tls.error, r.tls) << "code " << connect.tls.verifyCode << " " << connect.tls.reason.constData();
    if (r.error != ConnectError::None) {
        EXPECT_EQ(sent, 0);
        QString reason = QString::fromUtf8(r.reason);
        // A protocol failure says what Schannel found, after the reason of our own.
        if (r.tls == TlsError::HandshakeFailed) {
            const QByteArray library = connect.tls.reason;
            EXPECT_FALSE(library.isEmpty()) << "Schannel's reason is missing";
            EXPECT_TRUE(platform::codepage::isAscii(library)) << library.constData();
            reason += QStringLiteral("：") + QString::fromLatin1(library);
        }
        EXPECT_EQ(op.boxes, QStringList{QStringLiteral("连接发信服务器失败\n") + reason});
        EXPECT_EQ(sink.count(), before) << "a mail went to a server whose certificate failed";
        return;
    }
    ASSERT_EQ(sent, 1);
    EXPECT_TRUE(op.boxes.isEmpty());
    ASSERT_EQ(sink.count(), before + 1);
    const QJsonObject m = sink.message(before);
    EXPECT_TRUE(m[u"tls"].toBool());
    EXPECT_EQ(m[u"body"].toString(), QStringLiteral("x"));
    const QJsonArray logins = m[u"logins"].toArray();
    ASSERT_EQ(logins.size(), 1);
    EXPECT_TRUE(logins[0].toObject()[u"ok"].toBool());
    EXPECT_TRUE(logins[0].toObject()[u"tls"].toBool());
    // The last handshake is ours (under implicit TLS aiosmtpd makes one of its own at start).
    const QJsonArray names = m[u"server_names"].toArray();
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.last().toString(), QLatin1String(r.serverName));
    EXPECT_EQ(names.last().isNull(), *r.serverName == '\0');
}

// A mail of many TLS records (8 MiB of body, over 11 MiB in base64) goes out
// whole and arrives as it was written.
TEST_F(SchannelMail, ALargeMailGoesOutWhole) {
    const Sink sink("implicit");
    const int before = sink.count();
    QByteArray body;
    for (int i = 0; body.size() < (8 << 20); ++i)
        body += "line " + QByteArray::number(i) + " of a large mail\r\n";
    Operator op;
    op.setMail("mx.hostwatch.test:465", "me@x.cn", "s3cret", "ops@x.cn");
    mail::MailNotifier notifier;
    ASSERT_EQ(sendMonitorMail(notifier, op, QString::fromLatin1(body)), 1)
        << notifier.client().lastConnect().text.toStdString();
    ASSERT_EQ(sink.count(), before + 1);
    const QJsonObject m = sink.message(before);
    EXPECT_TRUE(m[u"tls"].toBool());
    EXPECT_EQ(m[u"body"].toString().toLatin1(), body);
}

// The program keeps its session open between mails, and servers end idle
// sessions on their side (with a close_notify under TLS): the next mail first
// closes a connection whose far end is gone, then goes out on a new one. One
// notifier, as the running program keeps it: a test mail, then two
// monitoring mails, the server ending the session before each.
TEST_F(SchannelMail, SessionsEndedByTheServer) {
    const Sink sink("idle");
    ASSERT_EQ(sink.count(), 0);
    Operator op;
    op.setMail("mx.hostwatch.test:2526", "me@x.cn", "s3cret", "ops@x.cn");
    mail::MailNotifier notifier;
    testMail(notifier, op);
    EXPECT_EQ(op.boxes, QStringList{QStringLiteral("邮件发送成功")});
    const char8_t* const bodies[] = {u8"这是一封测试邮件", u8"主机 127.0.0.2 无应答", u8"主机 127.0.0.3 无应答"};
    for (int i = 1; i < 3; ++i) {
        ASSERT_TRUE(sink.waitForEndedSessions(i)) << "the server did not end session " << i;
        EXPECT_EQ(sendMonitorMail(notifier, op, QString::fromUtf8(bodies[i])), 1) << i;
    }
    EXPECT_EQ(op.boxes.size(), 1);
    ASSERT_EQ(sink.count(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject m = sink.message(i);
        EXPECT_EQ(m[u"body"].toString(), base::u(bodies[i])) << i;
        EXPECT_TRUE(m[u"tls"].toBool()) << i;
    }
}

// The server's close_notify ends the stream at once, while the server keeps
// the connection open for ours: Closed, not a wait until the bound.
TEST_F(SchannelMail, CloseNotifyEndsTheStream) {
    platform::TcpSocket socket;
    ASSERT_EQ(socket.connect("mx.hostwatch.test", 465, 5000), platform::TcpSocket::ConnectStatus::Ok);
    ASSERT_TRUE(socket.startTls("mx.hostwatch.test", 5000).ok());
    const auto reply = [&socket] {
        QByteArray in;
        while (!in.endsWith("\r\n") && socket.receive(in, 5000) == platform::TcpSocket::ReceiveStatus::Data) {
        }
        return in;
    };
    EXPECT_TRUE(reply().startsWith("220 "));
    ASSERT_TRUE(socket.sendAll("QUIT\r\n"));
    EXPECT_TRUE(reply().startsWith("221 "));
    QByteArray rest;
    EXPECT_EQ(socket.receive(rest, 5000), platform::TcpSocket::ReceiveStatus::Closed);
    EXPECT_TRUE(rest.isEmpty());
    EXPECT_TRUE(socket.tlsFailure().ok());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SchannelMailRows,
    ::testing::Values(
        Row{"ImplicitOn465", "implicit", "mx.hostwatch.test:465", ConnectError::None, TlsError::None, u8"",
            "mx.hostwatch.test"},
        // An address is checked against the certificate's IP names, and sent without SNI.
        Row{"ImplicitByAddress", "implicit", "127.0.0.1:465", ConnectError::None, TlsError::None, u8"", ""},
        Row{"AddressWithLeadingZeros", "implicit", "127.000.000.001:465", ConnectError::None, TlsError::None, u8"", ""},
        Row{"StartTlsOnOtherPort", "starttls", "mx.hostwatch.test:2525", ConnectError::None, TlsError::None, u8"",
            "mx.hostwatch.test"},
        Row{"UntrustedCertificate", "untrusted", "mx.hostwatch.test", ConnectError::Tls, TlsError::Untrusted,
            u8"服务器证书不受信任", ""},
        Row{"WrongName", "implicit", "other.hostwatch.test:465", ConnectError::Tls, TlsError::NameMismatch,
            u8"服务器证书与服务器名称不符", ""},
        // The certificate names 127.0.0.1; this server listens on 127.0.0.2.
        Row{"WrongAddress", "implicit-other-address", "127.0.0.2:465", ConnectError::Tls, TlsError::NameMismatch,
            u8"服务器证书与服务器名称不符", ""},
        Row{"Expired", "expired", "mx.hostwatch.test:587", ConnectError::Tls, TlsError::Expired, u8"服务器证书已过期",
            ""},
        Row{"PlainServerOn465", "plain", "127.0.0.3:465", ConnectError::Tls, TlsError::HandshakeFailed,
            u8"TLS 握手失败", ""}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
