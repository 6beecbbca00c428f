#pragma once
// Controls without a window, for driving the mail handlers directly.

#include "mail/mail_notification.h"
#include "tests/support/fake_controls.h"

namespace mailtest {

using FakeTextBox = fakes::TextBox;
using FakeMessageBox = fakes::MessageBox;

struct FakeWindow : fakes::Window {
    void setMail(const platform::Text& server, const platform::Text& account, const platform::Text& password,
                 const platform::Text& recipient) {
        box2.setText(server);
        box3.setText(account);
        box4.setText(password);
        box5.setText(recipient);
    }
};

// The monitoring mail of a notifier that runs in place: 1 when the server took it.
inline int sendMonitorMail(mail::MailNotifier& notifier, const platform::Text& body) {
    int sent = 0;
    notifier.SendMonitorMail(body, [&sent](const mail::MailOutcome& outcome) { sent = outcome.sent() ? 1 : 0; });
    return sent;
}

} // namespace mailtest
