#include "mail/mail_notification.h"

#include "platform/codepage.h"

namespace mail {

using platform::codepage::gbk;

MailNotifier::MailNotifier(platform::Controls& controls, Blocking blocking)
    : m_controls(controls), m_blocking(std::move(blocking)) {}

MailNotifier::~MailNotifier() = default; // the client's destructor sends QUIT

int MailNotifier::SendMonitorMail(const platform::Text& body) {
    const platform::Text server = m_controls.编辑框2->text();
    const platform::Text account = m_controls.编辑框3->text();
    const platform::Text password = m_controls.编辑框4->text();
    m_lastSend = {};
    int connected = 0;
    blocking([&] { connected = m_client.MailConnect(server, kPort, account, password, kReplyTimeoutMs); });
    if (connected != 1) {
        // "\n": the box shows it as a line break ("\r\n" would show a stray mark).
        m_controls.messageBox->show(gbk(u8"连接发信服务器失败") + "\n" + m_client.lastConnect().text);
        return 0;
    }
    const platform::Text recipient = m_controls.编辑框5->text();
    const platform::Text sender = m_controls.编辑框3->text();
    blocking([&] { m_lastSend = m_client.MailSend(gbk(u8"网络监控邮件"), body, recipient, {}, {}, sender, {}); });
    return m_lastSend.ok() ? 1 : 0;
}

void MailNotifier::blocking(const std::function<void()>& step) {
    if (m_blocking)
        m_blocking(step);
    else
        step();
}

void MailNotifier::testMail() {
    if (SendMonitorMail(gbk(u8"这是一封测试邮件")) == 1)
        m_controls.messageBox->show(gbk(u8"邮件发送成功"));
    else if (!m_lastSend.ok()) // connected, then refused: the operator asked, so the answer shows
        m_controls.messageBox->show(gbk(u8"邮件发送失败") + "\n" + m_lastSend.text);
}

} // namespace mail
