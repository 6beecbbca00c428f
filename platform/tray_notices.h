#pragma once
// Notices as balloon messages of the program's tray icon: the body of
// notifier.h where the desktop has no notification service of its own
// (Windows, which has no session bus). The tray icon is the application's
// (app/tray_icon.h), which names itself here when it is made. A notice given
// while there is none, or while it is not shown (no tray), is dropped, as
// notifier.h says of a desktop without a service.

#include "platform/notifier.h"

#include <QString>
#include <QSystemTrayIcon>
#include <memory>

namespace platform {

// The icon that shows the notices; nullptr for none. It may be deleted at
// any time: it is then none.
void setNoticeTrayIcon(QSystemTrayIcon* icon);

// What a balloon shows of a notice. Windows shows at most 63 characters of a
// balloon's title and 255 of its text: a longer text keeps the whole lines
// that fit and ends in a line "…".
struct Balloon {
    QString title;
    QString text;
    QSystemTrayIcon::MessageIcon icon; // Warning for a critical notice, else Information
};
Balloon balloonOf(const Notice& notice);

std::unique_ptr<Notifier> makeTrayNotifier();

} // namespace platform
