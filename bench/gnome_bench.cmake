# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# The whole program on headless GNOME Shell with the extension (latency, idle cost and bus calls,
# the extension's cost to the shell). See bench/README.md.
add_executable(gnome_bench ${CMAKE_CURRENT_LIST_DIR}/gnome_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cpp)
target_compile_definitions(gnome_bench PRIVATE
    TAMBLE_BINARY="$<TARGET_FILE:tamble95>"
    IDLE_BASELINE="$<TARGET_FILE:idle_baseline>"
    TAMBLE_GNOME_EXTENSION_DIR="${TAMBLE_GNOME_EXTENSION_DIR_${TAMBLE_GNOME_EXTENSION_VARIANT}}")
target_link_libraries(gnome_bench PRIVATE tamble_bench_desktop tamble_gnome tamble_news tamble_core)
# Qt's signals and slots keywords would take the names of the bench's own variables.
target_compile_definitions(gnome_bench PRIVATE QT_NO_KEYWORDS)
add_dependencies(gnome_bench tamble95 idle_baseline wayland_test_client tamble_gnome_extension)
