# Our own native Wayland application for the tests (xdg-shell over wl_shm).
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
add_executable(wayland_test_client wayland_test_client.cpp)
tamble_wayland_protocol(wayland_test_client ${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml xdg-shell)
target_link_libraries(wayland_test_client PRIVATE PkgConfig::WAYLAND_CLIENT)

# The cases that hold for every window list, run against each desktop that registers a source.
add_executable(window_list_tests
    window_list_cases.cpp
    window_list_cases.h
    window_list_windows.cpp
    window_list_windows.h
    window_list_source_kwin.cpp
    window_list_source_sway.cpp
    window_list_source_x11.cpp
)
target_link_libraries(window_list_tests PRIVATE
    tamble_wayland tamble_x11 tamble_x11_testclient tamble_testsupport GTest::gtest_main)
# One process for the whole binary, so each desktop starts once, not once per case.
add_test(NAME window_list_tests COMMAND window_list_tests)

# The wlroots list against a compositor of the test's own, for what real ones rarely send.
pkg_check_modules(WAYLAND_SERVER REQUIRED IMPORTED_TARGET wayland-server)
set(TAMBLE_WLR_SERVER_HEADER ${CMAKE_CURRENT_BINARY_DIR}/wayland/wlr-foreign-toplevel-management-unstable-v1-server-protocol.h)
add_custom_command(OUTPUT ${TAMBLE_WLR_SERVER_HEADER}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/wayland
    COMMAND ${WAYLAND_SCANNER} server-header ${WLR_FOREIGN_TOPLEVEL_XML} ${TAMBLE_WLR_SERVER_HEADER}
    DEPENDS ${WLR_FOREIGN_TOPLEVEL_XML}
    VERBATIM)
add_executable(wlr_window_list_tests wlr_window_list_test.cpp ${TAMBLE_WLR_SERVER_HEADER})
target_include_directories(wlr_window_list_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/wayland)
target_link_libraries(wlr_window_list_tests PRIVATE
    tamble_wayland tamble_testsupport PkgConfig::WAYLAND_SERVER GTest::gtest_main)
gtest_discover_tests(wlr_window_list_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60)

# The Plasma list against a headless KWin: the walk order, a crowded desktop, quiet walks, trust and loss.
add_executable(plasma_window_list_tests plasma_window_list_test.cpp)
target_link_libraries(plasma_window_list_tests PRIVATE tamble_wayland tamble_testsupport GTest::gtest_main)
# One process for the whole binary, so the suite starts its KWin once.
add_test(NAME plasma_window_list_tests COMMAND plasma_window_list_tests)
