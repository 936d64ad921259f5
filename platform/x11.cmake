# The X11 window list, on an xcb connection of its own.
add_library(tamble_x11 STATIC
    x11_text.cpp
    x11_text.h
    x11_window_list.cpp
    x11_window_list.h
    xcb_handles.h
)
target_link_libraries(tamble_x11 PUBLIC tamble_core PRIVATE PkgConfig::XCB)
