#include "mail/smtp_client.h"

#include "mail/address.h"
#include "mail/message_format.h"
#include "mail/server_name.h"
#include "mail/smtp_capabilities.h"
#include "platform/codepage.h"

#include <QRandomGenerator>
#include <chrono>

namespace mail {

namespace {

using platform::Text;
using platform::codepage::gbk;

Text fixedText(MailError error) {
    switch (error) {
    case MailError::BadRecipient:
        return gbk(u8"目的邮件地址格式错误!");
    case MailError::BadSender:
        return gbk(u8"发信人邮件地址格式错误!");
    case MailError::BadReplyTo:
        return gbk(u8"回复邮件地址格式错误!");
    case MailError::NotConnected:
        return gbk(u8"未连接到SMTP服务器!");
    case MailError::NoRecipient:
        return gbk(u8"未指定发送地址!");
    case MailError::SendFailed:
        return gbk(u8"发送数据失败!");
    case MailError::Timeout:
        return gbk(u8"接收数据超时!");
    case MailError::ReceiveFailed:
        return gbk(u8"接收数据失败!");
    case MailError::Cancelled:
        return gbk(u8"发送已取消");
    case MailError::TlsFailed: // with the reason, where it is known
    case MailError::None:
    case MailError::Refused:
        break;
    }
    return {};
}

// The library's reason, after a full-width colon; nothing when there is none.
Text reasonSuffix(const platform::TlsStatus& tls) {
    return tls.reason.isEmpty() ? Text() : gbk(u8"：") + tls.reason;
}

Text tlsText(const platform::TlsStatus& tls) {
    switch (tls.error) {
    case platform::TlsError::HandshakeFailed:
        return gbk(u8"TLS 握手失败") + reasonSuffix(tls);
    case platform::TlsError::SessionFailed:
        return gbk(u8"TLS 连接出错") + reasonSuffix(tls);
    case platform::TlsError::Timeout:
        return gbk(u8"TLS 握手超时");
    case platform::TlsError::Closed:
        return gbk(u8"TLS 握手时服务器关闭了连接");
    case platform::TlsError::Untrusted:
        return gbk(u8"服务器证书不受信任");
    case platform::TlsError::NameMismatch:
        return gbk(u8"服务器证书与服务器名称不符");
    case platform::TlsError::Expired:
        return gbk(u8"服务器证书已过期");
    case platform::TlsError::NotYetValid:
        return gbk(u8"服务器证书尚未生效");
    case platform::TlsError::CertificateInvalid:
        return gbk(u8"服务器证书验证失败 (") + QByteArray::number(qlonglong(tls.verifyCode)) + ")";
    case platform::TlsError::Unavailable:
        return gbk(u8"无法启用 TLS");
    case platform::TlsError::None:
        break;
    }
    return {};
}

// A server's text goes into a message box: at most this much of it, cut
// between characters.
constexpr qsizetype kMaxQuotedBytes = 200;

Text quoted(const ConnectResult& r) {
    Text out;
    const Text& text = r.reply;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = platform::codepage::characterLength(text, i);
        if (i + len > kMaxQuotedBytes) {
            out += "...";
            break;
        }
        out += text.sliced(i, len);
        i += len;
    }
    return out;
}

ConnectResult refused(ConnectError error, const Reply& reply) {
    ConnectResult r;
    r.error = error;
    r.replyCode = reply.code;
    r.reply = QByteArray::number(reply.code);
    if (!reply.text.isEmpty())
        r.reply += ' ' + reply.text;
    return r;
}

qint64 steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Text randomToken() {
    quint64 words[2];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

} // namespace

Text connectFailureText(const ConnectResult& r) {
    switch (r.error) {
    case ConnectError::None:
        return {};
    case ConnectError::NoServer:
        return gbk(u8"未填写发信服务器");
    case ConnectError::BadServer:
        return gbk(u8"发信服务器格式错误，应为“主机”或“主机:端口”");
    case ConnectError::Unresolved:
        return gbk(u8"无法解析服务器名称");
    case ConnectError::LookupTimeout:
        return gbk(u8"解析服务器名称超时");
    case ConnectError::Refused:
        return gbk(u8"服务器拒绝连接（端口未开放）");
    case ConnectError::ConnectTimeout:
        return gbk(u8"连接服务器超时");
    case ConnectError::Unreachable:
        return gbk(u8"网络不可达");
    case ConnectError::ConnectFailed:
        return gbk(u8"无法连接到服务器");
    case ConnectError::Tls:
        return tlsText(r.tls);
    case ConnectError::StartTlsMissing:
        return gbk(u8"服务器不支持 STARTTLS，未发送密码");
    case ConnectError::GreetingRefused:
        return gbk(u8"服务器拒绝服务：") + quoted(r);
    case ConnectError::StartTlsRefused:
        return gbk(u8"服务器拒绝 STARTTLS：") + quoted(r);
    case ConnectError::LoginRefused:
        return gbk(u8"登录被拒绝：") + quoted(r);
    case ConnectError::HeloRefused:
        return gbk(u8"HELO 被拒绝：") + quoted(r);
    case ConnectError::Timeout:
        return gbk(u8"服务器响应超时");
    case ConnectError::Closed:
        return gbk(u8"服务器关闭了连接");
    case ConnectError::Malformed:
        return gbk(u8"服务器的响应不是 SMTP");
    case ConnectError::SendFailed:
        return gbk(u8"发送数据失败");
    case ConnectError::Cancelled:
        return gbk(u8"连接已取消");
    }
    return {};
}

SmtpClient::Seams SmtpClient::systemSeams() {
    Seams s;
    s.clock = platform::localTime;
    s.hostName = platform::localHostName;
    s.monotonicMs = steadyMs;
    s.uniqueToken = randomToken;
    s.socket = std::make_unique<platform::TcpSocket>();
    return s;
}

SmtpClient::SmtpClient() : SmtpClient(Seams{}) {}

SmtpClient::SmtpClient(Clock clock, HostName hostName)
    : SmtpClient([&] {
          Seams s;
          s.clock = std::move(clock);
          s.hostName = std::move(hostName);
          return s;
      }()) {}

SmtpClient::SmtpClient(Seams seams) : m_seams(std::move(seams)) {
    Seams system = systemSeams();
    if (!m_seams.clock)
        m_seams.clock = system.clock;
    if (!m_seams.hostName)
        m_seams.hostName = system.hostName;
    if (!m_seams.monotonicMs)
        m_seams.monotonicMs = system.monotonicMs;
    if (!m_seams.uniqueToken)
        m_seams.uniqueToken = system.uniqueToken;
    m_socket = m_seams.socket ? std::move(m_seams.socket) : std::move(system.socket);
}

SmtpClient::~SmtpClient() {
    close();
}

bool SmtpClient::sendText(QByteArrayView data) {
    return m_socket->sendAll(data);
}

SmtpClient::Wait SmtpClient::readReply(Reply& reply, int silenceMs, int totalMs) {
    const qint64 start = m_seams.monotonicMs();
    for (;;) {
        qsizetype consumed = 0;
        switch (parseReply(m_received, reply, consumed)) {
        case ReplyParse::Complete:
            m_received.remove(0, consumed);
            return Wait::Ok;
        case ReplyParse::Malformed:
            m_received.clear();
            return Wait::Malformed;
        case ReplyParse::Incomplete:
            break;
        }
        const qint64 left = totalMs - (m_seams.monotonicMs() - start);
        if (left <= 0)
            return Wait::Timeout;
        switch (m_socket->receive(m_received, int(qMin<qint64>(silenceMs, left)))) {
        case platform::TcpSocket::ReceiveStatus::Data:
            break;
        case platform::TcpSocket::ReceiveStatus::Timeout:
            return Wait::Timeout;
        case platform::TcpSocket::ReceiveStatus::Closed:
        case platform::TcpSocket::ReceiveStatus::Error:
            // Nothing more can come: the session is over.
            m_socket->close();
            m_received.clear();
            return m_socket->tlsFailure().ok() ? Wait::Closed : Wait::TlsFailed;
        }
    }
}

void SmtpClient::abort() {
    m_socket->abort();
}

ConnectResult SmtpClient::failed(ConnectError error) const {
    ConnectResult r;
    r.error = m_socket->aborted() ? ConnectError::Cancelled : error;
    if (r.error == ConnectError::Tls)
        r.tls = m_socket->tlsFailure();
    return r;
}

void SmtpClient::close() {
    if (!m_socket->isOpen())
        return;
    if (sendText("QUIT\r\n")) {
        Reply ignored;
        readReply(ignored);
    }
    m_socket->close();
    m_received.clear();
}

ConnectResult SmtpClient::login(const Reply& ehlo, const Text& account, const Text& password) {
    const Capabilities caps = parseCapabilities(ehlo);
    QList<Text> steps;
    if (caps.login) {
        steps = {"AUTH LOGIN\r\n", account.toBase64() + "\r\n", password.toBase64() + "\r\n"};
    } else if (caps.plain) {
        steps = {"AUTH PLAIN\r\n",
                 (QByteArray(1, '\0') + account + QByteArray(1, '\0') + password).toBase64() + "\r\n"};
    } else {
        return {}; // nothing offered that we speak: the session stays open without a login
    }
    for (qsizetype i = 0; i < steps.size(); ++i) {
        Reply reply;
        if (const ConnectError e = exchange(steps[i], reply); e != ConnectError::None)
            return failed(e);
        const bool last = i + 1 == steps.size();
        if (last || reply.code != 334)
            return reply.code == 235 ? ConnectResult{} : refused(ConnectError::LoginRefused, reply);
    }
    return failed(ConnectError::LoginRefused);
}

ConnectError SmtpClient::exchange(QByteArrayView command, Reply& reply) {
    if (!command.isEmpty() && !sendText(command))
        return m_socket->tlsFailure().ok() ? ConnectError::SendFailed : ConnectError::Tls;
    switch (readReply(reply)) {
    case Wait::Ok:
        return ConnectError::None;
    case Wait::Timeout:
        return ConnectError::Timeout;
    case Wait::Closed:
        return ConnectError::Closed;
    case Wait::Malformed:
        return ConnectError::Malformed;
    case Wait::TlsFailed:
        return ConnectError::Tls;
    }
    return ConnectError::Malformed;
}

ConnectResult SmtpClient::open(const Text& host, quint16 port, const Text& account, const Text& password) {
    Reply reply;

    bool encrypted = false;
    if (port == kImplicitTlsPort) {
        encrypted = true;
        ConnectResult r;
        r.tls = m_socket->startTls(host, m_timeoutMs);
        if (!r.tls.ok()) {
            r.error = ConnectError::Tls;
            return r;
        }
    }
    if (const ConnectError e = exchange({}, reply); e != ConnectError::None)
        return failed(e);
    if (reply.code != 220)
        return refused(ConnectError::GreetingRefused, reply);

    const Text ehlo = "EHLO " + m_seams.hostName() + "\r\n";
    const bool credentials = !account.isEmpty() && !password.isEmpty();
    if (credentials || port != kRelayPort) {
        if (const ConnectError e = exchange(ehlo, reply); e != ConnectError::None)
            return failed(e);
        if (reply.code == 250 && !encrypted) {
            if (parseCapabilities(reply).startTls) {
                if (const ConnectError e = exchange("STARTTLS\r\n", reply); e != ConnectError::None)
                    return failed(e);
                if (reply.code != 220)
                    return refused(ConnectError::StartTlsRefused, reply);
                // Whatever came with the 220 was sent before the handshake: it must not
                // pass for a reply from inside the encrypted session.
                m_received.clear();
                ConnectResult r;
                r.tls = m_socket->startTls(host, m_timeoutMs);
                if (!r.tls.ok()) {
                    r.error = ConnectError::Tls;
                    return r;
                }
                encrypted = true;
                if (const ConnectError e = exchange(ehlo, reply); e != ConnectError::None)
                    return failed(e);
            } else if (port == kSubmissionPort) {
                return failed(ConnectError::StartTlsMissing);
            }
        } else if (reply.code != 250 && port == kSubmissionPort && !encrypted) {
            return failed(ConnectError::StartTlsMissing);
        }
        if (reply.code == 250)
            return credentials ? login(reply, account, password) : ConnectResult{};
    }
    if (const ConnectError e = exchange("HELO " + m_seams.hostName() + "\r\n", reply); e != ConnectError::None)
        return failed(e);
    return reply.code == 250 ? ConnectResult{} : refused(ConnectError::HeloRefused, reply);
}

int SmtpClient::MailConnect(const Text& server, quint16 port, const Text& account, const Text& password,
                            int timeoutMs) {
    close();
    m_timeoutMs = timeoutMs;
    m_lastConnect = {};
    const auto fail = [&](ConnectResult r) {
        r.text = connectFailureText(r);
        m_lastConnect = std::move(r);
        return 0;
    };
    if (server.isEmpty())
        return fail(failed(ConnectError::NoServer));
    ServerName name;
    if (!parseServer(server, port, name))
        return fail(failed(ConnectError::BadServer));
    switch (m_socket->connect(name.host, name.port, kConnectTimeoutMs)) {
    case platform::TcpSocket::ConnectStatus::Ok:
        break;
    case platform::TcpSocket::ConnectStatus::Unresolved:
        return fail(failed(ConnectError::Unresolved));
    case platform::TcpSocket::ConnectStatus::LookupTimedOut:
        return fail(failed(ConnectError::LookupTimeout));
    case platform::TcpSocket::ConnectStatus::Refused:
        return fail(failed(ConnectError::Refused));
    case platform::TcpSocket::ConnectStatus::TimedOut:
        return fail(failed(ConnectError::ConnectTimeout));
    case platform::TcpSocket::ConnectStatus::Unreachable:
        return fail(failed(ConnectError::Unreachable));
    case platform::TcpSocket::ConnectStatus::Failed:
        return fail(failed(ConnectError::ConnectFailed));
    }
    m_received.clear();
    ConnectResult r = open(name.host, name.port, account, password);
    if (r.ok())
        return 1;
    close(); // QUIT where the stream still stands; after a failed handshake it is already closed
    if (m_socket->aborted())
        r = failed(ConnectError::Cancelled);
    return fail(std::move(r));
}

MailResult SmtpClient::failure(MailError error) const {
    if (m_socket->aborted())
        error = MailError::Cancelled;
    if (error == MailError::TlsFailed)
        return MailResult{error, 0, connectFailureText(failed(ConnectError::Tls))};
    return MailResult{error, 0, fixedText(error)};
}

MailResult SmtpClient::MailSend(const Text& subject, const Text& body, const Text& to, const Text& cc, const Text& bcc,
                                const Text& from, const Text& replyTo) {
    QList<Address> toList, ccList, bccList;
    if (!parseAddressList(to, toList) || !parseAddressList(cc, ccList) || !parseAddressList(bcc, bccList))
        return failure(MailError::BadRecipient);
    Address sender, replyAddress;
    if (!parseAddress(from, sender))
        return failure(MailError::BadSender);
    if (!parseAddress(replyTo.isEmpty() ? from : replyTo, replyAddress))
        return failure(MailError::BadReplyTo);
    if (!m_socket->isOpen())
        return failure(MailError::NotConnected);
    if (toList.isEmpty() && ccList.isEmpty() && bccList.isEmpty())
        return failure(MailError::NoRecipient);

    bool mailFromSent = false;
    const auto sendFailure = [&] {
        return failure(m_socket->tlsFailure().ok() ? MailError::SendFailed : MailError::TlsFailed);
    };
    // Sends one command (or the message) and checks its reply code; the reply
    // to the message may take as long as the server needs to take it.
    const auto step = [&](QByteArrayView command, int expected, bool endOfData = false) -> MailResult {
        if (!sendText(command))
            return sendFailure();
        Reply reply;
        switch (endOfData ? readReply(reply, kDataReplyMs, kDataReplyMs) : readReply(reply)) {
        case Wait::Ok:
            break;
        case Wait::Timeout:
            return failure(MailError::Timeout);
        case Wait::Closed:
        case Wait::Malformed:
            return failure(MailError::ReceiveFailed);
        case Wait::TlsFailed:
            return failure(MailError::TlsFailed);
        }
        if (reply.code == expected)
            return MailResult{};
        // A bare code carries no text; the result must still say that it failed.
        const Text text = reply.text.isEmpty() ? QByteArray::number(reply.code) : reply.text;
        return MailResult{MailError::Refused, reply.code, text};
    };
    // At the end of the program the session is only ended, with QUIT.
    const auto failedSend = [&](MailResult result) {
        if (mailFromSent && m_socket->isOpen() && !m_socket->aborted() && sendText("RSET\r\n")) {
            Reply ignored;
            readReply(ignored);
        }
        return result;
    };

    mailFromSent = true;
    MailResult r = step("MAIL FROM:<" + sender.address + ">\r\n", 250);
    if (!r.ok()) {
        // A MAIL FROM that could not even be sent was not sent.
        if (r.error == MailError::SendFailed || r.error == MailError::TlsFailed)
            mailFromSent = false;
        return failedSend(r);
    }
    for (const QList<Address>* list : {&toList, &ccList, &bccList}) {
        for (const Address& a : *list) {
            r = step("RCPT TO:<" + a.address + ">\r\n", 250);
            if (!r.ok())
                return failedSend(r);
        }
    }
    r = step("DATA\r\n", 354);
    if (!r.ok())
        return failedSend(r);

    const platform::LocalTime now = m_seams.clock();
    Text header = "From: " + formatAddressItem(sender) + "\r\nTo: " + formatAddressItems(toList) + "\r\n";
    if (!ccList.isEmpty())
        header += "Cc: " + formatAddressItems(ccList) + "\r\n";
    header += "Subject: " + encodeHeaderText(subject) + "\r\nDate: " + formatDate(now) + "\r\n";
    header += "Message-ID: " +
              formatMessageId(now, m_seams.uniqueToken(), messageIdDomain(sender.address, m_seams.hostName())) + "\r\n";
    if (!replyAddress.address.isEmpty())
        header += "Reply-To: " + formatAddressItem(replyAddress) + "\r\n";
    header += "MIME-Version: 1.0\r\nContent-type: text/plain; charset=\"" + bodyCharset(body) +
              "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    if (!sendText(header))
        return failedSend(sendFailure());
    r = step(encodeBody(body) + "\r\n.\r\n", 250, true);
    if (!r.ok())
        return failedSend(r);
    return MailResult{};
}

} // namespace mail
