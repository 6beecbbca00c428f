# benchmark targets: windows (the echo step of the single check, cross-built
# and run under Wine by bench/windows.sh)
add_executable(windows_sweep windows_sweep.cpp)
target_link_libraries(windows_sweep PRIVATE hw_policy platform_echo)
