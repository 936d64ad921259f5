# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# The alarm's own start, the player alone against a PulseAudio null sink; see bench/README.md.
add_executable(sound_bench ${CMAKE_CURRENT_LIST_DIR}/sound_bench.cpp)
target_compile_definitions(sound_bench PRIVATE SOUND_BENCH_BINARY="$<TARGET_FILE:sound_bench>")
target_link_libraries(sound_bench PRIVATE tamble_sound tamble_bench_desktop)
