#pragma once
// The monitoring mail and the test mail, through the process's one SMTP session.
//
// Error contract: SendMonitorMail() returns 1 when the server accepted the
// mail and 0 otherwise; the only failure it shows is the box
// "连接发信服务器失败" with the reason on its second line, when no session
// could be opened. testMail() also shows "邮件发送失败" with the result text
// when the server refused the mail. Nothing throws.

#include "mail/smtp_client.h"
#include "platform/controls.h"

#include <functional>

namespace mail {

class MailNotifier {
public:
    // Runs a blocking step of the SMTP session; the program waits on it
    // without freezing its window. By default the step runs in place.
    using Blocking = std::function<void(const std::function<void()>& step)>;

    explicit MailNotifier(platform::Controls& controls, Blocking blocking = {});
    ~MailNotifier(); // closes a session that is still open
    MailNotifier(const MailNotifier&) = delete;
    MailNotifier& operator=(const MailNotifier&) = delete;

    int SendMonitorMail(const platform::Text& body); // 1 when handed to the server
    void testMail();                                 // the click handler of 按钮1 "发件测试"

    const SmtpClient& client() const { return m_client; }

    static constexpr quint16 kPort = 25; // when the server text names no port
    static constexpr int kReplyTimeoutMs = 3000;

private:
    void blocking(const std::function<void()>& step);

    platform::Controls& m_controls;
    Blocking m_blocking;
    SmtpClient m_client;
    MailResult m_lastSend; // of the last mail that got a session
};

} // namespace mail
