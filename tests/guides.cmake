# The guide line, the mode buttons and the empty-window hint.
plotsnare_add_test(guide_line_test GUI SOURCES guide_line_test.cpp LIBS plotsnare_ui)
target_include_directories(guide_line_test PRIVATE ${_ui_binary_dir}/plotsnare_ui_autogen/include)
# The import dialog's "All pictures" entry and what it remembers.
plotsnare_add_test(forgiving_import_test GUI SOURCES forgiving_import_test.cpp LIBS plotsnare_ui)
target_include_directories(forgiving_import_test PRIVATE ${_ui_binary_dir}/plotsnare_ui_autogen/include)
# Calibrate by Clicking.
plotsnare_add_test(calibrate_by_clicking_test GUI SOURCES calibrate_by_clicking_test.cpp LIBS plotsnare_ui)
target_include_directories(calibrate_by_clicking_test PRIVATE ${_ui_binary_dir}/plotsnare_ui_autogen/include)
