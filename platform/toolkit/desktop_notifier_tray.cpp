// notifier.h on Windows: the tray icon's balloon messages. There is no bus,
// so no bus address to take.
#include "platform/notifier.h"
#include "platform/tray_notices.h"

namespace platform {

std::unique_ptr<Notifier> makeDesktopNotifier(const QString&) {
    return makeTrayNotifier();
}

} // namespace platform
