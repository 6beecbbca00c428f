#pragma once
// The process's one SMTP session: plain TCP, STARTTLS or implicit TLS,
// optional AUTH LOGIN or PLAIN.
//
// Error contract: MailConnect() returns 1 when a session is open (logged in
// where a login was made) and 0 otherwise, leaving no session behind; why it
// failed is in lastConnect(): `error` is the machine-readable outcome, `tls`
// and `replyCode`/`reply` its details, `text` the human-readable reason.
// MailSend() returns a MailResult: `error` is the machine-readable
// outcome (MailError::None when the server accepted the message), `text` the
// human-readable one: empty on success, else the server's last reply line
// after its code (trimmed) or one of the fixed texts (MailError in
// mail/smtp_result.h, worded in mail/smtp_wording.cpp).
// Nothing throws.
//
// Texts: the calls take and give Unicode. What goes to the server is made of
// them in one place, mail/message_format.h's wireText(): the server's name,
// the login, the envelope and the message; the replies' texts come back
// through mail/smtp_reply.h.
//
// Timeouts: every wait for a reply fails after timeoutMs without data,
// counted from the last data received, after kReplyTotalMs in all however
// the data trickles, and at once when the server has closed the stream. A
// write fails once the server has taken nothing for kConnectTimeoutMs; the
// connection is then closed as it stands, without RSET or QUIT, which would
// land inside the command or the message cut short. The
// reply to the end of the message is the exception: servers may scan a
// message before they take it, so it is awaited up to kDataReplyMs (RFC 5321
// 4.5.3.2.6), silent or trickling. The connection attempt (the name's lookup
// and every address) is bounded by kConnectTimeoutMs, the TLS handshake by
// timeoutMs. All of it holds through TLS.
//
// Cancellation: abort(), from any thread, ends the session's waits at once
// (platform::TcpSocket::abort()); the running call then returns Cancelled,
// having sent QUIT where that needs no wait. For the end of the program.
//
// TLS: which port asks for what is mail/tls_policy.h. A server whose EHLO
// reply offers STARTTLS gets "STARTTLS" and a handshake before anything else
// (the login included), unless the session is in TLS from the first byte. A
// failed handshake ends the connection: nothing more goes to that server in
// plain text.

#include "mail/smtp_reply.h"
#include "mail/smtp_result.h"
#include "mail/smtp_wording.h"
#include "mail/tls_policy.h"
#include "platform/local_host.h"
#include "platform/tcp.h"

#include <functional>
#include <memory>

namespace mail {

class SmtpClient {
public:
    using Clock = std::function<platform::LocalTime()>;
    using HostName = std::function<QByteArray()>;

    // What the client takes from the system, replaceable in tests.
    struct Seams {
        Clock clock;                                 // the Date header
        HostName hostName;                           // EHLO/HELO, and the Message-ID's fallback domain
        std::function<qint64()> monotonicMs;         // bounds a trickling reply
        std::function<QByteArray()> uniqueToken;     // the left part of each Message-ID
        std::unique_ptr<platform::TcpSocket> socket; // the stream
    };
    static Seams systemSeams();

    SmtpClient();
    explicit SmtpClient(Seams seams); // empty members take the system's own
    ~SmtpClient();                    // closes a session that is still open, awaiting QUIT's reply kClosingMs at most
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    // server: "host", "host:port" or "[IPv6]:port"; `port` applies when it names none.
    // Closes a session that is still open first (QUIT).
    int MailConnect(const QString& server, quint16 port, const QString& account, const QString& password,
                    int timeoutMs);
    const ConnectResult& lastConnect() const { return m_lastConnect; }

    // cc, bcc and replyTo may be empty; an empty replyTo means from.
    MailResult MailSend(const QString& subject, const QString& body, const QString& to, const QString& cc = {},
                        const QString& bcc = {}, const QString& from = {}, const QString& replyTo = {});

    bool connected() const { return m_socket->isOpen(); }
    void close(); // QUIT, its reply awaited, then the connection closed
    void abort(); // thread-safe; see Cancellation above

    const platform::TcpSocket& socket() const { return *m_socket; }

    // The connection attempt's bound; the system's own is about two minutes.
    static constexpr int kConnectTimeoutMs = 10000;
    // One reply, however slowly it trickles in, holds the thread no longer than this.
    static constexpr int kReplyTotalMs = 30000;
    // The reply to the end of the message, silent or trickling.
    static constexpr int kDataReplyMs = 10 * 60 * 1000;
    // The reply to the QUIT that the end of the program sends (the destructor).
    static constexpr int kClosingMs = 1000;

private:
    enum class Wait { Ok, Timeout, Closed, Malformed, TlsFailed };

    bool sendText(QByteArrayView data);
    // silenceMs: the wait for the next data; totalMs: for the whole reply.
    Wait readReply(Reply& reply, int silenceMs, int totalMs);
    Wait readReply(Reply& reply) { return readReply(reply, m_timeoutMs, kReplyTotalMs); }
    // Sends the command (when given) and reads its reply, for the steps of a connect.
    ConnectError exchange(QByteArrayView command, Reply& reply);
    // The steps of a connect, in order.
    ConnectResult open(const QByteArray& host, quint16 port, const QByteArray& account, const QByteArray& password);
    ConnectResult handshake(const QByteArray& host);
    ConnectResult greeting();
    ConnectResult ehlo(const QByteArray& host, TlsMode tls, Reply& reply);
    ConnectResult startTls(const QByteArray& host);
    ConnectResult helo();
    ConnectResult login(const Reply& ehlo, const QByteArray& account, const QByteArray& password);
    MailResult failure(MailError error) const;

    // The steps of a send, in order.
    struct Envelope;
    static MailError readEnvelope(const QByteArray& to, const QByteArray& cc, const QByteArray& bcc,
                                  const QByteArray& from, const QByteArray& replyTo, Envelope& out);
    MailResult sendEnvelope(const Envelope& envelope);
    QByteArray messageHeader(const Envelope& envelope, const QByteArray& subject, const QByteArray& body) const;
    // expected: a reply code, or kAnyPositive for any 2xx.
    static constexpr int kAnyPositive = 2;
    MailResult command(QByteArrayView text, int expected, bool endOfData = false);
    void closeWithin(int ms); // QUIT, its reply awaited at most ms
    MailResult sendFailure() const;
    MailResult reset(MailResult result);
    ConnectResult failed(ConnectError error) const;

    Seams m_seams;
    std::unique_ptr<platform::TcpSocket> m_socket;
    QByteArray m_received;
    int m_timeoutMs = 3000;
    QByteArray m_greeting; // the name EHLO and HELO give in this session
    ConnectResult m_lastConnect;
};

} // namespace mail
