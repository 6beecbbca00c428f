#include "platform/tray_notices.h"

#include <QPointer>

namespace platform {

namespace {

constexpr qsizetype kTitleLength = 63;
constexpr qsizetype kTextLength = 255;
constexpr int kShownMs = 10000; // a request: Windows decides how long it stays

// Only the GUI thread gives notices and makes the tray icon.
QPointer<QSystemTrayIcon>& noticeIcon() {
    static QPointer<QSystemTrayIcon> icon;
    return icon;
}

// At most `limit` characters: the whole lines that fit, then "…" on a line of
// its own; a single line too long for that is cut, never inside a surrogate pair.
QString fitted(const QString& text, qsizetype limit) {
    if (text.size() <= limit)
        return text;
    const QString more = QStringLiteral("…");
    const qsizetype lineEnd = text.lastIndexOf(QLatin1Char('\n'), limit - more.size() - 1);
    if (lineEnd > 0)
        return text.left(lineEnd + 1) + more;
    qsizetype cut = limit - more.size();
    if (text[cut - 1].isHighSurrogate())
        --cut;
    return text.left(cut) + more;
}

class TrayNotifier final : public Notifier {
public:
    void notify(const Notice& notice) override {
        QSystemTrayIcon* icon = noticeIcon();
        if (!icon || !icon->isVisible() || !QSystemTrayIcon::supportsMessages())
            return;
        const Balloon balloon = balloonOf(notice);
        icon->showMessage(balloon.title, balloon.text, balloon.icon, kShownMs);
    }
};

} // namespace

void setNoticeTrayIcon(QSystemTrayIcon* icon) {
    noticeIcon() = icon;
}

Balloon balloonOf(const Notice& notice) {
    return {fitted(notice.summary, kTitleLength), fitted(notice.body, kTextLength),
            notice.urgency == Urgency::Critical ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information};
}

std::unique_ptr<Notifier> makeTrayNotifier() {
    return std::make_unique<TrayNotifier>();
}

} // namespace platform
