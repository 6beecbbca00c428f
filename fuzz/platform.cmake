# fuzz targets of platform/: the echo codec is compiled in, so that it is instrumented.
hw_add_fuzzer(fuzz_echo_codec fuzz_echo_codec.cpp ${PROJECT_SOURCE_DIR}/platform/linux/echo_codec.cpp
              ${PROJECT_SOURCE_DIR}/platform/linux/echo_address.cpp)
target_link_libraries(fuzz_echo_codec PRIVATE Qt6::Core)
hw_add_fuzzer(fuzz_codepage fuzz_codepage.cpp)
target_link_libraries(fuzz_codepage PRIVATE platform)
