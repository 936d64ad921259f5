# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Whole-program benchmarks (latency, idle cost, start-up, footprint); programs to run by
# hand, not tests. See bench/README.md.
add_library(tamble_bench_desktop STATIC
    ${CMAKE_CURRENT_LIST_DIR}/bench_desktop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bench_desktop.h
)
target_link_libraries(tamble_bench_desktop PUBLIC tamble_testsupport PRIVATE PkgConfig::XCB)

# Drives the real program as a child, so that it is measured as a user runs it.
add_executable(program_bench ${CMAKE_CURRENT_LIST_DIR}/program_bench.cpp)
target_compile_definitions(program_bench PRIVATE TAMBLE_BINARY="$<TARGET_FILE:tamble95>")
target_link_libraries(program_bench PRIVATE tamble_bench_desktop PkgConfig::XCB)
add_dependencies(program_bench tamble95)

# Drives the main window's tick in-process, 36,000 times (an hour of watching) in a few seconds.
add_executable(footprint_bench ${CMAKE_CURRENT_LIST_DIR}/footprint_bench.cpp)
target_link_libraries(footprint_bench PRIVATE tamble_ui tamble_x11 tamble_sound tamble_bench_desktop
                      tamble_system_session)
# --desktops runs the real program on GNOME Shell too, with the extension this build installs.
target_compile_definitions(footprint_bench PRIVATE
    TAMBLE_GNOME_EXTENSION_DIR="${TAMBLE_GNOME_EXTENSION_DIR_${TAMBLE_GNOME_EXTENSION_VARIANT}}")
add_dependencies(footprint_bench tamble95 tamble_gnome_extension)

# The cost of a bare wake-up, a Qt timer and a Qt window at 10 Hz, measured beside the program.
add_executable(idle_baseline ${CMAKE_CURRENT_LIST_DIR}/idle_baseline.cpp)
target_link_libraries(idle_baseline PRIVATE Qt6::Widgets)
target_compile_definitions(program_bench PRIVATE IDLE_BASELINE="$<TARGET_FILE:idle_baseline>")
add_dependencies(program_bench idle_baseline)
