# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# The tests' own extension that tells which application the shell gives a window, in the variant
# that the machine's shell loads, as Tamble's own extension is built.
set(window_apps_src ${PROJECT_SOURCE_DIR}/tests/gnome-extension/window-apps)
set(window_apps_dir ${CMAKE_CURRENT_BINARY_DIR}/${TAMBLE_GNOME_EXTENSION_VARIANT}/window-apps@tamble-tests)
if(TAMBLE_GNOME_EXTENSION_VARIANT STREQUAL legacy)
    set(SHELL_VERSIONS "\"43\", \"44\"")
    set(window_apps_head legacy)
else()
    set(SHELL_VERSIONS "\"45\", \"46\", \"47\", \"48\", \"49\"")
    set(window_apps_head module)
endif()
configure_file(${window_apps_src}/metadata.json.in ${window_apps_dir}/metadata.json @ONLY)
add_custom_command(OUTPUT ${window_apps_dir}/extension.js
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${window_apps_dir}/extension.js
            -DHEAD=${window_apps_src}/${window_apps_head}_head.js -DBODY=${window_apps_src}/window_apps.js
            -DTAIL=${window_apps_src}/${window_apps_head}_tail.js -P ${PROJECT_SOURCE_DIR}/gnome-extension/concat.cmake
    DEPENDS ${window_apps_src}/${window_apps_head}_head.js ${window_apps_src}/window_apps.js
            ${window_apps_src}/${window_apps_head}_tail.js ${PROJECT_SOURCE_DIR}/gnome-extension/concat.cmake
    VERBATIM)
add_custom_target(tamble_test_window_apps_extension DEPENDS ${window_apps_dir}/extension.js)

# The real program in a headless GNOME Shell session with the extension that this build installs
# for the machine's shell; some cases install this build (cmake --install) into a prefix of theirs.
add_executable(gnome_program_tests gnome_program_test.cpp)
target_compile_definitions(gnome_program_tests PRIVATE
    TAMBLE_GNOME_EXTENSION_DIR="${TAMBLE_GNOME_EXTENSION_DIR_${TAMBLE_GNOME_EXTENSION_VARIANT}}"
    TAMBLE_WINDOW_APPS_EXTENSION_DIR="${window_apps_dir}" TAMBLE_APP_ID="${TAMBLE_APP_ID}"
    TAMBLE_CMAKE="${CMAKE_COMMAND}" TAMBLE_BUILD_DIR="${PROJECT_BINARY_DIR}")
target_link_libraries(gnome_program_tests PRIVATE tamble_system_session GTest::gtest_main)
add_dependencies(gnome_program_tests tamble_gnome_extension tamble_test_window_apps_extension)
gtest_discover_tests(gnome_program_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 180)
