#pragma once
// The process's one SMTP session: plain TCP, STARTTLS or implicit TLS,
// optional AUTH LOGIN or PLAIN.
//
// Error contract: MailConnect() returns 1 when a session is open (logged in
// where a login was made) and 0 otherwise, leaving no session behind; why it
// failed is in lastConnect(): `error` is the machine-readable outcome, `tls`
// and `replyCode`/`reply` its details, `text` the human-readable reason in
// GBK. MailSend() returns a MailResult: `error` is the machine-readable
// outcome (MailError::None when the server accepted the message), `text` the
// human-readable one: empty on success, else the server's last reply line
// after its code (trimmed) or one of the fixed texts below, in GBK.
// Nothing throws.
//
// Timeouts: every wait for a reply fails after timeoutMs without data,
// counted from the last data received, after kReplyTotalMs in all however
// the data trickles, and at once when the server has closed the stream. The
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
// TLS: port 465 speaks TLS from the first byte. On any other port a server
// whose EHLO reply offers STARTTLS gets "STARTTLS" and a handshake before
// anything else (the login included); on port 587 a server without the offer
// is refused; on other ports it is spoken to in plain text. A failed handshake
// ends the connection: nothing more goes to that server in plain text.
// EHLO is sent when there are credentials or the port is not 25; on port 25
// without credentials the session opens with HELO as it always has.

#include "mail/smtp_reply.h"
#include "platform/controls.h"
#include "platform/tcp.h"

#include <functional>
#include <memory>

namespace mail {

enum class ConnectError {
    None,
    NoServer,        // the server text is empty; nothing was attempted
    BadServer,       // the server text is not "host" or "host:port"
    Unresolved,      // the name does not resolve
    LookupTimeout,   // the name's lookup did not end within the connection's bound
    Refused,         // nobody listens on that port
    ConnectTimeout,  // no answer to the connection attempt
    Unreachable,     // no route to the server
    ConnectFailed,   // any other failure of the connection attempt
    Tls,             // the handshake or the certificate failed: see `tls`
    StartTlsMissing, // port 587 and the server offers no STARTTLS
    GreetingRefused, // the greeting was not 220: see `reply`
    StartTlsRefused, // STARTTLS was not answered 220: see `reply`
    LoginRefused,    // see `reply`
    HeloRefused,     // see `reply`
    Timeout,         // a reply did not come in time
    Closed,          // the server closed the connection
    Malformed,       // the server's bytes were not an SMTP reply
    SendFailed,      // a command could not be sent
    Cancelled,       // abort() ended it
};

struct ConnectResult {
    ConnectError error = ConnectError::None;
    platform::TlsStatus tls; // for ConnectError::Tls, from the handshake or the session after it
    int replyCode = 0;       // for the *Refused errors: the refusing reply
    platform::Text reply;    // that reply's last line as received ("535 5.7.8 ..."), control bytes blanked
    platform::Text text;     // the reason for the operator, GBK; empty on success
    bool ok() const { return error == ConnectError::None; }
};

enum class MailError {
    None,
    BadRecipient,  // "目的邮件地址格式错误!"
    BadSender,     // "发信人邮件地址格式错误!"
    BadReplyTo,    // "回复邮件地址格式错误!"
    NotConnected,  // "未连接到SMTP服务器!"
    NoRecipient,   // "未指定发送地址!"
    SendFailed,    // "发送数据失败!"
    Timeout,       // "接收数据超时!"
    ReceiveFailed, // "接收数据失败!": the stream ended or was not SMTP
    TlsFailed,     // "TLS 连接出错：" and the library's reason
    Cancelled,     // abort() ended it
    Refused,       // the server's reply text; replyCode holds its code
};

struct MailResult {
    MailError error = MailError::None;
    int replyCode = 0; // the code of the refusing reply, for MailError::Refused
    platform::Text text;
    bool ok() const { return error == MailError::None; }
};

class SmtpClient {
public:
    using Clock = std::function<platform::LocalTime()>;
    using HostName = std::function<platform::Text()>;

    // What the client takes from the system, replaceable in tests.
    struct Seams {
        Clock clock;                                 // the Date header
        HostName hostName;                           // EHLO/HELO, and the Message-ID's fallback domain
        std::function<qint64()> monotonicMs;         // bounds a trickling reply
        std::function<platform::Text()> uniqueToken; // the left part of each Message-ID
        std::unique_ptr<platform::TcpSocket> socket; // the stream
    };
    static Seams systemSeams();

    SmtpClient();
    SmtpClient(Clock clock, HostName hostName); // for tests: a fixed date, a fixed EHLO name
    explicit SmtpClient(Seams seams);           // empty members take the system's own
    ~SmtpClient();                              // closes a session that is still open
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    // server: "host", "host:port" or "[IPv6]:port"; `port` applies when it names none.
    // Closes a session that is still open first (QUIT).
    int MailConnect(const platform::Text& server, quint16 port, const platform::Text& account,
                    const platform::Text& password, int timeoutMs);
    const ConnectResult& lastConnect() const { return m_lastConnect; }

    // cc, bcc and replyTo may be empty; an empty replyTo means from.
    MailResult MailSend(const platform::Text& subject, const platform::Text& body, const platform::Text& to,
                        const platform::Text& cc = {}, const platform::Text& bcc = {}, const platform::Text& from = {},
                        const platform::Text& replyTo = {});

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
    static constexpr quint16 kImplicitTlsPort = 465;
    static constexpr quint16 kSubmissionPort = 587;
    static constexpr quint16 kRelayPort = 25;

private:
    enum class Wait { Ok, Timeout, Closed, Malformed, TlsFailed };

    bool sendText(QByteArrayView data);
    // silenceMs: the wait for the next data; totalMs: for the whole reply.
    Wait readReply(Reply& reply, int silenceMs, int totalMs);
    Wait readReply(Reply& reply) { return readReply(reply, m_timeoutMs, kReplyTotalMs); }
    // Sends the command (when given) and reads its reply, for the steps of a connect.
    ConnectError exchange(QByteArrayView command, Reply& reply);
    ConnectResult open(const platform::Text& host, quint16 port, const platform::Text& account,
                       const platform::Text& password);
    ConnectResult login(const Reply& ehlo, const platform::Text& account, const platform::Text& password);
    MailResult failure(MailError error) const;
    ConnectResult failed(ConnectError error) const;

    Seams m_seams;
    std::unique_ptr<platform::TcpSocket> m_socket;
    QByteArray m_received;
    int m_timeoutMs = 3000;
    ConnectResult m_lastConnect;
};

// The operator's reason for a failed connection, GBK, one line.
platform::Text connectFailureText(const ConnectResult& result);

} // namespace mail
