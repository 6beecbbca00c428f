/*
 * Draws and updates the tray icon from the monitoring state. trayState folds the monitoring flag
 * and the count of down hosts into one of three states, colourOf maps each state to a fill colour,
 * and iconOf paints the emblem in that colour at several sizes. trayToolTip builds the tooltip
 * text from the same inputs. TrayIcon::show is the one entry point: it repaints the icon only when
 * the state changes, sets the tooltip only when its text differs, and shows the icon on the first
 * call.
 */
#include "app/tray_icon.h"

#include "platform/tray_notices.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

namespace app {

namespace {

// Idle breaks out of the switch, so it takes the grey returned below.
QColor colourOf(TrayState state) {
    switch (state) {
    case TrayState::Watching:
        return QColor(0x2e, 0x9d, 0x3a);
    case TrayState::Down:
        return QColor(0xd3, 0x2f, 0x2f);
    case TrayState::Idle:
        break;
    }
    return QColor(0x8a, 0x8a, 0x8a);
}

// The program's emblem, a screen with a pulse line, filled with the state's colour.
QIcon iconOf(TrayState state) {
    QIcon icon;
    // Each size is drawn on a 64-unit canvas scaled down, so the shape is the same at every size.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 64.0, size / 64.0);
        p.setPen(Qt::NoPen);
        p.setBrush(colourOf(state));
        p.drawRoundedRect(QRectF(2, 6, 60, 52), 10, 10);
        QPainterPath pulse;
        pulse.moveTo(8, 34);
        for (const QPointF& at :
             {QPointF(20, 34), QPointF(26, 18), QPointF(33, 48), QPointF(40, 26), QPointF(45, 34), QPointF(56, 34)})
            pulse.lineTo(at);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(pulse);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace

// While monitoring is off, the down count is ignored. While it is on, 2 down hosts give Down and 0
// give Watching.
TrayState trayState(bool monitoring, int down) {
    if (!monitoring)
        return TrayState::Idle;
    return down > 0 ? TrayState::Down : TrayState::Watching;
}

QString trayToolTip(bool monitoring, const std::optional<LastCheck>& lastCheck, int down) {
    QString tip = monitoring ? QStringLiteral("hostwatch：循环监控中") : QStringLiteral("hostwatch：未在监控");
    tip += lastCheck ? QStringLiteral("\n上次检测 %1").arg(lastCheck->at.toString(QStringLiteral("HH:mm:ss")))
                     : QStringLiteral("\n尚未检测");
    tip += down > 0 ? QStringLiteral("\n%1 台主机故障").arg(down) : QStringLiteral("\n无主机故障");
    return tip;
}

// The tray icon is a child of this object, so Qt deletes it along with this object.
TrayIcon::TrayIcon(QWidget* window) : m_window(window), m_icon(new QSystemTrayIcon(this)) {
    m_icon->setObjectName(QStringLiteral("trayIcon"));
    // Where the desktop has no notification service (Windows), notices show as its balloons.
    platform::setNoticeTrayIcon(m_icon);
    QObject::connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        // A context-menu request changes nothing; any other activation restores the window, raises
        // it and gives it focus.
        if (why == QSystemTrayIcon::Context)
            return;
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    });
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::show(bool monitoring, const std::optional<LastCheck>& lastCheck, int down) {
    m_state = trayState(monitoring, down);
    // m_shown starts empty, so the first call always sets an icon. After that, an icon is painted
    // only when the state changes.
    if (m_shown != m_state) {
        m_icon->setIcon(iconOf(m_state));
        m_shown = m_state;
    }
    const QString tip = trayToolTip(monitoring, lastCheck, down);
    // Unchanged input leaves the tooltip and the icon as they are.
    if (m_icon->toolTip() != tip)
        m_icon->setToolTip(tip);
    if (!m_icon->isVisible())
        m_icon->show();
}

} // namespace app
