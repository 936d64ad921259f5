# The profile-file store, part of the core: it needs nothing beyond POSIX.
target_sources(tamble_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/profile_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_file.h
)
