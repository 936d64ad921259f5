# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Tick cost, latency and idle cost on headless Wayland compositors; a program to run by hand.
add_executable(wayland_bench ${CMAKE_CURRENT_LIST_DIR}/wayland_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cpp)
target_compile_definitions(wayland_bench PRIVATE
    TAMBLE_BINARY="$<TARGET_FILE:tamble95>"
    IDLE_BASELINE="$<TARGET_FILE:idle_baseline>")
target_link_libraries(wayland_bench PRIVATE tamble_wayland tamble_core tamble_bench_desktop)
add_dependencies(wayland_bench tamble95 idle_baseline wayland_test_client)
