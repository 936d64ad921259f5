# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# The longest stall of the real program's event loop on each window source; a program to run by
# hand. The probe is preloaded into the program, so it is a module of its own.
add_library(loop_stall_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/loop_stall_probe.cpp)
target_link_libraries(loop_stall_probe PRIVATE Qt6::Core)
add_executable(stall_bench ${CMAKE_CURRENT_LIST_DIR}/stall_bench.cpp)
target_compile_definitions(stall_bench PRIVATE
    TAMBLE_BINARY="$<TARGET_FILE:tamble95>" STALL_PROBE="$<TARGET_FILE:loop_stall_probe>"
    BUS_STAND_IN="$<TARGET_FILE:bus_stand_in>")
target_link_libraries(stall_bench PRIVATE tamble_bench_desktop tamble_testsupport)
add_dependencies(stall_bench tamble95 loop_stall_probe wayland_test_client bus_stand_in)
