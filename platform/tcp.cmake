# sources of the tcp facility, with the local host facts the SMTP session writes: target_sources(platform PRIVATE ...)
target_sources(platform PRIVATE tcp.h linux/tcp.cpp linux/poll_wait.h linux/stream_lookup.h linux/stream_lookup.cpp
                               local_host.h linux/local_host.cpp)
