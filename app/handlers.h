#pragma once
// The window's handlers, one at a time, each to completion (platform/wait.h),
// and the actions that wait their turn: an operator's action that can open a
// box of its own waits until the open box is dismissed, and a test mail
// waits for the mail on its way. What a box or a mail is stays outside: the
// gate only asks whether one is open or busy.

#include "platform/wait.h"

#include <deque>
#include <functional>
#include <string_view>

namespace app {

class Handlers {
public:
    using Trace = std::function<void(std::string_view handler, bool entering)>;
    struct Busy {
        std::function<bool()> boxOpen;  // a box is open, or one waits to open
        std::function<bool()> mailBusy; // a mail is on its way
    };

    // trace: told when a handler starts (true) and ends (false), read at each call.
    Handlers(Busy busy, const Trace& trace) : m_busy(std::move(busy)), m_trace(trace) {}

    // With a key, a handler is dropped while one with the same key still waits.
    void handle(std::string_view name, const std::function<void()>& handler, const void* key = nullptr);
    void handleAfterBox(std::string_view name, const std::function<void()>& handler, bool oneMailAtATime = false);
    // Once the open box has been dismissed.
    void runAfterBox();
    // Within the mail's own handler, as its last step.
    void mailEnded();

private:
    struct Deferred {
        std::string_view name;
        std::function<void()> handler;
        bool oneMailAtATime = false;
    };

    void traced(std::string_view name, const std::function<void()>& handler);

    Busy m_busy;
    const Trace& m_trace;
    platform::HandlerGate m_gate;
    std::deque<Deferred> m_afterBox;  // waiting until the open box is dismissed, in arrival order
    std::deque<Deferred> m_afterMail; // test mails waiting for the mail on its way
};

} // namespace app
