# fuzz targets of platform/
hw_add_fuzzer(fuzz_codepage fuzz_codepage.cpp)
target_link_libraries(fuzz_codepage PRIVATE platform)
