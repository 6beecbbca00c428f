/*
 * Sets SIGPIPE to be ignored, so writes to a departed peer fail with EPIPE instead.
 */
#include "platform/signals.h"

#include <signal.h>

namespace platform {

void ignoreBrokenPipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

} // namespace platform
