# The profile-file store: target_sources(tamble_core PRIVATE profile_file.cpp profile_file.h)
