# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Tamble against the tools a user would otherwise pick, on each desktop; see bench/README.md.
add_executable(peer_bench ${CMAKE_CURRENT_LIST_DIR}/peer_bench.cpp)
target_compile_definitions(peer_bench PRIVATE
    TAMBLE_BINARY="$<TARGET_FILE:tamble95>"
    TAMBLE_GNOME_EXTENSION_DIR="${TAMBLE_GNOME_EXTENSION_DIR_${TAMBLE_GNOME_EXTENSION_VARIANT}}")
target_link_libraries(peer_bench PRIVATE tamble_wayland tamble_x11 tamble_core tamble_bench_desktop)
add_dependencies(peer_bench tamble95 wayland_test_client tamble_gnome_extension)
