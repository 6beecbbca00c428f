# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads,
# which std::thread and Qt need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HW_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HW_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HW_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${HW_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${HW_MINGW})
# The Qt for Windows that scripts/windows.sh built, named by CMAKE_PREFIX_PATH,
# is a root of its own: nothing is found in the host's /usr.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
