# Tests of the sound player through a real PulseAudio null sink.
add_executable(sound_play_tool ${CMAKE_CURRENT_LIST_DIR}/sound_play_tool.cpp)
target_link_libraries(sound_play_tool PRIVATE tamble_sound)

add_executable(sound_player_tests ${CMAKE_CURRENT_LIST_DIR}/sound_player_test.cpp)
target_link_libraries(sound_player_tests PRIVATE tamble_sound tamble_testsupport GTest::gtest_main)
target_compile_definitions(sound_player_tests PRIVATE SOUND_PLAY_TOOL="$<TARGET_FILE:sound_play_tool>")
add_dependencies(sound_player_tests sound_play_tool)
# The cases measure what was heard to a few hundredths of a second, which a machine loaded by
# the compositors and desktops of the other tests cannot promise: they run alone.
add_test(NAME sound_player_tests COMMAND sound_player_tests)
set_tests_properties(sound_player_tests PROPERTIES RUN_SERIAL TRUE TIMEOUT 600)
