# sources of the echo facility: target_sources(platform PRIVATE ...)
find_package(Threads REQUIRED)
target_sources(platform PRIVATE echo.h
  linux/echo.cpp linux/echo_address.cpp
  linux/echo_codec.h linux/echo_codec.cpp
  linux/echo_sockets.h linux/echo_sockets.cpp
  linux/echo_schedule.h linux/echo_schedule.cpp
  linux/echo_resolve.cpp)
target_link_libraries(platform PUBLIC Threads::Threads)
