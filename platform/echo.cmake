# sources of the echo facility: target_sources(platform PRIVATE ...)
find_package(Threads REQUIRED)
target_sources(platform PRIVATE
  linux/echo_sockets.h linux/echo_sockets.cpp
  linux/echo_resolve.cpp)
target_link_libraries(platform PUBLIC sweep Threads::Threads)
