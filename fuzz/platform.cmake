# fuzz targets of platform/
hw_add_fuzzer(fuzz_codepage fuzz_codepage.cpp)
target_link_libraries(fuzz_codepage PRIVATE platform)
# Host texts that are addresses, and that no address line is read as a range.
hw_add_fuzzer(fuzz_host_literal fuzz_host_literal.cpp ${PROJECT_SOURCE_DIR}/platform/linux/echo_resolve.cpp
              ${PROJECT_SOURCE_DIR}/sweep/echo_address.cpp ${PROJECT_SOURCE_DIR}/platform/ip_literal.cpp
              ${PROJECT_SOURCE_DIR}/monitor/host_line.cpp)
target_link_libraries(fuzz_host_literal PRIVATE Qt6::Core)
