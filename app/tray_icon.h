#pragma once
// The tray icon, where the desktop has a tray (a StatusNotifierItem host, or
// an XEmbed tray): grey while monitoring is off, green while it runs with no
// host confirmed down, red while one is. Its tooltip says the state, the time
// of the last check and how many hosts are down; activating it shows and
// raises the window. Without a tray nothing shows, and nothing else changes.

#include "app/window_title.h"

#include <QObject>
#include <QString>
#include <optional>

class QSystemTrayIcon;
class QWidget;

namespace app {

enum class TrayState { Idle, Watching, Down };

TrayState trayState(bool monitoring, int down);
QString trayToolTip(bool monitoring, const std::optional<LastCheck>& lastCheck, int down);

class TrayIcon final : public QObject {
public:
    explicit TrayIcon(QWidget* window);
    ~TrayIcon() override;

    void show(bool monitoring, const std::optional<LastCheck>& lastCheck, int down);

    QSystemTrayIcon* icon() const { return m_icon; }
    TrayState state() const { return m_state; }

private:
    QWidget* m_window;
    QSystemTrayIcon* m_icon;
    std::optional<TrayState> m_shown;
    TrayState m_state = TrayState::Idle;
};

} // namespace app
