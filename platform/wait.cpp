#include "platform/wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <utility>

namespace platform {

namespace {

// Lives on the thread that starts background work and runs `onFinished` there
// once the worker has posted finished(). The call is posted by name, so the
// event that carries it is made and destroyed inside Qt, and what it runs was
// made on this thread: nothing made on the worker reaches this thread except
// through the join in BackgroundWork::finish().
class Finisher final : public QObject {
    Q_OBJECT
public:
    std::function<void()> onFinished;
    // Taken out first: what it runs may start the next work, which sets it anew.
    Q_INVOKABLE void finished() {
        const std::function<void()> run = std::exchange(onFinished, nullptr);
        run();
    }
};

} // namespace

void runAndWaitVoid(const std::function<void()>& work) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    // Set once the work has returned: the loop need not run after that.
    std::atomic<bool> done = false;
    // Joined below, so the work's writes come before the caller's reads, as
    // thread sanitizers see them too. Quit is posted by name: the event that
    // carries it is made and destroyed inside Qt.
    std::thread worker;
    try {
        worker = std::thread([&] {
            work();
            done.store(true);
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the work runs here.
        work();
        return;
    }
    // Only the work's end quits this loop, unless the application quits:
    // that ends every running loop, and after it exec() returns at once, so
    // a second exec() would spin. The window is going away then; the caller
    // still may not go on before the work has finished.
    if (!done.load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

BackgroundWork::BackgroundWork(Mode mode) : m_mode(mode) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        m_mode = Mode::InPlace;
    if (m_mode == Mode::Beside)
        m_context = std::make_unique<Finisher>();
}

BackgroundWork::~BackgroundWork() {
    if (m_thread.joinable())
        m_thread.join();
    // Removes a `done` that was posted and has not run.
    m_context.reset();
}

void BackgroundWork::finish(const std::function<void()>& done) {
    if (m_thread.joinable())
        m_thread.join();
    m_busy = false;
    if (done)
        done();
}

void BackgroundWork::start(std::function<void()> work, std::function<void()> done) {
    m_busy = true;
    if (m_mode == Mode::Beside) {
        auto* finisher = static_cast<Finisher*>(m_context.get());
        finisher->onFinished = [this, done] { finish(done); };
        const auto run = [finisher, work] {
            work();
            QMetaObject::invokeMethod(finisher, "finished", Qt::QueuedConnection);
        };
        try {
            m_thread = std::thread(run);
            return;
        } catch (const std::system_error&) {
            // No thread to be had: the work runs here.
        }
    }
    work();
    finish(done);
}

bool HandlerGate::waiting(const void* key) const {
    return std::any_of(m_queue.begin(), m_queue.end(), [key](const Entry& e) { return e.key == key; });
}

void HandlerGate::run(std::function<void()> handler, const void* key) {
    if (key && waiting(key))
        return;
    m_queue.push_back({std::move(handler), key});
    if (m_running)
        return;
    m_running = true;
    while (!m_queue.empty()) {
        const std::function<void()> next = std::move(m_queue.front().handler);
        m_queue.pop_front();
        next();
    }
    m_running = false;
}

} // namespace platform

#include "wait.moc"
