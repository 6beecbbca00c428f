/*
 * Runs one SMTP session over a replaceable socket. MailConnect parses the server text, connects,
 * and walks open's steps (implicit TLS, greeting, EHLO or HELO, STARTTLS, login), storing why it
 * failed in m_lastConnect. MailSend checks the addresses, sends the envelope, header and base64
 * body through command, and resets the transaction after a failed step. Every read goes through
 * readReply, which parses replies out of m_received; sendText and readReply close the socket and
 * clear that buffer once the stream cannot carry more.
 */
#include "mail/smtp_client.h"

#include "base/steady_clock.h"
#include "mail/address.h"
#include "mail/message_format.h"
#include "mail/server_name.h"
#include "mail/smtp_capabilities.h"

#include <QRandomGenerator>

namespace mail {

namespace {

using Text = QByteArray; // bytes on the wire

// Builds a refusal from the server's reply: for code 535 with text "Bad credentials", reply
// becomes "535 Bad credentials"; an empty text leaves just the code.
ConnectResult refused(ConnectError error, const Reply& reply) {
    ConnectResult r;
    r.error = error;
    r.replyCode = reply.code;
    r.reply = QString::number(reply.code);
    if (!reply.text.isEmpty())
        r.reply += u' ' + reply.text;
    return r;
}

// Sixteen bytes from the system generator, written as 32 hex characters, for the left part of each
// Message-ID.
Text randomToken() {
    quint64 words[2];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

} // namespace

SmtpClient::Seams SmtpClient::systemSeams() {
    Seams s;
    s.clock = platform::localTime;
    s.hostName = platform::localHostName;
    s.monotonicMs = base::steadyMs;
    s.uniqueToken = randomToken;
    s.socket = std::make_unique<platform::TcpSocket>();
    return s;
}

SmtpClient::SmtpClient() : SmtpClient(Seams{}) {}

// Each empty function is filled from systemSeams; the system socket is made in any case and
// dropped when a socket was given.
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
    // The end of the program waits on the server for a moment at most.
    closeWithin(kClosingMs);
}

bool SmtpClient::sendText(QByteArrayView data) {
    if (m_socket->sendAll(data))
        return true;
    // Part of it may have gone out: whatever we wrote next (RSET, QUIT) would
    // land inside a command line or the message, where the server would take
    // it for text. The stream is given up as it stands.
    m_socket->close();
    m_received.clear();
    return false;
}

SmtpClient::Wait SmtpClient::readReply(Reply& reply, int silenceMs, int totalMs) {
    const qint64 start = m_seams.monotonicMs();
    for (;;) {
        qsizetype consumed = 0;
        // Buffered bytes are parsed before any wait, so a reply that arrived together with the
        // previous one is returned at once.
        switch (parseReply(m_received, reply, consumed)) {
        case ReplyParse::Complete:
            // Only the parsed reply is removed; bytes after it stay for the next call.
            m_received.remove(0, consumed);
            return Wait::Ok;
        case ReplyParse::Malformed:
            // A malformed reply leaves no boundary to resume from, so every buffered byte is
            // dropped.
            m_received.clear();
            return Wait::Malformed;
        case ReplyParse::Incomplete:
            break;
        }
        // With totalMs 30000 and 29000 ms gone, left is 1000, so the next receive waits at most
        // 1000 ms even when silenceMs is 3000.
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
            // A recorded TLS failure turns the close into TlsFailed, so callers can tell a broken
            // TLS session from a server that hung up.
            return m_socket->tlsFailure().ok() ? Wait::Closed : Wait::TlsFailed;
        }
    }
}

void SmtpClient::abort() {
    m_socket->abort();
}

ConnectResult SmtpClient::failed(ConnectError error) const {
    ConnectResult r;
    // After abort() every error reads as Cancelled; only a TLS error carries the socket's TLS
    // details.
    r.error = m_socket->aborted() ? ConnectError::Cancelled : error;
    if (r.error == ConnectError::Tls)
        r.tls = m_socket->tlsFailure();
    return r;
}

void SmtpClient::close() {
    closeWithin(kReplyTotalMs);
}

void SmtpClient::closeWithin(int ms) {
    // With no connection open nothing is sent, so repeated calls send QUIT at most once.
    if (!m_socket->isOpen())
        return;
    if (sendText("QUIT\r\n")) {
        Reply ignored;
        // The silence wait is capped by ms too, so the destructor's kClosingMs bound holds even
        // when timeoutMs is larger; the reply's code is not checked.
        readReply(ignored, qMin(m_timeoutMs, ms), ms);
    }
    m_socket->close();
    m_received.clear();
}

