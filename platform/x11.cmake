# The X11 window list: add_library(tamble_x11 ...)
