#include "mail/smtp_wording.h"

#include "platform/codepage.h"

namespace mail {

namespace {

using platform::Text;
using platform::codepage::gbk;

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

Text mailFailureText(MailError error) {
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

} // namespace mail
