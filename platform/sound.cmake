# The SDL2_mixer sound player, apart from the core so that only the program and its tests link SDL.
add_library(tamble_sound STATIC
    ${CMAKE_CURRENT_LIST_DIR}/default_sound.cpp
    ${CMAKE_CURRENT_LIST_DIR}/default_sound.h
    ${CMAKE_CURRENT_LIST_DIR}/sdl_sound_player.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sdl_sound_player.h
)
target_link_libraries(tamble_sound PUBLIC tamble_core PRIVATE PkgConfig::SDL2MIXER)
find_package(Threads REQUIRED)
target_link_libraries(tamble_sound PUBLIC Threads::Threads PRIVATE ${CMAKE_DL_LIBS})
