#pragma once
// Helper threads for work that cannot be cancelled, such as getaddrinfo on a
// silent DNS server: the caller waits for the work within its own bound and
// may leave it running. The process keeps count of these threads so that its
// end can wait for them, within a bound of its own, instead of leaving them to
// run while main() returns and the process's objects are torn down.
//
// Errors: startHelper() returns false when no thread can be had; the work has
// then not run. Nothing throws.

#include <functional>

namespace platform {

// Runs `work` on a thread of its own that nobody joins.
bool startHelper(std::function<void()> work);

// How many helpers run now.
int runningHelpers();

// Waits until no helper runs, at most ms: true when none does.
bool waitForHelpers(int ms);

} // namespace platform
