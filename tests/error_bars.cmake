# Points with error bars: steps, exports and the project file.
plotsnare_add_test(error_bars_test SOURCES error_bars_test.cpp LIBS plotsnare_document)
# Capture Error Bars mode through pointer and key events.
plotsnare_add_test(error_bar_tool_test GUI SOURCES error_bar_tool_test.cpp LIBS plotsnare_ui)
get_target_property(_error_bar_ui_dir plotsnare_ui BINARY_DIR)
target_include_directories(error_bar_tool_test PRIVATE ${_error_bar_ui_dir}/plotsnare_ui_autogen/include)
# A matplotlib chart with asymmetric error bars, with the renderer's truth.
plotsnare_add_test(chart_error_bars_test SOURCES chart_error_bars_test.cpp LIBS plotsnare_edit)