ConnectResult SmtpClient::login(const Reply& ehlo, const Text& account, const Text& password) {
    const Capabilities caps = parseCapabilities(ehlo);
    QList<Text> steps;
    // LOGIN wins when both are offered: it sends account and password as separate base64 lines,
    // each after a 334 prompt, while PLAIN sends one base64 string of NUL, account, NUL, password.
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
        // Each step but the last must draw 334; any other code ends the exchange early, and only
        // 235 counts as success, so a 334 after the password is still a refusal.
        const bool last = i + 1 == steps.size();
        if (last || reply.code != 334)
            return reply.code == 235 ? ConnectResult{} : refused(ConnectError::LoginRefused, reply);
    }
    return failed(ConnectError::LoginRefused);
}

ConnectError SmtpClient::exchange(QByteArrayView command, Reply& reply) {
    // An empty command sends nothing and only reads, which is how greeting() waits for the
    // server's first reply; a failed send counts as a TLS error when the socket recorded one.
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
    // The port alone chooses the TLS mode, through tlsModeFor.
    const TlsMode tls = tlsModeFor(port);
    if (tls == TlsMode::Implicit) {
        // With implicit TLS the handshake precedes the greeting, because the server's first bytes
        // already come encrypted.
        if (ConnectResult r = handshake(host); !r.ok())
            return r;
    }
    if (ConnectResult r = greeting(); !r.ok())
        return r;
    // A login needs both account and password non-empty; with either empty the session opens
    // without one.
    const bool credentials = !account.isEmpty() && !password.isEmpty();
    // opensWithEhlo decides from the port and the credentials whether the session starts with HELO
    // instead, and a HELO session never logs in.
    if (!opensWithEhlo(port, credentials))
        return helo();
    Reply reply;
    if (ConnectResult r = ehlo(host, tls, reply); !r.ok())
        return r;
    if (reply.code != 250)
        return helo(); // a server that knows no EHLO may still take HELO
    return credentials ? login(reply, account, password) : ConnectResult{};
}

ConnectResult SmtpClient::handshake(const Text& host) {
    ConnectResult r;
    // The handshake is bounded by the session's timeoutMs.
    r.tls = m_socket->startTls(host, m_timeoutMs);
    if (!r.tls.ok())
        r.error = ConnectError::Tls;
    return r;
}

ConnectResult SmtpClient::greeting() {
    Reply reply;
    if (const ConnectError e = exchange({}, reply); e != ConnectError::None)
        return failed(e);
    return reply.code == 220 ? ConnectResult{} : refused(ConnectError::GreetingRefused, reply);
}

// EHLO, then STARTTLS and EHLO again where the policy and the server's offer
// call for it; `reply` is the last EHLO's reply.
ConnectResult SmtpClient::ehlo(const Text& host, TlsMode tls, Reply& reply) {
    // The same command goes out again after STARTTLS; the second reply replaces the first in
    // reply, so login reads the mechanisms offered inside TLS.
    const Text command = "EHLO " + m_greeting + "\r\n";
    if (const ConnectError e = exchange(command, reply); e != ConnectError::None)
        return failed(e);
    // An implicit-TLS session is already encrypted, so STARTTLS is never asked for.
    if (tls == TlsMode::Implicit)
        return {};
    // A non-250 reply offers nothing: under Required that is StartTlsMissing, otherwise the step
    // succeeds and open() falls back to HELO on that code.
    const bool offered = reply.code == 250 && parseCapabilities(reply).startTls;
    if (!offered)
        return tls == TlsMode::Required ? failed(ConnectError::StartTlsMissing) : ConnectResult{};
    if (ConnectResult r = startTls(host); !r.ok())
        return r;
    if (const ConnectError e = exchange(command, reply); e != ConnectError::None)
        return failed(e);
    return {};
}

ConnectResult SmtpClient::startTls(const Text& host) {
    Reply reply;
    if (const ConnectError e = exchange("STARTTLS\r\n", reply); e != ConnectError::None)
        return failed(e);
    if (reply.code != 220)
        return refused(ConnectError::StartTlsRefused, reply);
    // Whatever came with the 220 was sent before the handshake: it must not
    // pass for a reply from inside the encrypted session.
    m_received.clear();
    return handshake(host);
}

ConnectResult SmtpClient::helo() {
    Reply reply;
    if (const ConnectError e = exchange("HELO " + m_greeting + "\r\n", reply); e != ConnectError::None)
        return failed(e);
    return reply.code == 250 ? ConnectResult{} : refused(ConnectError::HeloRefused, reply);
}

