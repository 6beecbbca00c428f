#include "mail/mail_notification.h"

namespace mail {

MailNotifier::MailNotifier() : MailNotifier(Setup{}) {}

MailNotifier::MailNotifier(Setup setup) : m_setup(std::move(setup)), m_work(m_setup.mode) {}

MailNotifier::~MailNotifier() {
    // The session's waits end at once; the worker then returns, and the
    // client's destructor sends QUIT without awaiting its reply.
    if (m_work.busy())
        m_client.abort();
}

void MailNotifier::SendMonitorMail(const MailSettings& settings, const QString& body, Done done) {
    if (m_busy)
        return; // one mail at a time: the callers wait for the one on its way
    m_busy = true;
    // The session only sees copies; the sender is the account.
    const auto session = [this, settings, body] {
        m_outcome = {};
        m_client.MailConnect(settings.server, kPort, settings.account, settings.password, kReplyTimeoutMs);
        m_outcome.connect = m_client.lastConnect();
        if (m_outcome.connect.ok())
            m_outcome.send = m_client.MailSend(QStringLiteral("网络监控邮件"), body, settings.recipients, {}, {},
                                               settings.account, {});
    };
    const auto end = [this, done = std::move(done)] {
        m_busy = false;
        MailOutcome outcome = m_outcome;
        if (outcome.connect.error == ConnectError::Cancelled || outcome.send.error == MailError::Cancelled)
            return;
        // "\n": the box shows it as a line break ("\r\n" would show a stray mark).
        if (!outcome.connect.ok())
            outcome.box = QStringLiteral("连接发信服务器失败") + u'\n' + outcome.connect.text;
        if (done)
            done(outcome);
    };
    m_work.start(
        [this, session] {
            if (m_setup.session)
                m_setup.session(session);
            else
                session();
        },
        [this, end] {
            if (m_setup.deliver)
                m_setup.deliver(end);
            else
                end();
        });
}

void MailNotifier::testMail(const MailSettings& settings, Done done) {
    SendMonitorMail(settings, QStringLiteral("这是一封测试邮件"), [done = std::move(done)](MailOutcome outcome) {
        if (outcome.sent())
            outcome.box = QStringLiteral("邮件发送成功");
        else if (outcome.connect.ok()) // connected, then refused: the operator asked, so the answer shows
            outcome.box = QStringLiteral("邮件发送失败") + u'\n' + outcome.send.text;
        if (done)
            done(outcome);
    });
}

} // namespace mail
