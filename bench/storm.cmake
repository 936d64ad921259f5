# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# The program's CPU in the storm tests' storms; a program to run by hand, not a test.
add_executable(storm_bench ${CMAKE_CURRENT_LIST_DIR}/storm_bench.cpp)
target_compile_definitions(storm_bench PRIVATE TAMBLE_BINARY="$<TARGET_FILE:tamble95>")
target_link_libraries(storm_bench PRIVATE tamble_bench_desktop tamble_storm_desktops)
