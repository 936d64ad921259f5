# The Options dialog, the About box, the glyph button and the compiled-in images:
# target_sources(tamble_ui PRIVATE options_dialog.cpp ... ${PROJECT_SOURCE_DIR}/resources/tamble.qrc)
