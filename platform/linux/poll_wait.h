#pragma once
// Waiting on one descriptor until a deadline, for the TCP and TLS bodies: a
// whole exchange shares one deadline, so every wait is told what is left of it.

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

// Waits for the events on fd until the deadline; EINTR does not shorten the wait.
// Returns the revents, 0 on timeout, -1 on error.
inline int waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remainingMs(deadline));
        if (n > 0)
            return p.revents;
        if (n == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

} // namespace platform::io
