#pragma once
// The program's one monotonic clock for schedules and timeouts: it never
// goes back when the wall clock is set.

#include <QtGlobal>
#include <chrono>

namespace base {

// Milliseconds of std::chrono::steady_clock since its own epoch.
inline qint64 steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace base
