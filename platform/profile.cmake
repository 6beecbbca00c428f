# The profile facility: the format in profile.cpp, the files on disk per system;
# the folders around them.
target_sources(platform PRIVATE profile.h profile.cpp folders.h)
if(WIN32)
  target_sources(platform PRIVATE windows/profile_file.cpp windows/folders.cpp windows/error_text.h)
else()
  target_sources(platform PRIVATE linux/profile_file.cpp linux/error_text.h linux/folders.cpp)
endif()
