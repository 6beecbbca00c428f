#include "platform/helper_threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

// Never destroyed: a helper may still end after the static objects of the
// process have gone.
Registry& registry() {
    static Registry* const r = new Registry;
    return *r;
}

} // namespace

bool startHelper(std::function<void()> work) {
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        ++r.running;
    }
    try {
        std::thread([&r, work = std::move(work)]() mutable {
            work();
            work = nullptr; // what it holds goes before the count says so
            std::lock_guard lock(r.mutex);
            --r.running;
            r.ended.notify_all();
        }).detach();
        return true;
    } catch (...) {
        std::lock_guard lock(r.mutex);
        --r.running;
        return false;
    }
}

int runningHelpers() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.running;
}

bool waitForHelpers(int ms) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    return r.ended.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0), [&r] { return r.running == 0; });
}

} // namespace platform
