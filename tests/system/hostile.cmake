# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT
# Hostile and broken windows: on X11 without a window manager huge titles, broken encodings,
# floods of retitles and of vanishing windows, a window reparented back and forth; on sway a
# native toplevel retitled as fast as it goes and one with a title as long as a message carries;
# on GNOME Shell with the extension the retitled one.
add_executable(hostile_tests hostile_test.cpp)
target_link_libraries(hostile_tests PRIVATE tamble_x11_testclient tamble_system_session GTest::gtest_main)
add_dependencies(hostile_tests tamble_gnome_extension)
gtest_discover_tests(hostile_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
if(TAMBLE_LABWC)
    target_compile_definitions(hostile_tests PRIVATE TAMBLE_TEST_LABWC)
endif()
