# The SDL2_mixer sound player: add_library(tamble_sound ...)
