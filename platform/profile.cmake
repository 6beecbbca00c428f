# The profile facility: the format in profile.cpp, the files on disk per system;
# the folders around them.
target_sources(platform PRIVATE profile.h profile.cpp linux/profile_file.cpp linux/error_text.h
                                folders.h linux/folders.cpp)
