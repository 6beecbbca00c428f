#pragma once
// The program's one mail facility as the window uses it: the settings come
// from the mail's boxes as they stand, and what a mail has to say opens a box
// through the queue of boxes. The monitoring sends its mails here too.

#include "mail/mail_notification.h"
#include "monitor/monitoring.h"
#include "platform/controls.h"

namespace app {

class MailGlue final : public monitor::MailSender {
public:
    // controls: the window's, with its boxes one at a time; deliver: runs a
    // mail's end as a handler.
    MailGlue(const platform::Controls& controls, mail::MailNotifier::Session session,
             mail::MailNotifier::Deliver deliver);

    bool busy() const override { return m_mail.busy(); }
    // The monitoring mail.
    void send(const QString& body, std::function<void(const monitor::MailAttempt&)> done) override;
    // The test mail of 按钮1.
    void testMail();

private:
    mail::MailSettings mailSettings() const;

    const platform::Controls& m_controls;
    mail::MailNotifier m_mail;
};

} // namespace app
