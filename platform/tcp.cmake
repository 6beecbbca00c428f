# sources of the tcp facility, with the local host facts the SMTP session writes: target_sources(platform PRIVATE ...)
if(WIN32)
  target_sources(platform PRIVATE tcp.h tcp_stream.cpp lookup_order.h windows/socket_wait.h windows/tcp.cpp windows/stream_lookup.h
                                 windows/stream_lookup.cpp local_host.h windows/local_host.cpp)
  target_link_libraries(platform PRIVATE ws2_32)
else()
  target_sources(platform PRIVATE tcp.h tcp_stream.cpp lookup_order.h linux/tcp.cpp linux/poll_wait.h linux/stream_lookup.h
                                 linux/stream_lookup.cpp local_host.h linux/local_host.cpp)
endif()
