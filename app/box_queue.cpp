#include "app/box_queue.h"

#include <QTimer>

namespace app {

BoxQueue::BoxQueue(platform::MessageBox& boxes) : m_boxes(boxes) {
    // Not from inside the dismissed box's own click: the next one opens once
    // the event loop is back.
    m_boxes.onClosed = [this] { QTimer::singleShot(0, &m_context, [this] { next(); }); };
}

BoxQueue::~BoxQueue() {
    m_boxes.onClosed = nullptr;
}

void BoxQueue::show(const QString& text) {
    if (isOpen()) {
        m_waiting.push_back(text);
        return;
    }
    m_boxes.show(text);
}

bool BoxQueue::isOpen() const {
    return m_boxes.isOpen() || !m_waiting.empty();
}

void BoxQueue::next() {
    if (m_boxes.isOpen())
        return;
    if (!m_waiting.empty()) {
        const QString text = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_boxes.show(text);
        return;
    }
    if (onClosed)
        onClosed();
}

} // namespace app
