# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT
# The program's own memory through floods of windows and a soak; a program to run by hand, not a test.
add_executable(flood_bench ${CMAKE_CURRENT_LIST_DIR}/flood_bench.cpp)
target_compile_definitions(flood_bench PRIVATE TAMBLE_BINARY="$<TARGET_FILE:tamble95>")
target_link_libraries(flood_bench PRIVATE tamble_bench_desktop tamble_storm_desktops PkgConfig::XCB)
add_dependencies(flood_bench tamble95)
