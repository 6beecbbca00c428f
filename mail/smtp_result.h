#pragma once
// The outcomes of the SMTP client's two calls, MailConnect and MailSend: what
// the machine reads (the error), the details, and the operator's text
// (mail/smtp_wording.h), kept apart. The error contract is mail/smtp_client.h's.

#include "platform/tls.h"

#include <QString>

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
    QString reply;           // that reply's last line as received ("535 5.7.8 ..."), control bytes blanked
    QString text;            // the reason for the operator; empty on success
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
    QString text;      // the reason for the operator; empty on success
    bool ok() const { return error == MailError::None; }
};

} // namespace mail
