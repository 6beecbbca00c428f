#pragma once
// The monitoring clock: the interface the logic drives (Timer), and its body
// on the toolkit's event loop (QtTimer).
//
// A tick is delivered when it comes due, also while a message box is open:
// boxes do not hold a handler, so a tick never runs inside another one.
// Ticks that come due while a handler waits on blocking work are deferred by
// the program's handler gate (platform/wait.h), not here.

#include <QObject>
#include <QTimer>
#include <functional>

namespace platform {

// The monitoring clock as the logic sees it (时钟1). Writing the period follows three rules:
//  1. writing the current period does nothing (a running countdown goes on);
//  2. otherwise the new period is taken and a running timer is stopped;
//  3. a period above 0 then arms the timer: the first tick one full period
//     after the write, then every period. 0 (or below) leaves it stopped.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void setPeriod(int ms) = 0;
    virtual int period() const = 0;
    std::function<void()> onTick;
};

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
