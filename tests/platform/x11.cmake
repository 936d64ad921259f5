# Tests of the X11 window list against real Xvfb servers, with openbox and without a manager.
find_package(Threads REQUIRED)
add_library(tamble_x11_testclient STATIC
    x11_test_client.cpp
    x11_test_client.h
)
target_include_directories(tamble_x11_testclient PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tamble_x11_testclient PRIVATE PkgConfig::XCB)

add_executable(x11_window_list_tests x11_window_list_test.cpp)
target_link_libraries(x11_window_list_tests PRIVATE
    tamble_x11 tamble_x11_testclient tamble_testsupport GTest::gtest_main Threads::Threads)
# One process for the whole binary, so each suite starts its X servers once, not once per test.
add_test(NAME x11_window_list_tests COMMAND x11_window_list_tests)

# The title decoding, as a table over property bytes: no X server needed.
add_executable(x11_text_tests x11_text_test.cpp)
target_link_libraries(x11_text_tests PRIVATE tamble_x11 GTest::gtest_main)
gtest_discover_tests(x11_text_tests)
