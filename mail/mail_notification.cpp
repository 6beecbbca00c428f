#include "mail/mail_notification.h"

#include "platform/codepage.h"

namespace mail {

using platform::codepage::gbk;

MailNotifier::MailNotifier(platform::Controls& controls) : MailNotifier(controls, Setup{}) {}

MailNotifier::MailNotifier(platform::Controls& controls, Setup setup)
    : m_controls(controls), m_setup(std::move(setup)), m_work(m_setup.mode) {}

MailNotifier::~MailNotifier() {
    // The session's waits end at once; the worker then returns, and the
    // client's destructor sends QUIT without awaiting its reply.
    if (m_work.busy())
        m_client.abort();
}

void MailNotifier::SendMonitorMail(const platform::Text& body, Done done) {
    if (m_busy)
        return; // one mail at a time: the callers wait for the one on its way
    // Every box is read here, on the GUI thread; the session only sees copies.
    const platform::Text server = m_controls.编辑框2->text();
    const platform::Text account = m_controls.编辑框3->text();
    const platform::Text password = m_controls.编辑框4->text();
    const platform::Text recipient = m_controls.编辑框5->text();
    const platform::Text sender = account;
    m_busy = true;
    const auto session = [this, server, account, password, recipient, sender, body] {
        m_outcome = {};
        m_client.MailConnect(server, kPort, account, password, kReplyTimeoutMs);
        m_outcome.connect = m_client.lastConnect();
        if (m_outcome.connect.ok())
            m_outcome.send = m_client.MailSend(gbk(u8"网络监控邮件"), body, recipient, {}, {}, sender, {});
    };
    const auto end = [this, done = std::move(done)] {
        m_busy = false;
        const MailOutcome outcome = m_outcome;
        if (outcome.connect.error == ConnectError::Cancelled || outcome.send.error == MailError::Cancelled)
            return;
        if (!outcome.connect.ok()) {
            // "\n": the box shows it as a line break ("\r\n" would show a stray mark).
            m_controls.messageBox->show(gbk(u8"连接发信服务器失败") + "\n" + outcome.connect.text);
        }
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

void MailNotifier::testMail(Done done) {
    SendMonitorMail(gbk(u8"这是一封测试邮件"), [this, done = std::move(done)](const MailOutcome& outcome) {
        if (outcome.sent())
            m_controls.messageBox->show(gbk(u8"邮件发送成功"));
        else if (outcome.connect.ok()) // connected, then refused: the operator asked, so the answer shows
            m_controls.messageBox->show(gbk(u8"邮件发送失败") + "\n" + outcome.send.text);
        if (done)
            done(outcome);
    });
}

} // namespace mail
