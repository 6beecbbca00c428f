# fuzz targets of monitor/
hw_add_fuzzer(fuzz_split_text fuzz_split_text.cpp)
target_link_libraries(fuzz_split_text PRIVATE monitor)
hw_add_fuzzer(fuzz_host_range fuzz_host_range.cpp)
target_link_libraries(fuzz_host_range PRIVATE monitor)
hw_add_fuzzer(fuzz_host_line fuzz_host_line.cpp)
target_link_libraries(fuzz_host_line PRIVATE monitor)
