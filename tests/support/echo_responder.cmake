# The delayed echo responder, one build for the tests and the benchmarks.
if(NOT TARGET echo_responder)
  add_executable(echo_responder ${PROJECT_SOURCE_DIR}/tests/support/echo_responder.cpp)
  target_link_libraries(echo_responder PRIVATE sweep)
endif()
