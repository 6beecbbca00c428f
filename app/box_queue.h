#pragma once
// The window's message boxes one at a time. A mail ends whenever its server
// answers, and may want to say so while a box of another action is open: its
// box then waits, and opens once the one before it has been dismissed.

#include "platform/controls.h"

#include <QObject>
#include <deque>

namespace app {

class BoxQueue final : public platform::MessageBox {
public:
    // Takes over boxes.onClosed.
    explicit BoxQueue(platform::MessageBox& boxes);
    ~BoxQueue() override; // gives boxes.onClosed back
    BoxQueue(const BoxQueue&) = delete;
    BoxQueue& operator=(const BoxQueue&) = delete;

    void show(const QString& text) override;
    // A box is open, or one waits to open.
    bool isOpen() const override;
    // onClosed: once the last box has been dismissed and none waits.

private:
    void next();

    platform::MessageBox& m_boxes;
    std::deque<QString> m_waiting;
    QObject m_context; // a dismissal's follow-up dies with the queue
};

} // namespace app
