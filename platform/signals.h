#pragma once
// Signals that the system sends to the whole process.
//
// A write to a stream whose peer has closed it raises SIGPIPE, and its
// default action ends the process. The program keeps its SMTP session open
// between mails, and servers end idle sessions at will, so such a write is an
// ordinary event here: it must fail with EPIPE and be handled as a failed
// write, never end the program. Our own writes already ask for no signal
// (platform/tcp.h, platform/tls.h); ignoring it covers every other library
// in the process as well.

namespace platform {

// Called first thing in main(), before any other thread exists.
void ignoreBrokenPipe();

} // namespace platform
