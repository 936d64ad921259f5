# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# The Options dialog, the About box, the glyph button and the compiled-in images.
target_sources(tamble_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/about_box.cpp
    ${CMAKE_CURRENT_LIST_DIR}/about_box.h
    ${CMAKE_CURRENT_LIST_DIR}/accessibility.cpp
    ${CMAKE_CURRENT_LIST_DIR}/accessibility.h
    ${CMAKE_CURRENT_LIST_DIR}/bit_btn.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bit_btn.h
    ${CMAKE_CURRENT_LIST_DIR}/dialog_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialog_window.h
    ${CMAKE_CURRENT_LIST_DIR}/options_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/options_dialog.h
    ${CMAKE_CURRENT_LIST_DIR}/readable_colours.cpp
    ${CMAKE_CURRENT_LIST_DIR}/readable_colours.h
    ${CMAKE_CURRENT_LIST_DIR}/screen_images.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screen_images.h
    ${PROJECT_SOURCE_DIR}/resources/taboutbox.ui
    ${PROJECT_SOURCE_DIR}/resources/tfrmopt.ui
    ${PROJECT_SOURCE_DIR}/resources/tamble.qrc
)
