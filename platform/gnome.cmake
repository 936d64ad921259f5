# The GNOME Shell window list, over Qt's D-Bus module and Tamble's shell extension.
add_library(tamble_gnome STATIC
    gnome_window_list.cpp
    gnome_window_list.h
)
set_target_properties(tamble_gnome PROPERTIES AUTOMOC ON)
target_link_libraries(tamble_gnome PUBLIC tamble_core Qt6::Core Qt6::DBus)
