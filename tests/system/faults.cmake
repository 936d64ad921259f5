# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Faults and bad input against the real program: a storm of windows, an X server or sound
# server that goes away, broken settings files, failed writes and kills during a write.
add_library(tamble_fault_x11 STATIC
    fault_x11.cpp
    fault_x11.h
)
target_include_directories(tamble_fault_x11 PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tamble_fault_x11 PUBLIC PkgConfig::XCB)

# The storm runs in a process of its own, as another application's windows would.
add_executable(fault_storm fault_storm.cpp)
target_link_libraries(fault_storm PRIVATE tamble_fault_x11)

add_executable(fault_tests fault_test.cpp)
target_compile_definitions(fault_tests PRIVATE
    FAULT_STORM_BINARY="$<TARGET_FILE:fault_storm>"
)
target_link_libraries(fault_tests PRIVATE tamble_fault_x11 tamble_system_session GTest::gtest_main)
add_dependencies(fault_tests tamble95 fault_storm)
gtest_discover_tests(fault_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 150)

# The storms' desktops, shared with the benchmark of the program's CPU in them.
add_library(tamble_storm_desktops STATIC storm_desktops.cpp storm_desktops.h)
target_compile_definitions(tamble_storm_desktops PRIVATE
    FAULT_STORM_BINARY="$<TARGET_FILE:fault_storm>"
    TAMBLE_WAYLAND_TEST_CLIENT="$<TARGET_FILE:wayland_test_client>"
)
target_link_libraries(tamble_storm_desktops PUBLIC tamble_fault_x11 tamble_system_session)
add_dependencies(tamble_storm_desktops tamble95 fault_storm wayland_test_client)

# The storms load the machine on purpose and time the alarm against two ticks, so they run
# alone among the tests, after everything else.
add_executable(storm_tests storm_test.cpp)
target_link_libraries(storm_tests PRIVATE tamble_storm_desktops GTest::gtest_main)
add_test(NAME storm_tests COMMAND storm_tests)
set_tests_properties(storm_tests PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)
