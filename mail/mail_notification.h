#pragma once
// The monitoring mail and the test mail, through the process's one SMTP session.
//
// A mail runs beside the window: SendMonitorMail() takes the mail settings the
// window holds, starts the session off the GUI thread and returns at once;
// when the mail has ended, its outcome comes back on the GUI thread. One mail
// at a time. Nothing here touches the window: what the operator is to be told
// is part of the outcome, and the caller shows it.
//
// Error contract: the outcome tells whether the server accepted the mail
// (MailOutcome::sent()) and, apart from that, why not: the connection's
// result and the send's result, each machine-readable with its text for the
// operator. The only box a SendMonitorMail() outcome asks for is
// "连接发信服务器失败" with the reason on its second line, when no session
// could be opened. A testMail() outcome also asks for "邮件发送失败" with the
// result text when the server refused the mail, and "邮件发送成功" when it
// took it. A mail ended by the program's end reports nothing. Nothing throws.

#include "mail/smtp_client.h"
#include "platform/wait.h"

#include <QString>
#include <functional>
#include <optional>

namespace mail {

// What the window holds for the mail (编辑框2 to 编辑框5), as it stood when
// the mail was asked for.
struct MailSettings {
    QString server;  // "host", "host:port" or "[IPv6]:port"
    QString account; // also the sender
    QString password;
    QString recipients; // separated by "," or ";"
};

struct MailOutcome {
    ConnectResult connect; // ok() when a session was opened
    MailResult send;       // of the mail, once a session was opened
    // The message box the operator is to see, before anything else is done
    // with the outcome; none when there is nothing to tell.
    std::optional<QString> box;
    bool sent() const { return connect.ok() && send.ok(); }
    // Why the mail did not go, for the operator; empty when it went.
    const QString& reason() const { return connect.ok() ? send.text : connect.text; }
};

class MailNotifier {
public:
    using Done = std::function<void(const MailOutcome& outcome)>;
    // Wraps the blocking session where it runs (tests hold a mail on its way).
    using Session = std::function<void(const std::function<void()>& session)>;
    // Runs the end of a mail on the GUI thread (the program's handler gate).
    using Deliver = std::function<void(const std::function<void()>& end)>;

    struct Setup {
        // Beside: the session on a worker thread, the end from the event loop.
        // InPlace: both inside the call, for tools and tests without an event loop.
        platform::BackgroundWork::Mode mode = platform::BackgroundWork::Mode::InPlace;
        Session session; // the session itself when empty
        Deliver deliver; // the end itself when empty
    };

    MailNotifier(); // in place
    explicit MailNotifier(Setup setup);
    // A mail on its way ends at once (QUIT where it can go without a wait);
    // a session left open by the last mail is closed with QUIT and its reply.
    ~MailNotifier();
    MailNotifier(const MailNotifier&) = delete;
    MailNotifier& operator=(const MailNotifier&) = delete;

    // From the start of a mail until its end has been delivered.
    bool busy() const { return m_busy; }

    // Mails `body` to the settings' recipients; done gets the outcome. Only
    // while not busy.
    void SendMonitorMail(const MailSettings& settings, const QString& body, Done done = {});
    // The test mail of 按钮1 "发件测试": its outcome says how it went in its box.
    void testMail(const MailSettings& settings, Done done = {});

    // The session as the last mail left it; only while not busy.
    const SmtpClient& client() const { return m_client; }

    static constexpr quint16 kPort = 25; // when the server text names no port
    static constexpr int kReplyTimeoutMs = 3000;

private:
    Setup m_setup;
    bool m_busy = false;
    SmtpClient m_client;
    MailOutcome m_outcome;           // written by the session, read at its end
    platform::BackgroundWork m_work; // declared last: its thread ends before the client goes
};

} // namespace mail
