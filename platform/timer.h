#pragma once
// The monitoring clock on the toolkit's event loop.
//
// A tick is delivered when it comes due, also while a message box is open:
// boxes do not hold a handler, so a tick never runs inside another one.
// Ticks that come due while a handler waits on blocking work are deferred by
// the program's handler gate (platform/wait.h), not here.

#include "platform/controls.h"

#include <QObject>
#include <QTimer>

namespace platform {

class QtTimer final : public QObject, public Timer {
    Q_OBJECT
public:
    explicit QtTimer(QObject* parent = nullptr);

    void setPeriod(int ms) override;
    int period() const override { return m_period; }

    // For tests: milliseconds to the next tick, -1 while stopped.
    int remainingMs() const { return m_timer.remainingTime(); }

private:
    void due();

    QTimer m_timer;
    int m_period = 0;
};

} // namespace platform
