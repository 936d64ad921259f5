# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Benchmarks of the Plasma window list and of the program on headless KWin; programs to run by
# hand, not tests. See bench/README.md.
add_executable(plasma_tick_bench ${CMAKE_CURRENT_LIST_DIR}/plasma_tick_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cpp)
target_link_libraries(plasma_tick_bench PRIVATE tamble_wayland tamble_core tamble_testsupport)

# Drives the real program on KWin as a child, so that it is measured as a user runs it.
add_executable(plasma_program_bench ${CMAKE_CURRENT_LIST_DIR}/plasma_program_bench.cpp)
target_compile_definitions(plasma_program_bench PRIVATE
    TAMBLE_BINARY="$<TARGET_FILE:tamble95>" IDLE_BASELINE="$<TARGET_FILE:idle_baseline>")
target_link_libraries(plasma_program_bench PRIVATE tamble_bench_desktop tamble_wayland tamble_testsupport)
add_dependencies(plasma_program_bench tamble95 idle_baseline wayland_test_client)
