# sources of the tls facility: the OpenSSL body (Debian's libssl-dev)
find_package(OpenSSL 3 REQUIRED COMPONENTS SSL)
target_sources(platform PRIVATE tls.h linux/tls_openssl.cpp)
# PRIVATE: no header outside platform/linux/ sees OpenSSL.
target_link_libraries(platform PRIVATE OpenSSL::SSL)
