#pragma once
// Waiting for blocking work without freezing the window, running it beside
// the window, and one handler at a time.
//
// A sweep or a name lookup keeps its blocking shape: a call that
// returns its result. runAndWait() runs such a call on a worker thread and
// meanwhile runs the event loop without user input, so that the window
// repaints and answers the desktop's liveness ping, while keys and clicks
// wait until the call has returned, as they would for a blocked thread.
//
// Some events still arrive during the wait: timer ticks and actions of the
// accessibility interface (which come over D-Bus, not as user input). No
// handler may start inside another, so every handler enters through one
// HandlerGate: a handler that arrives while another runs is deferred and
// runs after it, in arrival order.
//
// Work that may take minutes (a mail waiting for its server) does not hold
// the handlers up at all: BackgroundWork runs it beside the event loop, and
// its continuation comes back to the GUI thread once it has ended.
//
// The work runs off the GUI thread: it must not touch controls. Read what it
// needs before the call, write its results after. Nothing here throws; the
// work must not throw either.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

class QObject;

namespace platform {

// Runs work to completion on a worker thread while the calling thread runs
// its event loop without user input. Without an application object, or off
// its thread, the work simply runs on the calling thread.
void runAndWaitVoid(const std::function<void()>& work);

template <typename Work> auto runAndWait(Work&& work) -> std::invoke_result_t<Work&> {
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
        runAndWaitVoid(work);
    } else {
        std::optional<Result> result;
        runAndWaitVoid([&] { result.emplace(work()); });
        return std::move(*result);
    }
}

// One piece of blocking work at a time, beside the event loop: start() returns
// at once, the work runs on a worker thread, and `done` runs afterwards on the
// thread that started it, from its event loop. InPlace (and a thread without
// an application object, or off its thread) runs both inside start(), for
// tools and tests without an event loop.
class BackgroundWork {
public:
    enum class Mode { Beside, InPlace };
    explicit BackgroundWork(Mode mode = Mode::Beside);
    // Waits for work that still runs: whoever started it must make it end
    // first (platform::TcpSocket::abort()). A `done` not yet run is dropped.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // From start() until `done` begins.
    bool busy() const { return m_busy; }
    // Only while not busy.
    void start(std::function<void()> work, std::function<void()> done);

private:
    void finish(const std::function<void()>& done);

    Mode m_mode;
    bool m_busy = false;
    std::thread m_thread;
    std::unique_ptr<QObject> m_context; // lives on the starting thread; `done` is posted to it
};

// Runs handlers one at a time, each to completion.
class HandlerGate {
public:
    // Runs handler now when no other one runs or waits, else after those, in
    // arrival order. With a key, a handler is dropped while one with the same
    // key still waits: ticks of a clock that came due during a long handler
    // are one tick after it, not a burst that would run the check back to back.
    void run(std::function<void()> handler, const void* key = nullptr);

private:
    bool waiting(const void* key) const;

    struct Entry {
        std::function<void()> handler;
        const void* key;
    };
    std::deque<Entry> m_queue;
    bool m_running = false;
};

} // namespace platform
