# benchmark targets: sweep
add_executable(sweep_check sweep_check.cpp)
target_link_libraries(sweep_check PRIVATE app_core)
include(${PROJECT_SOURCE_DIR}/tests/support/echo_responder.cmake)
