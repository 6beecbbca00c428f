/*
 * Turns the SMTP client's connection and sending results into the Chinese texts the operator
 * reads. connectFailureText switches on the connection error: TLS failures go through tlsText, and
 * the errors that carry a refusing reply get that reply appended after it is cut to a bounded
 * width by quoted. mailFailureText gives the fixed text of a sending error and returns nothing for
 * the errors whose wording needs more than the error. No state is kept, so the functions can be
 * called in any order.
 */
#include "mail/smtp_wording.h"

namespace mail {

namespace {

using Text = QString;

// The library's reason, after a full-width colon; nothing when there is none.
Text reasonSuffix(const platform::TlsStatus& tls) {
    // The reason bytes are read as Latin-1, so any byte maps to one character and none is dropped.
    return tls.reason.isEmpty() ? Text() : QStringLiteral("：") + QString::fromLatin1(tls.reason);
}

// Only the handshake and session failures carry the library's reason; the timeout, close and
// certificate cases have fixed texts.
Text tlsText(const platform::TlsStatus& tls) {
    switch (tls.error) {
    case platform::TlsError::HandshakeFailed:
        return QStringLiteral("TLS 握手失败") + reasonSuffix(tls);
    case platform::TlsError::SessionFailed:
        return QStringLiteral("TLS 连接出错") + reasonSuffix(tls);
    case platform::TlsError::Timeout:
        return QStringLiteral("TLS 握手超时");
    case platform::TlsError::Closed:
        return QStringLiteral("TLS 握手时服务器关闭了连接");
    case platform::TlsError::Untrusted:
        return QStringLiteral("服务器证书不受信任");
    case platform::TlsError::NameMismatch:
        return QStringLiteral("服务器证书与服务器名称不符");
    case platform::TlsError::Expired:
        return QStringLiteral("服务器证书已过期");
    case platform::TlsError::NotYetValid:
        return QStringLiteral("服务器证书尚未生效");
    case platform::TlsError::CertificateInvalid:
        // Any other certificate failure shows the library's verification code as a number in
        // half-width brackets.
        return QStringLiteral("服务器证书验证失败 (") + QString::number(qlonglong(tls.verifyCode)) + u')';
    case platform::TlsError::Unavailable:
        return QStringLiteral("无法启用 TLS");
    case platform::TlsError::None:
        break;
    }
    // TlsError::None and any value outside the enum give an empty text.
    return {};
}

// A server's text goes into a message box: at most this wide, cut between
// characters. An ASCII character is one wide, any other two (a Chinese one
// takes two columns, and two bytes in the GBK the server sent).
constexpr qsizetype kMaxQuotedWidth = 200;

// Counts width one character at a time. For example, 199 ASCII characters followed by a Chinese
// one reach 201 > 200, so the first 199 are kept and "..." is added.
Text quoted(const ConnectResult& r) {
    const Text& text = r.reply;
    qsizetype width = 0;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is stepped over as one character, so the cut never falls between its
        // halves.
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // A non-ASCII character counts 2 per UTF-16 unit, so a surrogate pair counts 4.
        width += text[i].unicode() < 0x80 ? 1 : 2 * len;
        if (width > kMaxQuotedWidth)
            return text.first(i) + QStringLiteral("...");
        i += len;
    }
    return text;
}

} // namespace

// Every named error has its own text; only None gives an empty one.
Text connectFailureText(const ConnectResult& r) {
    switch (r.error) {
    case ConnectError::None:
        return {};
    case ConnectError::NoServer:
        return QStringLiteral("未填写发信服务器");
    case ConnectError::BadServer:
        return QStringLiteral("发信服务器格式错误，应为“主机”或“主机:端口”");
    case ConnectError::Unresolved:
        return QStringLiteral("无法解析服务器名称");
    case ConnectError::LookupTimeout:
        return QStringLiteral("解析服务器名称超时");
    case ConnectError::Refused:
        return QStringLiteral("服务器拒绝连接（端口未开放）");
    case ConnectError::ConnectTimeout:
        return QStringLiteral("连接服务器超时");
    case ConnectError::Unreachable:
        return QStringLiteral("网络不可达");
    case ConnectError::ConnectFailed:
        return QStringLiteral("无法连接到服务器");
    case ConnectError::Tls:
        return tlsText(r.tls);
    case ConnectError::StartTlsMissing:
        return QStringLiteral("服务器不支持 STARTTLS，未发送密码");
    case ConnectError::GreetingRefused:
        return QStringLiteral("服务器拒绝服务：") + quoted(r);
    case ConnectError::StartTlsRefused:
        return QStringLiteral("服务器拒绝 STARTTLS：") + quoted(r);
    case ConnectError::LoginRefused:
        return QStringLiteral("登录被拒绝：") + quoted(r);
    case ConnectError::HeloRefused:
        return QStringLiteral("HELO 被拒绝：") + quoted(r);
    case ConnectError::Timeout:
        return QStringLiteral("服务器响应超时");
    case ConnectError::Closed:
        return QStringLiteral("服务器关闭了连接");
    case ConnectError::Malformed:
        return QStringLiteral("服务器的响应不是 SMTP");
    case ConnectError::SendFailed:
        return QStringLiteral("发送数据失败");
    case ConnectError::Cancelled:
        return QStringLiteral("连接已取消");
    }
    // Reached only for a value outside the enum.
    return {};
}

// Takes only the error, so it cannot add a server reply or a TLS reason; the caller composes
// those.
Text mailFailureText(MailError error) {
    switch (error) {
    case MailError::BadRecipient:
        return QStringLiteral("目的邮件地址格式错误!");
    case MailError::BadSender:
        return QStringLiteral("发信人邮件地址格式错误!");
    case MailError::BadReplyTo:
        return QStringLiteral("回复邮件地址格式错误!");
    case MailError::NotConnected:
        return QStringLiteral("未连接到SMTP服务器!");
    case MailError::NoRecipient:
        return QStringLiteral("未指定发送地址!");
    case MailError::SendFailed:
        return QStringLiteral("发送数据失败!");
    case MailError::Timeout:
        return QStringLiteral("接收数据超时!");
    case MailError::ReceiveFailed:
        return QStringLiteral("接收数据失败!");
    case MailError::Cancelled:
        return QStringLiteral("发送已取消");
    // TlsFailed, None and Refused fall through to an empty text; the caller builds TlsFailed's and
    // Refused's own text.
    case MailError::TlsFailed: // with the reason, where it is known
    case MailError::None:
    case MailError::Refused:
        break;
    }
    return {};
}

} // namespace mail
