/*
 * Adapts mail::MailNotifier to the window: each monitoring or test mail reads the four mail boxes
 * as they stand at the moment of the call. Each outcome first shows its text, if it has any,
 * through the controls' message box, which the application makes a queue.
 */
#include "app/mail_glue.h"

#include "app/show_box.h"

namespace app {

MailGlue::MailGlue(const platform::Controls& controls, mail::MailNotifier::Session session,
                   mail::MailNotifier::Deliver deliver)
    : m_controls(controls), m_mail({platform::BackgroundWork::Mode::Beside, std::move(session), std::move(deliver)}) {}

void MailGlue::send(const QString& body, std::function<void(const monitor::MailAttempt&)> done) {
    m_mail.SendMonitorMail(mailSettings(), body, [this, done = std::move(done)](const mail::MailOutcome& outcome) {
        showBox(*m_controls.messageBox, outcome.box);
        // The monitoring is told only whether the mail went and why, after any box has been
        // queued.
        done(monitor::MailAttempt{outcome.sent(), outcome.reason()});
    });
}

void MailGlue::testMail() {
    m_mail.testMail(mailSettings(),
                    [this](const mail::MailOutcome& outcome) { showBox(*m_controls.messageBox, outcome.box); });
}

// The mail's boxes as they stand, read in the order 编辑框2 to 编辑框5.
mail::MailSettings MailGlue::mailSettings() const {
    return {m_controls.编辑框2->text(), m_controls.编辑框3->text(), m_controls.编辑框4->text(),
            m_controls.编辑框5->text()};
}

} // namespace app
