#include "app/handlers.h"

namespace app {

void Handlers::traced(std::string_view name, const std::function<void()>& handler) {
    if (m_trace)
        m_trace(name, true);
    handler();
    if (m_trace)
        m_trace(name, false);
}

void Handlers::handle(std::string_view name, const std::function<void()>& handler, const void* key) {
    m_gate.run([this, name, handler] { traced(name, handler); }, key);
}

// Decided when the handler's turn comes, not when it arrives: an action
// queued behind one that opens a box waits for that box too, and one that
// arrives while earlier ones wait goes after them. A test mail also waits
// for a mail on its way.
void Handlers::handleAfterBox(std::string_view name, const std::function<void()>& handler, bool oneMailAtATime) {
    m_gate.run([this, name, handler, oneMailAtATime] {
        if (m_busy.boxOpen() || !m_afterBox.empty()) {
            m_afterBox.push_back({name, handler, oneMailAtATime});
            return;
        }
        if (oneMailAtATime && m_busy.mailBusy()) {
            m_afterMail.push_back({name, handler, oneMailAtATime});
            return;
        }
        traced(name, handler);
    });
}

// The waiting actions in arrival order, until one of them opens a box again.
void Handlers::runAfterBox() {
    m_gate.run([this] {
        while (!m_afterBox.empty() && !m_busy.boxOpen()) {
            const Deferred next = std::move(m_afterBox.front());
            m_afterBox.pop_front();
            if (next.oneMailAtATime && m_busy.mailBusy())
                m_afterMail.push_back(next);
            else
                traced(next.name, next.handler);
        }
    });
}

// A test mail that waited for the mail goes next, after the box this mail
// may have opened.
void Handlers::mailEnded() {
    if (m_afterMail.empty())
        return;
    const Deferred next = std::move(m_afterMail.front());
    m_afterMail.pop_front();
    handleAfterBox(next.name, next.handler, next.oneMailAtATime);
}

} // namespace app
