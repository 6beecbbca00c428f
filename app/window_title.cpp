#include "app/window_title.h"

namespace app {

QString windowTitle(bool monitoring, const std::optional<LastCheck>& lastCheck) {
    QString title = QStringLiteral("hostwatch");
    if (!monitoring && !lastCheck)
        return title;
    title += QStringLiteral(" — ");
    if (monitoring)
        title += QStringLiteral("循环监控中");
    if (lastCheck) {
        if (monitoring)
            title += QStringLiteral(" · ");
        title += lastCheck->at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" 检测，");
        title += lastCheck->faults == 0 ? QStringLiteral("无故障") : QStringLiteral("%1 台故障").arg(lastCheck->faults);
    }
    return title;
}

} // namespace app
