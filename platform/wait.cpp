#include "platform/wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>

namespace platform {

void runAndWaitVoid(const std::function<void()>& work) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    // The flag, not the thread's own state: QThread::finished is emitted
    // before isFinished() turns true.
    std::atomic<bool> done = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        work();
        done.store(true);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    }));
    worker->start();
    // Only the work's end quits this loop, unless the application quits:
    // that ends every running loop, and after it exec() returns at once, so
    // a second exec() would spin. The window is going away then; the caller
    // still may not go on before the work has finished.
    if (!done.load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
}

BackgroundWork::BackgroundWork(Mode mode) : m_mode(mode) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        m_mode = Mode::InPlace;
    if (m_mode == Mode::Beside)
        m_context = std::make_unique<QObject>();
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
        QObject* context = m_context.get();
        const auto run = [this, context, work, done] {
            work();
            QMetaObject::invokeMethod(
                context, [this, done] { finish(done); }, Qt::QueuedConnection);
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
