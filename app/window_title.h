#pragma once
// The window's caption tells what the program is doing: its name when idle,
// whether monitoring runs, when the last check ended with how many faults,
// and what the mail is doing.

#include <QString>
#include <QTime>
#include <optional>

namespace app {

struct LastCheck {
    QTime at;
    int faults = 0;
};

struct MailNote {
    bool sending = false;         // a mail is on its way
    bool pending = false;         // the monitoring mail has not gone out yet
    QString failure;              // why its last try failed; empty before any
    std::optional<QTime> retryAt; // when it is tried again, while monitoring runs
    bool retryDue = false;        // its wait is over: the next check tries it
};

QString windowTitle(bool monitoring, const std::optional<LastCheck>& lastCheck, const MailNote& mail = {});

} // namespace app