int SmtpClient::MailConnect(const QString& serverText, quint16 port, const QString& accountText,
                            const QString& passwordText, int timeoutMs) {
    // Texts become wire bytes first; the previous session is closed with QUIT even when the new
    // server text turns out unusable.
    const Text server = wireText(serverText), account = wireText(accountText), password = wireText(passwordText);
    close();
    m_timeoutMs = timeoutMs;
    m_lastConnect = {};
    // fail attaches the human-readable text, stores the result in m_lastConnect and gives 0, the
    // connect's failure value.
    const auto fail = [&](ConnectResult r) {
        r.text = connectFailureText(r);
        m_lastConnect = std::move(r);
        return 0;
    };
    if (server.isEmpty())
        return fail(failed(ConnectError::NoServer));
    ServerName name;
    // A port in the text overrides the port argument: "host:2525" connects to 2525.
    if (!parseServer(server, port, name))
        return fail(failed(ConnectError::BadServer));
    // Each connect status maps to its own ConnectError, so lastConnect() tells a failed lookup
    // from a refused or timed-out connection.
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
    // Bytes left from an earlier session must not be read as this server's greeting.
    m_received.clear();
    // Asked once per session: the system's name may take a lookup.
    m_greeting = greetingName(m_seams.hostName(), m_socket->localAddress());
    // open gets name.port, the port actually connected to, so the TLS mode and the EHLO choice
    // follow the parsed port rather than the argument.
    ConnectResult r = open(name.host, name.port, account, password);
    if (r.ok())
        return 1;
    close(); // QUIT where the stream still stands; after a failed handshake it is already closed
    // An abort during open may have surfaced as a timeout or a closed stream; it is reported as
    // Cancelled instead.
    if (m_socket->aborted())
        r = failed(ConnectError::Cancelled);
    return fail(std::move(r));
}

MailResult SmtpClient::failure(MailError error) const {
    // As in failed(), an abort overrides the error; a TLS failure then takes the connect wording
    // with the socket's TLS details, every other error its fixed text.
    if (m_socket->aborted())
        error = MailError::Cancelled;
    if (error == MailError::TlsFailed)
        return MailResult{error, 0, connectFailureText(failed(ConnectError::Tls))};
    return MailResult{error, 0, mailFailureText(error)};
}

// The addresses of one message.
struct SmtpClient::Envelope {
    MailAddress sender;
    MailAddress replyTo;
    QList<MailAddress> to, cc, bcc;
};

MailError SmtpClient::readEnvelope(const Text& to, const Text& cc, const Text& bcc, const Text& from,
                                   const Text& replyTo, Envelope& out) {
    // Recipients are checked before the sender, so a message with both wrong reports BadRecipient.
    if (!parseAddressList(to, out.to) || !parseAddressList(cc, out.cc) || !parseAddressList(bcc, out.bcc))
        return MailError::BadRecipient;
    if (!parseAddress(from, out.sender))
        return MailError::BadSender;
    // An empty replyTo parses from instead, so out.replyTo copies the sender unless another
    // address was given.
    if (!parseAddress(replyTo.isEmpty() ? from : replyTo, out.replyTo))
        return MailError::BadReplyTo;
    return MailError::None;
}

MailResult SmtpClient::MailSend(const QString& subjectText, const QString& bodyText, const QString& to,
                                const QString& cc, const QString& bcc, const QString& from, const QString& replyTo) {
    Envelope envelope;
    if (const MailError e =
            readEnvelope(wireText(to), wireText(cc), wireText(bcc), wireText(from), wireText(replyTo), envelope);
        e != MailError::None)
        return failure(e);
    const Text subject = wireText(subjectText), body = wireText(bodyText);
    // Addresses are checked before the connection, so a bad address is reported even without a
    // session.
    if (!m_socket->isOpen())
        return failure(MailError::NotConnected);
    // At least one of To, Cc or Bcc must hold an address before MAIL FROM goes out.
    if (envelope.to.isEmpty() && envelope.cc.isEmpty() && envelope.bcc.isEmpty())
        return failure(MailError::NoRecipient);
    if (MailResult r = sendEnvelope(envelope); !r.ok())
        return r;
    // The header is sent without awaiting a reply, since the server answers only after the final
    // dot; a failed write has already closed the socket, so reset sends no RSET here.
    if (!sendText(messageHeader(envelope, subject, body)))
        return reset(sendFailure());
    // The base64 body is followed by CRLF, a lone dot and CRLF, which ends DATA; its reply is
    // awaited up to kDataReplyMs.
    if (MailResult r = command(encodeBody(body) + "\r\n.\r\n", 250, true); !r.ok())
        return reset(r);
    return MailResult{};
}

