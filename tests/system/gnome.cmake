# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# The real program in a headless GNOME Shell session with the extension that this build installs
# for the machine's shell; some cases install this build (cmake --install) into a prefix of theirs.
add_executable(gnome_program_tests gnome_program_test.cpp)
target_compile_definitions(gnome_program_tests PRIVATE
    TAMBLE_GNOME_EXTENSION_DIR="${TAMBLE_GNOME_EXTENSION_DIR_${TAMBLE_GNOME_EXTENSION_VARIANT}}"
    TAMBLE_CMAKE="${CMAKE_COMMAND}" TAMBLE_BUILD_DIR="${PROJECT_BINARY_DIR}")
target_link_libraries(gnome_program_tests PRIVATE tamble_system_session GTest::gtest_main)
add_dependencies(gnome_program_tests tamble_gnome_extension)
gtest_discover_tests(gnome_program_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 180)
