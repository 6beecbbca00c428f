#pragma once
// The mail handlers driven with values: the settings as the operator typed
// them, and the boxes the outcomes asked the window to show.

#include "mail/mail_notification.h"

#include <QAnyStringView>
#include <QStringList>

namespace mailtest {

struct Operator {
    mail::MailSettings mail;
    QStringList boxes; // in the order the outcomes asked for them

    void setMail(QAnyStringView server, QAnyStringView account, QAnyStringView password, QAnyStringView recipients) {
        mail = {server.toString(), account.toString(), password.toString(), recipients.toString()};
    }
    void record(const mail::MailOutcome& outcome) {
        if (outcome.box)
            boxes.append(*outcome.box);
    }
};

// The monitoring mail of a notifier that runs in place: 1 when the server took it.
inline int sendMonitorMail(mail::MailNotifier& notifier, Operator& op, const QString& body) {
    int sent = 0;
    notifier.SendMonitorMail(op.mail, body, [&](const mail::MailOutcome& outcome) {
        op.record(outcome);
        sent = outcome.sent() ? 1 : 0;
    });
    return sent;
}

// The test mail of a notifier that runs in place.
inline void testMail(mail::MailNotifier& notifier, Operator& op) {
    notifier.testMail(op.mail, [&](const mail::MailOutcome& outcome) { op.record(outcome); });
}

} // namespace mailtest
