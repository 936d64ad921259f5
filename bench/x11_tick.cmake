# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Per-tick cost of the X11 window list; a program to run by hand, not a test.
add_executable(x11_tick_bench x11_tick_bench.cpp allocation_count.cpp)
target_link_libraries(x11_tick_bench PRIVATE
    tamble_x11 tamble_core tamble_x11_testclient tamble_testsupport PkgConfig::XCB)
