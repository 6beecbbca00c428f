#pragma once
// The addresses a TCP connection tries for a server's host text: a typed
// address at once, a name by every address the system's lookup gives, within
// the connection's deadline. getaddrinfo cannot be cancelled, so a name is
// looked up on a helper thread (platform/helper_threads.h) that the caller
// leaves when its deadline passes or its wait is cancelled.

#include "platform/linux/poll_wait.h"
#include <QByteArray>

#include <sys/socket.h>
#include <vector>

namespace platform {

struct Endpoint {
    sockaddr_storage addr{};
    socklen_t len = 0;
};

enum class Resolved { Ok, Unresolved, TimedOut };

// An IP address at once; a numeric text that is no address ("127.1", "10")
// names no host; a name by every address it has, in lookup order, looked up
// until the deadline or until `cancel` (an eventfd, see io::waitFor) is
// signalled.
Resolved resolveStream(const QByteArray& host, quint16 port, io::Clock::time_point deadline, int cancel,
                       std::vector<Endpoint>& out);

} // namespace platform