// MAIL FROM, RCPT TO for each address, DATA; after a failure the server's
// transaction is reset.
MailResult SmtpClient::sendEnvelope(const Envelope& envelope) {
    MailResult r = command("MAIL FROM:<" + envelope.sender.address + ">\r\n", 250);
    if (!r.ok()) {
        // A MAIL FROM that could not even be sent opened no transaction.
        const bool sent = r.error != MailError::SendFailed && r.error != MailError::TlsFailed;
        return sent ? reset(r) : r;
    }
    // Recipients go out To, then Cc, then Bcc; the first refusal stops the loop and resets the
    // transaction.
    for (const QList<MailAddress>* list : {&envelope.to, &envelope.cc, &envelope.bcc}) {
        for (const MailAddress& a : *list) {
            // Any positive completion takes the recipient: 251 forwards, 252 will try.
            if (r = command("RCPT TO:<" + a.address + ">\r\n", kAnyPositive); !r.ok())
                return reset(r);
        }
    }
    // Only 354 lets the message follow; any other answer to DATA resets the transaction.
    r = command("DATA\r\n", 354);
    return r.ok() ? r : reset(r);
}

Text SmtpClient::messageHeader(const Envelope& envelope, const Text& subject, const Text& body) const {
    const platform::LocalTime now = m_seams.clock();
    // The Message-ID's domain comes from the sender's address, with the host name as fallback.
    const Text domain = messageIdDomain(envelope.sender.address, m_seams.hostName());
    const auto field = [](const Text& name, const Text& value, bool addressList) {
        return foldHeaderField(name + ": " + value, addressList) + "\r\n";
    };
    Text header =
        field("From", formatAddressItem(envelope.sender), true) + field("To", formatAddressItems(envelope.to), true);
    // Cc is written only when non-empty; Bcc addresses never enter the header and reach the server
    // only through RCPT TO.
    if (!envelope.cc.isEmpty())
        header += field("Cc", formatAddressItems(envelope.cc), true);
    header += field("Subject", encodeHeaderText(subject), false) + "Date: " + formatDate(now) + "\r\n";
    header += field("Message-ID", formatMessageId(now, m_seams.uniqueToken(), domain), false);
    // readEnvelope fills replyTo from the sender when none was given, so Reply-To is written in
    // that case too whenever the address is non-empty.
    if (!envelope.replyTo.address.isEmpty())
        header += field("Reply-To", formatAddressItem(envelope.replyTo), true);
    // The empty line after the last field ends the header; the body that follows is base64 in the
    // charset bodyCharset picks.
    header += "MIME-Version: 1.0\r\nContent-type: text/plain; charset=\"" + bodyCharset(body) +
              "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    return header;
}

MailResult SmtpClient::sendFailure() const {
    return failure(m_socket->tlsFailure().ok() ? MailError::SendFailed : MailError::TlsFailed);
}

// Sends one command (or the message) and checks its reply code; the reply to
// the message may take as long as the server needs to take it.
MailResult SmtpClient::command(QByteArrayView text, int expected, bool endOfData) {
    if (!sendText(text))
        return sendFailure();
    Reply reply;
    // Only the end of the message gets kDataReplyMs for both silence and total; every other reply
    // uses timeoutMs and kReplyTotalMs.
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
    // With kAnyPositive, 250, 251 and 252 all pass because each divides to 2, while 550 does not.
    if (reply.code == expected || (expected == kAnyPositive && reply.code / 100 == 2))
        return MailResult{};
    // A bare code carries no text; the result must still say that it failed.
    const QString replyText = reply.text.isEmpty() ? QString::number(reply.code) : reply.text;
    return MailResult{MailError::Refused, reply.code, replyText};
}

// RSET after a failed step of a transaction, so that the session can carry the
// next mail; at the end of the program the session is only ended, with QUIT.
MailResult SmtpClient::reset(MailResult result) {
    // RSET goes out only on an open, unaborted socket; its reply is read so that it does not
    // linger in m_received ahead of the next command, and its code is ignored.
    if (m_socket->isOpen() && !m_socket->aborted() && sendText("RSET\r\n")) {
        Reply ignored;
        readReply(ignored);
    }
    return result;
}

} // namespace mail
