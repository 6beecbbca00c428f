# The echo facility's system body: the system's echo service behind the sweep
# engine's seam (sweep/echo_sockets.h) and the name lookups. A library of its
# own, as it sits on top of the engine.
find_package(Threads REQUIRED)

# Windows' echo service over a seam of the Win32 calls: portable, so that
# its tests with a fake of those calls run on every system.
add_library(platform_echo_icmp STATIC windows/echo_icmp.h windows/echo_icmp.cpp)
target_link_libraries(platform_echo_icmp PUBLIC sweep)

if(WIN32)
  add_library(platform_echo STATIC
    echo_service.h resolve.h echo_lookup.h echo_resolve.cpp
    windows/echo_icmp_win32.cpp windows/echo_lookup.cpp windows/echo_system.cpp)
  target_link_libraries(platform_echo PUBLIC platform_echo_icmp platform Threads::Threads iphlpapi ws2_32)
else()
  add_library(platform_echo STATIC
    echo_service.h resolve.h echo_lookup.h echo_resolve.cpp
    linux/echo_sockets.h linux/echo_sockets.cpp
    linux/echo_error_queue.h linux/echo_error_queue.cpp
    linux/echo_lookup.cpp linux/echo_system.cpp)
  target_link_libraries(platform_echo PUBLIC sweep platform Threads::Threads)
endif()
