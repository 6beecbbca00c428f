# sources of the tls facility
if(WIN32)
  # Schannel for the session; CryptoAPI checks the certificate against the Windows trust store.
  target_sources(platform PRIVATE tls.h windows/tls_schannel.cpp windows/certificate_check.h
                                 windows/certificate_check.cpp)
  target_link_libraries(platform PRIVATE secur32 crypt32 ws2_32)
else()
  # The OpenSSL body (Debian's libssl-dev).
  find_package(OpenSSL 3 REQUIRED COMPONENTS SSL)
  target_sources(platform PRIVATE tls.h linux/tls_openssl.cpp)
  # PRIVATE: no header outside platform/linux/ sees OpenSSL.
  target_link_libraries(platform PRIVATE OpenSSL::SSL)
endif()
