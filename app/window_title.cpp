/*
 * Builds the window caption from up to three parts: the monitoring flag, the last check's time and
 * fault count, and the mail state. The parts are joined after the program's name, and a long
 * failure reason is cut short.
 */
#include "app/window_title.h"

#include <QStringList>

namespace app {

namespace {

// A server's reason can be long; the caption keeps its start.
constexpr qsizetype kMaxReasonLength = 48;

QString shortened(const QString& reason) {
    if (reason.size() <= kMaxReasonLength)
        return reason;
    qsizetype cut = kMaxReasonLength;
    // If the 48th unit is a high surrogate, the cut moves before it so no half pair is kept. A
    // reason of 50 units with a pair at units 48 and 49 keeps 47 units plus "...".
    if (reason.at(cut - 1).isHighSurrogate())
        --cut;
    return reason.first(cut) + QStringLiteral("...");
}

} // namespace

QString windowTitle(bool monitoring, const std::optional<LastCheck>& lastCheck, const MailNote& mail) {
    QStringList parts;
    if (monitoring)
        parts << QStringLiteral("循环监控中");
    if (lastCheck) {
        parts << lastCheck->at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" 检测，") +
                     (lastCheck->faults == 0 ? QStringLiteral("无故障")
                                             : QStringLiteral("%1 台故障").arg(lastCheck->faults));
    }
    // The mail cases exclude each other. A mail being sent wins over the rest. A pending mail with
    // no failure is still waiting for its first try. Only a pending mail with a failure shows the
    // reason and when it will be retried, and retryDue is checked before retryAt.
    if (mail.sending) {
        parts << QStringLiteral("邮件发送中");
    } else if (mail.pending && mail.failure.isEmpty()) {
        parts << QStringLiteral("邮件待发送");
    } else if (mail.pending) {
        parts << QStringLiteral("邮件未发出：") + shortened(mail.failure);
        if (mail.retryDue)
            parts << QStringLiteral("下次检测时重试");
        else if (mail.retryAt)
            parts << mail.retryAt->toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" 重试");
    }
    // With nothing to report, the caption is the bare name; otherwise the parts follow a dash,
    // separated by dots.
    if (parts.isEmpty())
        return QStringLiteral("hostwatch");
    return QStringLiteral("hostwatch — ") + parts.join(QStringLiteral(" · "));
}

} // namespace app
