/*
 * Runs the monitoring clock on a Qt timer: setPeriod rearms it, and each timeout calls onTick when
 * one is set.
 */
#include "platform/timer.h"

namespace platform {

QtTimer::QtTimer(QObject* parent) : QObject(parent) {
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QtTimer::due);
}

void QtTimer::setPeriod(int ms) {
    if (ms == m_period)
        return;
    m_period = ms;
    // Stopped first, so a period of 0 or below leaves it stopped.
    m_timer.stop();
    if (ms > 0)
        m_timer.start(ms);
}

void QtTimer::due() {
    if (onTick)
        onTick();
}

} // namespace platform
