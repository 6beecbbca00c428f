#pragma once
// The window's caption tells what the program is doing: its name when idle,
// whether monitoring runs, and when the last check ended with how many faults.

#include <QString>
#include <QTime>
#include <optional>

namespace app {

struct LastCheck {
    QTime at;
    int faults = 0;
};

QString windowTitle(bool monitoring, const std::optional<LastCheck>& lastCheck);

} // namespace app
