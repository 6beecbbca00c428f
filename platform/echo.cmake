# The echo facility's system body: the ICMP sockets behind the sweep engine's
# seam (sweep/echo_sockets.h) and the name lookups. A library of its own, as
# it sits on top of the engine.
find_package(Threads REQUIRED)
add_library(platform_echo STATIC
  echo_service.h resolve.h
  linux/echo_sockets.h linux/echo_sockets.cpp
  linux/echo_error_queue.h linux/echo_error_queue.cpp
  linux/echo_resolve.cpp linux/echo_system.cpp)
target_link_libraries(platform_echo PUBLIC sweep Threads::Threads)
