# fuzz targets of mail/: the parsers are compiled in, so that they are instrumented.
hw_add_fuzzer(fuzz_smtp_reply fuzz_smtp_reply.cpp ${PROJECT_SOURCE_DIR}/mail/smtp_reply.cpp
              ${PROJECT_SOURCE_DIR}/platform/linux/codepage.cpp ${PROJECT_SOURCE_DIR}/platform/gb18030.cpp)
target_link_libraries(fuzz_smtp_reply PRIVATE Qt6::Core)
hw_add_fuzzer(fuzz_mail_address fuzz_mail_address.cpp ${PROJECT_SOURCE_DIR}/mail/address.cpp
              ${PROJECT_SOURCE_DIR}/mail/message_format.cpp ${PROJECT_SOURCE_DIR}/platform/linux/codepage.cpp
              ${PROJECT_SOURCE_DIR}/platform/gb18030.cpp)
target_link_libraries(fuzz_mail_address PRIVATE Qt6::Core)
hw_add_fuzzer(fuzz_smtp_capabilities fuzz_smtp_capabilities.cpp ${PROJECT_SOURCE_DIR}/mail/smtp_reply.cpp
              ${PROJECT_SOURCE_DIR}/mail/smtp_capabilities.cpp ${PROJECT_SOURCE_DIR}/mail/server_name.cpp
              ${PROJECT_SOURCE_DIR}/base/ip_literal.cpp ${PROJECT_SOURCE_DIR}/platform/linux/codepage.cpp
              ${PROJECT_SOURCE_DIR}/platform/gb18030.cpp)
target_link_libraries(fuzz_smtp_capabilities PRIVATE Qt6::Core)
hw_add_fuzzer(fuzz_header_text fuzz_header_text.cpp ${PROJECT_SOURCE_DIR}/mail/message_format.cpp
              ${PROJECT_SOURCE_DIR}/platform/linux/codepage.cpp ${PROJECT_SOURCE_DIR}/platform/gb18030.cpp)
target_link_libraries(fuzz_header_text PRIVATE Qt6::Core)
