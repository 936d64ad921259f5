# The GNOME window list against headless GNOME Shell running the extension that this build
# installs for the machine's shell.
add_library(tamble_gnome_testsession STATIC
    gnome_test_session.cpp
    gnome_test_session.h
)
target_compile_definitions(tamble_gnome_testsession PRIVATE
    TAMBLE_GNOME_EXTENSION_DIR="${TAMBLE_GNOME_EXTENSION_DIR_${TAMBLE_GNOME_EXTENSION_VARIANT}}")
target_link_libraries(tamble_gnome_testsession PUBLIC tamble_gnome tamble_x11 tamble_testsupport Qt6::DBus)
add_dependencies(tamble_gnome_testsession tamble_gnome_extension)

# GNOME Shell as one more desktop of the common cases.
target_sources(window_list_tests PRIVATE window_list_source_gnome.cpp)
target_link_libraries(window_list_tests PRIVATE tamble_gnome_testsession)

add_executable(gnome_window_list_tests gnome_window_list_test.cpp)
target_link_libraries(gnome_window_list_tests PRIVATE
    tamble_gnome_testsession tamble_x11_testclient GTest::gtest_main)
# One process for the whole binary, so its cases share one shell.
add_test(NAME gnome_window_list_tests COMMAND gnome_window_list_tests)
