# fuzz targets of sweep/: the echo codec is compiled in, so that it is instrumented.
hw_add_fuzzer(fuzz_echo_codec fuzz_echo_codec.cpp ${PROJECT_SOURCE_DIR}/sweep/echo_codec.cpp
              ${PROJECT_SOURCE_DIR}/sweep/echo_address.cpp ${PROJECT_SOURCE_DIR}/base/ip_literal.cpp)
target_link_libraries(fuzz_echo_codec PRIVATE Qt6::Core)
