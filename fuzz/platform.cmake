# fuzz targets of platform/
hw_add_fuzzer(fuzz_codepage fuzz_codepage.cpp)
target_link_libraries(fuzz_codepage PRIVATE platform)
# Host texts that are addresses, and that no address line is read as a range.
hw_add_fuzzer(fuzz_host_literal fuzz_host_literal.cpp ${PROJECT_SOURCE_DIR}/platform/echo_resolve.cpp
              ${PROJECT_SOURCE_DIR}/platform/linux/echo_lookup.cpp
              ${PROJECT_SOURCE_DIR}/sweep/echo_address.cpp ${PROJECT_SOURCE_DIR}/sweep/host_list.cpp ${PROJECT_SOURCE_DIR}/base/ip_literal.cpp
              ${PROJECT_SOURCE_DIR}/monitor/host_line.cpp ${PROJECT_SOURCE_DIR}/platform/helper_threads.cpp)
target_link_libraries(fuzz_host_literal PRIVATE Qt6::Core)
# Entries of an ICMP socket's error queue.
hw_add_fuzzer(fuzz_echo_error_queue fuzz_echo_error_queue.cpp ${PROJECT_SOURCE_DIR}/platform/linux/echo_error_queue.cpp
              ${PROJECT_SOURCE_DIR}/sweep/echo_codec.cpp ${PROJECT_SOURCE_DIR}/sweep/echo_address.cpp
              ${PROJECT_SOURCE_DIR}/base/ip_literal.cpp)
target_link_libraries(fuzz_echo_error_queue PRIVATE Qt6::Core)
