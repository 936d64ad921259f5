# The Wayland window lists, each over a protocol whose client code wayland-scanner generates
# at build time from the protocol's XML as Debian ships it.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET GLOBAL wayland-client)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

# Debian 12 ships the wlroots protocols only inside the Rust crate's sources.
file(GLOB TAMBLE_WLR_PROTOCOL_DIRS /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable)
find_file(WLR_FOREIGN_TOPLEVEL_XML wlr-foreign-toplevel-management-unstable-v1.xml
          HINTS ${TAMBLE_WLR_PROTOCOL_DIRS} REQUIRED)

# KDE Plasma's window management, from plasma-wayland-protocols.
find_package(PlasmaWaylandProtocols REQUIRED)
set(PLASMA_WINDOW_MANAGEMENT_XML ${PLASMA_WAYLAND_PROTOCOLS_DIR}/plasma-window-management.xml)

# Generates NAME-client-protocol.h and NAME-protocol.c from XML into the build tree and adds
# them to TARGET.
function(tamble_wayland_protocol target xml name)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/wayland)
    set(header ${dir}/${name}-client-protocol.h)
    set(code ${dir}/${name}-protocol.c)
    add_custom_command(OUTPUT ${header} ${code}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
        COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
        DEPENDS ${xml}
        VERBATIM)
    target_sources(${target} PRIVATE ${header} ${code})
    target_include_directories(${target} PUBLIC ${dir})
endfunction()

add_library(tamble_wayland STATIC
    wayland_connection.cpp
    wayland_connection.h
    wlr_window_list.cpp
    wlr_window_list.h
    plasma_window_list.cpp
    plasma_window_list.h
)
tamble_wayland_protocol(tamble_wayland ${WLR_FOREIGN_TOPLEVEL_XML} wlr-foreign-toplevel-management-unstable-v1)
tamble_wayland_protocol(tamble_wayland ${PLASMA_WINDOW_MANAGEMENT_XML} plasma-window-management)
target_link_libraries(tamble_wayland PUBLIC tamble_core PkgConfig::WAYLAND_CLIENT)
