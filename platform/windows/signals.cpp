#include "platform/signals.h"

namespace platform {

// Nothing to ignore: Windows has no SIGPIPE. A send on a connection that the
// peer has closed fails with WSAECONNRESET or WSAECONNABORTED and is handled
// as a failed write; no signal reaches the process, from our sockets or any
// other library's.
void ignoreBrokenPipe() {}

} // namespace platform
