#pragma once
// Waiting on one descriptor until a deadline, for the TCP and TLS bodies: a
// whole exchange shares one deadline, so every wait is told what is left of it.
// A wait can also be ended from another thread through an eventfd (`cancel`):
// once it is signalled, every wait on it ends at once.

#include <cerrno>
#include <chrono>
#include <poll.h>

namespace platform::io {

using Clock = std::chrono::steady_clock;

inline Clock::time_point deadlineAfter(int ms) {
    return Clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
}

inline int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits for the events on fd until the deadline, or until `cancel` (an
// eventfd; -1 for none) is signalled; EINTR does not shorten the wait.
// Returns the revents, 0 on timeout or cancellation, -1 on error.
inline int waitFor(int fd, short events, Clock::time_point deadline, int cancel = -1) {
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {cancel, POLLIN, 0}};
        const int n = ::poll(p, cancel >= 0 ? 2 : 1, remainingMs(deadline));
        if (n > 0)
            return p[1].revents != 0 ? 0 : p[0].revents;
        if (n == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

} // namespace platform::io
